// The page cache's markup, read out of the laid-out page a piece a call, in
// a real view: the pieces join into what the whole page writes, byte for
// byte, for an XHTML page and an HTML one (tests/fixtures/
// make_cache_markup_epubs.py: namespaces, escapes, comments), whatever page
// shows and whatever is turned between the pieces; and the cache written
// with turns between its pieces opens again at the same pages.
#include "formats/BookPageCache.h"
#include "formats/XMLBook.h"
#include "platform/AppFolders.h"
#include "reader/CWebView.h"
#include "support/TestSupport.h"
#include "support/WebBookFixture.h"

#include <QDir>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <gtest/gtest.h>

#include <optional>

using namespace wf;

namespace {

class MarkupBook : public wftest::TestWebBook {
public:
    MarkupBook() : TestWebBook(61, QStringLiteral("Cache Markup")) {}
};
using MarkupReading = wftest::WebReading<MarkupBook>;
using wftest::app;

// Before the page scripts come: every call for a piece of the cache's
// markup gives as little as it may, and a page turn follows it.
const char* const kTurnAfterEveryPiece = R"JS((function () {
    var step = null;
    window.__wfPieceCalls = 0;
    Object.defineProperty(window, 'wf_book_cache_markup_step', {
        configurable: true,
        get: function () {
            return step && function (run) {
                WF.book.pieceMs = 0;
                var answer = step(run);
                window.__wfPieceCalls++;
                flipToNextPageSection();
                return answer;
            };
        },
        set: function (f) { step = f; }
    });
})())JS";

// Every page's text, as JSON.
const char* const kPageTexts = "JSON.stringify(WF.book.pages.map(function (p) { return p.textContent; }))";

class CacheMarkup : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_books = new wftest::SuiteBooks();
        s_madeBooks = s_books->make(QStringLiteral("make_cache_markup_epubs.py")).has_value();
    }
    static void TearDownTestSuite()
    {
        delete s_books;
        s_books = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_madeBooks);
        XMLBook::setSearchWorkerFactory(nullptr);
    }

    static QString book(const char* name) { return s_books->path(QString::fromLatin1(name)); }

    static QString cachePath(const MarkupReading& r)
    {
        const QString name =
            AppFolders::bookInfoObject(QStringLiteral("BookCacheName"), r.doc->fingerprint).toString();
        return name.isEmpty() ? QString() : QDir(AppFolders::applicationCacheFolder()).filePath(name);
    }

    // The book in a view, with the book's preferences given; with `fresh`, laid out
    // now (no cache of an earlier test). Waits until its pages are made, or
    // shown from the cache, and a cache write asked on the way is over;
    // `written` tells how that write ended. (prepare gets the view before
    // its page loads.)
    static std::unique_ptr<MarkupReading> open(const QString& path, const QVariantMap& prefs, bool fresh,
                                               std::optional<bool>* written = nullptr,
                                               const std::function<void(CWebView*)>& prepare = {})
    {
        auto r = wftest::openWebBook<MarkupBook>(path, prefs, fresh, QSize(900, 650), prepare);
        if (!r)
            return nullptr;
        if (written)
            QObject::connect(r->session.get(), &BookContentSession::bookCacheWritten,
                             [written](bool ok) { *written = ok; });
        const bool ready = wftest::waitUntil(
            [&] {
                return r->session->count(QString::fromLatin1(fresh ? "processover" : "contentinit")) > 0
                    && (!fresh || !written || written->has_value()) && r->session->cacheWriteFinished();
            },
            60000);
        return ready ? std::move(r) : nullptr;
    }

    // The cache's markup asked a piece a call as the application asks it,
    // each piece as small as may be (a turn after each, with `turn`).
    static QString markupInPieces(CWebView* view, int run, bool turn, int* pieces)
    {
        QString joined;
        *pieces = 0;
        int starts = 0;
        for (int call = 0; call < 100000; ++call) {
            const QVariantList piece =
                app(view, QStringLiteral("WF.book.pieceMs = 0; wf_book_cache_markup_step(%1)").arg(run)).toList();
            if (piece.size() != 3)
                return QStringLiteral("(no answer to call %1)").arg(call);
            if (piece.at(0).toBool()) {
                joined.clear();
                ++starts;
            }
            joined += piece.at(2).toString();
            ++*pieces;
            if (turn)
                app(view, QStringLiteral("flipToNextPageSection()"));
            if (piece.at(1).toBool())
                break;
        }
        // Turns never start the answer over.
        EXPECT_EQ(starts, 1);
        return joined;
    }

    static inline wftest::SuiteBooks* s_books = nullptr;
    static inline bool s_madeBooks = false;
};

} // namespace

// For an XHTML page and an HTML one, in one page and two at a time, at the
// cover, at a page further on with a search hit marked and an element of
// the reading view's own inside the page: the pieces, with page turns
// between them or without, join into the whole page's markup.
TEST_F(CacheMarkup, ThePiecesJoinIntoTheWholePagesMarkup)
{
    struct Case {
        const char* book;
        const char* type;
    };
    for (const Case& c : {Case{"xhtml.epub", "application/xhtml+xml"}, Case{"html.epub", "text/html"}}) {
        for (int mode : {0, 2}) {
            SCOPED_TRACE(std::string(c.book) + ", display mode " + std::to_string(mode));
            auto r = open(book(c.book), {{QStringLiteral("display mode"), mode}}, true);
            ASSERT_TRUE(r);
            CWebView* view = r->view;
            ASSERT_EQ(app(view, QStringLiteral("document.contentType")).toString(), QString::fromLatin1(c.type));
            const int pages = app(view, QStringLiteral("WF.book.pages.length")).toInt();
            ASSERT_GT(pages, 20);
            int run = 100;
            for (int at : {0, pages / 2 + 1}) {
                SCOPED_TRACE("at page " + std::to_string(at));
                app(view, QStringLiteral("WF.showPage(%1, 0)").arg(at));
                if (at > 0) {
                    // A search hit marked in the page shown, and a mark of the view's own.
                    ASSERT_TRUE(app(view, QStringLiteral(
                                              "(function () { var p = WF.book.pages[%1];"
                                              " var w = document.createTreeWalker(p, NodeFilter.SHOW_TEXT), t;"
                                              " while ((t = w.nextNode()) && t.data.length < 12) {}"
                                              " if (!t) return false;"
                                              " var hit = t.splitText(4); hit.splitText(5);"
                                              " var s = document.createElement('span'); s.className = 'wf_search_hl';"
                                              " hit.parentNode.replaceChild(s, hit); s.appendChild(hit);"
                                              " var own = document.createElement('span');"
                                              " own.setAttribute('data-wf-injected', '1'); p.appendChild(own);"
                                              " return true; })()")
                                              .arg(at))
                                    .toBool());
                }
                const QString whole = app(view, QStringLiteral("wf_book_cache_markup()")).toString();
                ASSERT_TRUE(BookContentSession::isCompleteBookCache(whole, quint64(pages)));
                for (bool turn : {false, true}) {
                    SCOPED_TRACE(turn ? "turned between the pieces" : "not turned");
                    int pieces = 0;
                    const QString joined = markupInPieces(view, ++run, turn, &pieces);
                    EXPECT_GT(pieces, 3);
                    EXPECT_EQ(joined.size(), whole.size());
                    EXPECT_TRUE(joined == whole);
                    if (joined != whole) {
                        qsizetype k = 0;
                        while (k < joined.size() && k < whole.size() && joined[k] == whole[k])
                            ++k;
                        ADD_FAILURE() << "first difference at " << k << ":\n  pieces: "
                                      << joined.mid(std::max<qsizetype>(0, k - 80), 200).toStdString()
                                      << "\n  whole:  " << whole.mid(std::max<qsizetype>(0, k - 80), 200).toStdString();
                    }
                }
                // The turns only moved where the pages show.
                EXPECT_TRUE(app(view, QStringLiteral("wf_book_cache_markup()")).toString() == whole);
            }
        }
    }
}

// The application writes the cache while the reader turns a page after
// every piece: the file holds the page's whole markup, and the book opens
// from it at the same pages.
TEST_F(CacheMarkup, ACacheWrittenWhilePagesTurnOpensAtTheSamePages)
{
    for (const char* name : {"xhtml.epub", "html.epub"}) {
        SCOPED_TRACE(name);
        std::optional<bool> written;
        QString texts;
        // The book's preferences, kept from one opening to the next.
        QVariantMap prefs{{QStringLiteral("display mode"), 0}};
        {
            auto r = open(book(name), prefs, true, &written, [](CWebView* view) {
                QWebEngineScript script;
                script.setName(QStringLiteral("wf-test-turns"));
                script.setInjectionPoint(QWebEngineScript::DocumentCreation);
                script.setWorldId(QWebEngineScript::ApplicationWorld);
                script.setRunsOnSubFrames(false);
                script.setSourceCode(QString::fromLatin1(kTurnAfterEveryPiece));
                view->bookPage()->scripts().insert(script);
            });
            ASSERT_TRUE(r);
            ASSERT_TRUE(written.has_value());
            EXPECT_TRUE(*written);
            EXPECT_GT(app(r->view, QStringLiteral("window.__wfPieceCalls")).toInt(), 3);
            // Turned on, page by page, while the cache was written.
            EXPECT_GT(r->view->currentPageIndex(), 3u);
            const QString whole = app(r->view, QStringLiteral("wf_book_cache_markup()")).toString();
            const QString path = cachePath(*r);
            ASSERT_FALSE(path.isEmpty());
            EXPECT_TRUE(wftest::readFile(path)
                        == BookPageCache::withTextMultiplier(whole, r->doc->book->textMultiplier()).toUtf8());
            texts = app(r->view, QString::fromLatin1(kPageTexts)).toString();
            prefs = r->doc->prefs;
        }
        auto again = open(book(name), prefs, false);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->doc->book->bookCache().isEmpty());
        EXPECT_EQ(again->session->count(QStringLiteral("processover")), 0);  // not laid out anew
        EXPECT_TRUE(app(again->view, QString::fromLatin1(kPageTexts)).toString() == texts);
        EXPECT_GT(texts.size(), 1000);
    }
}
