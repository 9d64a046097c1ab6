// Which document a URL becomes, and where links between books lead.
#include "app/CDocumentController.h"
#include "app/CTabDoc.h"
#include "app/WrenfieldDoc.h"
#include "formats/BookFormats.h"
#include "library/Database.h"
#include "library/LibraryBookmark.h"
#include "shelf/ShelfDoc.h"
#include "support/StandInReaders.h"
#include "support/TestSupport.h"
#include "RealAppServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Sends URLs, files, links between books, bookmarks and visited entries through the shared
// document controller and checks which document comes back, which page it is told to go to, and
// that refused input opens nothing. The fixture gives a test its own scratch folders, controller
// and library, reached through process-wide accessors, so teardown has to take them down again in
// order. Expected results mostly stand in tables that a loop walks with a trace per row. Small
// test classes replace the bookmark, the saving and the book reader where a test must steer or
// count them, and a derived fixture adds a book format while the program runs.
class DocumentControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scratch root has to exist before `books` is built from it, and before a test first
        // asks for the library.
        xdg = std::make_unique<wftest::ScopedXdg>();
        CDocumentController::createShared();
        // The tests expect library locations and folders to come out as ShelfDoc, so its types are
        // registered with the new controller before a test body runs.
        ShelfDoc::registerDocumentTypes();
        books = xdg->root() + "/books";
        QDir().mkpath(books);
    }
    void TearDown() override
    {
        // The controller goes first. Objects waiting in deleteLater need an event loop, which does
        // not run between tests, so their deletion is delivered by hand while the library and its
        // folder still exist. The folder goes last.
        CDocumentController::destroyShared();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Database::resetSharedForTesting();
        xdg.reset();
    }
    CDocumentController* controller() { return CDocumentController::sharedDocumentController(); }
    // Uses EXPECT because ASSERT needs a function that returns void: a failed write is recorded
    // and the path is returned all the same.
    QString file(const QString& name, const QByteArray& content = "book")
    {
        const QString path = books + "/" + name;
        EXPECT_TRUE(wftest::writeFile(path, content));
        return path;
    }
    // A book in the library; its id.
    qint64 libraryBook(const QString& name)
    {
        Database* db = Database::sharedDatabase();
        EXPECT_NE(db, nullptr);
        // The file is written first, then entered in the library by its URL. Without a database
        // the id is 0, which fails the next check instead of crashing here.
        const qint64 id = db ? db->createBookForFile(QUrl::fromLocalFile(file(name))) : 0;
        EXPECT_GT(id, 0);
        return id;
    }

    // The files opened here are no real books: any file reads.
    wftest::StandInReaders readers;
    // A pointer, so that SetUp and TearDown decide when the folders come and go. `readers` is a
    // plain member and is in place before SetUp and until after TearDown.
    std::unique_ptr<wftest::ScopedXdg> xdg;
    QString books;
};

// A row with an empty type ends after the check of its error, so its className is not looked at.
struct TypeCase {
    QString url;      // "@name" is a file made in the books folder, "@dir/" a folder
    QString type;     // empty: refused
    QString className;
};

// The type found for a URL is the key for the class lookup, so one row checks both steps. A
// refused row has to give a reason and skips the second step.
TEST_F(DocumentControllerTest, EveryUrlGetsItsTypeAndClassOrAClearRefusal)
{
    // "Vol.2" is a folder whose name seems to have the extension "2"; it must still come out as
    // Folder and not be refused as an unknown kind of file.
    QDir().mkpath(books + "/Vol.2");
    QDir().mkpath(books + "/plain");
    const QList<TypeCase> cases = {
        {"@a.pdf", "PDF", "WrenfieldDoc"},
        {"@a.PDF", "PDF", "WrenfieldDoc"},
        {"@a.epub", "EPUB", "WrenfieldDoc"},
        {"@a.chm", "CHM", "WrenfieldDoc"},
        {"@a.mobi", "MOBI", "WrenfieldDoc"},
        {"@a.azw", "MOBI", "WrenfieldDoc"},
        {"@a.azw3", "MOBI", "WrenfieldDoc"},
        {"@a.prc", "MOBI", "WrenfieldDoc"},
        {"@a.fb2", "FB2", "WrenfieldDoc"},
        {"@a.cbz", "COMIC", "WrenfieldDoc"},
        {"@A.CBR", "COMIC", "WrenfieldDoc"},
        {"wfbook://localhost/12?page=3", "Book", "WrenfieldDoc"},
        {"list://localhost/library", "ReadingList", "ShelfDoc"},
        {"bmlist://localhost/all", "BookmarkList", "ShelfDoc"},
        {"search://localhost/word?t=content", "SearchList", "ShelfDoc"},
        {"channel://localhost/folder/4", "Channel", "ShelfDoc"},
        {"@plain/", "Folder", "ShelfDoc"},
        {"@Vol.2/", "Folder", "ShelfDoc"},
        {"file:///no/such/folder", "Folder", "ShelfDoc"},
        {"@notes.txt", "", ""},
        {"@archive.zip", "", ""},
        {"http://example.com/book.epub", "", ""},
        {"nlist://localhost/1", "", ""},
        {"", "", ""},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        QUrl url;
        if (c.url.startsWith('@')) {
            const QString name = c.url.mid(1);
            // Names that end in a slash are the folders made above; the others are written now, so
            // "@a.pdf" becomes a real a.pdf in the books folder.
            if (!name.endsWith('/'))
                file(name);
            url = QUrl::fromLocalFile(books + "/" + name);
        } else {
            url = QUrl(c.url);
        }
        // New for each row, so the reason of a refused row cannot leak into the checks of the next
        // one.
        wf::Error error;
        const QString type = controller()->typeForContentsOfURL(url, &error);
        EXPECT_EQ(type, c.type);
        if (c.type.isEmpty()) {
            EXPECT_FALSE(error.reason.isEmpty());
            continue;
        }
        EXPECT_FALSE(error.isSet());
        const QMetaObject* cls = controller()->documentClassForType(type);
        // The pointer is used on the next line, so a missing class ends the whole test and not
        // just this row.
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(QString::fromLatin1(cls->className()), c.className);
    }
    EXPECT_EQ(CDocumentController::defaultType(), "ReadingList");
    // Compares the meta-object itself, where the table compares only class names.
    EXPECT_EQ(controller()->documentClassForType("ReadingList"), &ShelfDoc::staticMetaObject);
    EXPECT_EQ(controller()->documentClassForType("text"), nullptr);

    // The table has already written notes.txt, so the file exists and the refusal is about its
    // extension, which the reason must name.
    wf::Error error;
    controller()->typeForContentsOfURL(QUrl::fromLocalFile(books + "/notes.txt"), &error);
    EXPECT_TRUE(error.reason.contains(".txt")) << error.reason.toStdString();
}

// The two cases fail at different points: notes.txt exists but is of no known type, while
// gone.epub has a known extension but no file behind it. Both must leave the list empty and the
// placement at 0.
TEST_F(DocumentControllerTest, RefusedAndUnreadableFilesOpenNothingAndSayWhy)
{
    struct Case {
        QString path;
        bool make;
    };
    for (const Case& c : {Case{"notes.txt", true}, Case{"gone.epub", false}}) {
        SCOPED_TRACE(c.path.toStdString());
        const QString path = c.make ? file(c.path) : books + "/" + c.path;
        wf::Error error;
        EXPECT_EQ(controller()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, &error), nullptr);
        EXPECT_TRUE(error.isSet());
        EXPECT_FALSE(error.reason.isEmpty());
        EXPECT_EQ(controller()->documentCount(), 0);
        EXPECT_EQ(controller()->inTab(), 0);
    }
    // The placement calls put the placement back after a failed open too.
    EXPECT_EQ(controller()->openNewDocumentInTabWithURL(QUrl::fromLocalFile(books + "/gone.pdf")), nullptr);
    EXPECT_EQ(controller()->inTab(), 0);
    EXPECT_EQ(controller()->openNewDocumentInWindowWithURL(QUrl::fromLocalFile(books + "/gone.pdf")), nullptr);
    EXPECT_EQ(controller()->inTab(), 0);
    // x.epub exists and has a known extension, so neither a missing file nor its type explains
    // this refusal; that leaves the other arguments.
    EXPECT_EQ(controller()->openDocumentForFile(QUrl::fromLocalFile(file("x.epub")), 7, nullptr, nullptr), nullptr);
    EXPECT_EQ(controller()->documentCount(), 0);
}

TEST_F(DocumentControllerTest, BooksAreFoundOrAddedInTheLibraryAndOpenOnce)
{
    // Only written to disk, not entered in the library, so the positive id checked below has to
    // come from the opening itself.
    const QString path = file("Deep Water.epub");
    wf::Error error;
    CTabDoc* doc = controller()->openDocumentWithContentsOfURL2(QUrl::fromLocalFile(path), &error);
    ASSERT_NE(doc, nullptr) << error.reason.toStdString();
    auto* book = qobject_cast<WrenfieldDoc*>(doc);
    ASSERT_NE(book, nullptr);
    EXPECT_GT(book->bookId(), 0);
    // The title is the file name without its extension.
    EXPECT_EQ(book->titleName(), "Deep Water");
    EXPECT_EQ(book->fileType(), "EPUB");
    ASSERT_NE(book->article(), nullptr);
    // Without a location of its own, the tab's URL is its file.
    EXPECT_EQ(book->url(), QUrl::fromLocalFile(path));
    // Asks the library by the stored form of the URL, to prove that the document and the database
    // agree on the id.
    EXPECT_EQ(Database::sharedDatabase()->getBookIdFromUrl(Database::storedURLString(QUrl::fromLocalFile(path))),
              book->bookId());

    // The same file again, also by another spelling of its path: the same document.
    const QUrl again = QUrl::fromLocalFile(books + "/../books/Deep Water.epub");
    // The detour through ".." names the same file, so the very same pointer must come back and the
    // count must stay at 1.
    EXPECT_EQ(controller()->openDocumentWithContentsOfURL2(again), doc);
    EXPECT_EQ(controller()->documentForURL(QUrl::fromLocalFile(path)), doc);
    EXPECT_EQ(controller()->documentCount(), 1);

    // Library locations and folders never match an open document.
    EXPECT_EQ(controller()->documentForURL(QUrl("channel://localhost/folder/4")), nullptr);
    // The same location opened twice gives two documents; with the book that makes 3.
    CTabDoc* a = controller()->openDocumentWithContentsOfURL2(QUrl("channel://localhost/folder/4"));
    CTabDoc* b = controller()->openDocumentWithContentsOfURL2(QUrl("channel://localhost/folder/4"));
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->url(), QUrl("channel://localhost/folder/4"));
    EXPECT_EQ(controller()->documentCount(), 3);

    // Numbers go up from 1.
    EXPECT_EQ(doc->docIndex(), 1u);
    EXPECT_GT(b->docIndex(), a->docIndex());

    // Closing takes the document out of the list at once.
    a->close();
    EXPECT_EQ(controller()->documentCount(), 2);
    // Closing twice must not take out a second document. The call also needs the object to be
    // there still, so the first close may drop it from the list but not delete it on the spot.
    a->close();
    EXPECT_EQ(controller()->documentCount(), 2);
}

// For a row that must not open, the last three fields are not read.
struct LinkCase {
    const char* name;
    QString link;          // {epub} and {pdf} stand for the two books' ids
    bool opens;
    const char* book;      // "epub" or "pdf"
    // An index counted from 0, while page labels count from 1: page=7 gives 6. It is -1 when there
    // is no page to go to or when only a label is known.
    qint64 pageToGo;
    QString labelToGo;
};

// Fills real ids into the links, opens them and compares the page request left on the book. Opened
// rows are closed again, so the next row starts with an empty list and a new document.
TEST_F(DocumentControllerTest, LinksBetweenBooksTable)
{
    const qint64 epub = libraryBook("novel.epub");
    const qint64 pdf = libraryBook("manual.pdf");
    // For an epub the label becomes an index at once: "5" gives 4, and "iv" is no number and gives
    // 0. For a pdf the label is kept as text, with escapes decoded, and the index stays -1. A
    // pageidx value is taken as it is and counts only when page is missing or empty.
    const QList<LinkCase> cases = {
        {"page label of an epub is a page number", "wfbook://localhost/{epub}?page=7", true, "epub", 6, ""},
        {"page label 1 is the first page", "wfbook://localhost/{epub}?page=1", true, "epub", 0, ""},
        {"a label that is no number goes to the first page", "wfbook://localhost/{epub}?page=iv", true, "epub", 0, ""},
        {"page label of a pdf waits for its labels", "wfbook://localhost/{pdf}?page=iv", true, "pdf", -1, "iv"},
        {"escaped label", "wfbook://localhost/{pdf}?page=A%201", true, "pdf", -1, "A 1"},
        {"page index", "wfbook://localhost/{epub}?pageidx=3", true, "epub", 3, ""},
        {"page index 0", "wfbook://localhost/{pdf}?pageidx=0", true, "pdf", 0, ""},
        {"page wins over page index", "wfbook://localhost/{epub}?page=5&pageidx=9", true, "epub", 4, ""},
        {"page wins in either order", "wfbook://localhost/{epub}?pageidx=9&page=5", true, "epub", 4, ""},
        {"empty page falls back to the index", "wfbook://localhost/{epub}?page=&pageidx=2", true, "epub", 2, ""},
        {"no query stays where it is", "wfbook://localhost/{epub}", true, "epub", -1, ""},
        {"bad index goes nowhere", "wfbook://localhost/{epub}?pageidx=x", true, "epub", -1, ""},
        {"negative index goes nowhere", "wfbook://localhost/{epub}?pageidx=-2", true, "epub", -1, ""},
        {"id 0 is never resolved", "wfbook://localhost/0?page=2", false, "", -1, ""},
        {"id 0 with an index", "wfbook://localhost/0?pageidx=2", false, "", -1, ""},
        {"unknown id", "wfbook://localhost/99999?page=2", false, "", -1, ""},
        {"letters", "wfbook://localhost/abc?page=2", false, "", -1, ""},
        {"digits then letters", "wfbook://localhost/{epub}abc?page=2", false, "", -1, ""},
        {"negative id", "wfbook://localhost/-{epub}?page=2", false, "", -1, ""},
        {"no id", "wfbook://localhost/?page=2", false, "", -1, ""},
        {"no path", "wfbook://localhost?page=2", false, "", -1, ""},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        QString text = c.link;
        // The odd ids are built from a real one. If the epub has id 12, "{epub}abc" becomes
        // "12abc" and "-{epub}" becomes "-12", so a parser that stopped at the letters or dropped
        // the sign would find a book and fail the row.
        text.replace("{epub}", QString::number(epub)).replace("{pdf}", QString::number(pdf));
        const QUrl link(text);
        wf::Error error;
        CTabDoc* doc = controller()->openDocumentWithContentsOfURL2(link, &error);
        // Checked before the rows part ways, so it holds for opened and refused links alike.
        EXPECT_EQ(controller()->inTab(), 0);
        if (!c.opens) {
            EXPECT_EQ(doc, nullptr);
            EXPECT_TRUE(error.isSet());
            EXPECT_EQ(controller()->documentCount(), 0);
            continue;
        }
        auto* book = qobject_cast<WrenfieldDoc*>(doc);
        ASSERT_NE(book, nullptr) << error.reason.toStdString();
        // Made a QString because == on two char pointers would compare addresses, not text.
        EXPECT_EQ(book->bookId(), QString(c.book) == "epub" ? epub : pdf);
        EXPECT_EQ(book->pageToGo(), c.pageToGo);
        EXPECT_EQ(book->pageLabelToGo(), c.labelToGo);
        // Left open, the book would be brought forward by the next link to it, and a page from
        // this row could pass for a result of the next.
        controller()->closeAllDocuments();
        EXPECT_EQ(controller()->documentCount(), 0);
    }

    // A book already open is brought forward and still goes to the page.
    CTabDoc* first = controller()->openDocumentWithContentsOfURL2(QUrl(QString("wfbook://localhost/%1?pageidx=1").arg(epub)));
    // The later link wins: index 8 replaces the 1 that the first link asked for.
    CTabDoc* second = controller()->openDocumentWithContentsOfURL2(QUrl(QString("wfbook://localhost/%1?pageidx=8").arg(epub)));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(qobject_cast<WrenfieldDoc*>(first)->pageToGo(), 8);
    // The lookup goes by the book's id; a different query does not keep it from matching.
    EXPECT_EQ(controller()->documentForURL(QUrl(QString("wfbook://localhost/%1?page=3").arg(epub))), first);
}

// A page bookmark of a book in the library.
class PageBookmark : public LibraryBookmark {
public:
    PageBookmark(Article* a, quint64 page) : m_article(a), m_page(page) {}
    // The id stays 1, whatever setItemId is given.
    qint64 itemId() const override { return 1; }
    void setItemId(qint64) override {}
    // A null article is allowed and gives an empty string; the last check of the bookmark test
    // relies on it.
    QString urlString() const override { return m_article ? m_article->guid() : QString(); }
    Article* article() const override { return m_article; }
    void setArticle(Article* a) override { m_article = a; }
    QString label() const override { return "mark"; }
    quint64 pageIndex() const override { return m_page; }
    QString timeStr() const override { return {}; }
    QString thumbPath() const override { return {}; }

private:
    // Borrowed, not owned: the bookmark does not delete it.
    Article* m_article;
    quint64 m_page;
};

TEST_F(DocumentControllerTest, PageBookmarksOpenTheirBookAtTheirPage)
{
    const qint64 id = libraryBook("marked.epub");
    Article* article = Database::sharedDatabase()->articleFromBookId(id);
    ASSERT_NE(article, nullptr);
    wf::Error error;
    // The bookmark is a temporary that ends with this statement, so its page must be taken during
    // the call. Its 41 is already an index and arrives unchanged, unlike a page label in a link.
    CTabDoc* doc = controller()->openDocumentWithBookmark(PageBookmark(article, 41), 1, &error);
    auto* book = qobject_cast<WrenfieldDoc*>(doc);
    ASSERT_NE(book, nullptr) << error.reason.toStdString();
    EXPECT_EQ(book->bookId(), id);
    EXPECT_EQ(book->pageToGo(), 41);
    EXPECT_EQ(controller()->inTab(), 0);
    // The open book, at another page.
    EXPECT_EQ(controller()->openDocumentWithBookmark(PageBookmark(article, 2), &error), doc);
    EXPECT_EQ(book->pageToGo(), 2);

    EXPECT_EQ(controller()->openDocumentWithBookmark(PageBookmark(nullptr, 2), 1, &error), nullptr);
    EXPECT_FALSE(error.reason.isEmpty());
}

TEST_F(DocumentControllerTest, VisitedEntriesAndFoldersOpenByTheirRules)
{
    const qint64 id = libraryBook("visited.fb2");
    auto entry = std::make_shared<ShelfVisitedHistory>();
    // The url deliberately leads elsewhere, so the right book can only be found through BookID.
    entry->setItem({{"BookID", id}, {"url", "file:///elsewhere"}, {"title", "t"}});
    CTabDoc* doc = controller()->openDocumentWithVisitedHistory(entry);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(qobject_cast<WrenfieldDoc*>(doc)->bookId(), id);

    EXPECT_EQ(controller()->openDocumentWithVisitedHistory(nullptr), nullptr);
    // Zero, a negative number, text that is no number, and an id that no book has: none of them
    // may open a document.
    for (const QVariant& bad : {QVariant(0), QVariant(-4), QVariant("x"), QVariant(123456)}) {
        auto e = std::make_shared<ShelfVisitedHistory>();
        e->setItem({{"BookID", bad}});
        EXPECT_EQ(controller()->openDocumentWithVisitedHistory(e), nullptr);
    }

    const QUrl folder = QUrl::fromLocalFile(books);
    // Placements 1 and 2 open the folder; 0 and 3, just outside them, are refused. A folder
    // already open is not reused, so placement 2 gives another document.
    EXPECT_EQ(controller()->openDocumentForFolder(folder, 0), nullptr);
    EXPECT_EQ(controller()->openDocumentForFolder(folder, 3), nullptr);
    CTabDoc* f = controller()->openDocumentForFolder(folder, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(qobject_cast<ShelfDoc*>(f));
    EXPECT_EQ(f->url(), folder);
    EXPECT_NE(controller()->openDocumentForFolder(folder, 2), f);
    EXPECT_EQ(controller()->inTab(), 0);
}

// A book that notes which saves reach it, and when. Closing it runs
// whatever is asked of it then in place of its own final save.
class SaveRecordingBook : public WrenfieldDoc {
public:
    // The tick is held as a pointer, so a log line shows its value at the moment of the save.
    SaveRecordingBook(QString name, QStringList* log, const int* tick) : m_name(std::move(name)), m_log(log), m_tick(tick) {}
    std::function<void()> whileClosing;
    void saveBookPreferences(bool force) override
    {
        // A save without force leaves a mark in the line. The expected list has no such mark, so
        // an unforced call would fail the comparison.
        m_log->append(QString("%1 preferences%2 at %3").arg(m_name, force ? "" : " (unforced)").arg(*m_tick));
    }
    void saveBookAnnotationsPeriodically() override { m_log->append(QString("%1 notes at %2").arg(m_name).arg(*m_tick)); }
    void saveBookPersistents() override
    {
        // The base version is not called. Only the book that is closed in the middle of the test
        // sets the function; for the others this does nothing.
        if (whileClosing)
            whileClosing();
    }

private:
    QString m_name;
    QStringList* m_log;
    const int* m_tick;
};

// Runs ten ticks from inside the close of the middle book and compares the whole log, so a
// missing, extra or misplaced save shows up.
TEST_F(DocumentControllerTest, SavingTicksSavePreferencesEveryFifthTickAndNotesEveryTick)
{
    QStringList log;
    int tick = 0;
    auto* first = new SaveRecordingBook("first", &log, &tick);
    auto* closing = new SaveRecordingBook("closing", &log, &tick);
    auto* second = new SaveRecordingBook("second", &log, &tick);
    // The casts give the braced list a single element type, without which the loop could not
    // deduce it. The order of adding is the order expected in the log.
    for (CTabDoc* doc : {static_cast<CTabDoc*>(first), static_cast<CTabDoc*>(closing), static_cast<CTabDoc*>(second)})
        controller()->addDocument(doc);
    // A library tab takes no part.
    CTabDoc* library = controller()->openDocumentWithContentsOfURL2(QUrl("channel://localhost/folder/4"));
    ASSERT_NE(library, nullptr);
    // Three books and the library tab.
    ASSERT_EQ(controller()->documentCount(), 4);

    // The timer ticks 1 to 10 while the middle book is on its way out.
    closing->whileClosing = [&] {
        // The book is marked as closing but still in the list, so the saving has to skip it by its
        // state and not by its absence. A failed ASSERT leaves only this lambda.
        ASSERT_TRUE(closing->inClosing());
        ASSERT_EQ(controller()->documentCount(), 4);
        // Counts with the outer variable, the one the books read through their pointer, so logged
        // ticks match the ticks passed in.
        for (tick = 1; tick <= 10; ++tick)
            controller()->saveAllDocumentsPersistentChangesPeriodically(tick);
    };
    closing->close();
    // 11 is where the finished loop leaves the counter. A 0 would mean that the function did not
    // run or stopped at one of its own checks.
    EXPECT_EQ(tick, 11);

    // On ticks 5 and 10 a book saves its preferences before its notes, and the first book finishes
    // before the second starts. That makes 20 lines of notes and 4 of preferences, with none from
    // the closing book or the library tab.
    QStringList expected;
    for (int t = 1; t <= 10; ++t) {
        for (const char* name : {"first", "second"}) {
            if (t == 5 || t == 10)
                expected << QString("%1 preferences at %2").arg(name).arg(t);
            expected << QString("%1 notes at %2").arg(name).arg(t);
        }
    }
    EXPECT_EQ(log, expected);
}

} // namespace

namespace {

// A format of a test, as a new format joins the list: one registration.
class BookFormatsTest : public DocumentControllerTest {
protected:
    void TearDown() override
    {
        // The format list is reached through static calls and outlives the fixture, so a format
        // registered by a test must be taken out again or later tests would see it.
        wf::BookFormats::resetToBuiltInFormats();
        DocumentControllerTest::TearDown();
    }
};

class TestBook : public wftest::StandInBook {
public:
    using StandInBook::StandInBook;
    // Asks the list instead of naming a type itself, so the check for "test" also covers what the
    // list derives from "TEST".
    QString docType() const override { return wf::BookFormats::docTypeForType("TEST"); }
    bool readFileContent(const QString& path) override
    {
        ++contentReads;
        return StandInBook::readFileContent(path);
    }
    // Static because the opening code creates the book, and the test holds no object to ask
    // beforehand. It keeps its value between tests and has to be set to 0 before use.
    static inline int contentReads = 0;
};

} // namespace

// Opens the same file before and after the registration. The first attempt must fail and name the
// extension, which shows that the registration alone makes the second one work.
TEST_F(BookFormatsTest, ARegisteredFormatOpensThroughTheOpeningRoad)
{
    const QString path = file("Sample.wftest");
    wf::Error error;
    EXPECT_EQ(controller()->openDocumentWithContentsOfURL2(QUrl::fromLocalFile(path), &error), nullptr);
    EXPECT_EQ(error.code, 256);
    EXPECT_TRUE(error.reason.contains("wftest"));

    TestBook::contentReads = 0;
    // Registered as "WFTest" but looked up as "wftest", so the case of an extension must not
    // matter.
    wf::BookFormats::registerFormat(wftest::standInFormat<TestBook>("TEST", {"WFTest"}));
    EXPECT_EQ(CDocumentController::bookTypeForExtension("wftest"), "TEST");
    EXPECT_TRUE(CDocumentController::bookExtensions().contains("wftest"));

    // Still holds the failure from the first attempt.
    error = {};
    auto* book = qobject_cast<WrenfieldDoc*>(controller()->openDocumentWithContentsOfURL2(QUrl::fromLocalFile(path), &error));
    ASSERT_NE(book, nullptr) << error.reason.toStdString();
    EXPECT_EQ(book->fileType(), "TEST");
    ASSERT_NE(book->realDoc(), nullptr);
    EXPECT_EQ(book->realDoc()->docType(), "test");
    EXPECT_NE(book->xmlBook(), nullptr);
    // One opening reads the content exactly once; a second pass on the way would make this 2.
    EXPECT_EQ(TestBook::contentReads, 1);
    EXPECT_GT(book->bookId(), 0);
    EXPECT_FALSE(book->fingerPrint().isEmpty());
}

TEST_F(BookFormatsTest, TheDesktopEntryClaimsTheMimeTypesOfTheFormatList)
{
    // The program's formats, not the fixture's stand-ins.
    wf::BookFormats::resetToBuiltInFormats();
    // Comes after the reset, so the list compared below holds the formats the program itself
    // registers.
    RealAppServices::registerBookFormats();
    const QString entry = QString::fromUtf8(wftest::readFile(QStringLiteral(WF_SOURCE_DIR "/resources/wrenfield.desktop")));
    QStringList claimed;
    // "MimeType=" is nine characters long, so mid(9) is its value. Skipping empty parts drops the
    // piece behind a closing semicolon.
    for (const QString& line : entry.split('\n'))
        if (line.startsWith("MimeType="))
            claimed = line.mid(9).split(';', Qt::SkipEmptyParts);
    QStringList expected = wf::BookFormats::allMimeTypes();
    // The scheme for links between books belongs to no format, so it is added by hand.
    expected.append("x-scheme-handler/wfbook");
    // Sorted on both sides, so order does not matter, but a missing, extra or doubled entry still
    // does.
    claimed.sort();
    expected.sort();
    EXPECT_EQ(claimed, expected);

    // Every format can be told from its extensions, and a reader's type
    // is the one the list gives.
    for (const wf::BookFormat& format : wf::BookFormats::allFormats()) {
        SCOPED_TRACE(format.typeName.toStdString());
        EXPECT_FALSE(format.extensions.isEmpty());
        EXPECT_FALSE(format.mimeTypes.isEmpty());
        // An extension claimed by two formats would fail here too, since the lookup can give only
        // one type for it.
        for (const QString& ext : format.extensions)
            EXPECT_EQ(CDocumentController::bookTypeForExtension(ext), format.typeName);
    }
}
