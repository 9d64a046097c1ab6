// Paging through long books as a reader does, in a real view: two books of
// 300 short, varied chapters shaped as two common converters write them, and
// two of lists whose items are paragraphs
// (tests/fixtures/make_long_mixed_epubs.py), are laid out one and two pages
// at a time; every line is on exactly one page, no page is blank, no page
// runs into a second screen, and lists count on across pages;
// two pages side by side pair the same however a spread is reached; and the
// text size or the layout, changed and changed back, gives the same pages
// and the reader's page.
#include "formats/OPEBProtocol.h"
#include "formats/XMLBook.h"
#include "platform/Defaults.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "support/TestSupport.h"
#include "support/WebBookFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QTest>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace wf;

namespace {

class LongBook : public wftest::TestWebBook {
public:
    LongBook() : TestWebBook(77, QStringLiteral("Long Book")) {}
};
using TurnsReading = wftest::WebReading<LongBook>;
using wftest::app;
using wftest::mainWorld;

// Serves the view's requests through its own handler, all but one file (a
// picture, a font) straight away. That one is held back until its page's
// scripts are about to measure what needs it (a script given answers when),
// and comes a few seconds after: a busy machine or a slow disk answering
// late.
class SlowFileHandler : public QWebEngineUrlSchemeHandler {
public:
    SlowFileHandler(QWebEngineUrlSchemeHandler* served, QWebEnginePage* page, QString slowName, QString reached,
                       QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), m_served(served), m_page(page), m_slowName(std::move(slowName)),
          m_reached(std::move(reached))
    {
        m_watch.setInterval(200);
        QObject::connect(&m_watch, &QTimer::timeout, this, [this] {
            if (!m_page)
                return;
            m_page->runJavaScript(m_reached, QWebEngineScript::ApplicationWorld, [this](const QVariant& v) {
                if (!v.toBool() || !m_watch.isActive())
                    return;
                m_watch.stop();
                QTimer::singleShot(5000, this, [this] {
                    if (m_held)
                        m_served->requestStarted(m_held);
                });
            });
        });
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        if (!job->requestUrl().path().contains(m_slowName)) {
            m_served->requestStarted(job);
            return;
        }
        m_held = job;
        m_watch.start();
    }

    // The view's book requests go through a new handler that holds back
    // the file whose path holds slowName until the script `reached` answers
    // true.
    static void install(CWebView* view, const QString& slowName, const QString& reached)
    {
        QWebEngineProfile* profile = view->page()->profile();
        auto* served = profile->findChild<OPEBSchemeHandler*>();
        ASSERT_TRUE(served);
        profile->removeUrlSchemeHandler(served);
        auto* slow = new SlowFileHandler(served, view->bookPage(), slowName, reached, profile);
        for (const QString& scheme : OPEBProtocol::schemes())
            profile->installUrlSchemeHandler(scheme.toLatin1(), slow);
    }

private:
    QWebEngineUrlSchemeHandler* m_served;
    QPointer<QWebEnginePage> m_page;
    QString m_slowName;
    QString m_reached;
    QPointer<QWebEngineUrlRequestJob> m_held;
    QTimer m_watch;
};

// Each page shown alone, in turn: the screens it takes, its text's marks
// ("qNNNNN", numbered in reading order by the fixture script) and the list
// markers it shows. Answers the faults found (at most a few of each kind)
// and the marks seen, as JSON.
const char* const kCheckPages = R"JS((function () {
    var b = WF.book, faults = [], marks = 0, last = 0, spills = 0, keep = b.current;
    function fault(kind, text) {
        var same = faults.filter(function (f) { return f.indexOf(kind) === 0; });
        if (same.length < 4) faults.push(kind + ': ' + text);
    }
    function ordinal(li) {
        var n = li.parentNode.start || 1;
        for (var c = li.parentNode.firstElementChild; c; c = c.nextElementSibling) {
            if (c.localName !== 'li') continue;
            if (c.hasAttribute('value')) n = parseInt(c.getAttribute('value'), 10);
            if (c === li) return n;
            n++;
        }
        return -1;
    }
    for (var i = 0; i < b.pages.length; i++) {
        var page = b.pages[i];
        if (!b.win || i > b.win.end) {
            // Each spread once: every page of it in a column of its own.
            WF.showPage(i, 0);
            var whole = b.columns === b.win.end - b.win.start + 1;
            for (var s = b.win.start; s <= b.win.end; s++)
                whole = whole && b.firstCol[s] === s - b.win.start && b.lastCol[s] === b.firstCol[s];
            if (!whole) {
                spills++;
                fault('spill', 'page ' + i + ' takes ' + b.columns + ' screens, ending "' +
                      b.pages[b.win.start].textContent.replace(/\s+/g, ' ').slice(-80) + '"');
            }
        }
        var text = page.textContent;
        if (!/\S/.test(text) && !page.querySelector('img')) fault('blank', 'page ' + i);
        var found = text.match(/q\d{5}/g) || [];
        for (var k = 0; k < found.length; k++) {
            var n = parseInt(found[k].slice(1), 10);
            if (n !== last + 1) fault('order', 'page ' + i + ' holds ' + found[k] + ' after q' + last);
            last = n;
            marks++;
        }
        // A list item shows its marker once, where it begins, with the
        // number its list gives it.
        var items = page.querySelectorAll('li');
        for (var j = 0; j < items.length; j++) {
            var li = items[j], style = getComputedStyle(li);
            var shown = style.display === 'list-item' && style.listStyleType !== 'none';
            var head = /^\s*(item (\d+)|point|note)\b/.exec(li.textContent);
            if (shown && !head)
                fault('marker', 'page ' + i + ' marks a continued item "' + li.textContent.slice(0, 30) + '"');
            if (shown && head && head[2] && ordinal(li) !== parseInt(head[2], 10))
                fault('number', 'page ' + i + ' numbers "' + head[0] + '" ' + ordinal(li));
        }
    }
    WF.showPage(keep, 0);
    return JSON.stringify({faults: faults, marks: marks, last: last, spills: spills, pages: b.pages.length});
})())JS";

class PageTurns : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_books = new wftest::SuiteBooks();
        const auto marks = s_books->make(QStringLiteral("make_long_mixed_epubs.py"));
        s_marks = marks ? marks->trimmed().toLongLong() : 0;
        const auto listMarks = s_books->make(QStringLiteral("make_long_mixed_epubs.py"), QStringLiteral("lists"),
                                             {QStringLiteral("--lists"), QStringLiteral("--chapters"),
                                              QStringLiteral("12")});
        s_listMarks = listMarks ? listMarks->trimmed().toLongLong() : 0;
        // The same books, shorter, for what needs the pages made again and again.
        if (!s_books->make(QStringLiteral("make_long_mixed_epubs.py"), QStringLiteral("short"),
                           {QStringLiteral("--chapters"), QStringLiteral("30")})
            || !s_books->make(QStringLiteral("make_parted_epub.py")))
            s_marks = 0;
    }
    static void TearDownTestSuite()
    {
        delete s_books;
        s_books = nullptr;
    }
    void SetUp() override
    {
        ASSERT_GT(s_marks, 1000);
        XMLBook::setSearchWorkerFactory(nullptr);
    }

    static QString book(const char* name) { return s_books->path(QString::fromLatin1(name)); }

    // The book in a view of the size given, laid out now (never taken from
    // the cache of an earlier test), every page made.
    // (prepare gets the view before its page loads.)
    static std::unique_ptr<TurnsReading> open(const QString& path, int mode, const QSize& size = QSize(1000, 700),
                                              bool inParts = true,
                                              const std::function<void(CWebView*)>& prepare = {})
    {
        auto r = wftest::openWebBook<LongBook>(path, {{QStringLiteral("display mode"), mode}}, true, size,
                                               [inParts, &prepare](CWebView* view) {
                                                   view->setLoadsLargePagesInParts(inParts);
                                                   if (prepare)
                                                       prepare(view);
                                               });
        if (!r || !laidOut(*r, 1))
            return nullptr;
        return r;
    }

    // The pages are made, for the n-th time, and nothing is on its way.
    static bool laidOut(TurnsReading& r, int n)
    {
        return wftest::waitUntil(
            [&] {
                return r.session->count(QStringLiteral("processover")) >= n
                       && app(r.view, QStringLiteral("WF.book.ready && !WF.book.paginating")).toBool();
            },
            120000);
    }

    // The long book, one page at a time, whose page's second part (and all
    // after it) is held back until the page sets window.wfServePart: shown
    // once the pages of its first part are made. *last: the last page made.
    static std::unique_ptr<TurnsReading> openWithRestHeld(qint64* last)
    {
        auto r = wftest::openWebBook<LongBook>(book("sections.epub"), {{QStringLiteral("display mode"), 0}}, true,
                                               QSize(1000, 700), [](CWebView* view) {
                                                   view->setLoadsLargePagesInParts(true);
                                                   SlowFileHandler::install(
                                                       view, QStringLiteral("_wf_part-1-"),
                                                       QStringLiteral("window.wfServePart === true"));
                                               });
        if (!r)
            return nullptr;
        const bool starved = wftest::waitUntil(
            [&] {
                return app(r->view,
                           QStringLiteral("(function(){var o=document.querySelector('#wf_pending #bookbody_org');"
                                          "return !!(WF.book.ready && WF.book.paginating && o && !o.firstChild);})()"))
                    .toBool();
            },
            60000);
        *last = app(r->view, QStringLiteral("WF.book.pages.length - 1")).toLongLong();
        return starved && *last > 10 ? std::move(r) : nullptr;
    }

    // The first mark of every page: which text each page starts with.
    static QString pageStarts(CWebView* view)
    {
        return app(view, QStringLiteral("WF.book.pages.map(function(p){var m=/q\\d{5}/.exec(p.textContent);"
                                        "return m?m[0]:'-';}).join(' ')"))
            .toString();
    }

    // Every page shown in turn (kCheckPages): the faults found and the marks seen.
    static QJsonObject checkPages(CWebView* view)
    {
        return QJsonDocument::fromJson(wftest::runScript(view->bookPage(), QString::fromUtf8(kCheckPages),
                                                         QWebEngineScript::ApplicationWorld, 300000)
                                           .toString()
                                           .toUtf8())
            .object();
    }

    static std::pair<qint64, qint64> spread(CWebView* view)
    {
        const QVariantList w =
            app(view, QStringLiteral("WF.book.win ? [WF.book.win.start, WF.book.win.end] : []")).toList();
        return w.size() == 2 ? std::pair<qint64, qint64>(w[0].toLongLong(), w[1].toLongLong())
                             : std::pair<qint64, qint64>(-1, -1);
    }

    static wftest::SuiteBooks* s_books;
    static qint64 s_marks;
    static qint64 s_listMarks;
};

wftest::SuiteBooks* PageTurns::s_books = nullptr;
qint64 PageTurns::s_marks = 0;
qint64 PageTurns::s_listMarks = 0;

} // namespace

// Every page one screen, one and two pages at a time, and every line on
// one page: in the long books, and in books of lists whose items are
// paragraphs, where many a page ends inside an item or between two, or
// inside a program's text of lines an empty line apart. (The page after
// such a cut once kept the top margin of the item's paragraph, measured on
// the page before; an empty block that ends a file stood below the bottom
// margin of the text before it; and a page cut before an empty line of a
// program's text kept both line breaks, which made an empty line below
// what was measured: a page's last lines ran into a screen of their own
// under the same page number.)
TEST_F(PageTurns, EveryLineOfALongBookIsOnExactlyOnePage)
{
    ASSERT_GT(s_listMarks, 1000);
    const struct {
        const char* name;
        qint64 marks;
        bool inParts;
    } books[] = {
        {"sections.epub", s_marks, true},
        {"classes.epub", s_marks, true},
        {"lists/sections.epub", s_listMarks, false},
        {"lists/classes.epub", s_listMarks, false},
    };
    for (const auto& b : books) {
        for (int mode : {0, 2}) {
            SCOPED_TRACE(testing::Message() << b.name << " in mode " << mode);
            auto r = open(book(b.name), mode);
            ASSERT_TRUE(r);
            // A long book's page came in parts, its first files first:
            // every line of the rest is on its page too.
            if (b.inParts) {
                EXPECT_GT(app(r->view, QStringLiteral("WF.pager.stats.parts")).toInt(), 1);
            }
            const QJsonObject result = checkPages(r->view);
            ASSERT_FALSE(result.isEmpty());
            EXPECT_EQ(result.value(QStringLiteral("spills")).toInteger(), 0);
            for (const auto& f : result.value(QStringLiteral("faults")).toArray())
                ADD_FAILURE() << f.toString().toStdString();
            EXPECT_EQ(result.value(QStringLiteral("marks")).toInteger(), b.marks);
            EXPECT_EQ(result.value(QStringLiteral("last")).toInteger(), b.marks);
            EXPECT_GT(result.value(QStringLiteral("pages")).toInteger(), b.inParts ? 300 : 30);
            // Pages that end inside a list item, and pages of a list gone
            // on that begin with an item, were among them.
            EXPECT_GT(app(r->view, QStringLiteral("WF.book.pages.filter(function(p){"
                                                  "return !!p.querySelector('li.wf_tail');}).length"))
                          .toInt(),
                      3);
            EXPECT_GT(app(r->view, QStringLiteral("WF.book.pages.filter(function(p){var li=p.querySelector('li');"
                                                  "return !!li && !li.previousElementSibling && "
                                                  "!li.classList.contains('wf_cont') && "
                                                  "li.parentNode.classList.contains('wf_cont');}).length"))
                          .toInt(),
                      0);
        }
    }
}

// While the pages of a long book are counted, the page's footer says that
// the count is coming (it said "…" alone), and then gives it.
TEST_F(PageTurns, WhileABookIsCountedItsFooterSaysTheCountIsComing)
{
    qint64 last = 0;
    auto r = openWithRestHeld(&last);
    ASSERT_TRUE(r);
    const auto footer = [&] {
        return app(r->view, QStringLiteral("document.getElementById('wf_pagenum').textContent")).toString();
    };
    EXPECT_EQ(footer(), QStringLiteral("%1 / counting pages\u2026").arg(r->view->currentPageIndex() + 1));
    app(r->view, QStringLiteral("window.wfServePart = true"));
    ASSERT_TRUE(laidOut(*r, 1));
    EXPECT_EQ(footer(), QStringLiteral("%1 / %2").arg(r->view->currentPageIndex() + 1).arg(r->doc->book->pageCount()));
}

// A burst of turns at the end of the pages made so far, while the rest of
// the book is still to come (a busy machine parsing the next part of the
// page): each turn moves one page, in order, once its page is made, and each
// of their pages is drawn. (The turns that waited for their page were one
// turn, however many; the pages of turns taken at once were never drawn.)
TEST_F(PageTurns, ABurstOfTurnsWhileThePagesAreMadeTurnsAsManyPagesEachDrawn)
{
    qint64 last = 0;
    auto r = openWithRestHeld(&last);
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    r->session->goToPage(last);
    ASSERT_TRUE(wftest::waitUntil([&] { return qint64(view->currentPageIndex()) == last; }, 10000));
    // The page each frame shows, once per change.
    ASSERT_TRUE(app(view, QStringLiteral("(function(){window.wfShown=[];(function frame(){var c=WF.book.current;"
                                         "if(wfShown[wfShown.length-1]!==c)wfShown.push(c);"
                                         "requestAnimationFrame(frame);})();return true;})()"))
                    .toBool());

    for (int i = 0; i < 3; ++i)
        view->goToNextPage();
    QTest::qWait(500);
    EXPECT_EQ(qint64(view->currentPageIndex()), last) << "a turn went past the pages made";
    app(view, QStringLiteral("window.wfServePart = true"));
    ASSERT_TRUE(laidOut(*r, 1));
    ASSERT_TRUE(wftest::waitUntil([&] { return view->pendingPageSteps() == 0; }, 10000));
    QTest::qWait(300);
    EXPECT_EQ(qint64(view->currentPageIndex()), last + 3);
    EXPECT_EQ(app(view, QStringLiteral("WF.book.current")).toLongLong(), last + 3);
    EXPECT_EQ(app(view, QStringLiteral("wfShown.join(' ')")).toString().toStdString(),
              QStringLiteral("%1 %2 %3 %4").arg(last).arg(last + 1).arg(last + 2).arg(last + 3).toStdString());
}

// A long book's page shown in parts (its first files, the rest as it comes)
// makes the pages the whole page makes: the same count, each page beginning
// with the same text.
TEST_F(PageTurns, APageInPartsMakesThePagesOfTheWholePage)
{
    for (const char* name : {"sections.epub", "classes.epub"}) {
        SCOPED_TRACE(name);
        auto whole = open(book(name), 0, QSize(1000, 700), false);
        ASSERT_TRUE(whole);
        EXPECT_EQ(app(whole->view, QStringLiteral("WF.pager.stats.parts")).toInt(), 1);
        const QString starts = pageStarts(whole->view);
        const qint64 count = qint64(whole->doc->book->pageCount());
        whole.reset();

        auto parts = open(book(name), 0, QSize(1000, 700), true);
        ASSERT_TRUE(parts);
        EXPECT_GT(app(parts->view, QStringLiteral("WF.pager.stats.parts")).toInt(), 1);
        EXPECT_EQ(qint64(parts->doc->book->pageCount()), count);
        EXPECT_EQ(parts->session->last(QStringLiteral("processover")).toLongLong(), count);
        EXPECT_EQ(pageStarts(parts->view).toStdString(), starts.toStdString());
    }
}

// On a machine too busy to keep up (every reading of the page's clock comes
// long after the one before, so each round of measuring looks slow) the
// pages are those of a machine at ease, the page whole or in parts.
TEST_F(PageTurns, ABusyMachineMakesThePagesOfAnIdleOne)
{
    const auto slowClock = [](CWebView* view) {
        QWebEngineScript script;
        script.setName(QStringLiteral("wf-test-slow-clock"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(QStringLiteral("window.WF = window.WF || {}; WF.pagerSlowClock = 100;"));
        view->bookPage()->scripts().insert(script);
    };
    for (const char* name : {"sections.epub", "classes.epub"}) {
        SCOPED_TRACE(name);
        auto idle = open(book(name), 0, QSize(1000, 700), false);
        ASSERT_TRUE(idle);
        const QString starts = pageStarts(idle->view);
        idle.reset();

        for (bool inParts : {false, true}) {
            SCOPED_TRACE(inParts ? "in parts" : "whole");
            auto busy = open(book(name), 0, QSize(1000, 700), inParts, slowClock);
            ASSERT_TRUE(busy);
            ASSERT_EQ(app(busy->view, QStringLiteral("WF.pagerSlowClock")).toInt(), 100);
            EXPECT_EQ(pageStarts(busy->view).toStdString(), starts.toStdString());
        }
    }
}

// A picture of a later part that takes long to come (its size known only
// once it has) is measured at its size, as in the whole page, whose load
// waits for it: the same pages however long it takes.
TEST_F(PageTurns, APictureThatComesLateBreaksThePagesAsInTheWholePage)
{
    // The whole page's load waits for the picture; the page in parts is
    // measured as it comes, and its picture arrives once it is in the
    // measure.
    auto whole = open(book("parted.epub"), 0, QSize(1000, 700), false, [](CWebView* view) {
        SlowFileHandler::install(view, QStringLiteral("late.png"), QStringLiteral("true"));
    });
    ASSERT_TRUE(whole);
    const QString starts = pageStarts(whole->view);
    const qint64 count = qint64(whole->doc->book->pageCount());
    // The picture shows at its size.
    EXPECT_EQ(app(whole->view, QStringLiteral("document.querySelector('img[src$=\"late.png\"]').naturalHeight")).toInt(),
              420);
    whole.reset();

    auto parts = open(book("parted.epub"), 0, QSize(1000, 700), true, [](CWebView* view) {
        SlowFileHandler::install(view, QStringLiteral("late.png"),
                                    QStringLiteral("!!document.querySelector('#wf_measure img[src$=\"late.png\"]')"));
    });
    ASSERT_TRUE(parts);
    EXPECT_GT(app(parts->view, QStringLiteral("WF.pager.stats.parts")).toInt(), 2);
    EXPECT_EQ(app(parts->view, QStringLiteral("document.querySelector('img[src$=\"late.png\"]').naturalHeight")).toInt(),
              420);
    EXPECT_EQ(qint64(parts->doc->book->pageCount()), count);
    EXPECT_EQ(pageStarts(parts->view).toStdString(), starts.toStdString());
}

// Whether the book's font "Late" has loaded.
const QString kLateFontLoaded = QStringLiteral(
    "Array.from(document.fonts).some(function(f){return f.family.replace(/[\"']/g,'')==='Late'&&f.status==='loaded';})");

// So with a font of the book's that only a later part uses: its text is
// measured in that font, as in the whole page, which has laid all its text
// out (and loaded every font) before it is cut.
TEST_F(PageTurns, AFontThatComesLateBreaksThePagesAsInTheWholePage)
{
    if (!QFile::exists(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")))
        GTEST_SKIP() << "no DejaVu Sans Mono to embed in the book";
    auto whole = open(book("parted.epub"), 0, QSize(1000, 700), false, [](CWebView* view) {
        SlowFileHandler::install(view, QStringLiteral("late.ttf"), QStringLiteral("true"));
    });
    ASSERT_TRUE(whole);
    const QString starts = pageStarts(whole->view);
    const qint64 count = qint64(whole->doc->book->pageCount());
    EXPECT_TRUE(app(whole->view, kLateFontLoaded).toBool());
    whole.reset();

    auto parts = open(book("parted.epub"), 0, QSize(1000, 700), true, [](CWebView* view) {
        SlowFileHandler::install(view, QStringLiteral("late.ttf"),
                                 QStringLiteral("!!document.querySelector('#wf_measure .late')"));
    });
    ASSERT_TRUE(parts);
    EXPECT_GT(app(parts->view, QStringLiteral("WF.pager.stats.parts")).toInt(), 2);
    EXPECT_TRUE(app(parts->view, kLateFontLoaded).toBool());
    EXPECT_EQ(qint64(parts->doc->book->pageCount()), count);
    EXPECT_EQ(pageStarts(parts->view).toStdString(), starts.toStdString());
}

// The book's own scripts run, each once and in the book's order, in a later
// part of its page as in the first and as in the whole page.
TEST_F(PageTurns, ABooksOwnScriptsRunInEveryPartOfItsPage)
{
    for (bool inParts : {false, true}) {
        SCOPED_TRACE(inParts ? "in parts" : "whole");
        auto r = open(book("parted.epub"), 0, QSize(1000, 700), inParts);
        ASSERT_TRUE(r);
        EXPECT_EQ(app(r->view, QStringLiteral("WF.pager.stats.parts")).toInt() > 2, inParts);
        EXPECT_EQ(mainWorld(r->view, QStringLiteral("JSON.stringify(window.__wfBookScripts)")).toString(),
                  QStringLiteral("[3,60]"));
    }
}

// Two pages side by side: the spread of a page is the one turning from the
// first page shows it in, also after the contents, a page number or a turn
// back lead there. (The turns are the view's, as the arrow keys ask them.)
TEST_F(PageTurns, ASpreadIsTheSameTwoPagesHoweverItIsReached)
{
    auto r = open(book("short/sections.epub"), 2);
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    const qint64 count = app(view, QStringLiteral("WF.book.pages.length")).toLongLong();
    ASSERT_GT(count, 40);

    // From the first page, Right turns by spreads; every page's spread on record.
    view->goToLastPage();
    ASSERT_TRUE(wftest::waitUntil([&] { return spread(view).second == count - 1; }, 10000));
    view->goToFirstPage();
    ASSERT_TRUE(wftest::waitUntil([&] { return spread(view).first == 0; }, 10000));
    std::map<qint64, std::pair<qint64, qint64>> spreadOf;
    for (auto at = spread(view); at.second < count - 1;) {
        ASSERT_GE(at.first, 0);
        for (qint64 p = at.first; p <= at.second; ++p)
            spreadOf[p] = at;
        // (A page taller than the screen takes more than one turn.)
        for (int turn = 0; turn < 4 && spread(view) == at; ++turn) {
            view->goToNextPage();
            wftest::waitUntil([&] { return spread(view) != at; }, 5000);
        }
        ASSERT_TRUE(spread(view) != at)
            << "from " << at.first << "-" << at.second << " to " << spread(view).first << "-" << spread(view).second
            << " current " << view->currentPageIndex();
        const auto next = spread(view);
        // No page is left out, none shows twice.
        ASSERT_EQ(next.first, at.second + 1);
        at = next;
        for (qint64 p = at.first; p <= at.second; ++p)
            spreadOf[p] = at;
    }
    ASSERT_EQ(qint64(spreadOf.size()), count);

    // Each chapter from the contents; then Left and Right from there.
    auto* toc = qobject_cast<QTreeView*>(r->controller->tocView());
    ASSERT_TRUE(toc && toc->model());
    QModelIndexList rows;
    for (int row = 0; row < toc->model()->rowCount(); ++row) {
        const QModelIndex top = toc->model()->index(row, 0);
        rows << top;
        for (int sub = 0; sub < toc->model()->rowCount(top); ++sub)
            rows << toc->model()->index(sub, 0, top);
    }
    ASSERT_GT(rows.size(), 20);
    int odd = 0;
    for (const QModelIndex& row : rows) {
        const QString label = row.data().toString();
        if (!label.startsWith(QStringLiteral("Chapter")))
            continue;
        SCOPED_TRACE(label.toStdString());
        const int chapterPage = app(view, QStringLiteral("(function(){for(var i=0;i<WF.book.pages.length;i++)"
                                                         "{var h=WF.book.pages[i].querySelector('h1');"
                                                         "if(h&&h.textContent==='%1')return i;}return -1;})()")
                                              .arg(label))
                                    .toInt();
        ASSERT_GE(chapterPage, 0);
        odd += chapterPage % 2;
        view->goToLastPage();
        ASSERT_TRUE(wftest::waitUntil([&] { return spread(view).second == count - 1; }, 10000));
        toc->selectionModel()->clearSelection();
        toc->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
        const auto jumped = spreadOf[chapterPage];
        ASSERT_TRUE(wftest::waitUntil([&] { return spread(view) == jumped; }, 10000))
            << "page " << chapterPage << " shows in " << spread(view).first << "-" << spread(view).second
            << ", turning showed it in " << jumped.first << "-" << jumped.second;
        if (jumped.first == 0)
            continue;
        view->goToPreviousPage();
        EXPECT_TRUE(wftest::waitUntil([&] { return spread(view) == spreadOf[jumped.first - 1]; }, 10000));
        view->goToNextPage();
        EXPECT_TRUE(wftest::waitUntil([&] { return spread(view) == jumped; }, 10000));
    }
    // Chapters that begin on a right page were among them.
    EXPECT_GT(odd, 0);

    // A page asked for by its number shows in its spread too.
    for (qint64 p : {qint64(7), qint64(12), count - 1}) {
        r->session->goToPage(p);
        EXPECT_TRUE(wftest::waitUntil([&] { return spread(view) == spreadOf[p]; }, 10000)) << "page " << p;
    }
}

// The text size or the layout changed and changed back: the pages of before,
// none added, none blank, and the reader on the page of before.
TEST_F(PageTurns, TheSizeAndLayoutOfBeforeGiveThePagesOfBefore)
{
    for (const char* name : {"short/sections.epub", "short/classes.epub"}) {
        SCOPED_TRACE(name);
        auto r = open(book(name), 0);
        ASSERT_TRUE(r);
        CWebView* view = r->view;
        const QString before = pageStarts(view);
        const qint64 count = qint64(r->doc->book->pageCount());
        ASSERT_GT(count, 40);
        int made = r->session->count(QStringLiteral("processover"));
        const auto madeAgain = [&] { return laidOut(*r, ++made); };
        // The reader is on a page that begins inside a chapter, and comes
        // back to it: the place is that page's first line, not the top of
        // the larger page it fell on, a few lines before it.
        const qint64 place =
            app(view, QStringLiteral("(function(){var b=WF.book;for(var i=Math.floor(b.pages.length/3);"
                                     "i<b.pages.length;i++)if(!b.pages[i].querySelector('h1'))return i;return -1;})()"))
                .toLongLong();
        ASSERT_GT(place, 0);
        r->session->goToPage(place);
        ASSERT_TRUE(wftest::waitUntil([&] { return qint64(view->currentPageIndex()) == place; }, 10000));

        // Larger twice, smaller twice (what Ctrl+= and Ctrl+- do).
        for (bool larger : {true, true, false, false}) {
            if (larger)
                view->zoomIn();
            else
                view->zoomOut();
            ASSERT_TRUE(madeAgain());
        }
        EXPECT_EQ(qint64(r->doc->book->pageCount()), count);
        EXPECT_EQ(pageStarts(view).toStdString(), before.toStdString());
        EXPECT_EQ(qint64(view->currentPageIndex()), place);
        // Actual size (Ctrl+0): still the same.
        view->setScaleFactor(view->actualSizeScale());
        QTest::qWait(300);
        ASSERT_TRUE(laidOut(*r, made));
        EXPECT_EQ(qint64(r->doc->book->pageCount()), count);
        EXPECT_EQ(pageStarts(view).toStdString(), before.toStdString());

        // One page, two pages side by side, one page again.
        view->setDisplayMode(2);
        ASSERT_TRUE(madeAgain());
        view->setDisplayMode(0);
        ASSERT_TRUE(madeAgain());
        EXPECT_EQ(qint64(r->doc->book->pageCount()), count);
        EXPECT_EQ(pageStarts(view).toStdString(), before.toStdString());
        EXPECT_EQ(qint64(view->currentPageIndex()), place);
        EXPECT_FALSE(app(view, QStringLiteral("WF.book.pages.some(function(p){return !/\\S/.test(p.textContent)"
                                              " && !p.querySelector('img');})"))
                         .toBool());
    }
}
