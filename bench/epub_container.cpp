// The merged page of a large EPUB served as the program serves it, from a
// process started cold (tools/epub_merged_page: the book opened as the
// reader opens it, the page built, served through the content scheme and
// written to standard output), against `unzip -p` extracting the same
// archive, each the median of five runs taken in turn, their CPU times
// (every thread) beside the wall times; at 5, 10 and 25 MB of archive
// (WF_BENCH_EPUB_MB gives one size instead, up to about 30 MB, past which
// the text outgrows what the reader takes). The headline holds the worst
// size's ratios:
//   epub_page: ratio R (merged page served by a process started cold / unzip -p)  aim at most 1.5;
//     CPU-time ratio C (aim at most 2)
// Then, in this process on the 10 MB book and as medians of five runs:
// opening it and reading every linear spine item, and building the merged
// page and contents outline, each against unzip; the well-formedness
// checks of the content documents, part of building the page, as a share
// of the build; and the check of the page as it is served.
//
// The books are synthetic: 300 chapters of varied text, written here with
// libarchive.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "formats/COutline.h"
#include "formats/WellFormedXHTML.h"
#include "formats/epub/EPUBDocument.h"
#include "formats/epub/EpubContainer.h"

#include "BenchSupport.h"

namespace {

using wfbench::addArchiveEntry;
using wfbench::nextRandom;
using wfbench::randomWords;

constexpr int kChapters = 300;
// The sizes of the archives served whole, in MB.
std::vector<int> archiveSizes()
{
    const int mb = qEnvironmentVariableIntValue("WF_BENCH_EPUB_MB");
    return mb > 0 ? std::vector<int>{mb} : std::vector<int>{5, 10, 25};
}

constexpr int kRuns = 5;

struct Book {
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;
    double unzipSeconds = 0;
    double unzipCpuSeconds = 0;
};

// Chapters of words drawn from a vocabulary; bytesPerChapter of text each.
qint64 writeBook(const QString& path, int bytesPerChapter)
{
    quint64 seed = 0x9E3779B97F4A7C15ull;
    const std::vector<QByteArray> words = randomWords(seed, 4000);
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // libarchive sets compression per archive, so "mimetype" is deflated too;
    // the container does not mind.
    archive_write_set_format_option(a, "zip", "compression", "deflate");
    archive_write_open_filename(a, QFile::encodeName(path).constData());
    addArchiveEntry(a, "mimetype", "application/epub+zip");
    addArchiveEntry(a, "META-INF/container.xml",
        "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
        "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
        "</rootfiles></container>");
    QByteArray manifest, spine, nav;
    for (int i = 0; i < kChapters; ++i) {
        const QByteArray id = "c" + QByteArray::number(i);
        manifest += "<item id=\"" + id + "\" href=\"Text/" + id + ".xhtml\" media-type=\"application/xhtml+xml\"/>";
        spine += "<itemref idref=\"" + id + "\"/>";
        nav += "<navPoint id=\"n" + id + "\"><navLabel><text>Chapter " + QByteArray::number(i)
            + "</text></navLabel><content src=\"Text/" + id + ".xhtml\"/></navPoint>";
    }
    addArchiveEntry(a, "OEBPS/content.opf",
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Bench</dc:title></metadata>"
        "<manifest><item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
        "<item id=\"css\" href=\"Styles/book.css\" media-type=\"text/css\"/>"
        + manifest + "</manifest><spine toc=\"ncx\">" + spine + "</spine></package>");
    addArchiveEntry(a, "OEBPS/toc.ncx",
        "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>" + nav
            + "</navMap></ncx>");
    addArchiveEntry(a, "OEBPS/Styles/book.css", "p { text-indent: 1em; margin: 0 }\n");
    for (int i = 0; i < kChapters; ++i) {
        QByteArray text;
        text.reserve(bytesPerChapter + 1024);
        text += "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
                "<link rel=\"stylesheet\" href=\"../Styles/book.css\"/><title>C</title></head><body><h1>Chapter "
            + QByteArray::number(i) + "</h1>";
        while (text.size() < bytesPerChapter) {
            text += "<p>";
            const int n = 20 + int(nextRandom(seed) % 60);
            for (int k = 0; k < n; ++k) {
                text += words[size_t(nextRandom(seed) % words.size())];
                text += ' ';
            }
            text += "</p>\n";
        }
        text += "</body></html>";
        addArchiveEntry(a, "OEBPS/Text/c" + QByteArray::number(i) + ".xhtml", text);
    }
    archive_write_close(a);
    archive_write_free(a);
    return QFileInfo(path).size();
}

wfbench::Cost timeUnzip(const QString& path)
{
    return wfbench::medianRunCost(QStringLiteral("unzip"), {QStringLiteral("-p"), path}, kRuns, 60000);
}

QString mergedPageTool()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/epub_merged_page");
}

// A book whose archive comes out near target bytes.
Book* makeBook(qint64 target)
{
    auto* bk = new Book;
    bk->path = bk->dir.filePath(QStringLiteral("bench.epub"));
    // Size the chapters so that the archive comes out near its target.
    int perChapter = 16 * 1024;
    for (int round = 0; round < 3; ++round) {
        bk->size = writeBook(bk->path, perChapter);
        perChapter = int(double(perChapter) * double(target) / double(qMax<qint64>(bk->size, 1)));
    }
    bk->size = writeBook(bk->path, perChapter);
    return bk;
}

// The page served whole from a process started cold, against unzip -p,
// for a book of mb MB: medians of runs taken in turn.
struct Served {
    int mb = 0;
    qint64 size = 0;
    wfbench::Cost ours;
    wfbench::Cost unzip;
};

std::optional<Served> serveWhole(int mb)
{
    std::unique_ptr<Book> b(makeBook(qint64(mb) << 20));
    const QStringList unzipArguments{QStringLiteral("-p"), b->path};
    // Once each first: the files in the page cache.
    wfbench::medianRunCost(QStringLiteral("unzip"), unzipArguments, 1, 60000);
    wfbench::medianRunCost(mergedPageTool(), {b->path}, 1, 120000);
    std::vector<wfbench::Cost> ours, unzip;
    for (int i = 0; i < kRuns; ++i) {
        const wfbench::Cost o = wfbench::medianRunCost(mergedPageTool(), {b->path}, 1, 120000);
        const wfbench::Cost u = wfbench::medianRunCost(QStringLiteral("unzip"), unzipArguments, 1, 60000);
        if (o.wall <= 0 || u.wall <= 0)
            return std::nullopt;
        ours.push_back(o);
        unzip.push_back(u);
    }
    return Served{mb, b->size, wfbench::medianCost(ours), wfbench::medianCost(unzip)};
}

// The book of the benchmarks in this process.
Book& book()
{
    static Book* b = [] {
        Book* bk = makeBook(qint64(10) << 20);
        const wfbench::Cost unzip = timeUnzip(bk->path);
        bk->unzipSeconds = unzip.wall;
        bk->unzipCpuSeconds = unzip.cpu;
        std::fprintf(stderr, "book: %d chapters, %.1f MB archive; unzip -p median %.1f ms\n", kChapters,
                     double(bk->size) / (1 << 20), bk->unzipSeconds * 1e3);
        return bk;
    }();
    return *b;
}

void BM_EpubOpenAndReadSpine(benchmark::State& state)
{
    Book& b = book();
    qint64 bytes = 0;
    for (auto _ : state) {
        wfepub::EpubHandle epub = wfepub::epub_open(b.path);
        if (!epub) {
            state.SkipWithError("cannot open the book");
            return;
        }
        QString page;
        bytes = 0;
        wfepub::EIteratorHandle it = wfepub::epub_get_iterator(epub.get(), wfepub::SpineLinear, 0);
        do {
            if (!wfepub::epub_it_get_curr(it.get()))
                continue;
            const QByteArray data = wfepub::epub_get_data(epub.get(), wfepub::epub_it_get_curr_url(it.get()));
            bytes += data.size();
            page += QString::fromUtf8(data);
        } while (wfepub::epub_it_get_next(it.get()));
        (void)wfepub::epub_get_data(epub.get(), QStringLiteral("OEBPS/Styles/book.css"));
        wfepub::TIteratorHandle toc = wfepub::epub_get_titerator(epub.get(), wfepub::TocNavMap, 0);
        benchmark::DoNotOptimize(page.size());
        benchmark::DoNotOptimize(toc.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["unzip_seconds"] = b.unzipSeconds;
}

// What opening the book in a tab costs before the web view: the reader, the
// merged page (sections, scoped style sheets, head) and the outline.
void BM_EpubBuildBookPage(benchmark::State& state)
{
    Book& b = book();
    qint64 chars = 0;
    for (auto _ : state) {
        std::shared_ptr<wf::EPUBDocument> epub =
            wf::EPUBDocument::openBook(nullptr, QUrl::fromLocalFile(b.path), nullptr);
        if (!epub || !epub->readFileContent(QString())) {
            state.SkipWithError("cannot build the book page");
            return;
        }
        chars = epub->bookContentSize();
        std::unique_ptr<wf::COutline> outline = wf::COutline::newTOCSource(QStringLiteral("Contents"), epub.get());
        benchmark::DoNotOptimize(outline.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * chars * 2);
    state.counters["unzip_seconds"] = b.unzipSeconds;
}

// Making sure that the page, served as XHTML, is XML: every content
// document is checked (its named references made numeric) while the page is
// merged, a share of building it; the content scheme checks the page again
// as it serves it, off the interface thread.
struct CheckInput {
    QString page;
    QStringList documents;
};

const CheckInput* checkInput(benchmark::State& state)
{
    static const CheckInput* input = [] {
        auto* in = new CheckInput;
        std::shared_ptr<wf::EPUBDocument> epub =
            wf::EPUBDocument::openBook(nullptr, QUrl::fromLocalFile(book().path), nullptr);
        if (!epub || !epub->readFileContent(QString()))
            return in;
        in->page = epub->bookContent();
        const wfepub::Epub* handle = epub->epubFileInfo()->epubHandle();
        wfepub::EIteratorHandle it = wfepub::epub_get_iterator(handle, wfepub::SpineLinear, 0);
        do {
            if (wfepub::epub_it_get_curr(it.get()))
                in->documents << QString::fromUtf8(wfepub::epub_get_data(handle, wfepub::epub_it_get_curr_url(it.get())));
        } while (wfepub::epub_it_get_next(it.get()));
        return in;
    }();
    if (input->page.isEmpty())
        state.SkipWithError("cannot build the book page");
    return input->page.isEmpty() ? nullptr : input;
}

void BM_EpubCheckDocuments(benchmark::State& state)
{
    const CheckInput* in = checkInput(state);
    if (!in)
        return;
    for (auto _ : state) {
        for (const QString& d : in->documents)
            benchmark::DoNotOptimize(wf::WellFormedXHTML::documentForXHTMLPage(d).size());
    }
}

void BM_EpubCheckServedPage(benchmark::State& state)
{
    const CheckInput* in = checkInput(state);
    if (!in)
        return;
    const QByteArray page = in->page.toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(wf::WellFormedXHTML::isWellFormed(page));
    state.SetBytesProcessed(int64_t(state.iterations()) * page.size());
}

} // namespace

// The CPU time of every thread, so that a ratio of CPU times stands beside
// the wall-clock one: unzip has one thread, the page is built on several.
BENCHMARK(BM_EpubOpenAndReadSpine)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(kRuns);
BENCHMARK(BM_EpubBuildBookPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(kRuns);
BENCHMARK(BM_EpubCheckDocuments)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(kRuns);
BENCHMARK(BM_EpubCheckServedPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(kRuns);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!QFileInfo(mergedPageTool()).isExecutable()) {
        std::fprintf(stderr, "epub_page: no program at %s\n", qPrintable(mergedPageTool()));
        return 1;
    }

    // ---- the page served whole, a process started cold ----
    std::vector<Served> served;
    for (int mb : archiveSizes()) {
        const std::optional<Served> one = serveWhole(mb);
        if (!one) {
            std::fprintf(stderr, "epub_page: the %d MB book was not served\n", mb);
            return 1;
        }
        served.push_back(*one);
    }
    // What a process of the tool costs before it reads a book.
    const wfbench::Cost start = wfbench::medianRunCost(mergedPageTool(), {QStringLiteral("--start")}, kRuns, 60000);
    double worstWall = 0, worstCpu = 0;
    QByteArray sizes;
    for (const Served& s : served) {
        const double wall = s.ours.wall / s.unzip.wall;
        const double cpu = s.unzip.cpu > 0 ? s.ours.cpu / s.unzip.cpu : 0.0;
        worstWall = std::max(worstWall, wall);
        worstCpu = std::max(worstCpu, cpu);
        sizes += QByteArray(sizes.isEmpty() ? "" : "; ") + QByteArray::number(double(s.size) / (1 << 20), 'f', 1)
                 + " MB: " + QByteArray::number(wall, 'f', 2) + ", CPU " + QByteArray::number(cpu, 'f', 2) + " (ours "
                 + QByteArray::number(s.ours.wall * 1e3, 'f', 0) + " ms, CPU " + QByteArray::number(s.ours.cpu * 1e3, 'f', 0)
                 + " ms; unzip -p " + QByteArray::number(s.unzip.wall * 1e3, 'f', 0) + " ms, CPU "
                 + QByteArray::number(s.unzip.cpu * 1e3, 'f', 0) + " ms)";
    }
    std::printf("epub_page: ratio %.2f (merged page served by a process started cold / unzip -p, the worst size)  aim "
                "at most 1.5; CPU-time ratio %.2f (aim at most 2), %s; medians of %d\n  %s; the process alone %.0f "
                "ms (CPU %.0f ms)\n",
                worstWall, worstCpu, wfbench::coresNote().constData(), kRuns, sizes.constData(), start.wall * 1e3,
                start.cpu * 1e3);
    std::fflush(stdout);

    // ---- in this process ----
    // The ratio is printed from a reporter that sees our median times; no
    // colours, so that a script reads the lines as they are.
    wfbench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const wfbench::Cost unzipCost{book().unzipSeconds, book().unzipCpuSeconds};
    const wfbench::Cost* build = reporter.cost("BM_EpubBuildBookPage");
    if (const wfbench::Cost* read = reporter.cost("BM_EpubOpenAndReadSpine"))
        std::printf("BM_EpubOpenAndReadSpine: ratio %.2f (ours / unzip -p, in this process); %s; ours %.1f ms, unzip "
                    "-p %.1f ms\n",
                    read->wall / unzipCost.wall, wfbench::cpuNote(*read, unzipCost).constData(), read->wall * 1e3,
                    unzipCost.wall * 1e3);
    if (build)
        std::printf("BM_EpubBuildBookPage: ratio %.2f (merged page and outline / unzip -p, in this process); %s; ours "
                    "%.1f ms (CPU %.1f ms), unzip -p %.1f ms (CPU %.1f ms)\n",
                    build->wall / unzipCost.wall, wfbench::cpuNote(*build, unzipCost).constData(), build->wall * 1e3,
                    build->cpu * 1e3, unzipCost.wall * 1e3, unzipCost.cpu * 1e3);
    if (const wfbench::Cost* check = reporter.cost("BM_EpubCheckDocuments"))
        std::printf("BM_EpubCheckDocuments: %.1f ms (CPU %.1f ms), %.0f%% of building the book page\n",
                    check->wall * 1e3, check->cpu * 1e3, build && build->wall > 0 ? 100 * check->wall / build->wall : 0.0);
    if (const wfbench::Cost* served = reporter.cost("BM_EpubCheckServedPage"))
        std::printf("BM_EpubCheckServedPage: %.1f ms as the page is served, off the interface thread\n",
                    served->wall * 1e3);
    benchmark::Shutdown();
    return 0;
}
