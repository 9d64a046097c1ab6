// The reader's place outlives an opening cut short: a book of any kind
// reopened at a far page and quit (or its tab closed) before that page
// showed keeps the far page as its place, while a page the reader goes to
// is the one kept. A book read again in another text encoding comes back
// at the reader's page. Pages cut again (another layout, another text size)
// and quit before the cut is over keep the reader's place too.
#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/WrenfieldDoc.h"
#include "formats/BookPageCache.h"
#include "formats/XMLBook.h"
#include "platform/Defaults.h"
#include "platform/StoredNames.h"
#include "reader/CHMSheetController.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "support/LaunchedApp.h"
#include "support/TestPdfs.h"
#include "support/TestSupport.h"
#include "support/WebScripts.h"

#include "../formats/comic_fixtures.h"

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineScript>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using Prepare = std::function<bool(WrenfieldDoc*)>;

qint64 storedPlace(WrenfieldDoc* doc)
{
    const QVariant v = doc->getPreferenceWithKey(QString(wf::BookPreference::LastPath));
    return v.isValid() && !v.isNull() ? v.toLongLong() : -1;
}

IRealView* readingViewOf(WrenfieldDoc* doc)
{
    return doc ? doc->realView() : nullptr;
}

bool showsPage(WrenfieldDoc* doc, qint64 page)
{
    return wftest::waitUntil(
        [&] {
            IRealView* view = readingViewOf(doc);
            return view && view->document() && qint64(view->currentPageIndex()) == page;
        },
        30000);
}

// A merged CHM book (or an EPUB book) with its pages counted and cached.
bool mergedPagesIn(WrenfieldDoc* doc, quint64 atLeast)
{
    return wftest::waitUntil(
        [&] {
            return doc->xmlBook() && !doc->xmlBook()->isInXMLOrgMode() && doc->pageCount() >= atLeast
                && !doc->xmlBook()->bookCache().isEmpty();
        },
        60000);
}

bool topicsIn(WrenfieldDoc* doc)
{
    return wftest::waitUntil(
        [&] { return doc->xmlBook() && doc->xmlBook()->isInXMLOrgMode() && doc->pageCount() == 19; }, 30000);
}

// The reading layout chosen from the layout menu (101: continuous).
void chooseLayout(WrenfieldDoc* doc, int tag)
{
    QAction item;
    item.setData(tag);
    doc->docViewController()->layoutBookPage(&item);
}

// The CHM book shown topic by topic, through its sheet.
bool showTopicByTopic(WrenfieldDoc* doc)
{
    auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    if (!controller)
        return false;
    controller->toggleCHMTraditionalLayout();
    CHMSheetController* sheet = nullptr;
    if (!wftest::waitUntil([&] { return (sheet = doc->window()->findChild<CHMSheetController*>()) != nullptr; }))
        return false;
    sheet->dismissCHMSheet(CHMSheetController::kOK);
    return topicsIn(doc);
}

class ReadingPlace : public ::testing::Test {
public:
    // The books, written (or copied) into the books folder; their paths.
    QString epub();
    QString chm();
    QString pdf();
    QString comic();

protected:
    void SetUp() override
    {
        app.emplace();
        app->recordAlerts();
        app->folder("books");
    }
    void TearDown() override
    {
        wf::Defaults::standard().removeObjectForKey(QStringLiteral("COpenDocWithLocation"));
        app.reset();
    }

    QString path(const QString& name) const { return app->root() + "/books/" + name; }

    WrenfieldDoc* open(const QString& book)
    {
        WrenfieldDoc* doc = app->open(book);
        if (doc && doc->window())
            doc->window()->resize(1000, 700);
        return doc;
    }

    std::optional<wftest::LaunchedApp> app;
};

// The pages of the next cut again stop being made ("begin": once its first
// pages show; "place": once the reader's place shows), as when the program
// is quit while a long book is being cut: nothing more comes of that cut.
const char* const kHoldNextCut = R"JS((function (at) {
    window.wfCutHeld = false;
    var b = WF.book;
    var begin = b.begin, addPages = b.addPages;
    function placeToCome() {
        return !!(b.waiting && b.waiting.fragment === 'wf_reading_place');
    }
    function holdWhen(ready) {
        if (b.recutting && !window.wfCutHeld && ready) {
            queueMicrotask(function () {
                window.wfCutHeld = WF.pager.stop();
            });
        }
    }
    b.begin = function () {
        var ok = begin.apply(this, arguments);
        holdWhen(ok && (at === 'begin' || !placeToCome()));
        return ok;
    };
    b.addPages = function () {
        var r = addPages.apply(this, arguments);
        holdWhen(at === 'place' && !placeToCome());
        return r;
    };
    return true;
})('%1'))JS";

const char* const kCutSettled = "WF.book.ready && !WF.book.paginating && "
                                "document.documentElement.getAttribute('data-wf-cut-key') === WF.cutKey()";

// A page named by its first and last mark ("qNNNNN"); "" when not made.
QString placePageName(CWebView* view, qint64 page)
{
    return wftest::runScript(view->bookPage(),
                             QStringLiteral("(function(){var p=WF.book.pages[%1];if(!p)return '';"
                                            "var m=p.textContent.match(/q\\d{5}/g);"
                                            "return m?m[0]+'-'+m[m.length-1]:'-';})()")
                                 .arg(page),
                             QWebEngineScript::ApplicationWorld)
        .toString();
}

QString ReadingPlace::epub()
{
    const QString book = path("Place Test.epub");
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_reading_epub.py"), book});
    return p.waitForFinished(60000) && p.exitCode() == 0 ? book : QString();
}
QString ReadingPlace::chm()
{
    const QString book = path("merged.chm");
    return QFile::copy(QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/chm/merged.chm"), book) ? book : QString();
}
QString ReadingPlace::pdf()
{
    const QString book = path("Place Test.pdf");
    return wftest::writeTestPdf(book, 12) ? book : QString();
}
QString ReadingPlace::comic()
{
    const QString book = path("Place Test.cbz");
    return QFile::copy(comictest::fixture(QStringLiteral("pages.cbz")), book) ? book : QString();
}

struct PlaceCase {
    const char* name;
    QString (ReadingPlace::*book)();
    // The book open, in the layout it is read in, with its pages counted.
    Prepare prepare;
    qint64 far;
    // Reopened without its page cache: its pages are cut anew.
    bool laidOutAnew = false;
};

} // namespace

TEST_F(ReadingPlace, AnOpeningCutShortKeepsThePlaceAndAPageGoneToIsKept)
{
    const PlaceCase cases[] = {
        {"EPUB from its page cache, a page at a time", &ReadingPlace::epub,
         [](WrenfieldDoc* doc) { return mergedPagesIn(doc, 10); }, 7},
        {"EPUB from its page cache, continuous", &ReadingPlace::epub,
         [](WrenfieldDoc* doc) {
             if (!mergedPagesIn(doc, 10))
                 return false;
             chooseLayout(doc, 101);
             return mergedPagesIn(doc, 10);
         },
         7},
        {"EPUB laid out anew", &ReadingPlace::epub, [](WrenfieldDoc* doc) { return mergedPagesIn(doc, 10); }, 7,
         true},
        {"CHM book merged", &ReadingPlace::chm, [](WrenfieldDoc* doc) { return mergedPagesIn(doc, 4); }, 3},
        {"CHM book topic by topic", &ReadingPlace::chm,
         [](WrenfieldDoc* doc) { return mergedPagesIn(doc, 2) && showTopicByTopic(doc); }, 7},
        {"PDF book", &ReadingPlace::pdf, [](WrenfieldDoc* doc) { return doc->pageCount() == 12; }, 7},
        {"comic, a page at a time", &ReadingPlace::comic, [](WrenfieldDoc* doc) { return doc->pageCount() == 5; },
         3},
        {"comic, continuous", &ReadingPlace::comic,
         [](WrenfieldDoc* doc) {
             if (doc->pageCount() != 5)
                 return false;
             auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
             if (!controller)
                 return false;
             controller->changeLayoutByTag(101);
             return readingViewOf(doc)->displayMode() == 1;
         },
         3},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const QString book = (this->*c.book)();
        ASSERT_FALSE(book.isEmpty());

        // Read as far as the far page, and closed: that page is the place.
        WrenfieldDoc* doc = open(book);
        ASSERT_TRUE(doc);
        ASSERT_TRUE(c.prepare(doc));
        doc->goToPage(c.far);
        ASSERT_TRUE(showsPage(doc, c.far));
        const QString fingerprint = doc->fingerPrint();
        app->closeAllDocuments();
        const auto reopen = [&] {
            if (c.laidOutAnew)
                wf::BookPageCache::dropBookCacheForFingerprint(fingerprint);
            return open(book);
        };

        // Opened again and, before its page shows, quit (the quit's save)
        // and closed: the place stays.
        doc = reopen();
        ASSERT_TRUE(doc);
        app->services()->saveAllDocumentsPersistentChanges();
        EXPECT_EQ(storedPlace(doc), c.far);
        app->closeAllDocuments();

        // It opens there, and the page the reader goes to from there is kept.
        doc = reopen();
        ASSERT_TRUE(doc);
        EXPECT_EQ(storedPlace(doc), c.far);
        EXPECT_TRUE(showsPage(doc, c.far));
        doc->goToPage(c.far - 2);
        ASSERT_TRUE(showsPage(doc, c.far - 2));
        app->services()->saveAllDocumentsPersistentChanges();
        EXPECT_EQ(storedPlace(doc), c.far - 2);
        app->closeAllDocuments();
        doc = reopen();
        ASSERT_TRUE(doc);
        EXPECT_EQ(storedPlace(doc), c.far - 2);
        app->closeAllDocuments();
        EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
    }
}

// Another text encoding reads the book again and lays it out anew, in the
// layout it was shown in: it comes back at the reader's page, whatever
// openings go to, and keeps it should the program quit meanwhile.
TEST_F(ReadingPlace, AnotherTextEncodingComesBackAtTheReadersPage)
{
    const QString book = chm();
    ASSERT_FALSE(book.isEmpty());
    WrenfieldDoc* doc = open(book);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(mergedPagesIn(doc, 4));
    const quint64 count = doc->pageCount();
    // Read to a page never stored yet.
    doc->goToPage(3);
    ASSERT_TRUE(showsPage(doc, 3));

    for (const qint64 openAt : {1, 0}) {
        SCOPED_TRACE(openAt);
        wf::Defaults::standard().setInteger(QStringLiteral("COpenDocWithLocation"), openAt);
        doc->reloadWithEncoding(openAt == 1 ? QStringLiteral("windows-1252") : QString());
        // Quit while it is read again: the place is the reader's.
        app->services()->saveAllDocumentsPersistentChanges();
        EXPECT_EQ(storedPlace(doc), 3);
        ASSERT_TRUE(mergedPagesIn(doc, 4));
        EXPECT_EQ(doc->pageCount(), count);
        EXPECT_TRUE(showsPage(doc, 3));
        auto* view = dynamic_cast<CWebView*>(readingViewOf(doc));
        ASSERT_TRUE(view);
        EXPECT_TRUE(wftest::waitUntil(
            [&] {
                return wftest::runScript(view->bookPage(), QStringLiteral("WF.book.current"),
                                         QWebEngineScript::ApplicationWorld)
                           .toLongLong()
                    == 3;
            },
            30000));
    }

    // Topic by topic: the same topic again.
    wf::Defaults::standard().setInteger(QStringLiteral("COpenDocWithLocation"), 1);
    ASSERT_TRUE(showTopicByTopic(doc));
    doc->goToPage(7);
    ASSERT_TRUE(showsPage(doc, 7));
    auto* view = dynamic_cast<CWebView*>(readingViewOf(doc));
    ASSERT_TRUE(view);
    const QString topic = view->chmUrlForPageIndex(7).path();
    ASSERT_TRUE(wftest::waitUntil([&] { return view->bookPage()->url().path() == topic; }, 10000));
    doc->reloadWithEncoding(QStringLiteral("windows-1252"));
    ASSERT_TRUE(topicsIn(doc));
    view = dynamic_cast<CWebView*>(readingViewOf(doc));
    ASSERT_TRUE(view);
    EXPECT_TRUE(showsPage(doc, 7));
    EXPECT_TRUE(wftest::waitUntil([&] { return view->bookPage()->url().path() == topic; }, 10000));
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// A long book read well into, in a layout whose pages are cut again from
// the book's start, and quit (the tab closed) before that cut is over: the
// place kept is the reader's page, never the last page made so far, and the
// book reopens at it showing what the reader saw. Once the cut has shown
// the place, the place is a page of the new cut: the book reopens cut that
// way, not at that number in the pages of the cut before.
TEST_F(ReadingPlace, PagesCutAgainKeepThePlaceThroughAQuit)
{
    struct CutCase {
        const char* name;
        int layout;      // the layout read in (a tag of the layout menu)
        int newLayout;   // the layout chosen then, or 0: the text made larger
        const char* at;  // where the cut stops
        bool farPlace;   // well into the book, else on the first page of text
    };
    const CutCase cases[] = {
        {"continuous to two pages continuous, quit before the place is cut", 101, 103, "begin", true},
        {"continuous to two pages continuous, quit once the place is cut", 101, 103, "place", true},
        {"a page at a time, larger text, quit before the place is cut", 100, 0, "begin", true},
        {"two pages continuous to continuous, the place among the first pages cut", 103, 101, "begin", false},
    };
    // (Made once, outside the folders of the reading.)
    QTemporaryDir books;
    QProcess maker;
    maker.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_long_mixed_epubs.py"),
                                            books.path(), QStringLiteral("--chapters"), QStringLiteral("60")});
    ASSERT_TRUE(maker.waitForFinished(120000) && maker.exitCode() == 0);
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const QString book = path("Long Book.epub");
        ASSERT_TRUE(QFile::copy(books.filePath(QStringLiteral("sections.epub")), book));

        WrenfieldDoc* doc = open(book);
        ASSERT_TRUE(doc);
        ASSERT_TRUE(mergedPagesIn(doc, 40));
        chooseLayout(doc, c.layout);
        auto* view = dynamic_cast<CWebView*>(readingViewOf(doc));
        ASSERT_TRUE(view);
        ASSERT_TRUE(mergedPagesIn(doc, 40));
        // (The pages of a layout of two columns are cut again.)
        ASSERT_TRUE(wftest::waitUntil(
            [&] {
                return view->displayMode() == c.layout - 100
                       && wftest::runScript(view->bookPage(), QLatin1String(kCutSettled),
                                            QWebEngineScript::ApplicationWorld)
                              .toBool();
            },
            60000));
        ASSERT_TRUE(wftest::pageMessagesHandled(view->bookPage()));
        const qint64 place = c.farPlace ? qint64(doc->pageCount()) / 2 : 1;
        doc->goToPage(place);
        ASSERT_TRUE(showsPage(doc, place));
        const QString placeName = placePageName(view, place);
        ASSERT_FALSE(placeName.isEmpty());

        ASSERT_TRUE(wftest::runScript(view->bookPage(), QString::fromLatin1(kHoldNextCut).arg(c.at),
                                      QWebEngineScript::ApplicationWorld)
                        .toBool());
        if (c.newLayout)
            chooseLayout(doc, c.newLayout);
        else
            view->zoomIn();
        ASSERT_TRUE(wftest::waitUntil(
            [&] {
                return wftest::runScript(view->bookPage(), QStringLiteral("window.wfCutHeld === true"),
                                         QWebEngineScript::ApplicationWorld)
                    .toBool();
            },
            60000));
        ASSERT_TRUE(wftest::pageMessagesHandled(view->bookPage()));
        const bool placeCut = !wftest::runScript(view->bookPage(),
                                                 QStringLiteral("!!(WF.book.waiting && "
                                                                "WF.book.waiting.fragment === 'wf_reading_place')"),
                                                 QWebEngineScript::ApplicationWorld)
                                   .toBool();
        const qint64 shown =
            wftest::runScript(view->bookPage(), QStringLiteral("WF.book.current"), QWebEngineScript::ApplicationWorld)
                .toLongLong();
        // Until the place shows the page as it was stays pictured; once it
        // shows the picture goes, and the page shown is the reader's.
        ASSERT_EQ(placeCut, std::string(c.at) == "place" || !c.farPlace);
        EXPECT_EQ(view->holdsPicture(), !placeCut);
        const qint64 expected = placeCut ? shown : place;
        const QString expectedName = placeCut ? placePageName(view, shown) : placeName;
        if (placeCut) {
            EXPECT_EQ(qint64(view->currentPageIndex()), shown);
        }

        app->services()->saveAllDocumentsPersistentChanges();
        EXPECT_EQ(storedPlace(doc), expected);
        app->closeAllDocuments();

        doc = open(book);
        ASSERT_TRUE(doc);
        EXPECT_EQ(storedPlace(doc), expected);
        EXPECT_TRUE(showsPage(doc, expected));
        view = dynamic_cast<CWebView*>(readingViewOf(doc));
        ASSERT_TRUE(view);
        EXPECT_TRUE(wftest::waitUntil([&] { return placePageName(view, expected) == expectedName; }, 60000))
            << "page " << expected << " shows " << placePageName(view, expected).toStdString() << ", not "
            << expectedName.toStdString();
        EXPECT_TRUE(showsPage(doc, expected));
        app->closeAllDocuments();
        EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
    }
}
