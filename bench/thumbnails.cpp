// The first screen of page thumbnails, as the thumbnail sidebar asks for it
// (the pages on screen and the few just below), from a fresh cache folder:
// a generated 500-page PDF at 128 pixels through the PDF view's thumbnail
// source and the page thumbnail store (its worker rendering them), until the
// last of them is ready to be shown, against `pdftoppm -scale-to 128` of the
// same pages writing to a pipe, both the median of the same number of runs.
// The store encodes the thumbnails as PNG and writes them to the cache
// folder afterwards, on another thread: that is not in the headline, and
// the time until it is done too is printed beside it. Then the store's memory while the list is scrolled
// through all 500 pages (bounded by its cache), and the first screen of a
// 300-chapter EPUB's thumbnails drawn by the hidden web view of the reading
// view, from the moment the book's pages are laid out. Run under an X
// server (xvfb-run): the EPUB part needs the web engine.
//
//   thumbnails: ratio R (ours / pdftoppm)   aim below 1.5
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "WebBookBench.h"
#include "app/PageThumbnailSource.h"
#include "formats/Fingerprint.h"
#include "formats/epub/EPUBDocument.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFView.h"
#include "platform/WebSchemes.h"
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

// Seconds to the first screen shown; *stored: to its thumbnails stored too.
double oursPdf(const std::shared_ptr<wf::CPDFDocument>& doc, double* stored)
{
    CPDFView view;
    view.showDocument(doc, nullptr, nullptr);
    std::shared_ptr<wf::IPageThumbnailSource> source = view.pageThumbnailSource();
    forgetStored(source->cacheKey());
    QElapsedTimer t;
    t.start();
    wf::PageThumbnailStore store(source);
    int ready = 0;
    QObject::connect(&store, &wf::PageThumbnailStore::thumbnailReady, [&] { ++ready; });
    store.setWanted(firstScreen(), kSize);
    waitFor([&] { return ready == kFirstScreen; });
    const double shown = t.nsecsElapsed() / 1e9;
    wf::PageThumbnailStore::waitForStoring();
    *stored = t.nsecsElapsed() / 1e9;
    return shown;
}

double pdftoppm(const QString& path)
{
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
    return t.nsecsElapsed() / 1e9;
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

// The first screen of the EPUB's thumbnails: the reading view lays the book
// out, then the sidebar's store asks its loader; ms from the ask.
double oursEpub(const QString& path, const QString& fingerprint)
{
    auto doc = std::make_unique<wfbench::BenchBook>();
    doc->fingerprint = fingerprint;
    doc->prefs.insert(QStringLiteral("display mode"), 0);
    wf::Error error;
    auto epub = wf::EPUBDocument::openBook(doc.get(), QUrl::fromLocalFile(path), &error);
    if (!epub || !epub->readFileContent(QString()))
        return -1;
    doc->book = epub;
    auto controller = std::make_unique<DocContentsViewController>(doc.get(), BookViewKind::Web);
    controller->resize(wfbench::kWebViewSize);
    controller->show();
    auto session = std::make_unique<wfbench::TimingSession>(doc.get());
    bool over = false;
    session->onMessage = [&](const QString& name, const QVariant&) { over = over || name == QLatin1String("processover"); };
    session->setContentController(controller.get());
    session->showDocumentContent();
    double ms = -1;
    if (waitFor([&] { return over; }, 120000)) {
        std::shared_ptr<wf::IPageThumbnailSource> source = controller->webView()->pageThumbnailSource();
        if (source && waitFor([&] { return source->pageCount() > kFirstScreen; }, 30000)) {
            forgetStored(source->cacheKey());
            wf::PageThumbnailStore store(source);
            int ready = 0;
            QObject::connect(&store, &wf::PageThumbnailStore::thumbnailReady, [&] { ++ready; });
            QElapsedTimer t;
            t.start();
            store.setWanted(firstScreen(), kSize);
            if (waitFor([&] { return ready == kFirstScreen; }, 60000))
                ms = t.nsecsElapsed() / 1e6;
        }
    }
    session->prepareForClosing();
    controller.reset();
    session.reset();
    doc.reset();
    wfbench::settle(200);
    return ms;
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
    std::vector<double> ours, oursStored, theirs;
    for (int i = 0; i < kRuns; ++i) {
        double stored = 0;
        ours.push_back(oursPdf(doc, &stored));
        oursStored.push_back(stored);
        theirs.push_back(pdftoppm(pdf));
    }
    const double o = wfbench::median(ours), t = wfbench::median(theirs), st = wfbench::median(oursStored);

    long rss = 0;
    const qint64 most = scrollThrough(doc, &rss);

    double epubMs = -1;
    if (haveEpub) {
        const QString fingerprint = fingerprintOfFile(epubPath);
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i)
            if (const double ms = oursEpub(epubPath, fingerprint); ms >= 0)
                runs.push_back(ms);
        epubMs = wfbench::median(runs, -1);
    }

    std::printf("thumbnails: ratio %.2f (ours shown / pdftoppm)  aim below 1.5; first screen of %d pages at %d px: "
                "ours %.1f ms to shown (%.1f ms to stored as PNG in the cache folder too, ratio %.2f), pdftoppm "
                "-scale-to %d %.1f ms, median of %d\n",
                t > 0 ? o / t : 0.0, kFirstScreen, kSize, o * 1000, st * 1000, t > 0 ? st / t : 0.0, kSize, t * 1000,
                kRuns);
    std::printf("  scrolling all %d pages: store memory at most %.1f MB (bound %lld MB), peak RSS %ld MB\n", kPages,
                most / 1048576.0, (long long)(wf::PageThumbnailStore::kMemoryBytes >> 20), rss);
    if (epubMs >= 0)
        std::printf("  300-chapter EPUB: first screen of %d thumbnails %.0f ms after the pages were laid out "
                    "(median of 3)\n",
                    kFirstScreen, epubMs);
    else
        std::printf("  300-chapter EPUB: not measured (no web engine or the book could not be made)\n");
    return 0;
}
