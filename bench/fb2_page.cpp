// Building the book page of a large FB2 file as opening it does (reading
// the file, decoding it for the parser, the page with its contents and
// stored images), against `xmllint --stream --noout` streaming the same file
// through libxml2's text reader, measured in the same run.
//
// The book is made by tests/fixtures/make_fb2.py --bench: about 20 MB, 5,000
// sections and 20 images. Prints one line:
//   fb2_page: ratio R (ours / xmllint --stream)
// followed by the two medians. The aim is below 4.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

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

    std::vector<double> ours, reference;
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
        const double r = timed([&] {
            QProcess xmllint;
            xmllint.setStandardOutputFile(QProcess::nullDevice());
            xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--stream"), QStringLiteral("--noout"), path});
            return xmllint.waitForFinished(120000) && xmllint.exitStatus() == QProcess::NormalExit
                && xmllint.exitCode() == 0;
        });
        if (o < 0 || r < 0) {
            std::fprintf(stderr, "fb2_page: %s failed\n", o < 0 ? "building the page" : "xmllint --stream");
            return 1;
        }
        ours.push_back(o);
        reference.push_back(r);
    }
    const double o = median(ours);
    const double r = median(reference);
    std::printf("fb2_page: ratio %.2f (ours / xmllint --stream)  aim below 4\n", o / r);
    std::printf("  book %.1f MB, %lld sections in the contents, page %.1f M characters; ours %.1f ms, "
                "xmllint --stream --noout %.1f ms (medians of %d)\n",
                double(QFileInfo(path).size()) / (1 << 20), static_cast<long long>(sections),
                double(pageSize) / 1e6, o * 1e3, r * 1e3, kRuns);
    return 0;
}
