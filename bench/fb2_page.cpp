// Building the book page of a large FB2 file as opening it does (reading
// the file, decoding it for the parser, the page with its contents and
// stored images), against libxml2's text reader walking the same file node
// by node as `xmllint --stream --noout` does, both in this process and on
// the same cores, alternating, medians of seven runs. Neither side pays for
// a process start: `xmllint` run as a program (its start is a sixth of its
// time on this file) is timed too and shown beside, not in the ratio.
//
// The book is made by tests/fixtures/make_fb2.py --bench: about 20 MB, 5,000
// sections and 20 images. Prints one line:
//   fb2_page: ratio R (ours / libxml2's text reader)
// followed by the medians. The aim is below 4.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <libxml/xmlreader.h>

#include "formats/DocOutline.h"
#include "formats/fb2/FB2FileInfo.h"
#include "formats/fb2/FB2Reader.h"

#include "BenchSupport.h"

namespace {

using wfbench::median;

constexpr int kRuns = 7;

// Seconds of one run of work; negative when it failed.
double timed(const std::function<bool()>& work)
{
    QElapsedTimer timer;
    timer.start();
    if (!work())
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

// What `xmllint --stream --noout` does with the file: its default options
// (compact text nodes, line numbers past 65535), every node read, nothing
// done with it. False when the file is not well formed.
bool readWithTextReader(const QByteArray& path)
{
    xmlTextReaderPtr reader = xmlReaderForFile(path.constData(), nullptr, XML_PARSE_COMPACT | XML_PARSE_BIG_LINES);
    if (!reader)
        return false;
    int status;
    while ((status = xmlTextReaderRead(reader)) == 1) {
    }
    xmlFreeTextReader(reader);
    return status == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.fb2"));
    if (!wfbench::runFixtureScript(QStringLiteral("make_fb2.py"), {QStringLiteral("--bench"), path}, 300000)) {
        std::fprintf(stderr, "fb2_page: make_fb2.py --bench failed\n");
        return 1;
    }

    std::vector<double> ours, reference, program;
    const QByteArray nativePath = QFile::encodeName(path);
    qsizetype pageSize = 0;
    qsizetype sections = 0;
    for (int run = 0; run < kRuns; ++run) {
        const double o = timed([&] {
            wf::FB2FileInfo info(wf::fb2OpenFile(path));
            const QString page = wf::fb2CreateBookHTML(info, wf::fb2FileBytes(info.fb2Handle()), true);
            wf::fb2ReleaseFileData(info.fb2Handle());
            pageSize = page.size();
            sections = info.tocRootOutline ? info.tocRootOutline->numberOfChildren() : 0;
            return !page.isNull();
        });
        const double r = timed([&] { return readWithTextReader(nativePath); });
        const double x = timed([&] {
            QProcess xmllint;
            xmllint.setStandardOutputFile(QProcess::nullDevice());
            xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--stream"), QStringLiteral("--noout"), path});
            return xmllint.waitForFinished(120000) && xmllint.exitStatus() == QProcess::NormalExit
                && xmllint.exitCode() == 0;
        });
        if (o < 0 || r < 0 || x < 0) {
            std::fprintf(stderr, "fb2_page: %s failed\n",
                         o < 0 ? "building the page" : r < 0 ? "the text reader" : "xmllint --stream");
            return 1;
        }
        ours.push_back(o);
        reference.push_back(r);
        program.push_back(x);
    }
    const double o = median(ours);
    const double r = median(reference);
    const double x = median(program);
    std::printf("fb2_page: ratio %.2f (ours / libxml2's text reader, both in this process)  aim below 4\n", o / r);
    std::printf("  book %.1f MB, %lld sections in the contents, page %.1f M characters; ours %.1f ms, "
                "text reader %.1f ms; xmllint --stream --noout as a program %.1f ms, ratio to it %.2f "
                "(medians of %d)\n",
                double(QFileInfo(path).size()) / (1 << 20), static_cast<long long>(sections),
                double(pageSize) / 1e6, o * 1e3, r * 1e3, x * 1e3, o / x, kRuns);
    return 0;
}
