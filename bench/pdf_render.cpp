// PDF pages rendered at 150 dpi through the PDF view's render path (its
// render thread and workers, the images kept in memory), against poppler's
// own Poppler::Page::renderToImage of the same pages in a loop on this
// process's main thread, the same document settings, the images kept in
// memory too: the floor of rendering them the same way. Both are the median
// of the same number of runs in this run, on the cores this process was
// given (taskset): the wall-clock ratio, and the CPU-time ratio beside it,
// as ours may use more than one thread. `pdftoppm -r 150` of the same pages
// to a pipe, a program started cold each time, is printed beside them. Two
// kinds of book: a generated 500-page text book (and a PDF that Debian
// ships, when present) and a generated scanned book, every page one large
// image; the headline is the worse of the two kinds. Then the view itself:
// open the 500-page book, show page 250, and scroll through every page,
// each rendered, with the peak resident memory afterwards (which the tile
// budget bounds).
//
// Last, whole processes started cold, as a reader opens a book at a page:
// tools/pdf_pages (the book opened as the reader opens it, the pages rendered
// by the view's render thread, written as PPM to a pipe) against `pdftoppm
// -r 150` of the same pages to a pipe, medians of five runs taken in turn,
// CPU time (of the process, every thread) beside: one scanned page of
// 2500 by 3500 pixels, ten of them, and one text page deep in the 500-page
// book. The headline is the worst of the three. Beside the text page, the
// floor of any program that renders with poppler-qt6: pdftoppm itself, the
// same work, with poppler-qt6 and the Qt libraries it needs loaded into it
// (LD_PRELOAD), as they are loaded into ours before its main starts.
//
//   pdf_render: ratio R (ours / renderToImage loop)   aim below 1.2
//   pdf_open: X ms to page 250, peak RSS Y MB after scrolling
//   pdf_page: ratio R (pages from a process started cold / pdftoppm)   aim at most 1.2
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <type_traits>
#include <cstdio>
#include <vector>

#include <poppler-qt6.h>

#include "pdf/CPDFDocument.h"
#include "pdf/CPDFView.h"
#include "pdf/PDFRenderThread.h"
#include "pdf/PopplerSupport.h"

#include "BenchSupport.h"

namespace {

using wfbench::waitFor;

constexpr int kLongBookPages = 500;
constexpr double kDpi = 150;
// Pages of each book rendered per timing run.
constexpr int kPagesOfLongBook = 40;
constexpr int kScannedPages = 40;
constexpr int kRuns = 3;

// Candidates of a PDF shipped with Debian (documentation packages).
const char* const kShippedPDFs[] = {
    "/usr/share/doc/libtasn1-doc/libtasn1.pdf",
    "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
};

long peakRssMb()
{
    return wfbench::peakRssKb() / 1024;
}

// Every page from 0 to count - 1, whole, at the dpi, through a render
// thread as the view uses it.
wfbench::Cost renderOurs(const QString& path, int count)
{
    const double cpu = wfbench::processCpuSeconds();
    QObject receiver;
    int delivered = 0;
    wf::PDFRenderThread thread(path, {}, &receiver,
                               [&](const wf::PDFRenderRequest&, const QImage& image) { delivered += !image.isNull(); });
    QList<wf::PDFRenderRequest> requests;
    for (int page = 0; page < count; ++page) {
        wf::PDFRenderRequest r;
        r.key.page = page;
        r.key.scaleKey = int(kDpi / 72 * 1000);
        r.dotsPerInch = kDpi;
        requests.append(r);
    }
    QElapsedTimer t;
    t.start();
    thread.setRequests(requests);
    waitFor([&] { return delivered == count; });
    return {t.nsecsElapsed() / 1e9, wfbench::processCpuSeconds() - cpu};
}

// The same pages with poppler alone: one document, the settings the render
// thread gives it, renderToImage page after page on this thread.
wfbench::Cost renderPoppler(const QString& path, int count)
{
    const double cpu = wfbench::processCpuSeconds();
    QElapsedTimer t;
    t.start();
    std::unique_ptr<Poppler::Document> doc = wf::loadPopplerDocument(path);
    if (!doc)
        return {};
    doc->setPaperColor(Qt::white);
    wf::setPopplerRenderHints(*doc, true);
    int rendered = 0;
    for (int page = 0; page < count; ++page) {
        std::unique_ptr<Poppler::Page> p = doc->page(page);
        rendered += p && !p->renderToImage(kDpi, kDpi).isNull();
    }
    if (rendered != count)
        std::fprintf(stderr, "poppler rendered %d of %d pages of %s\n", rendered, count, qPrintable(path));
    return {t.nsecsElapsed() / 1e9, wfbench::processCpuSeconds() - cpu};
}

// pdftoppm writes every page as PPM to its standard output when given no
// file root: a pipe that is read here and thrown away, as ours keeps its
// images in memory and draws nothing to disk.
double renderPdftoppm(const QString& path, int count)
{
    QProcess p;
    qint64 bytes = 0;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] { bytes += p.readAllStandardOutput().size(); });
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-f"),
                                         QStringLiteral("1"), QStringLiteral("-l"), QString::number(count), path});
    p.waitForFinished(-1);
    bytes += p.readAllStandardOutput().size();
    const double seconds = t.nsecsElapsed() / 1e9;
    if (p.exitCode() != 0 || bytes == 0)
        std::fprintf(stderr, "pdftoppm failed on %s\n", qPrintable(path));
    return seconds;
}

constexpr int kProcessRuns = 5;

// The pages first to last (from 1) of a book from a process started cold,
// ours against pdftoppm's: medians of runs taken in turn.
struct Whole {
    const char* what;
    wfbench::Cost ours;
    wfbench::Cost pdftoppm;
    wfbench::Cost floor;  // pdftoppm with poppler-qt6's libraries loaded; zero when not timed
};

// The file poppler-qt6 was loaded from into this process.
QByteArray popplerQtLibrary()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&Poppler::setDebugErrorFunction), &info) || !info.dli_fname)
        return {};
    return info.dli_fname;
}

Whole wholeProcess(const char* what, const QString& path, int first, int last, bool withFloor = false)
{
    const QString dpi = QString::number(kDpi);
    const QStringList ourArguments{dpi, QString::number(first), QString::number(last), path};
    const QStringList theirArguments{QStringLiteral("-r"), dpi, QStringLiteral("-f"), QString::number(first),
                                     QStringLiteral("-l"), QString::number(last), path};
    const QString ours = QCoreApplication::applicationDirPath() + QStringLiteral("/pdf_pages");
    // Once each first: the file in the page cache, the fonts found.
    wfbench::medianRunCost(ours, ourArguments, 1, 120000);
    wfbench::medianRunCost(QStringLiteral("pdftoppm"), theirArguments, 1, 120000);
    const QByteArray popplerQt = withFloor ? popplerQtLibrary() : QByteArray();
    std::vector<wfbench::Cost> o, t, f;
    for (int i = 0; i < kProcessRuns; ++i) {
        o.push_back(wfbench::medianRunCost(ours, ourArguments, 1, 120000));
        t.push_back(wfbench::medianRunCost(QStringLiteral("pdftoppm"), theirArguments, 1, 120000));
        if (!popplerQt.isEmpty()) {
            // Read by the loader of the process started, not by this one.
            qputenv("LD_PRELOAD", popplerQt);
            f.push_back(wfbench::medianRunCost(QStringLiteral("pdftoppm"), theirArguments, 1, 120000));
            qunsetenv("LD_PRELOAD");
        }
    }
    return {what, wfbench::medianCost(o), wfbench::medianCost(t), f.empty() ? wfbench::Cost{} : wfbench::medianCost(f)};
}

template <typename F>
auto medianOf(F f)
{
    std::vector<decltype(f())> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.push_back(f());
    if constexpr (std::is_same_v<decltype(f()), double>)
        return wfbench::median(runs);
    else
        return wfbench::medianCost(runs);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString longBook = dir.filePath(QStringLiteral("long.pdf"));
    if (!wfbench::runFixtureScript(QStringLiteral("make_pdfs.py"),
                                   {QStringLiteral("--long"), QString::number(kLongBookPages), longBook}, 120000)
        || !QFileInfo::exists(longBook)) {
        std::fprintf(stderr, "cannot write the 500-page book\n");
        return 1;
    }
    const QString scanned = dir.filePath(QStringLiteral("scanned.pdf"));
    if (!wfbench::runFixtureScript(QStringLiteral("make_pdfs.py"),
                                   {QStringLiteral("--scanned"), QString::number(kScannedPages), scanned}, 300000)
        || !QFileInfo::exists(scanned)) {
        std::fprintf(stderr, "cannot write the scanned book\n");
        return 1;
    }
    QString shipped;
    for (const char* candidate : kShippedPDFs)
        if (shipped.isEmpty() && QFileInfo::exists(QString::fromLatin1(candidate)))
            shipped = QString::fromLatin1(candidate);

    // ---- rendering against pdftoppm ----
    struct Book {
        QString path;
        int pages;
        bool images;
    };
    QList<Book> books{{longBook, kPagesOfLongBook, false}};
    if (!shipped.isEmpty()) {
        std::unique_ptr<Poppler::Document> doc = wf::loadPopplerDocument(shipped);
        if (doc && !doc->isLocked())
            books.append({shipped, doc->numPages(), false});
    }
    books.append({scanned, kScannedPages, true});
    // Per kind (text, images): the sums of the books' medians.
    wfbench::Cost ours[2], theirs[2];
    double cold[2] = {0, 0};
    for (const Book& b : books) {
        renderPdftoppm(b.path, 2);  // the file in the page cache, the fonts found
        renderPoppler(b.path, 2);
        const wfbench::Cost o = medianOf([&] { return renderOurs(b.path, b.pages); });
        const wfbench::Cost t = medianOf([&] { return renderPoppler(b.path, b.pages); });
        const double c = medianOf([&] { return renderPdftoppm(b.path, b.pages); });
        std::fprintf(stderr, "  %s: %d pages, ours %.3f s (CPU %.3f s), renderToImage %.3f s (CPU %.3f s), "
                     "pdftoppm %.3f s\n",
                     qPrintable(QFileInfo(b.path).fileName()), b.pages, o.wall, o.cpu, t.wall, t.cpu, c);
        ours[b.images].wall += o.wall;
        ours[b.images].cpu += o.cpu;
        theirs[b.images].wall += t.wall;
        theirs[b.images].cpu += t.cpu;
        cold[b.images] += c;
    }
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    const double textRatio = ratio(ours[0].wall, theirs[0].wall);
    const double imageRatio = ratio(ours[1].wall, theirs[1].wall);
    const int worse = imageRatio > textRatio ? 1 : 0;

    // ---- the view: open, page 250, scroll through ----
    const long rssBefore = peakRssMb();
    QElapsedTimer opening;
    opening.start();
    std::shared_ptr<wf::CPDFDocument> doc = wf::CPDFDocument::openFile(longBook);
    if (!doc) {
        std::fprintf(stderr, "cannot open the 500-page book\n");
        return 1;
    }
    CPDFView view;
    view.resize(1000, 800);
    view.show();
    view.showDocument(doc, nullptr, nullptr);
    view.setDisplayMode(1);
    view.goToPageByIndex(249);
    waitFor([&] { return view.isFullyRendered(); });
    const double toPage250 = opening.nsecsElapsed() / 1e6;
    long rssHalfway = 0;
    for (int page = 0; page < kLongBookPages; ++page) {
        view.goToPageByIndex(page);
        waitFor([&] { return view.isFullyRendered(); });
        if (page == kLongBookPages / 2)
            rssHalfway = peakRssMb();
    }
    const long rssAfter = peakRssMb();

    std::printf("pdf_render: ratio %.2f (ours / renderToImage loop, the worse of text and scanned pages)  aim below "
                "1.2; %s; text %.2f (ours %.2f s, CPU %.2f s; renderToImage %.2f s, CPU %.2f s), scanned %.2f (ours "
                "%.2f s, CPU %.2f s; renderToImage %.2f s, CPU %.2f s), %.0f dpi, median of %d\n",
                std::max(textRatio, imageRatio), wfbench::cpuNote(ours[worse], theirs[worse]).constData(), textRatio,
                ours[0].wall, ours[0].cpu, theirs[0].wall, theirs[0].cpu, imageRatio, ours[1].wall, ours[1].cpu,
                theirs[1].wall, theirs[1].cpu, kDpi, kRuns);
    std::printf("  pdftoppm to a pipe, started for each run: text %.2f s (ours / it %.2f), scanned %.2f s (ours / it "
                "%.2f)\n",
                cold[0], ratio(ours[0].wall, cold[0]), cold[1], ratio(ours[1].wall, cold[1]));
    std::printf("pdf_open: %.0f ms to page 250, peak RSS %ld MB after scrolling (%ld MB before opening, %ld MB "
                "halfway; tile budget %lld MB)\n",
                toPage250, rssAfter, rssBefore, rssHalfway, (long long)(CPDFView::kTileBudgetBytes >> 20));
    std::fflush(stdout);

    // ---- whole processes, against pdftoppm ----
    const QString largeScans = dir.filePath(QStringLiteral("scanned-large.pdf"));
    if (!wfbench::runFixtureScript(QStringLiteral("make_pdfs.py"),
                                   {QStringLiteral("--scanned"), QStringLiteral("10"), largeScans,
                                    QStringLiteral("2500x3500")},
                                   600000)) {
        std::fprintf(stderr, "cannot write the large scanned book\n");
        return 1;
    }
    const Whole wholes[] = {wholeProcess("one scanned page", largeScans, 1, 1),
                            wholeProcess("ten scanned pages", largeScans, 1, 10),
                            wholeProcess("page 250 of the text book", longBook, 250, 250, true)};
    double worst = 0, worstCpu = 0;
    QByteArray each;
    for (const Whole& w : wholes) {
        if (w.ours.wall <= 0 || w.pdftoppm.wall <= 0) {
            std::fprintf(stderr, "%s: a run failed\n", w.what);
            return 1;
        }
        const double r = w.ours.wall / w.pdftoppm.wall;
        const double c = w.pdftoppm.cpu > 0 ? w.ours.cpu / w.pdftoppm.cpu : 0.0;
        worst = std::max(worst, r);
        worstCpu = std::max(worstCpu, c);
        each += QByteArray(each.isEmpty() ? "" : "; ") + w.what + ' ' + QByteArray::number(r, 'f', 2) + ", CPU "
                + QByteArray::number(c, 'f', 2) + " (ours " + QByteArray::number(w.ours.wall * 1e3, 'f', 0) + " ms, CPU "
                + QByteArray::number(w.ours.cpu * 1e3, 'f', 0) + " ms; pdftoppm "
                + QByteArray::number(w.pdftoppm.wall * 1e3, 'f', 0) + " ms, CPU "
                + QByteArray::number(w.pdftoppm.cpu * 1e3, 'f', 0) + " ms)";
        if (w.floor.wall > 0)
            each += "; the floor of a poppler-qt6 program there, pdftoppm with its libraries loaded, "
                    + QByteArray::number(w.floor.wall / w.pdftoppm.wall, 'f', 2) + ", CPU "
                    + QByteArray::number(w.pdftoppm.cpu > 0 ? w.floor.cpu / w.pdftoppm.cpu : 0.0, 'f', 2) + " ("
                    + QByteArray::number(w.floor.wall * 1e3, 'f', 0) + " ms, CPU "
                    + QByteArray::number(w.floor.cpu * 1e3, 'f', 0) + " ms), ours to it "
                    + QByteArray::number(w.ours.wall / w.floor.wall, 'f', 2);
    }
    std::printf("pdf_page: ratio %.2f (pages at %.0f dpi from a process started cold / pdftoppm, the worst case)  aim at "
                "most 1.2; CPU-time ratio %.2f, %s; medians of %d\n  %s\n",
                worst, kDpi, worstCpu, wfbench::coresNote().constData(), kProcessRuns, each.constData());
    return 0;
}
