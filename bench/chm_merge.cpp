// Opening a large CHM book as the reader does before the web view shows it
// (the file and its system objects, the contents outline, every topic file
// merged into the page, the page as it is served), against what
// extract_chmLib (Debian's libchm-bin) does to read a book, kept in memory
// as ours is: every object of the same file read through CHMLib in steps
// of 32 KB into a buffer of its own. Both run in this process, on the same
// cores (ours may use both, the reference one), alternating, medians of
// five runs; neither pays for a process start nor writes to disk.
// extract_chmLib run as a program (writing every object to a file) is
// timed too and shown beside, not in the ratio.
//
// The book is generated here: 2,000 topics of varied text in 20 folders,
// about 20 MB of HTML, compiled with chmcmd. Prints one headline line:
//   chm_merge: ratio R (ours / CHMLib extracting every object)
// with the CPU-time ratio, then the times. The aim is a ratio below 3.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <chm_lib.h>

#include "formats/COutline.h"
#include "formats/chm/CHMDocument.h"

#include "BenchSupport.h"

namespace {

using wfbench::nextRandom;
using wfbench::randomWords;

constexpr int kTopics = 2000;
constexpr int kTopicBytes = 10 * 1000;
constexpr int kRuns = 5;

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The help project: topics, contents and project file. Returns the total
// bytes of topic text.
qint64 writeProject(const QString& dir)
{
    quint64 seed = 0x9E3779B97F4A7C15ull;
    const std::vector<QByteArray> words = randomWords(seed, 4000);
    QByteArray toc = "<HTML><BODY><UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"Generated\">"
                     "<param name=\"Local\" value=\"index.htm\"></OBJECT><UL>\r\n";
    QByteArray files = "index.htm\r\n";
    qint64 total = 0;
    writeFile(dir + "/index.htm", "<html><head><title>Generated</title></head><body><h1>Generated</h1></body></html>");
    for (int n = 0; n < kTopics; ++n) {
        const QByteArray name = "part" + QByteArray::number(n / 100).rightJustified(2, '0') + "/topic"
                                + QByteArray::number(n).rightJustified(4, '0') + ".htm";
        QByteArray text = "<html><head><title>Topic " + QByteArray::number(n)
                          + "</title><link rel=\"stylesheet\" href=\"../book.css\"></head><body><h1 id=\"t\">Topic "
                          + QByteArray::number(n) + "</h1>\r\n";
        int p = 0;
        while (text.size() < kTopicBytes) {
            text += "<p id=\"p" + QByteArray::number(p++) + "\">";
            const int count = 20 + int(nextRandom(seed) % 60);
            for (int k = 0; k < count; ++k)
                text += words[size_t(nextRandom(seed) % words.size())] + ' ';
            const int to = (n + 1) % kTopics;
            text += "<a href=\"../part" + QByteArray::number(to / 100).rightJustified(2, '0') + "/topic"
                    + QByteArray::number(to).rightJustified(4, '0') + ".htm#p0\">next</a><br></p>\r\n";
        }
        text += "</body></html>\r\n";
        total += text.size();
        writeFile(dir + '/' + QString::fromLatin1(name), text);
        toc += "<LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"Topic " + QByteArray::number(n)
               + "\"><param name=\"Local\" value=\"" + name + "\"></OBJECT>\r\n";
        files += name + "\r\n";
    }
    toc += "</UL></UL></BODY></HTML>\r\n";
    writeFile(dir + "/toc.hhc", toc);
    writeFile(dir + "/book.css", "p { margin: 0 }\r\n");
    writeFile(dir + "/book.hhp", "[OPTIONS]\r\nCompatibility=1.1 or later\r\nCompiled file=book.chm\r\n"
                                 "Contents file=toc.hhc\r\nDefault topic=index.htm\r\nDisplay compile progress=No\r\n"
                                 "Language=0x409 English (US)\r\nTitle=Generated\r\n\r\n[FILES]\r\nbook.css\r\n"
                                     + files);
    return total;
}

wfbench::Cost timeExtractProgram(const QString& chm, const QString& outDir)
{
    const wfbench::Cost cost = wfbench::medianRunCost(QStringLiteral("extract_chmLib"), {chm, outDir}, kRuns, 300000,
                                                      [&] { QDir(outDir).removeRecursively(); });
    QDir(outDir).removeRecursively();
    return cost;
}

struct ExtractRun {
    std::vector<QByteArray> objects;
    qint64 bytes = 0;
    bool ok = true;
};

// One object of the enumeration, as extract_chmLib reads it (in steps of
// 32 KB), kept in a buffer of its own rather than written to a file.
int extractObject(chmFile* file, chmUnitInfo* unit, void* context)
{
    auto* run = static_cast<ExtractRun*>(context);
    const size_t length = std::strlen(unit->path);
    if (unit->path[0] != '/' || std::strstr(unit->path, "/../") || unit->path[length - 1] == '/')
        return CHM_ENUMERATOR_CONTINUE;
    QByteArray object;
    object.reserve(qsizetype(std::min<LONGUINT64>(unit->length, 64u << 20)));
    static unsigned char buffer[32768];
    LONGUINT64 offset = 0;
    for (LONGUINT64 remain = unit->length; remain > 0;) {
        const LONGINT64 got = chm_retrieve_object(file, unit, buffer, offset, sizeof buffer);
        if (got <= 0)
            break;
        object.append(reinterpret_cast<const char*>(buffer), qsizetype(got));
        offset += LONGUINT64(got);
        remain -= std::min<LONGUINT64>(remain, LONGUINT64(got));
    }
    run->bytes += object.size();
    run->objects.push_back(std::move(object));
    return CHM_ENUMERATOR_CONTINUE;
}

// The reference, in this process: the file opened and every object read
// into memory (let go after the timing).
std::optional<wfbench::Cost> extractInProcess(const QString& chm)
{
    ExtractRun run;
    std::optional<wfbench::Cost> cost;
    const wfbench::Cost c = wfbench::measureCost([&] {
        chmFile* file = chm_open(QFile::encodeName(chm).constData());
        if (!file) {
            run.ok = false;
            return;
        }
        if (!chm_enumerate(file, CHM_ENUMERATE_ALL, extractObject, &run))
            run.ok = false;
        chm_close(file);
    });
    if (run.ok)
        cost = c;
    return cost;
}

// What opening the book costs before the web view: the reader, its
// contents and the merged page, served as UTF-8; wall and CPU time (every
// thread of the process). Empty when the book could not be merged.
std::optional<wfbench::Cost> openOnce(const QString& chm, qint64* pageBytes)
{
    const double cpu = wfbench::processCpuSeconds();
    QElapsedTimer t;
    t.start();
    std::shared_ptr<wf::CHMDocument> book = wf::CHMDocument::openBook(nullptr, QUrl::fromLocalFile(chm), nullptr);
    if (!book || !book->readFileContent(QString()))
        return std::nullopt;
    std::unique_ptr<wf::COutline> toc = wf::COutline::newTOCSource(QStringLiteral("Contents"), book.get());
    std::optional<QByteArray> page;
    {
        std::lock_guard lock(book->readLock());
        page = book->getDataFromInternalFile(QStringLiteral("/chmbook.html"));
    }
    const wfbench::Cost cost{double(t.nsecsElapsed()) / 1e9, wfbench::processCpuSeconds() - cpu};
    if (!page || book->isInXMLOrgMode())
        return std::nullopt;
    *pageBytes = page->size();
    return cost;
}

} // namespace

int main(int argc, char** argv)
{
    // No application object: the merge then runs on the calling thread, so
    // the time is the merge's own.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("project"));
    const qint64 textBytes = writeProject(project);
    QProcess chmcmd;
    chmcmd.setWorkingDirectory(project);
    chmcmd.setStandardOutputFile(QProcess::nullDevice());
    chmcmd.start(QStringLiteral("chmcmd"), {QStringLiteral("book.hhp")});
    const QString chm = project + QStringLiteral("/book.chm");
    if (!chmcmd.waitForFinished(600000) || !QFile::exists(chm)) {
        std::fprintf(stderr, "chm_merge: chmcmd could not compile the book (is fp-utils installed?)\n");
        return 1;
    }
    const QString extracted = dir.filePath(QStringLiteral("extracted"));
    std::vector<wfbench::Cost> ourRuns, referenceRuns;
    qint64 pageBytes = 0;
    for (int i = 0; i < kRuns; ++i) {
        const std::optional<wfbench::Cost> reference = extractInProcess(chm);
        if (!reference) {
            std::fprintf(stderr, "chm_merge: CHMLib could not extract the book\n");
            return 1;
        }
        const std::optional<wfbench::Cost> ours = openOnce(chm, &pageBytes);
        if (!ours) {
            std::fprintf(stderr, "chm_merge: the book could not be merged\n");
            return 1;
        }
        referenceRuns.push_back(*reference);
        ourRuns.push_back(*ours);
    }
    const wfbench::Cost reference = wfbench::medianCost(referenceRuns);
    const wfbench::Cost ours = wfbench::medianCost(ourRuns);
    const wfbench::Cost program = timeExtractProgram(chm, extracted);
    std::printf("chm_merge: ratio %.2f (ours / CHMLib reading every object, both in memory in this process)  aim below "
                "3; %s\n",
                ours.wall / reference.wall, wfbench::cpuNote(ours, reference).constData());
    std::printf("  %d topics, %.1f MB of text, %.1f MB file, %.1f MB page; merge %.0f ms (CPU %.0f ms), "
                "every object read %.0f ms (CPU %.0f ms) (medians of %d); extract_chmLib as a program, writing "
                "every object to a file, %.0f ms, ratio to it %.2f\n",
                kTopics, double(textBytes) / 1e6, double(QFileInfo(chm).size()) / 1e6, double(pageBytes) / 1e6,
                ours.wall * 1e3, ours.cpu * 1e3, reference.wall * 1e3, reference.cpu * 1e3, kRuns,
                program.wall * 1e3, program.wall > 0 ? ours.wall / program.wall : 0.0);
    return 0;
}
