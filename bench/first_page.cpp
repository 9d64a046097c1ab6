// How soon a large reflowable book shows its first page on its first
// opening (no page cache), in the real reading view under a real X server
// (xvfb-run): the book document opens the book (reader, merged page), the
// content controller's web view loads it and the page scripts lay it out.
// Timed from the opening to the first laid-out page on screen (the page
// scripts' first "scrollpage") and to "processover" (every page made);
// the reference, in the same run, is a plain web view loading the same
// merged page, unpaginated, through the same content scheme.
//
// The book is an EPUB 3 of 300 chapters and about 4 MB of text, shaped as a
// Markdown converter writes it (tests/fixtures/make_converter_epubs.py).
//
//   bench_first_page [--runs N] [--mode M] [--linger S] [BOOK]
//
// --linger: pages go on turning S seconds more after the page cache is
// written (the long tasks after the last page then show the collections of
// what the count left behind).
//
// Prints: first_page: ratio R (first paginated page / unpaginated load),
// processover X ms, pages N, longest slice S ms
// where S is the longest task of the page scripts' pagination after the
// first page, or of their parse of a part of a page that came in parts,
// the longest of the runs. Then the time the whole book takes to count,
// from the first page to "processover" (median of the runs, with the
// processor time every process of ours took meanwhile):
//   whole_count: seconds C, aim at most 3
// and two headlines against the tenth of a second a reader may wait for a
// page turn:
//   pagination_slice: ratio S / 100 ms
//   page_turn_wait: ratio W / 100 ms
// where W is the longest a page turn waited, from the view's turn to the
// page scripts' report of the page shown, for turns asked every
// kTurnEveryMs from the first page on until the page cache was written
// (so also behind what follows the last page: the page texts for search
// and the cache's markup). (The pages are made far faster than they are
// turned: a turn never waits for its page to be made.)
// On stderr, per run: the tasks of the page's main thread over 50 ms (the
// web engine's own "longtask" entries, whoever ran them) while the pages
// were made and after, and the turns' waits.
#include "reader/BookContentSession.h"
#include "app/CTabDoc.h"
#include "formats/Fingerprint.h"
#include "formats/OPEBProtocol.h"
#include "formats/XMLBook.h"
#include "formats/epub/EPUBDocument.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"
#include "platform/WebViewRendering.h"
#include "platform/WebSchemes.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace wf;

#include "WebBookBench.h"

namespace {

using wfbench::settle;
using wfbench::TimingSession;
// No page cache is kept, so that every opening is a first one.
using wfbench::BenchBook;

struct Run {
    double build = 0;       // reader and merged page
    double loaded = -1;     // the reading view's page loaded
    double firstPage = -1;  // opening to the first laid-out page
    double processOver = -1;
    double countCpu = -1;  // processor seconds of every process of ours, first page to processover
    qint64 pages = 0;
    QString slices;  // what the page scripts took per task
    double longestSlice = -1;
    std::vector<double> turnWaits;  // ms
    QStringList slowTurns;  // the turns over 100 ms: when (ms from the first page) and how long
    QString longTasks;  // the page's tasks over 50 ms, as the engine saw them
};

// How often the bench turns a page while the book is being laid out: a
// reader reading fast.
constexpr int kTurnEveryMs = 250;

// Every task of the page's main thread of 50 ms and more, with its start
// (ms since the page's start) and length, from the page's first moment.
const char* const kWatchLongTasks =
    "window.__wfBenchLong = [];"
    "try { new PerformanceObserver(function (list) { list.getEntries().forEach(function (e) {"
    "  window.__wfBenchLong.push([Math.round(e.startTime), Math.round(e.duration)]); });"
    "}).observe({entryTypes: ['longtask']}); } catch (e) {}";

const QSize kViewSize = wfbench::kWebViewSize;

// The page's long tasks ([start, ms] pairs on the page's clock, `offset`
// ms behind ours) before the first page, while the pages were made, and
// after the last.
QString describeLongTasks(const QString& json, double offset, double firstPage, double processOver)
{
    struct Phase {
        const char* name;
        int count = 0;
        QStringList lengths;
    };
    Phase phases[3] = {{"before the first page", 0, {}}, {"while the pages were made", 0, {}}, {"after the last page", 0, {}}};
    const QJsonArray tasks = QJsonDocument::fromJson(json.toUtf8()).array();
    for (const QJsonValue& t : tasks) {
        const QJsonArray pair = t.toArray();
        const double start = pair.at(0).toDouble() + offset;
        const double ms = pair.at(1).toDouble();
        Phase& phase = phases[start < firstPage ? 0 : (start < processOver ? 1 : 2)];
        ++phase.count;
        phase.lengths << QString::number(ms, 'f', 0);
    }
    QStringList out;
    for (const Phase& p : phases)
        out << QStringLiteral("%1: %2 (%3)")
                   .arg(QLatin1String(p.name))
                   .arg(p.count)
                   .arg(p.lengths.join(QLatin1Char(' ')));
    return QStringLiteral("main-thread tasks over 50 ms, ") + out.join(QStringLiteral("; "));
}

Run openOnce(const QString& path, int mode, const QString& fingerprint, int lingerMs)
{
    Run run;
    QElapsedTimer clock;
    clock.start();
    auto doc = std::make_unique<BenchBook>();
    doc->fingerprint = fingerprint;
    doc->prefs.insert(QStringLiteral("display mode"), mode);
    Error error;
    auto epub = EPUBDocument::openBook(doc.get(), QUrl::fromLocalFile(path), &error);
    if (!epub || !epub->readFileContent(QString())) {
        std::fprintf(stderr, "first_page: cannot open %s\n", qPrintable(path));
        return run;
    }
    doc->book = epub;
    run.build = clock.nsecsElapsed() / 1e6;
    auto controller = std::make_unique<DocContentsViewController>(doc.get(), BookViewKind::Web);
    controller->resize(kViewSize);
    controller->show();
    auto session = std::make_unique<TimingSession>(doc.get());
    // A turn asked and not yet shown: when, and from which page.
    double turnAsked = -1;
    qint64 turnFrom = -1;
    double processOverAt = -1;
    double cpuAtFirstPage = -1;
    session->onMessage = [&](const QString& name, const QVariant& info) {
        const double now = clock.nsecsElapsed() / 1e6;
        if (name == QLatin1String("scrollpage") && run.firstPage < 0) {
            run.firstPage = now;
            cpuAtFirstPage = wfbench::treeCpuSeconds();
        }
        if (name == QLatin1String("scrollpage") && turnAsked >= 0 && info.toLongLong() != turnFrom) {
            run.turnWaits.push_back(now - turnAsked);
            if (now - turnAsked > 100)
                run.slowTurns << QStringLiteral("%1 ms at %2 s%3")
                                     .arg(now - turnAsked, 0, 'f', 0)
                                     .arg((turnAsked - run.firstPage) / 1000, 0, 'f', 2)
                                     .arg(run.processOver < 0 ? QString() : QStringLiteral(" (after the count)"));
            turnAsked = -1;
        }
        if (name == QLatin1String("processover") && run.processOver < 0) {
            run.processOver = now;
            run.pages = info.toLongLong();
            run.countCpu = wfbench::treeCpuSeconds() - cpuAtFirstPage;
        }
    };
    QObject::connect(controller->webView(), &CWebView::bookLoadFinished, [&](bool) {
        if (run.loaded < 0)
            run.loaded = clock.nsecsElapsed() / 1e6;
    });
    {
        QWebEngineScript script;
        script.setName(QStringLiteral("wf-bench-long-tasks"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(QString::fromLatin1(kWatchLongTasks));
        controller->webView()->bookPage()->scripts().insert(script);
    }
    CWebView* view = controller->webView();
    // The reader turns pages from the first page on, as the arrow key does.
    QTimer turns;
    turns.setInterval(kTurnEveryMs);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        if (run.firstPage < 0 || turnAsked >= 0)
            return;
        turnFrom = qint64(view->currentPageIndex());
        turnAsked = clock.nsecsElapsed() / 1e6;
        view->goToNextPage();
    });
    turns.start();
    session->setContentController(controller.get());
    session->showDocumentContent();
    wfbench::waitFor([&] { return run.processOver >= 0; }, 120000);
    processOverAt = clock.nsecsElapsed() / 1e6;
    // Turns go on behind what follows the last page, until the page cache's
    // markup is asked and given.
    wfbench::waitFor([&] { return doc->cacheWrites > 0; }, 60000);
    // A reader reading on: the collections of what the count left behind
    // come a while after it.
    settle(2 * kTurnEveryMs + lingerMs);
    turns.stop();
    wfbench::waitFor([&] { return turnAsked < 0; }, 10000);
    bool answered = false;
    controller->webView()->bookPage()->runJavaScript(
        QStringLiteral("(function(){var s=WF.pager.stats;return ['first task '+Math.round(s.firstTask)+' ms, '"
                       "+s.slices+' slices, longest '+Math.round(s.longestSlice)+' ms; '+s.parts+' parts, longest parse '"
                       "+Math.round(s.longestPart)+' ms; page texts hash '+pagesHash(), "
                       "Math.max(s.longestSlice, s.longestPart)];"
                       // Where every page breaks, as a hash of each page's text: pages
                       // that don't depend on how the work was sliced hash the same.
                       "function pagesHash(){var h=2166136261;WF.book.pages.forEach(function(p){"
                       "var t=p.textContent+'\\f';for(var i=0;i<t.length;i++){h^=t.charCodeAt(i);h=Math.imul(h,16777619);}});"
                       "return (h>>>0).toString(16);}})()"),
        QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
            const QVariantList answer = v.toList();
            if (answer.size() == 2) {
                run.slices = answer.at(0).toString();
                run.longestSlice = answer.at(1).toDouble();
            }
            answered = true;
        });
    wfbench::waitFor([&] { return answered; }, 10000);
    answered = false;
    view->bookPage()->runJavaScript(
        QStringLiteral("[JSON.stringify(window.__wfBenchLong || []), performance.now()]"),
        QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
            const QVariantList answer = v.toList();
            if (answer.size() == 2) {
                // The page's clock against ours (to an IPC's few ms).
                const double offset = clock.nsecsElapsed() / 1e6 - answer.at(1).toDouble();
                run.longTasks = describeLongTasks(answer.at(0).toString(), offset, run.firstPage, processOverAt);
            }
            answered = true;
        });
    wfbench::waitFor([&] { return answered; }, 10000);
    session->prepareForClosing();
    controller.reset();
    session.reset();
    doc.reset();
    settle(300);
    return run;
}

// A plain web view loading the merged page as it is, through the content
// scheme: the unpaginated load.
double referenceLoad(const QString& path, const QString& fingerprint)
{
    BenchBook doc;
    doc.fingerprint = fingerprint;
    Error error;
    auto epub = EPUBDocument::openBook(&doc, QUrl::fromLocalFile(path), &error);
    if (!epub || !epub->readFileContent(QString()))
        return -1;
    auto holder = MyDocDelegate::holderForDoc(std::weak_ptr<OpenEBookDoc>(epub), QStringLiteral("utf-8"));
    double ms = -1;
    {
        QWebEngineView view;
        QWebEngineProfile* profile = OPEBProtocol::newProfile(holder, &view);
        auto* page = new QWebEnginePage(profile, &view);
        view.setPage(page);
        view.resize(kViewSize);
        view.show();
        settle(200);
        bool finished = false;
        QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
        QElapsedTimer clock;
        clock.start();
        page->load(QUrl(QStringLiteral("opeb://%1/%2").arg(fingerprint, epub->getBookPath())));
        if (wfbench::waitFor([&] { return finished; }, 120000))
            ms = clock.nsecsElapsed() / 1e6;
        delete page;
    }
    settle(300);
    return ms;
}

// -1 without runs.
double median(std::vector<double> v)
{
    return wfbench::median(std::move(v), -1);
}

} // namespace

int main(int argc, char** argv)
{
    registerBookSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QTemporaryDir home;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        qputenv(var, home.filePath(QString::fromLatin1(var)).toLocal8Bit());
    prepareWebViewRenderer();
    QApplication app(argc, argv);
    chooseWebViewRenderer();
    QCoreApplication::setApplicationName(QStringLiteral("Wrenfield"));

    int runs = 3;
    int mode = 0;
    int lingerMs = 0;
    QString path;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--linger") && i + 1 < args.size())
            lingerMs = std::max(0, args[++i].toInt()) * 1000;
        else if (args[i] == QLatin1String("--mode") && i + 1 < args.size())
            mode = std::clamp(args[++i].toInt(), 0, 3);
        else
            path = args[i];
    }
    if (path.isEmpty()) {
        path = home.filePath(QStringLiteral("long.epub"));
        if (!wfbench::runFixtureScript(QStringLiteral("make_converter_epubs.py"), {QStringLiteral("--long"), path},
                                       120000)) {
            std::fprintf(stderr, "first_page: cannot write the book\n");
            return 1;
        }
    }
    const QString fingerprint = fingerprintOfFile(path);

    std::vector<double> refs, firsts, overs, builds, turnWaits, countCpus;
    double longestSlice = 0;
    qint64 pages = 0;
    // One opening first, untimed: the web engine's own start.
    referenceLoad(path, fingerprint);
    for (int i = 0; i < runs; ++i) {
        const double ref = referenceLoad(path, fingerprint);
        const Run r = openOnce(path, mode, fingerprint, lingerMs);
        if (ref < 0 || r.firstPage < 0 || r.processOver < 0) {
            std::fprintf(stderr, "first_page: run %d did not finish\n", i + 1);
            return 1;
        }
        std::fprintf(stderr, "run %d: unpaginated load %.0f ms; page built %.0f ms, loaded %.0f ms, first page %.0f ms, "
                             "processover %.0f ms, %lld pages (%s)\n",
                     i + 1, ref, r.build, r.loaded, r.firstPage, r.processOver, static_cast<long long>(r.pages),
                     qPrintable(r.slices));
        std::vector<double> waits = r.turnWaits;
        std::sort(waits.begin(), waits.end());
        QStringList shown;
        for (double w : waits)
            shown << QString::number(w, 'f', 0);
        std::fprintf(stderr, "  %zu page turns, waits (ms): %s\n  over 100 ms: %s\n  %s\n", waits.size(),
                     qPrintable(shown.join(QLatin1Char(' '))),
                     qPrintable(r.slowTurns.isEmpty() ? QStringLiteral("none") : r.slowTurns.join(QStringLiteral(", "))),
                     qPrintable(r.longTasks));
        turnWaits.insert(turnWaits.end(), r.turnWaits.begin(), r.turnWaits.end());
        refs.push_back(ref);
        firsts.push_back(r.firstPage);
        overs.push_back(r.processOver);
        countCpus.push_back(r.countCpu);
        builds.push_back(r.build);
        longestSlice = std::max(longestSlice, r.longestSlice);
        pages = r.pages;
    }
    const double ref = median(refs);
    std::printf("first_page: ratio %.2f (first paginated page / unpaginated load), processover %.0f ms, pages %lld, "
                "longest slice %.0f ms\n",
                median(firsts) / ref, median(overs), static_cast<long long>(pages), longestSlice);
    std::printf("  unpaginated load %.0f ms; book page built in %.0f ms; first page %.0f ms after opening "
                "(median of %d, display mode %d); aims: ratio below 1.5, longest slice at most 100 ms\n",
                ref, median(builds), median(firsts), runs, mode);
    // The tenth of a second a page turn may wait, as ratios scripts/bench
    // holds against their aim.
    std::sort(turnWaits.begin(), turnWaits.end());
    const double longestWait = turnWaits.empty() ? -1 : turnWaits.back();
    // The whole book counted: what the footer waits for ("1 / …" until
    // then), from the first page shown.
    std::vector<double> counts;
    for (size_t i = 0; i < firsts.size(); ++i)
        counts.push_back((overs[i] - firsts[i]) / 1000.0);
    const auto [fewest, most] = std::minmax_element(counts.begin(), counts.end());
    std::printf("whole_count: seconds %.2f (from the first page to every page counted, median of %zu, %.2f-%.2f s; "
                "processor time %.2f s; %lld pages, display mode %d) aim at most 3\n",
                median(counts), counts.size(), *fewest, *most, median(countCpus), static_cast<long long>(pages), mode);
    std::printf("pagination_slice: ratio %.2f (longest pagination slice %.0f ms / 100 ms) aim below 1\n",
                longestSlice / 100.0, longestSlice);
    if (longestWait < 0) {
        std::printf("page_turn_wait: no page turn was shown\n");
        return 1;
    }
    std::printf("page_turn_wait: ratio %.2f (longest wait of a page turn %.0f ms / 100 ms; median %.0f ms of %zu "
                "turns every %d ms from the first page until the page cache was written) aim below 1\n",
                longestWait / 100.0, longestWait, wfbench::median(turnWaits, -1), turnWaits.size(), kTurnEveryMs);
    return 0;
}
