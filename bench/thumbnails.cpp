// The first screen of page thumbnails, as the thumbnail sidebar asks for it
// (the pages on screen and the few just below), from a fresh cache folder:
// a generated 500-page PDF at 128 pixels through the PDF view's thumbnail
// source and the page thumbnail store (its worker rendering them), until the
// last of them is ready to be shown, against poppler rendering the same
// pages at the same size (as `pdftoppm -scale-to 128` does) in a loop on
// this thread, both with the document already open (warm), both the median
// of the same number of runs, CPU time beside. Both cold is printed beside
// it: ours opening the document inside the timing, against `pdftoppm
// -scale-to 128` started as a program, writing to a pipe.
// The store encodes the thumbnails as PNG and writes them to the cache
// folder afterwards, on another thread: that is not in the headline, and
// the time until it is done too is printed beside it. Then the store's memory while the list is scrolled
// through all 500 pages (bounded by its cache). Then what a reader of an
// EPUB waits for: the Page Thumbnails tab of the reading view's sidebar
// chosen, once the 300-chapter book is laid out, until every row on its
// first screen shows its picture (drawn by the hidden web view of the
// book's thumbnail source). Run under an X server (xvfb-run): the EPUB part
// needs the web engine.
//
//   thumbnails: ratio R (ours / poppler, both warm)   aim below 1.5
//   thumbnails_epub: seconds S (the Page Thumbnails tab chosen to its first screen pictured, ...)   aim below 1
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include <poppler-qt6.h>

#include "BenchSupport.h"
#include "WebBookBench.h"
#include "app/PageThumbnailSource.h"
#include "formats/Fingerprint.h"
#include "formats/epub/EPUBDocument.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFView.h"
#include "pdf/PopplerSupport.h"
#include "platform/WebSchemes.h"
#include "reader/CBookThumbView.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "reader/PageThumbnailStore.h"

namespace {

using wfbench::waitFor;

constexpr int kPages = 500;
constexpr int kSize = 128;
// The first screen: a sidebar 900 pixels high shows 6 rows of 160, and the
// store asks for 4 more below.
constexpr int kFirstScreen = 10;
constexpr int kRuns = 5;

QList<qint64> firstScreen(qint64 from = 0)
{
    QList<qint64> pages;
    for (qint64 p = from; p < from + kFirstScreen; ++p)
        pages.append(p);
    return pages;
}

// Nothing of a book found made: its stored thumbnails go.
void forgetStored(const QString& cacheKey)
{
    wf::PageThumbnailStore::waitForStoring();
    QDir(wf::PageThumbnailStore::storeFolder(cacheKey)).removeRecursively();
}

// Wall and CPU seconds to the first screen shown; *stored: wall seconds to
// its thumbnails stored too. With a path, the document is opened inside the
// timing (cold); else doc, open already, is shown (warm).
wfbench::Cost oursPdf(std::shared_ptr<wf::CPDFDocument> doc, double* stored, const QString& path = {})
{
    if (!path.isEmpty()) {
        // The cache of what a first opening made goes, as for a book never opened.
        if (std::shared_ptr<wf::CPDFDocument> first = wf::CPDFDocument::openFile(path)) {
            CPDFView view;
            view.showDocument(first, nullptr, nullptr);
            forgetStored(view.pageThumbnailSource()->cacheKey());
        }
    }
    const double cpu = wfbench::processCpuSeconds();
    QElapsedTimer t;
    t.start();
    if (!path.isEmpty())
        doc = wf::CPDFDocument::openFile(path);
    if (!doc)
        return {};
    CPDFView view;
    view.showDocument(doc, nullptr, nullptr);
    std::shared_ptr<wf::IPageThumbnailSource> source = view.pageThumbnailSource();
    if (path.isEmpty()) {
        forgetStored(source->cacheKey());
        t.start();
    }
    const double cpuAtStart = path.isEmpty() ? wfbench::processCpuSeconds() : cpu;
    wf::PageThumbnailStore store(source);
    int ready = 0;
    QObject::connect(&store, &wf::PageThumbnailStore::thumbnailReady, [&] { ++ready; });
    store.setWanted(firstScreen(), kSize);
    waitFor([&] { return ready == kFirstScreen; });
    const wfbench::Cost shown{t.nsecsElapsed() / 1e9, wfbench::processCpuSeconds() - cpuAtStart};
    wf::PageThumbnailStore::waitForStoring();
    *stored = t.nsecsElapsed() / 1e9;
    return shown;
}

// The first screen's pages rendered by poppler with the document open, each
// at the resolution that makes its longer side kSize pixels (as pdftoppm's
// -scale-to does), on this thread.
wfbench::Cost popplerWarm(Poppler::Document& doc)
{
    return wfbench::measureCost([&] {
        for (int page = 0; page < kFirstScreen; ++page) {
            std::unique_ptr<Poppler::Page> p = doc.page(page);
            if (!p)
                continue;
            const QSizeF points = p->pageSizeF();
            const double dpi = 72.0 * kSize / std::max(points.width(), points.height());
            if (p->renderToImage(dpi, dpi).isNull())
                std::fprintf(stderr, "poppler rendered no page %d\n", page + 1);
        }
    });
}

// Wall and CPU seconds of pdftoppm started as a program.
wfbench::Cost pdftoppm(const QString& path)
{
    const double cpu = wfbench::childrenCpuSeconds();
    QProcess p;
    qint64 bytes = 0;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] { bytes += p.readAllStandardOutput().size(); });
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-scale-to"), QString::number(kSize), QStringLiteral("-f"),
                                         QStringLiteral("1"), QStringLiteral("-l"), QString::number(kFirstScreen),
                                         path});
    p.waitForFinished(-1);
    bytes += p.readAllStandardOutput().size();
    if (p.exitCode() != 0 || bytes == 0)
        std::fprintf(stderr, "pdftoppm failed on %s\n", qPrintable(path));
    return {t.nsecsElapsed() / 1e9, wfbench::childrenCpuSeconds() - cpu};
}

// The store's memory at its highest while a list shows every page in turn.
qint64 scrollThrough(const std::shared_ptr<wf::CPDFDocument>& doc, long* rssMb)
{
    CPDFView view;
    view.showDocument(doc, nullptr, nullptr);
    std::shared_ptr<wf::IPageThumbnailSource> source = view.pageThumbnailSource();
    forgetStored(source->cacheKey());
    wf::PageThumbnailStore store(source);
    qint64 most = 0;
    for (qint64 first = 0; first < kPages; first += kFirstScreen / 2) {
        store.setWanted(firstScreen(first), kSize);
        waitFor([&] { return store.isIdle(); });
        QCoreApplication::processEvents();
        most = std::max(most, store.memoryBytes());
    }
    *rssMb = wfbench::peakRssKb() / 1024;
    return most;
}

// The first screen of an EPUB's Page Thumbnails tab: the book opened in the
// reading view with the sidebar open (on its contents), laid out; then the
// tab chosen, as a click on it does, until every row on screen has its
// picture. Seconds from the choice; *rows: the rows on screen, *idleMs: how
// long the laid-out book's page was busy before. -1 when the book did not
// open or the pictures did not come.
double oursEpubTab(const QString& path, const QString& fingerprint, int* rows, qint64* idleMs)
{
    auto doc = std::make_unique<wfbench::BenchBook>();
    doc->fingerprint = fingerprint;
    doc->prefs.insert(QStringLiteral("display mode"), 0);
    doc->setIsSideBarHidden(false);
    wf::Error error;
    auto epub = wf::EPUBDocument::openBook(doc.get(), QUrl::fromLocalFile(path), &error);
    if (!epub || !epub->readFileContent(QString()))
        return -1;
    doc->book = epub;
    auto controller = std::make_unique<DocContentsViewController>(doc.get(), BookViewKind::Web);
    controller->resize(wfbench::kWebViewSize.width() + 260, wfbench::kWebViewSize.height());
    controller->show();
    // Open before the book is laid out: opening it later lays it out anew.
    if (!controller->isSidebarShown())
        controller->toggleDocSidebarShowing(false);
    auto session = std::make_unique<wfbench::TimingSession>(doc.get());
    bool over = false;
    session->onMessage = [&](const QString& name, const QVariant&) { over = over || name == QLatin1String("processover"); };
    session->setContentController(controller.get());
    session->showDocumentContent();
    double seconds = -1;
    CBookThumbView* tab = controller->thumbView();
    if (tab && waitFor([&] { return over; }, 120000)) {
        std::shared_ptr<wf::IPageThumbnailSource> source = controller->webView()->pageThumbnailSource();
        if (source && waitFor([&] { return source->pageCount() > kFirstScreen; }, 30000)) {
            forgetStored(source->cacheKey());
            // The book's page is busy for a moment after it is laid out (a
            // few hundred ms here): the reader turns to the sidebar once
            // it answers a script at once. The wait is printed.
            QElapsedTimer idle;
            idle.start();
            for (qint64 took = 1000; took > 50 && idle.elapsed() < 30000;) {
                QElapsedTimer one;
                one.start();
                bool answered = false;
                controller->webView()->runScript(QStringLiteral("0"), [&](const QVariant&) { answered = true; });
                waitFor([&] { return answered; }, 10000);
                took = one.elapsed();
            }
            *idleMs = idle.elapsed();
            QElapsedTimer t;
            t.start();
            controller->changeToThumbView();
            // Every row on screen pictured, as the tab asks for them.
            auto shown = [&] {
                wf::PageThumbnailStore* store = tab->store();
                QListView* list = tab->tableView();
                const int count = list->model() ? list->model()->rowCount() : 0;
                if (!store || count == 0 || !list->isVisible())
                    return false;
                const QRect area = list->viewport()->rect();
                const QModelIndex first = list->indexAt(area.topLeft() + QPoint(area.width() / 2, 1));
                const QModelIndex last = list->indexAt(QPoint(area.width() / 2, area.bottom() - 1));
                const int from = first.isValid() ? first.row() : 0;
                const int to = last.isValid() ? last.row() : count - 1;
                for (int r = from; r <= to; ++r)
                    if (store->thumbnail(r, tab->thumbnailSide()).isNull())
                        return false;
                *rows = to - from + 1;
                return true;
            };
            if (waitFor(shown, 60000)) {
                tab->tableView()->viewport()->repaint();
                seconds = t.nsecsElapsed() / 1e9;
            }
        }
    }
    session->prepareForClosing();
    controller.reset();
    session.reset();
    doc.reset();
    wfbench::settle(200);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    wf::registerBookSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QTemporaryDir home;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        qputenv(var, home.filePath(QString::fromLatin1(var)).toLocal8Bit());
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Wrenfield"));

    const QString pdf = home.filePath(QStringLiteral("long.pdf"));
    if (!wfbench::runFixtureScript(QStringLiteral("make_pdfs.py"),
                                   {QStringLiteral("--long"), QString::number(kPages), pdf}, 120000)
        || !QFileInfo::exists(pdf)) {
        std::fprintf(stderr, "thumbnails: cannot write the 500-page book\n");
        return 1;
    }
    const QString epubPath = home.filePath(QStringLiteral("long.epub"));
    const bool haveEpub = wfbench::runFixtureScript(QStringLiteral("make_converter_epubs.py"),
                                                    {QStringLiteral("--long"), epubPath}, 120000);
    std::shared_ptr<wf::CPDFDocument> doc = wf::CPDFDocument::openFile(pdf);
    if (!doc) {
        std::fprintf(stderr, "thumbnails: cannot open the 500-page book\n");
        return 1;
    }

    pdftoppm(pdf);  // the file in the page cache, the fonts found
    std::unique_ptr<Poppler::Document> popplerDoc = wf::loadPopplerDocument(pdf);
    if (!popplerDoc) {
        std::fprintf(stderr, "thumbnails: poppler cannot open the 500-page book\n");
        return 1;
    }
    popplerDoc->setPaperColor(Qt::white);
    wf::setPopplerRenderHints(*popplerDoc, true);
    popplerWarm(*popplerDoc);
    std::vector<wfbench::Cost> ours, theirs, oursCold, theirsCold;
    std::vector<double> oursStored;
    for (int i = 0; i < kRuns; ++i) {
        double stored = 0;
        ours.push_back(oursPdf(doc, &stored));
        oursStored.push_back(stored);
        theirs.push_back(popplerWarm(*popplerDoc));
        oursCold.push_back(oursPdf(nullptr, &stored, pdf));
        theirsCold.push_back(pdftoppm(pdf));
    }
    const wfbench::Cost oc = wfbench::medianCost(ours), tc = wfbench::medianCost(theirs);
    const wfbench::Cost ocCold = wfbench::medianCost(oursCold), tcCold = wfbench::medianCost(theirsCold);
    const double o = oc.wall, t = tc.wall, st = wfbench::median(oursStored);

    long rss = 0;
    const qint64 most = scrollThrough(doc, &rss);

    double epubSeconds = -1;
    std::vector<double> epubRuns;
    int epubRows = 0;
    std::vector<double> busy;
    if (haveEpub) {
        const QString fingerprint = fingerprintOfFile(epubPath);
        for (int i = 0; i < 3; ++i) {
            qint64 idleMs = 0;
            if (const double s = oursEpubTab(epubPath, fingerprint, &epubRows, &idleMs); s >= 0) {
                epubRuns.push_back(s);
                busy.push_back(double(idleMs));
            }
        }
        epubSeconds = wfbench::median(epubRuns, -1);
    }

    std::printf("thumbnails: ratio %.2f (ours shown / poppler rendering the same, both with the document open)  aim "
                "below 1.5; %s; first screen of %d pages at %d px: ours %.1f ms to shown (CPU %.1f ms; %.1f ms to "
                "stored as PNG in the cache folder too, ratio %.2f), poppler %.1f ms (CPU %.1f ms), median of %d\n",
                t > 0 ? o / t : 0.0, wfbench::cpuNote(oc, tc).constData(), kFirstScreen, kSize, o * 1000,
                oc.cpu * 1000, st * 1000, t > 0 ? st / t : 0.0, t * 1000, tc.cpu * 1000, kRuns);
    std::printf("  both cold: ours opening the document %.1f ms (CPU %.1f ms), pdftoppm -scale-to %d started as a "
                "program %.1f ms (CPU %.1f ms): ratio %.2f, CPU-time ratio %.2f\n",
                ocCold.wall * 1000, ocCold.cpu * 1000, kSize, tcCold.wall * 1000, tcCold.cpu * 1000,
                tcCold.wall > 0 ? ocCold.wall / tcCold.wall : 0.0, tcCold.cpu > 0 ? ocCold.cpu / tcCold.cpu : 0.0);
    std::printf("  scrolling all %d pages: store memory at most %.1f MB (bound %lld MB), peak RSS %ld MB\n", kPages,
                most / 1048576.0, (long long)(wf::PageThumbnailStore::kMemoryBytes >> 20), rss);
    if (epubSeconds >= 0) {
        QByteArray each;
        for (double r : epubRuns)
            each += (each.isEmpty() ? "" : ", ") + QByteArray::number(r, 'f', 2);
        std::printf("thumbnails_epub: seconds %.2f (the Page Thumbnails tab chosen to its first screen pictured, %d "
                    "rows, a 300-chapter EPUB laid out)  aim below 1; median of %zu (%s); the book's page busy %.0f ms "
                    "after it was laid out, before the tab was chosen\n",
                    epubSeconds, epubRows, epubRuns.size(), each.constData(), wfbench::median(busy));
    } else {
        std::printf("thumbnails_epub: not measured (no web engine or the book could not be made)\n");
    }
    return 0;
}
