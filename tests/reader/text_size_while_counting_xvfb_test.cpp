// The text size changed while the pages are still being made (counted):
// the pages made so far and the text not cut yet are cut again, together,
// at once. Every frame the reader sees shows a page at the size it was cut
// for (never one cut for another size, holding too little or running off
// the screen), no text goes missing, and the reader ends on their page
// with the pages a settled cut at that size gives; the book's first pages,
// made first, never show in place of the reader's.
#include "formats/XMLBook.h"
#include "reader/CWebView.h"
#include "support/TestSupport.h"
#include "support/WebBookFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace wf;

namespace {

class CountedBook : public wftest::TestWebBook {
public:
    CountedBook() : TestWebBook(78, QStringLiteral("Counted Book")) {}
};
using CountedReading = wftest::WebReading<CountedBook>;
using wftest::app;

// What each frame shows: the text size in effect and the page shown, named
// by its first and last mark ("qNNNNN", in reading order). Also records
// whether a layout change came while pages were still being made.
const char* const kWatchFrames = R"JS((function () {
    window.wfFrames = [];
    window.wfChangesWhileCounting = [];
    if (!window.wfWrappedTextChange) {
        window.wfWrappedTextChange = true;
        var change = window.make_text_font_changed;
        window.make_text_font_changed = function () {
            wfChangesWhileCounting.push(!!WF.book.paginating);
            return change.apply(this, arguments);
        };
    }
    if (window.wfWatching) return true;
    window.wfWatching = true;
    function frame() {
        var b = WF.book;
        if (b.ready && b.pages[b.current]) {
            var marks = b.pages[b.current].textContent.match(/q\d{5}/g);
            var scale = getComputedStyle(document.documentElement).getPropertyValue('--wf-scale').trim();
            if (marks) wfFrames.push(scale + ' ' + marks[0] + '-' + marks[marks.length - 1]);
        }
        if (window.wfWatching) requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);
    return true;
})())JS";

const char* const kPageNames =
    "JSON.stringify(WF.book.pages.map(function(p){var m=p.textContent.match(/q\\d{5}/g);"
    "return m?m[0]+'-'+m[m.length-1]:'-';}))";

class TextSizeWhileCounting : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_books = new wftest::SuiteBooks();
        const auto marks = s_books->make(QStringLiteral("make_long_mixed_epubs.py"));
        s_marks = marks ? marks->trimmed().toLongLong() : 0;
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

    // The long book, one page at a time, laid out anew (never taken from the
    // cache of an earlier test); its first pages are shown.
    static std::unique_ptr<CountedReading> open()
    {
        auto r = wftest::openWebBook<CountedBook>(s_books->path(QStringLiteral("sections.epub")),
                                                  {{QStringLiteral("display mode"), 0}}, true, QSize(1000, 700),
                                                  [](CWebView* view) { view->setLoadsLargePagesInParts(true); });
        if (!r)
            return nullptr;
        // The page texts of each cut read back (the last step of a cut).
        QObject::connect(r->session.get(), &BookContentSession::pagesReady, r->session.get(), [s = r->session.get()] {
            s->setProperty("textsRead", s->property("textsRead").toInt() + 1);
        });
        if (!wftest::waitUntil(
                [&] { return app(r->view, QStringLiteral("!!(window.WF && WF.book && WF.book.ready)")).toBool(); },
                60000))
            return nullptr;
        return r;
    }

    // Every page made for the text size in effect, and the application told
    // and done with their texts.
    static bool settled(CountedReading& r, int counts)
    {
        return wftest::waitUntil(
            [&] {
                return r.session->count(QStringLiteral("processover")) >= counts
                       && r.session->property("textsRead").toInt() >= counts
                       && app(r.view, QStringLiteral("WF.book.ready && !WF.book.paginating && "
                                                     "document.documentElement.getAttribute('data-wf-cut-key')"
                                                     " === WF.cutKey()"))
                              .toBool();
            },
            120000);
    }

    static QStringList pageNames(CWebView* view)
    {
        QStringList names;
        for (const QJsonValue& v : QJsonDocument::fromJson(app(view, QLatin1String(kPageNames)).toString().toUtf8()).array())
            names << v.toString();
        return names;
    }

    // The frames seen since the watch began, as "scale first-last".
    static QStringList frames(CWebView* view)
    {
        return app(view, QStringLiteral("wfFrames.join('\\n')")).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static QString scaleInEffect(CWebView* view)
    {
        return app(view, QStringLiteral("getComputedStyle(document.documentElement)"
                                        ".getPropertyValue('--wf-scale').trim()"))
            .toString();
    }

    // Each frame's page is a page of the settled cut for the size it shows.
    static void expectWholePages(const QStringList& seen, const std::map<QString, QStringList>& cuts)
    {
        int faults = 0;
        for (const QString& f : seen) {
            const QString scale = f.section(QLatin1Char(' '), 0, 0);
            const QString page = f.section(QLatin1Char(' '), 1);
            const auto cut = cuts.find(scale);
            const bool whole = cut != cuts.end() && cut->second.contains(page);
            if (!whole && ++faults <= 5)
                ADD_FAILURE() << "a frame shows the page " << page.toStdString() << " at the text size "
                              << scale.toStdString() << ", which is no page of that size";
        }
        EXPECT_EQ(faults, 0) << "of " << seen.size() << " frames";
    }

    // Every mark once, in order, on the pages.
    static void expectNoTextLost(const QStringList& pages)
    {
        long long next = 1;
        bool inOrder = true;
        for (const QString& p : pages) {
            if (p == QLatin1String("-"))
                continue;
            const long long first = p.mid(1, 5).toLongLong();
            const long long last = p.section(QLatin1Char('-'), 1).mid(1, 5).toLongLong();
            inOrder = inOrder && first == next && last >= first;
            next = last + 1;
        }
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(next - 1, s_marks);
    }

    static wftest::SuiteBooks* s_books;
    static qint64 s_marks;
};

wftest::SuiteBooks* TextSizeWhileCounting::s_books = nullptr;
qint64 TextSizeWhileCounting::s_marks = 0;

} // namespace

// Larger while the book is counted the first time (its page coming in
// parts still): the pages a settled cut at that size gives.
TEST_F(TextSizeWhileCounting, ASizeSetWhileTheBookIsFirstCountedGivesThePagesOfThatSize)
{
    auto r = open();
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    ASSERT_TRUE(app(view, QLatin1String(kWatchFrames)).toBool());
    view->zoomIn();
    ASSERT_TRUE(settled(*r, 1));
    const QString larger = scaleInEffect(view);
    const QStringList seen = frames(view);
    const QStringList afterFirstCount = pageNames(view);
    ASSERT_EQ(app(view, QStringLiteral("wfChangesWhileCounting.join()")).toString(), QStringLiteral("true"))
        << "the book was counted before the text size changed";

    // The settled cuts of both sizes.
    int counts = r->session->count(QStringLiteral("processover"));
    view->zoomOut();
    ASSERT_TRUE(settled(*r, ++counts));
    const QString usual = scaleInEffect(view);
    ASSERT_NE(usual, larger);
    const QStringList usualCut = pageNames(view);
    view->zoomIn();
    ASSERT_TRUE(settled(*r, ++counts));
    const QStringList largerCut = pageNames(view);
    expectNoTextLost(largerCut);

    EXPECT_EQ(afterFirstCount, largerCut);
    expectWholePages(seen, {{usual, usualCut}, {larger, largerCut}});
    app(view, QStringLiteral("window.wfWatching = false"));
}

// Larger and back again at once, the second while the pages of the first
// are still being made: every frame shows a whole page, and the reader
// ends on their page, with the pages of before. Until their place is made
// again, the reader sees a picture of their page, not the book's first
// pages.
TEST_F(TextSizeWhileCounting, TwoSizesInQuickSuccessionShowWholePagesAndEndOnTheReadersPage)
{
    auto r = open();
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    ASSERT_TRUE(settled(*r, 1));
    const QString usual = scaleInEffect(view);
    const QStringList usualCut = pageNames(view);
    expectNoTextLost(usualCut);
    // The reader is well into the book.
    const qint64 place = usualCut.size() / 20;
    r->session->goToPage(place);
    ASSERT_TRUE(wftest::waitUntil([&] { return qint64(view->currentPageIndex()) == place; }, 10000));
    int counts = r->session->count(QStringLiteral("processover"));
    view->zoomIn();
    // The pages are cut again from the book's start: until the reader's
    // place is made and shown, the page as it was stays pictured.
    EXPECT_TRUE(view->holdsPicture());
    bool earlierPagesSeen = false;
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            const bool toCome = app(view, QStringLiteral("!!(WF.book.waiting && "
                                                         "WF.book.waiting.fragment === 'wf_reading_place')"))
                                    .toBool();
            earlierPagesSeen = earlierPagesSeen || (toCome && !view->holdsPicture());
            return !toCome && !view->holdsPicture();
        },
        60000));
    EXPECT_FALSE(earlierPagesSeen);
    ASSERT_TRUE(settled(*r, ++counts));
    const QString larger = scaleInEffect(view);
    const QStringList largerCut = pageNames(view);
    view->zoomOut();
    ASSERT_TRUE(settled(*r, ++counts));
    ASSERT_EQ(pageNames(view), usualCut);
    ASSERT_EQ(qint64(view->currentPageIndex()), place);

    ASSERT_TRUE(app(view, QLatin1String(kWatchFrames)).toBool());
    view->zoomIn();
    view->zoomOut();
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return app(view, QStringLiteral("wfChangesWhileCounting.length")).toInt() == 2; }, 30000));
    ASSERT_EQ(app(view, QStringLiteral("wfChangesWhileCounting.join()")).toString(), QStringLiteral("false,true"))
        << "the second change came after the pages of the first were made";
    ASSERT_TRUE(settled(*r, counts + 1));
    EXPECT_EQ(scaleInEffect(view), usual);
    expectWholePages(frames(view), {{usual, usualCut}, {larger, largerCut}});
    EXPECT_EQ(pageNames(view), usualCut);
    EXPECT_EQ(qint64(view->currentPageIndex()), place) << "the reader was on " << usualCut.value(int(place)).toStdString();
    app(view, QStringLiteral("window.wfWatching = false"));
}
