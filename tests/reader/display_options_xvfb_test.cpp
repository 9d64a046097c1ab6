// The display options of a web book, from the Layout button: the line
// height and the page margin reach the page at once, a margin the page
// scripts clamp is shown and kept as clamped, and all of it comes back when
// the book is opened again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWebEngineScript>

#include <optional>

#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/WrenfieldDoc.h"
#include "formats/XMLBook.h"
#include "foundation/MAAttachedWindow.h"
#include "reader/BookContentSession.h"
#include "reader/BookWindowController.h"
#include "reader/CDisplayOptionsController.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "support/LaunchedApp.h"
#include "support/TestSupport.h"
#include "support/WebScripts.h"
#include "support/WebViewScripts.h"

namespace {

using wftest::runApp;

// Each test gets its own launched application and a newly generated book, so preferences stored by
// one test do not decide what another starts with. The helpers return null on failure instead of
// asserting, so a test has to check each result before using it.
class DisplayOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        app->recordAlerts();
        book = app->folder("books") + "/Options Test.epub";
        QProcess p;
        p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_reading_epub.py"), book});
        // `waitForFinished` also returns false when python3 cannot be started. A failed assertion
        // here makes the test body be skipped, while `TearDown` still runs.
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    }
    void TearDown() override
    {
        // A test stopped by a failed assertion leaves the options open, so they are closed here
        // while the application still exists. `current()` is null if they were never opened or the
        // test closed them itself.
        if (auto* options = CDisplayOptionsController::current())
            options->displayOptionsQuit();
        app.reset();
    }

    WrenfieldDoc* openBook()
    {
        WrenfieldDoc* doc = app->open(book);
        // The document is there before its pages are counted, so it is handed out only once it has
        // more than one page. A failed open or a minute without pages gives null.
        if (!doc || !wftest::waitUntil([&] { return doc->pageCount() > 1; }, 60000))
            return nullptr;
        return doc;
    }
    static CWebView* webViewOf(WrenfieldDoc* doc)
    {
        auto* c = dynamic_cast<DocContentsViewController*>(doc->docViewController());
        return c ? c->webView() : nullptr;
    }
    static DisplayOptionsViewController* openOptions(WrenfieldDoc* doc)
    {
        auto* window = dynamic_cast<BookWindowController*>(doc->windowController());
        if (!window)
            return nullptr;
        // The click is handled before `click()` returns, so the popover is looked up without
        // waiting. Controls obtained here must not be used after `displayOptionsQuit()`; call this
        // again for a new set.
        window->tbLayoutButtons()->click();
        CDisplayOptionsController* options = CDisplayOptionsController::current();
        return options && options->popover()->isVisible() ? options->viewController() : nullptr;
    }

    std::optional<wftest::LaunchedApp> app;
    QString book;
};

} // namespace

TEST_F(DisplayOptions, LineHeightAndMarginReachThePageAtOnceAndStayWithTheBook)
{
    WrenfieldDoc* doc = openBook();
    ASSERT_TRUE(doc);
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    DisplayOptionsViewController* controls = openOptions(doc);
    ASSERT_TRUE(controls);

    // As the book opens: the book's own line height, the default margin.
    EXPECT_EQ(controls->lineHeightInfo()->text(), "Default");
    // The slider counts in tenths of the line height: 10 goes with the "Default" label, and 16
    // below reads "Text x 1.6".
    EXPECT_EQ(controls->lineHeightSlider()->value(), 10);
    EXPECT_EQ(controls->marginInfo()->text(), "80px");
    EXPECT_TRUE(controls->textFontPop()->isVisibleTo(controls));
    EXPECT_EQ(controls->layoutSeg()->checkedId(), int(view->displayMode()));

    controls->lineHeightSlider()->setValue(16);
    EXPECT_EQ(controls->lineHeightInfo()->text(), "Text x 1.6");
    // The label is read right after the slider moves, but the page's own setting is polled, since
    // it is reached through the web view's scripts.
    EXPECT_TRUE(wftest::waitUntil([&] { return runApp(view, "WF.settings.lineHeight").toInt() == 16; }, 5000));
    controls->marginSlider()->setValue(140);
    EXPECT_TRUE(wftest::waitUntil([&] { return runApp(view, "WF.settings.margin").toInt() == 140; }, 5000));
    // The margin's label and stored value are waited for, unlike those of the line height, because
    // the figure kept is the one the page scripts settle on.
    EXPECT_TRUE(wftest::waitUntil([&] { return controls->marginInfo()->text() == "140px"; }, 5000));
    EXPECT_EQ(doc->getPreferenceWithKey("TextLineHeight").toLongLong(), 16);
    EXPECT_TRUE(wftest::waitUntil([&] { return doc->getPreferenceWithKey("PageMargin").toLongLong() == 140; }, 5000));

    // The reading font, from the same list as the View menu's.
    const int georgia = controls->textFontPop()->findData(1);
    // `findData` gives -1 when no item carries the value 1, which would otherwise be passed on as
    // an index.
    ASSERT_GE(georgia, 0);
    controls->textFontPop()->setCurrentIndex(georgia);
    // `setCurrentIndex` does not emit `QComboBox::activated`, which comes only from a user's
    // choice, so the handler is called directly.
    controls->selectTextFontItem(georgia);
    EXPECT_EQ(doc->getPreferenceWithKey("TextFontName").toString(), "Georgia");

    CDisplayOptionsController::current()->displayOptionsQuit();
    QCoreApplication::processEvents();
    EXPECT_FALSE(CDisplayOptionsController::current());

    // Opened again, the book keeps them: on its page and in its options.
    doc->close();
    // The old document, view and controls are finished with here; all three pointers are fetched
    // again below before they are used.
    wftest::flushDeletes();
    doc = openBook();
    ASSERT_TRUE(doc);
    view = webViewOf(doc);
    ASSERT_TRUE(view);
    EXPECT_TRUE(wftest::waitUntil([&] { return runApp(view, "WF.settings.lineHeight").toInt() == 16; }, 10000));
    EXPECT_TRUE(wftest::waitUntil([&] { return runApp(view, "WF.settings.margin").toInt() == 140; }, 10000));
    controls = openOptions(doc);
    ASSERT_TRUE(controls);
    EXPECT_EQ(controls->lineHeightSlider()->value(), 16);
    EXPECT_EQ(controls->marginSlider()->value(), 140);
    EXPECT_EQ(controls->marginInfo()->text(), "140px");
    EXPECT_EQ(controls->textFontPop()->currentData().toInt(), 1);
}

TEST_F(DisplayOptions, LineHeightAndMarginLayThePagesOutAgainAtTheReadersPlace)
{
    WrenfieldDoc* doc = openBook();
    ASSERT_TRUE(doc);
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    auto* content = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(content && content->contentSession());
    DisplayOptionsViewController* controls = openOptions(doc);
    ASSERT_TRUE(controls);
    const auto laidOut = [&] {
        return wftest::waitUntil(
            [&] { return runApp(view, "WF.book.ready && !WF.book.paginating && !!WF.book.win").toBool(); }, 60000);
    };
    const auto shows = [&](qint64 page) {
        // The view's index, its queue of steps and the page script's own index must all agree.
        // Checking only one could let the next step start while an earlier one is still under way.
        return wftest::waitUntil(
            [&] {
                return qint64(view->currentPageIndex()) == page && view->pendingPageSteps() == 0
                       && runApp(view, "WF.book.current").toLongLong() == page;
            },
            10000);
    };
    controls->layoutSeg()->button(0)->click();
    ASSERT_EQ(view->displayMode(), 0);
    ASSERT_TRUE(laidOut());
    const qint64 count = qint64(doc->pageCount());
    const qint64 read = 6;
    // Page index 6 needs at least nine pages, which leaves text on both sides of the reading
    // place.
    ASSERT_GT(count, read + 2);
    content->contentSession()->goToPage(read);
    ASSERT_TRUE(shows(read));
    const QString words =
        runApp(view, QStringLiteral("WF.book.pages[%1].textContent.replace(/\\s+/g,' ').trim().slice(0, 16)").arg(read))
            .toString();
    ASSERT_FALSE(words.trimmed().isEmpty());

    // Lines twice and a half as high: fewer lines a page, so more pages, and
    // the page shown still begins with the text read before.
    controls->lineHeightSlider()->setValue(30);
    // The page count is awaited before `laidOut()`, because the old layout would satisfy that
    // check at once if the new one had not begun.
    ASSERT_TRUE(wftest::waitUntil([&] { return qint64(doc->pageCount()) > count; }, 60000));
    ASSERT_TRUE(laidOut());
    const qint64 taller = qint64(doc->pageCount());
    EXPECT_EQ(runApp(view, "WF.book.pages.length").toLongLong(), taller);
    const qint64 place = qint64(view->currentPageIndex());
    // With fewer lines on each page, the text before the reading place fills more pages, so the
    // same words have a higher index.
    EXPECT_GT(place, read);
    // The first 12 characters are sought in this page joined to the next, as they may run over the
    // page break; an empty text stands in when there is no next page. The words are filled in
    // last, so a percent sign in them is not taken for a placeholder, and apostrophes are escaped
    // for the quoted script string.
    EXPECT_TRUE(runApp(view, QStringLiteral("(WF.book.pages[%1].textContent+' '+(WF.book.pages[%2]||{textContent:''})"
                                            ".textContent).replace(/\\s+/g,' ').indexOf(%3)>=0")
                                 .arg(place)
                                 .arg(place + 1)
                                 .arg(QStringLiteral("'") + words.left(12).replace(u'\'', QStringLiteral("\\'")) + QStringLiteral("'")))
                    .toBool())
        << words.toStdString();
    // Each page fits its column: one step is one page.
    EXPECT_EQ(runApp(view, "WF.book.columns").toInt(), 1);
    EXPECT_TRUE(content->getBookPageLabel().endsWith(QStringLiteral("(%1)").arg(taller)))
        << content->getBookPageLabel().toStdString();

    // Stepping on reaches the new last page, and stays there.
    for (qint64 p = place + 1; p < taller; ++p) {
        view->goToNextPage();
        // Each step is confirmed before the next is sent, so a skipped or doubled page fails at
        // its own number.
        ASSERT_TRUE(shows(p)) << "page " << p << " of " << taller;
    }
    view->goToNextPage();
    // That nothing happens cannot be polled for, so a fixed pause gives a wrong extra step time to
    // show.
    QTest::qWait(300);
    EXPECT_EQ(qint64(view->currentPageIndex()), taller - 1);
    // Indexes start at 0 and labels at 1: with 20 pages the last index is 19 and the label "Page
    // 20 (20)". The single `arg` fills both placeholders.
    EXPECT_EQ(content->getBookPageLabel(), QStringLiteral("Page %1 (%1)").arg(taller));

    // A wider margin narrows the column; the text keeps its size.
    const int column = runApp(view, "WF.book.m.colW").toInt();
    const int pages = int(doc->pageCount());
    controls->marginSlider()->setValue(300);
    // A narrower column breaks lines sooner, so a rising page count shows that the new margin has
    // been laid out.
    ASSERT_TRUE(wftest::waitUntil([&] { return int(doc->pageCount()) > pages; }, 60000));
    ASSERT_TRUE(laidOut());
    EXPECT_LT(runApp(view, "WF.book.m.colW").toInt(), column);
    EXPECT_EQ(runApp(view, "WF.book.m.fit").toDouble(), 1.0);
    EXPECT_EQ(runApp(view, "WF.book.columns").toInt(), 1);
}
