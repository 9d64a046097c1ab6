#pragma once
// The reading view of a reflowable book, for real: an EPUB of many pages
// (tests/fixtures/make_reading_epub.py) loads through "opeb", the page
// scripts lay it out and report. The suite's tests share one fixture book
// and one set of folders, made once per program: each web view start costs
// seconds. Its first test finds the book not yet laid out: the files of the
// suite are linked in the order of their names, reading_view_layout first.
#include "formats/Fingerprint.h"
#include "formats/XMLBook.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/Defaults.h"
#include "reader/BookContentSession.h"
#include "reader/CWebView.h"
#include "support/TestSupport.h"
#include "support/WebBookFixture.h"
#include "support/WebScripts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <memory>

// Named, not file-local: the suite's files must see one fixture class.
namespace readingviewtest {

using namespace wf;
using wftest::app;
using wftest::mainWorld;
using wftest::RecordingSession;

// The book document's part in the reading.
class ReadingBook : public wftest::TestWebBook {
public:
    ReadingBook() : TestWebBook(42, QStringLiteral("Reading Test")) {}
};
using ViewReading = wftest::WebReading<ReadingBook>;

// Each page of the shown spread fills exactly one column: no page runs on
// into a second screen. On failure, what the spread holds.
inline testing::AssertionResult spreadIsWhole(CWebView* view)
{
    const QString state =
        app(view, QStringLiteral("(function(){var b=WF.book; if(!b.win) return 'no spread';"
                                 " var ok=b.columns===b.win.end-b.win.start+1, cols=[];"
                                 " for(var i=b.win.start;i<=b.win.end;i++){ cols.push(i+':'+b.firstCol[i]+'-'+b.lastCol[i]);"
                                 "  if(b.firstCol[i]!==i-b.win.start||b.lastCol[i]!==b.firstCol[i]) ok=false; }"
                                 " return (ok?'whole ':'broken ')+cols.join(' ')+' columns '+b.columns+(ok?'':' first page ends: '+b.pages[b.win.start].outerHTML.slice(-300));})()"))
            .toString();
    if (state.startsWith(QLatin1String("whole")))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << state.toStdString();
}

class ReadingView : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_xdg = new wftest::ScopedXdg();
        s_dir = new QTemporaryDir();
        s_epub = s_dir->filePath(QStringLiteral("reading.epub"));
        QProcess p;
        p.start(QStringLiteral("python3"),
                {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_reading_epub.py"), s_epub});
        s_madeBook = p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(s_epub);
    }
    static void TearDownTestSuite()
    {
        BookContentSession::setURLOpener({});
        delete s_dir;
        delete s_xdg;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_madeBook);
        // No search engine (an earlier test of this program may have
        // registered the program's): the books keep their page texts.
        XMLBook::setSearchWorkerFactory(nullptr);
    }

    // Opens the fixture book (or another) with the preferences given, and waits for its pages.
    std::unique_ptr<ViewReading> open(const QVariantMap& prefs, bool* cached = nullptr, const QString& path = QString(),
                                  const QString& type = QStringLiteral("EPUB"))
    {
        auto r = start(prefs, cached, path, type);
        if (!r)
            return nullptr;
        const bool ready = wftest::waitUntil(
            [&] { return r->session->count(QStringLiteral("contentinit")) > 0 && r->doc->book->pageCount() > 1; },
            60000);
        if (!ready)
            return nullptr;
        return r;
    }

    // The same, without waiting: the book is on its way to the view.
    std::unique_ptr<ViewReading> start(const QVariantMap& prefs, bool* cached = nullptr, const QString& path = QString(),
                                   const QString& type = QStringLiteral("EPUB"))
    {
        auto r = std::make_unique<ViewReading>();
        r->doc = std::make_unique<ReadingBook>();
        r->doc->prefs = prefs;
        if (!r->doc->open(path.isEmpty() ? s_epub : path, type))
            return nullptr;
        if (cached)
            *cached = !r->doc->book->bookCache().isEmpty();
        r->show();
        return r;
    }

    // A converter's book of some chapters whose page an older version cached
    // as `older`, opened where the reader was last: on page 2. Waits until
    // the page is laid out.
    std::unique_ptr<ViewReading> startOnOlderCache(const QString& path, int chapters, const QByteArray& older,
                                               QString* fingerprint)
    {
        QProcess p;
        p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_converter_epubs.py"),
                                            QStringLiteral("--long"), path, QStringLiteral("--chapters"),
                                            QString::number(chapters)});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return nullptr;
        *fingerprint = fingerprintOfFile(path);
        const QString name = *fingerprint + QStringLiteral("-epubbook.xhtml");
        if (!writeFileAtomically(QDir(AppFolders::applicationCacheFolder()).filePath(name), older))
            return nullptr;
        AppFolders::setBookInfoObject(name, QStringLiteral("BookCacheName"), *fingerprint);

        wf::Defaults::standard().setInteger(QStringLiteral("COpenDocWithLocation"), 1);
        bool cached = false;
        auto r = start({{QStringLiteral("display mode"), 0}, {QStringLiteral("last path"), 2}}, &cached, path);
        const bool laidOut =
            r && cached
            && wftest::waitUntil([&] { return r->session->count(QStringLiteral("processover")) == 1; }, 30000);
        wf::Defaults::standard().removeObjectForKey(QStringLiteral("COpenDocWithLocation"));
        return laidOut ? std::move(r) : nullptr;
    }

    // The MOBI books of the fixture script, made in a folder of that name.
    static QString mobiFixtures(const QString& name)
    {
        const QString folder = s_dir->filePath(name);
        QDir().mkpath(folder);
        QProcess p;
        p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_mobi.py"), folder});
        return p.waitForFinished(60000) && p.exitCode() == 0 ? folder : QString();
    }

    static qint64 scriptPage(CWebView* view) { return app(view, QStringLiteral("WF.book.current")).toLongLong(); }

    // The view, the script and the layout agree that page p shows.
    static bool showsPage(ViewReading& r, qint64 p)
    {
        return wftest::waitUntil(
            [&] {
                if (qint64(r.view->currentPageIndex()) != p || scriptPage(r.view) != p)
                    return false;
                if (!isPagedDisplayMode(r.view->displayMode()))
                    return true;
                // The page is in the flip box, at the column shown.
                // (Page 0 is the cover block, or a page of text in a book
                // without a cover page.)
                return app(r.view, QStringLiteral("(function(){var el=document.getElementById('wf_bp_%1')||"
                                                  "(%1===0&&document.getElementById('wf_bookcover'));"
                                                  "return !!el && el.parentNode.id==='wf_flipboxpage';})()")
                                       .arg(p))
                    .toBool();
            },
            10000);
    }

    static inline wftest::ScopedXdg* s_xdg = nullptr;
    static inline QTemporaryDir* s_dir = nullptr;
    static inline QString s_epub;
    static inline bool s_madeBook = false;
};

} // namespace readingviewtest

// The suite's tests name them as their own.
using readingviewtest::ReadingBook;
using readingviewtest::ReadingView;
using readingviewtest::spreadIsWhole;
using readingviewtest::ViewReading;
using wftest::app;
using wftest::mainWorld;
using wftest::RecordingSession;
