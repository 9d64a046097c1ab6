// A launch given a book starts the web engine with a blank page before the
// book is read. The book's view takes that page and shows the book as a
// page of its own would; a page nobody takes goes again.
#include "formats/XMLBook.h"
#include "reader/CWebView.h"
#include "reader/WebPageAhead.h"
#include "support/TestEpubs.h"
#include "support/TestSupport.h"
#include "support/WebBookFixture.h"
#include "support/WebScripts.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class AheadBook : public wftest::TestWebBook {
public:
    AheadBook() : TestWebBook(9, QStringLiteral("Ahead")) {}
};

} // namespace

TEST(WebPageAhead, TheBookViewTakesThePageStartedAheadAndShowsTheWholeBook)
{
    wftest::ScopedXdg xdg;
    wf::XMLBook::setSearchWorkerFactory(nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ahead.epub"));
    ASSERT_TRUE(wftest::writeEpubBook(path));

    WebPageAhead::start();
    ASSERT_TRUE(WebPageAhead::isWaiting());
    wftest::WebReading<AheadBook> r;
    r.doc = std::make_unique<AheadBook>();
    ASSERT_TRUE(r.doc->open(path));
    r.show();
    EXPECT_FALSE(WebPageAhead::isWaiting()) << "the view made a page of its own";
    ASSERT_TRUE(wftest::waitUntil([&] { return r.session->count(QStringLiteral("processover")) == 1; }, 60000))
        << "the book never finished loading";

    const QString text = wftest::mainWorld(r.view, QStringLiteral("document.body.textContent")).toString();
    for (const char* words : {"Text of chapter 1.", "Text of chapter 2.", "Text of chapter 3."})
        EXPECT_TRUE(text.contains(QLatin1String(words))) << words;
    EXPECT_GT(r.view->pageCount(), 0u);
    EXPECT_TRUE(r.view->bookPage()->url().scheme().startsWith(QLatin1String("opeb")))
        << r.view->bookPage()->url().toString().toStdString();
    // The blank page it started with is no place to go back to.
    EXPECT_FALSE(r.view->canGoBack());
}

TEST(WebPageAhead, APageNobodyTakesGoesAndTheNextViewMakesItsOwn)
{
    wftest::ScopedXdg xdg;
    WebPageAhead::start(0);
    ASSERT_TRUE(wftest::waitUntil([] { return !WebPageAhead::isWaiting(); }, 30000));
    const WebPageAhead::Taken none = WebPageAhead::take();
    EXPECT_EQ(none.page, nullptr);
    EXPECT_EQ(none.profile, nullptr);

    CWebView view;
    ASSERT_NE(view.bookPage(), nullptr);
    EXPECT_FALSE(WebPageAhead::isWaiting());
}
