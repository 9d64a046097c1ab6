// A long book opened at a far place and laid out anew shows its first pages
// while the place is still being cut: a save then (a quit, the tab closed)
// keeps the far place, not a page shown on the way, and a page the reader
// goes to meanwhile is the place from then on.
#include "reader/CWebView.h"
#include "support/TestSupport.h"
#include "support/WebBookFixture.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <gtest/gtest.h>

#include <memory>

using namespace wf;

namespace {

class OpenedBook : public wftest::TestWebBook {
public:
    OpenedBook() : TestWebBook(79, QStringLiteral("Opened Book")) {}
};
using OpenedReading = wftest::WebReading<OpenedBook>;
using wftest::app;

// Once the first pages show, no more are made: as when the program is quit
// while a long book is being laid out. (The paginator's call is caught as
// the page scripts set it up.)
const char* const kHoldFirstCut = R"JS(
    window.WF = window.WF || {};
    WF.book = WF.book || {};
    (function () {
        var begin = null;
        Object.defineProperty(WF.book, 'begin', {
            configurable: true,
            set: function (f) { begin = f; },
            get: function () {
                return begin && function () {
                    var ok = begin.apply(this, arguments);
                    if (ok) {
                        queueMicrotask(function () { window.wfCutHeld = WF.pager.stop(); });
                    }
                    return ok;
                };
            }
        });
    })();
)JS";

class OpeningPlace : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_books = new wftest::SuiteBooks();
        s_made = s_books->make(QStringLiteral("make_long_mixed_epubs.py"), QString(),
                               {QStringLiteral("--chapters"), QStringLiteral("60")})
                     .has_value();
    }
    static void TearDownTestSuite()
    {
        delete s_books;
        s_books = nullptr;
    }

    static std::unique_ptr<OpenedReading> open(qint64 mode, qint64 place, bool held)
    {
        QVariantMap prefs{{QStringLiteral("display mode"), mode}};
        if (place >= 0)
            prefs.insert(QStringLiteral("last path"), place);
        return wftest::openWebBook<OpenedBook>(s_books->path(QStringLiteral("sections.epub")), prefs, true,
                                               QSize(1000, 700), [held](CWebView* view) {
                                                   if (!held)
                                                       return;
                                                   QWebEngineScript script;
                                                   script.setName(QStringLiteral("wf-test-hold-first-cut"));
                                                   script.setInjectionPoint(QWebEngineScript::DocumentCreation);
                                                   script.setWorldId(QWebEngineScript::ApplicationWorld);
                                                   script.setRunsOnSubFrames(false);
                                                   script.setSourceCode(QString::fromLatin1(kHoldFirstCut));
                                                   view->bookPage()->scripts().insert(script);
                                               });
    }

    static wftest::SuiteBooks* s_books;
    static bool s_made;
};

wftest::SuiteBooks* OpeningPlace::s_books = nullptr;
bool OpeningPlace::s_made = false;

} // namespace

TEST_F(OpeningPlace, AQuitBeforeThePlaceIsCutKeepsIt)
{
    ASSERT_TRUE(s_made);
    for (const qint64 mode : {1, 0}) {
        SCOPED_TRACE(mode == 1 ? "continuous" : "a page at a time");
        qint64 far = 0;
        {
            auto whole = open(mode, -1, false);
            ASSERT_TRUE(whole);
            ASSERT_TRUE(wftest::waitUntil([&] { return whole->session->count(QStringLiteral("processover")) > 0; },
                                          120000));
            far = whole->session->last(QStringLiteral("processover")).toLongLong() / 2;
        }
        ASSERT_GT(far, 20);

        auto r = open(mode, far, true);
        ASSERT_TRUE(r);
        ASSERT_TRUE(wftest::waitUntil([&] { return app(r->view, QStringLiteral("window.wfCutHeld === true")).toBool(); },
                                      60000));
        ASSERT_TRUE(wftest::pageMessagesHandled(r->view->bookPage()));
        // The first pages show; the far one is not made.
        ASSERT_GT(r->session->count(QStringLiteral("scrollpage")), 0);
        ASSERT_LT(app(r->view, QStringLiteral("WF.book.pages.length")).toLongLong(), far);
        EXPECT_EQ(r->session->readingPlace(), far);
        r->session->saveBookPreferences();
        EXPECT_EQ(r->doc->prefs.value(QStringLiteral("last path")).toLongLong(), far);

        // The reader goes elsewhere meanwhile: to a page made, then to one
        // still to come.
        r->session->goToPage(1);
        ASSERT_TRUE(wftest::waitUntil([&] { return r->view->currentPageIndex() == 1; }, 30000));
        EXPECT_EQ(r->session->readingPlace(), 1);
        r->session->goToPage(far + 3);
        ASSERT_TRUE(wftest::pageMessagesHandled(r->view->bookPage()));
        EXPECT_EQ(r->session->readingPlace(), far + 3);
        r->session->saveBookPreferences();
        EXPECT_EQ(r->doc->prefs.value(QStringLiteral("last path")).toLongLong(), far + 3);
    }
}
