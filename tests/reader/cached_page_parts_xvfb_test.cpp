// A long book reopened from its page cache: the laid-out page comes in
// parts, the reader's page first. It shows the page the reader left, with
// the text and the page count of the same page served whole, and a turn to
// a far page asked before the rest is in waits for it and lands there.
#include "formats/XMLBook.h"
#include "reader/CWebView.h"
#include "support/HeldRequests.h"
#include "support/TestSupport.h"
#include "support/WebBookFixture.h"

#include <gtest/gtest.h>

using namespace wf;

namespace {

class CachedLongBook : public wftest::TestWebBook {
public:
    CachedLongBook() : TestWebBook(78, QStringLiteral("Cached Long Book")) {}
};
using CachedReading = wftest::WebReading<CachedLongBook>;
using wftest::app;

class CachedPageParts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_books = new wftest::SuiteBooks();
        s_made = s_books->make(QStringLiteral("make_long_mixed_epubs.py")).has_value();
    }
    static void TearDownTestSuite()
    {
        delete s_books;
        s_books = nullptr;
    }

    static QString bookPath() { return s_books->path(QStringLiteral("sections.epub")); }

    // The book in a view, at the page given (the one it was left at).
    static std::unique_ptr<CachedReading> open(qint64 lastPage, const std::function<void(CWebView*)>& prepare)
    {
        QVariantMap prefs{{QStringLiteral("display mode"), 0}};
        if (lastPage > 0)
            prefs.insert(QString(BookContentSession::kLastPathKey), lastPage);
        return wftest::openWebBook<CachedLongBook>(bookPath(), prefs, false, QSize(1000, 700), prepare);
    }

    static QString pageText(CWebView* view, qint64 page)
    {
        return app(view, QStringLiteral("(function(){var p=WF.book.pages[%1];return p?p.textContent:'';})()").arg(page))
            .toString();
    }

    static qint64 shownPage(CWebView* view) { return app(view, QStringLiteral("WF.book.current")).toLongLong(); }

    // The book laid out from nothing and cached; the reading that did it,
    // or null when it was not.
    static std::unique_ptr<CachedReading> layOutAndCache()
    {
        auto first = wftest::openWebBook<CachedLongBook>(
            bookPath(), {{QStringLiteral("display mode"), 0}}, true, QSize(1000, 700),
            [](CWebView* view) { view->setLoadsLargePagesInParts(true); });
        const bool cached = first && wftest::waitUntil(
                                         [&] {
                                             return first->session->count(QStringLiteral("processover")) >= 1
                                                    && !first->doc->book->bookCache().isEmpty();
                                         },
                                         120000);
        return cached ? std::move(first) : nullptr;
    }

    static wftest::SuiteBooks* s_books;
    static bool s_made;
};

wftest::SuiteBooks* CachedPageParts::s_books = nullptr;
bool CachedPageParts::s_made = false;

} // namespace

TEST_F(CachedPageParts, AReopenedBookShowsTheReadersPageAndLandsOnAFarPageAskedBeforeTheRestIsIn)
{
    ASSERT_TRUE(s_made);
    // Laid out once, and cached.
    ASSERT_TRUE(layOutAndCache());

    // The cached page served whole: the reader's page and the count.
    const qint64 lead = 150;
    qint64 count = 0;
    QString leadText, farText;
    qint64 far = 0;
    {
        auto whole = open(lead, [](CWebView* view) { view->setLoadsLargePagesInParts(false); });
        ASSERT_TRUE(whole);
        ASSERT_TRUE(whole->doc->book->bookCache().size() > 1024 * 1024);
        ASSERT_TRUE(wftest::waitUntil([&] { return whole->session->count(QStringLiteral("contentinit")) >= 1; },
                                      120000));
        count = whole->session->last(QStringLiteral("contentinit")).toLongLong();
        ASSERT_GT(count, 4 * lead);
        ASSERT_TRUE(wftest::waitUntil([&] { return shownPage(whole->view) == lead; }, 30000));
        far = count - 3;
        leadText = pageText(whole->view, lead);
        farText = pageText(whole->view, far);
        ASSERT_FALSE(leadText.trimmed().isEmpty());
        ASSERT_FALSE(farText.trimmed().isEmpty());
        EXPECT_NE(leadText, farText);
    }

    // In parts, the rest held back until the turn is asked.
    wftest::HeldRequests* held = nullptr;
    auto parts = open(lead, [&](CWebView* view) {
        view->setLoadsLargePagesInParts(true);
        held = wftest::HeldRequests::install(
            view, [](const QUrl& url) { return url.path().contains(QLatin1String("_wf_part-")); });
    });
    ASSERT_TRUE(parts);
    ASSERT_TRUE(held);
    ASSERT_TRUE(wftest::waitUntil([&] { return parts->session->count(QStringLiteral("scrollpage")) >= 1; }, 120000));
    ASSERT_TRUE(wftest::waitUntil([&] { return held->held() >= 1; }, 30000));
    // The first part holds the reader's page, with its text; the count
    // shows though the rest is not in.
    EXPECT_EQ(parts->session->last(QStringLiteral("scrollpage")).toLongLong(), lead);
    EXPECT_EQ(pageText(parts->view, lead), leadText);
    EXPECT_TRUE(app(parts->view, QStringLiteral("WF.book.paginating")).toBool());
    EXPECT_LT(app(parts->view, QStringLiteral("WF.book.pages.length")).toLongLong(), far);
    EXPECT_EQ(app(parts->view, QStringLiteral("WF.book.expectedPages")).toLongLong(), count);
    EXPECT_EQ(parts->session->count(QStringLiteral("contentinit")), 0);
    EXPECT_EQ(qint64(parts->doc->book->pageCount()), count);

    // A turn to a far page waits for its part: the page shown stays.
    parts->view->goToPageByIndex(far);
    ASSERT_TRUE(wftest::waitUntil([&] { return app(parts->view, QStringLiteral("!!WF.book.waiting")).toBool(); },
                                  30000));
    EXPECT_EQ(shownPage(parts->view), lead);

    held->letGo();
    ASSERT_TRUE(wftest::waitUntil([&] { return parts->session->count(QStringLiteral("contentinit")) >= 1; }, 120000));
    EXPECT_EQ(parts->session->last(QStringLiteral("contentinit")).toLongLong(), count);
    EXPECT_EQ(qint64(parts->doc->book->pageCount()), count);
    ASSERT_TRUE(wftest::waitUntil([&] { return shownPage(parts->view) == far; }, 30000))
        << app(parts->view, QStringLiteral("JSON.stringify([WF.book.current, WF.book.waiting, WF.book.pages.length])"))
               .toString()
               .toStdString()
        << " far " << far << " " << [&] {
               std::string all;
               for (const auto& m : parts->session->messages)
                   all += m.first.toStdString() + "=" + m.second.toString().toStdString() + " ";
               return all;
           }();
    EXPECT_EQ(parts->session->last(QStringLiteral("scrollpage")).toLongLong(), far);
    EXPECT_EQ(pageText(parts->view, far), farText);
    EXPECT_EQ(pageText(parts->view, lead), leadText);
    EXPECT_FALSE(app(parts->view, QStringLiteral("WF.book.paginating")).toBool());
}

// A text size chosen while the rest of a reopened page is still coming is
// cut once every part is in: the pages then hold the whole book once, cut
// for the size chosen, and the reader stays in the book they were reading.
TEST_F(CachedPageParts, ATextSizeChosenBeforeTheRestIsInCutsTheWholeBookAtThatSize)
{
    ASSERT_TRUE(s_made);
    QString wholeText;
    {
        auto first = layOutAndCache();
        ASSERT_TRUE(first);
        wholeText = app(first->view, QStringLiteral("WF.book.pages.map(function(p){return p.textContent;}).join('')"))
                        .toString();
        ASSERT_FALSE(wholeText.isEmpty());
    }

    const qint64 lead = 40;
    wftest::HeldRequests* held = nullptr;
    auto parts = open(lead, [&](CWebView* view) {
        view->setLoadsLargePagesInParts(true);
        held = wftest::HeldRequests::install(
            view, [](const QUrl& url) { return url.path().contains(QLatin1String("_wf_part-")); });
    });
    ASSERT_TRUE(parts);
    ASSERT_TRUE(held);
    ASSERT_TRUE(wftest::waitUntil([&] { return held->held() >= 1; }, 120000));
    ASSERT_TRUE(wftest::waitUntil([&] { return shownPage(parts->view) == lead; }, 30000));
    const QString keyBefore = app(parts->view, QStringLiteral("WF.cutKey()")).toString();
    parts->view->zoomIn();
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return app(parts->view, QStringLiteral("WF.cutKey()")).toString() != keyBefore; }, 30000));
    // Not cut while parts are missing.
    EXPECT_TRUE(app(parts->view, QStringLiteral("WF.book.laidOutPartsComing")).toBool());

    held->letGo();
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            return parts->session->count(QStringLiteral("processover")) >= 1
                   && !app(parts->view, QStringLiteral("WF.book.paginating")).toBool();
        },
        120000));
    EXPECT_EQ(app(parts->view, QStringLiteral("document.documentElement.getAttribute('data-wf-cut-key')")).toString(),
              app(parts->view, QStringLiteral("WF.cutKey()")).toString());
    // Every page once, in order, and the text of the book whole.
    EXPECT_TRUE(app(parts->view, QStringLiteral("WF.book.pages.every(function(p,i){return p.id==='wf_bp_'+i;})"))
                    .toBool());
    const QString text =
        app(parts->view, QStringLiteral("WF.book.pages.map(function(p){return p.textContent;}).join('')")).toString();
    EXPECT_TRUE(text == wholeText) << "the pages hold " << text.size() << " characters, the book " << wholeText.size();
    EXPECT_EQ(qint64(parts->doc->book->pageCount()),
              app(parts->view, QStringLiteral("WF.book.pages.length")).toLongLong());
}
