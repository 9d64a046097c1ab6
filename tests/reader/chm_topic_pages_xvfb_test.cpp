// CHM books shown topic by topic. One too small for notes is still
// searched: its topics are indexed, a word of the topic shown and words of
// the other topics are listed, and the first hit shows its topic with the
// word marked; a book whose contents list no topic has nothing to search.
// A page number past the last topic leads to the last topic.
#include "app/IDocContentsViewController.h"
#include "app/WrenfieldDoc.h"
#include "app/WrenfieldDocSearch.h"
#include "formats/XMLBook.h"
#include "formats/chm/CHMDocument.h"
#include "reader/BookWindowController.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "support/LaunchedApp.h"
#include "support/TestSupport.h"
#include "support/WebScripts.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QScopeGuard>
#include <QWebEngineScript>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Each test gets a freshly launched application, opens a copy of a fixture book in it and then
// polls, because the topics, the search index and the web pages arrive some time after the open
// call returns. What the reader sees is told by two things: the URL path of the page in the book's
// web view, and the text of the marked span read by a script. Every test ends by checking that no
// alert was recorded on the way.
class CHMTopicReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scale is a static setting that outlives the application, so it is set before the
        // launch and put back in TearDown.
        WrenfieldDocSearch::setTypingDelayScaleForTesting(0.01);
        app.emplace();
        app->recordAlerts();
        app->folder("books");
    }
    void TearDown() override
    {
        // The application goes first, so the normal typing delay returns only when no book of this
        // test is left to use it.
        app.reset();
        WrenfieldDocSearch::setTypingDelayScaleForTesting(1.0);
    }

    // QFile::copy does not overwrite, so a second call for the same fixture within one test opens
    // the copy already in the books folder.
    WrenfieldDoc* openFixture(const QString& fixture)
    {
        const QString path = app->root() + "/books/" + fixture;
        QFile::copy(QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/chm/") + fixture, path);
        return app->open(path);
    }

    // Null when the document's view controller is of another kind; callers assert the result
    // before using it.
    static CWebView* webViewOf(WrenfieldDoc* doc)
    {
        auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
        return controller ? controller->webView() : nullptr;
    }

    // Optional, so that SetUp and TearDown decide when the application starts and ends relative to
    // the typing delay scale.
    std::optional<wftest::LaunchedApp> app;
};

} // namespace

TEST_F(CHMTopicReading, WordsOfEveryTopicAreFoundAndTheFirstHitIsShown)
{
    WrenfieldDoc* doc = openFixture(QStringLiteral("few.chm"));
    ASSERT_TRUE(doc && doc->chmDoc());
    // Pins the premise of the test: the fixture must be a book without annotation support, or
    // another kind of book would be tested.
    ASSERT_FALSE(doc->chmDoc()->supportAnnotations());
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() == 3; }, 20000));
    // Waited for separately from the page count, since knowing the three topics does not mean that
    // their words are indexed.
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->xmlBook()->indexingOver(); }, 30000));
    WrenfieldDocSearch* search = doc->search();
    auto* window = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_TRUE(window);
    QLineEdit* field = window->getSearchField();
    ASSERT_TRUE(field);
    // Gives an empty string while nothing is marked, which equals none of the words searched, so
    // the waits below keep polling.
    const auto marked = [&] {
        return wftest::runScript(view->bookPage(),
                                 "(function(){var m=document.querySelector('span.wf_search_current');"
                                 "return m ? m.textContent : '';})()",
                                 QWebEngineScript::MainWorld)
            .toString();
    };
    // The order makes the shown topic change: "Part" stays on /f1.htm, "fewword3" must lead away
    // to /f3.htm, and "fewword1" must lead back.
    const struct {
        const char* words;
        int hits;
        const char* topic;
    } cases[] = {
        {"Part", 3, "/f1.htm"},  // every topic, the one shown first
        {"fewword3", 1, "/f3.htm"},
        {"fewword1", 1, "/f1.htm"},  // back on another topic
    };
    for (const auto& c : cases) {
        const QString words = QString::fromLatin1(c.words);
        // Typed into the window's field, as a reader does.
        field->setText(words);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(wftest::waitUntil(
            [&] { return search->searchSource() && search->searchSource()->rootChildrenCount() == c.hits; }, 30000))
            << c.words;
        // The last two cases both have one hit, so the count alone can't tell their results apart;
        // the path and the marked text do.
        EXPECT_TRUE(wftest::waitUntil(
            [&] {
                // Case is ignored because the mark holds the topic's own spelling, not the typed
                // one.
                return view->bookPage()->url().path() == QLatin1String(c.topic)
                       && marked().compare(words, Qt::CaseInsensitive) == 0;
            },
            15000))
            << c.words << ": " << view->bookPage()->url().path().toStdString() << " mark " << marked().toStdString();
        EXPECT_EQ(doc->docViewController()->selectedSideGroup(), 2) << c.words;
    }
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// Words asked for before the topics are in (typed into the window's field,
// or handed over by the library) are not dropped: they are searched once the
// book can be searched, and their hit shows without Return.
TEST_F(CHMTopicReading, WordsAskedBeforeTheTopicsAreInAreSearchedOnceTheyAre)
{
    // Replaces the 0.01 of SetUp, so that typed words are asked for at once, while the book still
    // has no pages.
    WrenfieldDocSearch::setTypingDelayScaleForTesting(0.0);
    // Neither topic is /f1.htm, which the book shows first, so reaching one proves that the hit
    // was followed. Each round has its own word and topic.
    const struct {
        bool typed;
        const char* words;
        const char* topic;
    } cases[] = {{true, "fewword3", "/f3.htm"}, {false, "fewword2", "/f2.htm"}};
    for (const auto& c : cases) {
        const QString words = QString::fromLatin1(c.words);
        WrenfieldDoc* doc = openFixture(QStringLiteral("few.chm"));
        ASSERT_TRUE(doc && doc->chmDoc()) << c.words;
        CWebView* view = webViewOf(doc);
        auto* window = dynamic_cast<BookWindowController*>(doc->windowController());
        ASSERT_TRUE(view && window) << c.words;
        WrenfieldDocSearch* search = doc->search();
        if (c.typed) {
            QTest::keyClicks(window->getSearchField(), words);
            // Once nothing is pending, the typed search has been asked for; the page count checked
            // below shows that this came before the topics.
            ASSERT_TRUE(wftest::waitUntil([&] { return !search->hasPendingSearch(); }, 10000));
        } else {
            doc->searchForWords(words);
        }
        // Asked before the book had its topics as pages.
        ASSERT_EQ(doc->pageCount(), 0u) << c.words;
        EXPECT_TRUE(wftest::waitUntil(
            [&] { return search->searchSource() && search->searchSource()->rootChildrenCount() == 1; }, 30000))
            << c.words;
        // In the second round nothing was typed, so the words can be in the field only because
        // searchForWords led to it.
        EXPECT_EQ(window->getSearchField()->text(), words);
        EXPECT_TRUE(wftest::waitUntil(
            [&] {
                return view->bookPage()->url().path() == QLatin1String(c.topic)
                       && wftest::runScript(view->bookPage(),
                                            "(function(){var m=document.querySelector('span.wf_search_current');"
                                            "return m ? m.textContent : '';})()",
                                            QWebEngineScript::MainWorld)
                                  .toString()
                                  .compare(words, Qt::CaseInsensitive)
                              == 0;
            },
            15000))
            << c.words << ": " << view->bookPage()->url().path().toStdString();
        // The next round opens the same path and must again start from a book with no pages.
        wftest::LaunchedApp::closeAllDocuments();
    }
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

TEST_F(CHMTopicReading, ABookWithoutTopicsHasNothingToSearch)
{
    WrenfieldDoc* doc = openFixture(QStringLiteral("flat.chm"));
    ASSERT_TRUE(doc && doc->chmDoc());
    // Waits for the mode to settle first, so that the answer about searching is not taken from a
    // book still being opened.
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->chmDoc()->isInXMLOrgMode(); }, 20000));
    EXPECT_FALSE(doc->chmDoc()->supportsSearch());
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

TEST_F(CHMTopicReading, APageNumberPastTheEndLeadsToTheLastTopic)
{
    WrenfieldDoc* doc = openFixture(QStringLiteral("org.chm"));
    ASSERT_TRUE(doc && doc->chmDoc());
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    // All six topics must be in before a label is followed, since the last page depends on their
    // count.
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() == 6; }, 20000));
    // Both the URL and the page index must agree, so a page number that moves without its topic,
    // or the reverse, does not pass.
    const auto shows = [&](const char* file, quint64 page) {
        return wftest::waitUntil(
            [&] { return view->bookPage()->url().path() == QLatin1String(file) && view->currentPageIndex() == page; },
            10000);
    };
    // Labels count from 1 and indexes from 0: label 3 is index 2, which is /t2.htm in this book.
    doc->goToPageByLabel(QStringLiteral("3"));
    EXPECT_TRUE(shows("/t2.htm", 2)) << view->bookPage()->url().path().toStdString();
    // Only 6 pages exist, so 99 ends at index 5, /t5.htm. Starting from index 2 makes this a real
    // move.
    doc->goToPageByLabel(QStringLiteral("99"));
    EXPECT_TRUE(shows("/t5.htm", 5)) << view->bookPage()->url().path().toStdString();
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}
