// What a web book's stored notes cost its opening, and how soon a selection
// becomes a mark, in the real reading view under a real X server
// (xvfb-run). The book is an EPUB of 300 chapters
// (tests/fixtures/make_notes_epub.py --bench); it is laid out once, so that
// every timed opening takes its page from the page cache, as a book read
// before does. Then 1,000 highlights, strike-outs, underlines and notes,
// spread over the whole book, are written to its notes file.
//
// Timed in the same run, alternately: the opening with the notes file
// (until the first page shows with the stored marks of the pages on the
// screen drawn; the time until every mark of the book is drawn is printed
// beside it), and the opening of the same book without one (until the
// first page shows).
// Then marking: a few words of the page selected, until the mark is drawn
// and the annotation made.
//
//   bench_web_notes [--runs N] [--notes N] [--chapters N]
//
// Prints: web_notes: ratio R (first page with 1,000 notes / without)
#include "annotations/CXMLAnnotation.h"
#include "annotations/NotesStore.h"
#include "app/CTabDoc.h"
#include "formats/Fingerprint.h"
#include "formats/XMLBook.h"
#include "formats/epub/EPUBDocument.h"
#include "platform/UndoManager.h"
#include "platform/WebSchemes.h"
#include "reader/BookContentSession.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <cstdio>
#include <vector>

using namespace wf;

#include "WebBookBench.h"

namespace {

// The book document: its page cache kept in memory, its undo steps.
class BenchBook : public wfbench::BenchBook {
public:
    BenchBook() { keepsCache = true; }
    UndoManager undo;
    UndoManager* undoManager() override { return &undo; }
};

using wfbench::settle;
using wfbench::TimingSession;
const QSize kViewSize = wfbench::kWebViewSize;

struct Opening {
    std::unique_ptr<BenchBook> doc;
    std::unique_ptr<DocContentsViewController> controller;
    std::unique_ptr<TimingSession> session;
    double contentInit = -1;
    QElapsedTimer clock;

    ~Opening()
    {
        if (session)
            session->prepareForClosing();
        controller.reset();
        session.reset();
        doc.reset();
    }
    CWebView* view() const { return controller->webView(); }
};

std::unique_ptr<Opening> open(const QString& path, const QString& fingerprint, const QByteArray& cache)
{
    auto o = std::make_unique<Opening>();
    o->clock.start();
    o->doc = std::make_unique<BenchBook>();
    o->doc->fingerprint = fingerprint;
    o->doc->prefs.insert(QStringLiteral("display mode"), 1);
    Error error;
    auto epub = EPUBDocument::openBook(o->doc.get(), QUrl::fromLocalFile(path), &error);
    if (!epub)
        return nullptr;
    // As the opening road does with a cached page: installed, then named.
    if (!cache.isEmpty())
        epub->setBookCache(cache);
    if (!epub->readFileContent(cache.isEmpty() ? QString() : QStringLiteral("cached.html")))
        return nullptr;
    o->doc->book = epub;
    o->controller = std::make_unique<DocContentsViewController>(o->doc.get(), BookViewKind::Web);
    o->controller->resize(kViewSize);
    o->controller->show();
    o->session = std::make_unique<TimingSession>(o->doc.get());
    Opening* raw = o.get();
    o->session->onMessage = [raw](const QString& name, const QVariant&) {
        if (name == QLatin1String("contentinit") && raw->contentInit < 0)
            raw->contentInit = raw->clock.nsecsElapsed() / 1e6;
    };
    o->session->setContentController(o->controller.get());
    o->session->showDocumentContent();
    return o;
}

QVariant runInPage(CWebView* view, const QString& script)
{
    QVariant out;
    bool done = false;
    view->bookPage()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        out = v;
        done = true;
    });
    wfbench::waitFor([&] { return done; }, 60000);
    return out;
}

bool allDrawn(CWebView* view)
{
    for (const auto& a : view->annotations())
        if (!a->hasRange() && !a->isUnresolved())
            return false;
    return true;
}

// The marks of the pages on the screen (the page shown and its neighbours) are drawn.
bool shownDrawn(CWebView* view)
{
    const qint64 here = qint64(view->currentPageIndex());
    for (const auto& a : view->annotations())
        if (std::abs(a->pageIndex() - here) <= 2 && !a->hasRange() && !a->isUnresolved())
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    registerBookSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QTemporaryDir home;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        qputenv(var, home.filePath(QString::fromLatin1(var)).toLocal8Bit());
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Wrenfield"));

    int runs = 5;
    int noteCount = 1000;
    int chapters = 300;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--notes"))
            noteCount = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--chapters"))
            chapters = std::max(2, args[++i].toInt());
    }
    const QString path = home.filePath(QStringLiteral("notes-bench.epub"));
    if (!wfbench::runFixtureScript(QStringLiteral("make_notes_epub.py"),
                                   {QStringLiteral("--bench"), path, QString::number(chapters)}, 120000)) {
        std::fprintf(stderr, "web_notes: cannot write the book\n");
        return 1;
    }
    const QString fingerprint = fingerprintOfFile(path);
    const QString notesPath = noteFilePath(fingerprint, false);

    // The first opening lays the book out; its page is the cache of the others.
    QByteArray cache;
    {
        auto o = open(path, fingerprint, {});
        if (!o || !wfbench::waitFor([&] { return !o->doc->cache.isEmpty(); }, 180000)) {
            std::fprintf(stderr, "web_notes: the book was not laid out\n");
            return 1;
        }
        cache = o->doc->cache;
        // Positions of a few words on pages spread over the whole book.
        const QVariantList positions =
            runInPage(o->view(), QStringLiteral(
                                     "(function(n){var pages=WF.book.pages,out=[];for(var k=0;k<n;k++){"
                                     "var p=1+Math.floor(k*(pages.length-1)/n);var nodes=WF.ranges.textNodes(pages[p])"
                                     ".filter(function(t){return /\\S{4,}\\s+\\S{4,}\\s+\\S{4,}/.test(t.data);});"
                                     "if(!nodes.length)continue;var t=nodes[k%nodes.length];var m=/\\S{4,}\\s+\\S{4,}/g;"
                                     "var all=[],x;while((x=m.exec(t.data)))all.push(x);var w=all[k%all.length];"
                                     "var r=document.createRange();r.setStart(t,w.index);r.setEnd(t,w.index+w[0].length);"
                                     "var pos=WF.ranges.positionOfRange(r);if(!pos.refused)out.push('('+pos.page+')'+pos.inPage);}"
                                     "return out;})(%1)")
                                     .arg(noteCount))
                .toList();
        if (positions.size() < noteCount * 9 / 10) {
            std::fprintf(stderr, "web_notes: only %lld positions\n", static_cast<long long>(positions.size()));
            return 1;
        }
        QVariantList notes;
        const qint64 kinds[3] = {106, 107, 108};
        for (qsizetype i = 0; i < positions.size(); ++i) {
            CXMLAnnotation a(kinds[i % 3]);
            a.setSelPosition(positions.at(i).toString());
            const QString pos = positions.at(i).toString();
            a.setPageIndex(pos.mid(1, pos.indexOf(QLatin1Char(')')) - 1).toLongLong());
            a.setNotationColor(CAnnotationAttributes::noteColorByTag(1 + i % 6));
            if (i % 4 == 0)
                a.setContents(QStringLiteral("note %1").arg(i));
            notes.append(a.noteProperties());
        }
        if (!saveNoteData(notesPath, archivedNotesData(notes))) {
            std::fprintf(stderr, "web_notes: cannot write the notes file\n");
            return 1;
        }
    }
    const QByteArray notesData = [&] {
        QFile f(notesPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    settle(500);

    std::vector<double> withNotes, without, marking, everyMark;
    int drawnCount = 0;
    for (int run = 0; run < runs; ++run) {
        // With the notes: until the first page shows with its marks.
        {
            saveNoteData(notesPath, notesData);
            auto o = open(path, fingerprint, cache);
            if (!o || !wfbench::waitFor([&] { return o->contentInit >= 0 && !o->view()->annotations().isEmpty()
                                                   && shownDrawn(o->view()); },
                                        120000)) {
                int drawn = 0, unresolved = 0;
                for (const auto& a : o ? o->view()->annotations() : QList<std::shared_ptr<CXMLAnnotation>>()) {
                    drawn += a->hasRange();
                    unresolved += a->isUnresolved();
                }
                std::fprintf(stderr, "web_notes: the notes were not drawn (%lld notes, %d drawn, %d unresolved, "
                                     "content %s)\n",
                             static_cast<long long>(o ? o->view()->annotations().size() : 0), drawn, unresolved,
                             o && o->contentInit >= 0 ? "shown" : "not shown");
                return 1;
            }
            withNotes.push_back(o->clock.nsecsElapsed() / 1e6);
            wfbench::waitFor([&] { return allDrawn(o->view()); }, 120000);
            everyMark.push_back(o->clock.nsecsElapsed() / 1e6);
            drawnCount = 0;
            for (const auto& a : o->view()->annotations())
                drawnCount += a->hasRange();
            // Marking: a few words of the shown page, again and again.
            if (run == 0) {
                CWebView* view = o->view();
                for (int k = 0; k < 40; ++k) {
                    runInPage(view, QStringLiteral(
                                        "(function(k){var page=WF.book.pages[1+k%(WF.book.pages.length-1)];"
                                        "var nodes=WF.ranges.textNodes(page).filter(function(t){return t.data.length>20;});"
                                        "if(!nodes.length)return;var t=nodes[k%nodes.length];var at=(k*7)%(t.data.length-14);"
                                        "var r=document.createRange();r.setStart(t,at);r.setEnd(t,at+12);"
                                        "var s=getSelection();s.removeAllRanges();s.addRange(r);})(%1)")
                                        .arg(k));
                    if (!wfbench::waitFor([&] { return view->hasTextSelection(); }, 2000))
                        continue;
                    bool made = false;
                    QElapsedTimer clock;
                    clock.start();
                    view->addAnnotationWithType(106, QColor(), [&](std::shared_ptr<CXMLAnnotation>) { made = true; });
                    wfbench::waitFor([&] { return made; }, 10000);
                    marking.push_back(clock.nsecsElapsed() / 1e6);
                    settle(20);
                }
            }
        }
        settle(300);
        // Without: until the first page shows.
        {
            deleteNoteFile(notesPath);
            auto o = open(path, fingerprint, cache);
            if (!o || !wfbench::waitFor([&] { return o->contentInit >= 0; }, 120000)) {
                std::fprintf(stderr, "web_notes: the book did not show\n");
                return 1;
            }
            // The same last step as with notes: an answer of the page scripts.
            runInPage(o->view(), QStringLiteral("WF.marks.count()"));
            without.push_back(o->clock.nsecsElapsed() / 1e6);
        }
        settle(300);
        std::fprintf(stderr, "run %d: with notes %.0f ms, without %.0f ms\n", run + 1, withNotes.back(),
                     without.back());
    }
    const double w = wfbench::median(withNotes, -1);
    const double wo = wfbench::median(without, -1);
    std::printf("web_notes: ratio %.2f (first page with 1,000 notes / without)\n", w / wo);
    std::printf("  with notes %.0f ms, without %.0f ms (median of %d); all %d marks drawn after %.0f ms; "
                "mark a selection: p50 %.1f ms, p90 %.1f ms (aim below 30 ms)\n",
                w, wo, runs, drawnCount, wfbench::median(everyMark, -1), wfbench::percentile(marking, 0.5),
                wfbench::percentile(marking, 0.9));
    return 0;
}
