// Opening a large EPUB and reading everything the merged book page is made
// of (every linear spine item, decoded and joined), and opening it as the
// EPUB reader does and building its merged page and contents outline, each
// against `unzip -p` extracting the same archive, measured in the same run.
//
// The book is synthetic: 300 chapters of varied text, about 10 MB as an
// archive (WF_BENCH_EPUB_MB sets another size, up to about 30 MB, past which the
// text outgrows what the reader takes: to see the time grow linearly), written here with libarchive. Each line gives our time divided
// by unzip's; the headline is the merged page built as the reader opens the
// book:
//   epub_page: ratio R (merged page / unzip -p)   aim below 1.5 The well-formedness checks of the
// content documents, part of building the page, are also timed alone, as a
// share of the build, and so is the check of the page as it is served.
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
qint64 targetArchiveSize()
{
    const int mb = qEnvironmentVariableIntValue("WF_BENCH_EPUB_MB");
    return qint64(mb > 0 ? mb : 10) << 20;
}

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
    return wfbench::medianRunCost(QStringLiteral("unzip"), {QStringLiteral("-p"), path}, 5, 60000);
}

Book& book()
{
    static Book* b = [] {
        auto* bk = new Book;
        bk->path = bk->dir.filePath(QStringLiteral("bench.epub"));
        // Size the chapters so that the archive comes out near its target.
        const qint64 target = targetArchiveSize();
        int perChapter = 16 * 1024;
        for (int round = 0; round < 3; ++round) {
            bk->size = writeBook(bk->path, perChapter);
            perChapter = int(double(perChapter) * double(target) / double(qMax<qint64>(bk->size, 1)));
        }
        bk->size = writeBook(bk->path, perChapter);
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
        chars = epub->bookContent().size();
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
BENCHMARK(BM_EpubOpenAndReadSpine)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_EpubBuildBookPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_EpubCheckDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EpubCheckServedPage)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The ratio is printed from a reporter that sees our mean time; no
    // colours, so that a script reads the headline as it is.
    class Reporter : public benchmark::ConsoleReporter {
    public:
        Reporter() : ConsoleReporter(OO_Tabular) {}
        void ReportRuns(const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& r : runs) {
                if (r.run_type != Run::RT_Iteration || r.iterations == 0 || book().unzipSeconds <= 0)
                    continue;
                const double ours = r.GetAdjustedRealTime() / 1e3;  // milliseconds -> seconds
                const wfbench::Cost oursCost{ours, r.GetAdjustedCPUTime() / 1e3};
                const wfbench::Cost unzipCost{book().unzipSeconds, book().unzipCpuSeconds};
                if (r.benchmark_name().find("BuildBookPage") != std::string::npos)
                    m_build = ours;
                if (r.benchmark_name().find("CheckDocuments") != std::string::npos) {
                    // Already part of building the page: its share of it.
                    std::fprintf(stdout, "%s: %.1f ms, %.0f%% of building the book page\n",
                                 r.benchmark_name().c_str(), ours * 1e3, m_build > 0 ? 100 * ours / m_build : 0.0);
                    continue;
                }
                if (r.benchmark_name().find("CheckServedPage") != std::string::npos) {
                    std::fprintf(stdout, "%s: %.1f ms as the page is served, off the interface thread\n",
                                 r.benchmark_name().c_str(), ours * 1e3);
                    continue;
                }
                if (r.benchmark_name().find("BuildBookPage") != std::string::npos) {
                    std::fprintf(stdout, "epub_page: ratio %.2f (merged page / unzip -p)  aim below 1.5; %s; ours %.1f ms "
                                 "(CPU %.1f ms), unzip -p %.1f ms (CPU %.1f ms)\n",
                                 ours / book().unzipSeconds, wfbench::cpuNote(oursCost, unzipCost).constData(),
                                 ours * 1e3, oursCost.cpu * 1e3, book().unzipSeconds * 1e3,
                                 book().unzipCpuSeconds * 1e3);
                    continue;
                }
                std::fprintf(stdout, "%s: ratio %.2f (ours / unzip -p); %s; ours %.1f ms, unzip -p %.1f ms\n",
                             r.benchmark_name().c_str(), ours / book().unzipSeconds,
                             wfbench::cpuNote(oursCost, unzipCost).constData(), ours * 1e3,
                             book().unzipSeconds * 1e3);
            }
        }

    private:
        double m_build = 0;
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
