// The book window's sheets: each asks one thing, acts on OK only, and a
// cancelled sheet changes nothing.
#include "app/LibraryLists.h"
#include "app/WrenfieldDoc.h"
#include "library/Article.h"
#include "library/Database.h"
#include "platform/Notify.h"
#include "reader/BookSheets.h"
#include "reader/MetaSheetController.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

// Drives the book window's sheets from code: a test makes a sheet through its static maker, reads
// or fills its fields, then dismisses it with 1 for OK or 0 for cancel. The outcome is read back
// from what the sheet acts on: the page in doc, the fields of book, a LibraryLists hook or the
// notices list. SetUp gives every test a fresh scoped environment, one book and a document holding
// it. TearDown undoes the registrations that outlive a test body, and must do so before the
// environment goes.
class BookSheetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        xdg = std::make_unique<wftest::ScopedXdg>();
        book = new Article(QStringLiteral("file:///books/tales.epub"), &owner);
        book->setItemId(5);
        book->setFingerprint(QStringLiteral("0123456789abcdef0123456789abcdef"));
        book->setTitle(QStringLiteral("Old Title"));
        book->setAuthor(QStringLiteral("An Author"));
        doc.setArticle(book);
        // The callback captures this and appends to notices, so it must be unregistered before the
        // fixture is destroyed; owner is the key TearDown removes it by.
        wf::Notify::observe(&owner, QStringLiteral("CBookMetaChangedNotification"), nullptr,
                            [this](const wf::Notification& n) { notices.append(n.userInfo); });
    }
    void TearDown() override
    {
        wf::Notify::removeObserver(&owner);
        // The reading list test installs lambdas that capture its local variables by reference.
        // Those locals are gone once the body returns, so the hooks are emptied here.
        LibraryLists::services() = {};
        Database::resetSharedForTesting();
        xdg.reset();
    }

    std::unique_ptr<wftest::ScopedXdg> xdg;
    // Members are destroyed in reverse order, so doc, which was given the book, goes before owner,
    // which the book was created with.
    QObject owner;
    Article* book = nullptr;
    WrenfieldDoc doc;
    QList<QVariantMap> notices;
};

} // namespace

TEST_F(BookSheetsTest, GoingToAPageReadsTheFieldAsAPageNumber)
{
    const struct {
        const char* text;
        // The field counts pages from 1 and pageToGo() from 0, so "7" gives 6. "0" does not become
        // -1, and text that is no number also ends at 0.
        qint64 page;
    } cases[] = {{"7", 6}, {"1", 0}, {"0", 0}, {"seven", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QPointer<PageSheetController> sheet = PageSheetController::makePageSheet(nullptr, &doc);
        // A new sheet starts at "1" even after the previous round left the document at page 6.
        EXPECT_EQ(sheet->pageNumberField()->text(), "1");
        sheet->pageNumberField()->setText(c.text);
        sheet->dismissSheet(1);
        EXPECT_EQ(doc.pageToGo(), c.page);
    }
    QPointer<PageSheetController> cancelled = PageSheetController::makePageSheet(nullptr, &doc);
    cancelled->pageNumberField()->setText("40");
    cancelled->dismissSheet(0);
    // The last case left 0 behind; had the cancelled "40" been applied, this would read 39.
    EXPECT_EQ(doc.pageToGo(), 0);

    QPointer<EncodingSheetController> encoding = EncodingSheetController::makeEncodingSheet(nullptr, &doc, QString());
    EXPECT_EQ(encoding->encodingField()->text(), "Auto Detect");
    // The title shows the choice; the encoding itself is kept apart (none).
    EXPECT_EQ(encoding->windowTitle(), "Auto Detect");
    encoding->dismissSheet(0);
}

TEST_F(BookSheetsTest, TheGoToPageSheetIsWideEnoughForItsTitleAsTheFrameShowsIt)
{
    // The frame shows the title with the program's name after it.
    const QString savedName = QGuiApplication::applicationDisplayName();
    // The display name is shared by the whole process, and the guard restores it even when an
    // ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] { QGuiApplication::setApplicationDisplayName(savedName); });
    QGuiApplication::setApplicationDisplayName("Wrenfield");
    QPointer<PageSheetController> sheet = PageSheetController::makePageSheet(nullptr, &doc);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), "Go to Page");
    QFont bold = sheet->font();
    bold.setBold(true);
    const int title = QFontMetrics(bold).horizontalAdvance(QString::fromUtf8("Go to Page \u2014 Wrenfield"));
    EXPECT_GT(sheet->width(), title + 100);
    // The minimum is checked as well as the width, so the sheet cannot be shrunk until its title
    // is cut off.
    EXPECT_GT(sheet->minimumWidth(), title + 100);
    sheet->dismissSheet(0);
}

TEST_F(BookSheetsTest, TheEncodingQuestionNamesTheEncodingAsTheMenuDoes)
{
    // The menu's title, not the name it is stored under; a name the menu
    // does not offer as it is. The sheet is wide enough for its title.
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {{"windows-1251", "Cyrillic (Windows)"}, {"WINDOWS-1251", "Cyrillic (Windows)"},
                 {"UTF-8", "Unicode (UTF-8)"}, {"x-unknown-7", "x-unknown-7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<EncodingSheetController> sheet = EncodingSheetController::makeEncodingSheet(nullptr, &doc, c.name);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->encodingField()->text(), c.shown);
        EXPECT_EQ(sheet->windowTitle(), c.shown);
        EXPECT_GT(sheet->width(), sheet->fontMetrics().horizontalAdvance(sheet->windowTitle()) + 120);
        sheet->dismissSheet(0);
    }
}

TEST_F(BookSheetsTest, ANewReadingListNeedsAName)
{
    QStringList made;
    LibraryLists::services().newListTitle = [] { return QStringLiteral("Untitled List"); };
    LibraryLists::services().addBooksToNewList = [&](const QString& title, const QList<Article*>& books) {
        // Records title and number of books, so "Summer:1" below means the list got the document's
        // single book.
        made.append(title + ":" + QString::number(books.size()));
    };
    QPointer<ListSheetController> sheet = ListSheetController::makeListSheet(nullptr, &doc);
    EXPECT_EQ(sheet->listTitleField()->text(), "Untitled List");
    sheet->listTitleField()->setText("   ");
    sheet->dismissSheet(1);
    // A name of spaces counts as none: OK is refused and the sheet stays open, so the same sheet
    // can be corrected and accepted. The QPointer would be null here had it been deleted.
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(made.isEmpty());
    sheet->listTitleField()->setText("Summer");
    sheet->dismissSheet(1);
    EXPECT_EQ(made, QStringList{"Summer:1"});
}

TEST_F(BookSheetsTest, TheBookInformationIsKeptOnOKWithADroppedCover)
{
    // An item without a book gives no sheet.
    EXPECT_EQ(MetaSheetController::editBookMetaInfo({}, nullptr), nullptr);
    // Stored as QObject*, the type the notice's "book" value is also read back as.
    const QVariantMap item{{"book", QVariant::fromValue<QObject*>(book)}};

    QPointer<MetaSheetController> cancelled = MetaSheetController::editBookMetaInfo(item, nullptr);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->titleField()->text(), "Old Title");
    // Which file the book is: its name, format and folder (books of one
    // title differ here).
    EXPECT_EQ(cancelled->fileLabel()->text(), "tales.epub (EPUB) in /books");
    cancelled->titleField()->setText("Another");
    cancelled->dismissMetaSheet(0);
    EXPECT_EQ(book->bookTitle(), "Old Title");
    EXPECT_TRUE(notices.isEmpty());

    const QString picture = xdg->root() + "/cover.png";
    QImage cover(40, 60, QImage::Format_RGB32);
    cover.fill(Qt::darkGreen);
    ASSERT_TRUE(cover.save(picture));
    QPointer<MetaSheetController> sheet = MetaSheetController::editBookMetaInfo(item, nullptr);
    sheet->titleField()->setText("New Title");
    sheet->descriptionField()->setPlainText("A summer of tales.");
    // A file that cannot be found is refused, and the refusal does not stop the next drop from
    // being taken.
    EXPECT_FALSE(sheet->coverField()->takeDroppedFile(xdg->root() + "/missing.png"));
    ASSERT_TRUE(sheet->coverField()->takeDroppedFile(picture));
    sheet->dismissMetaSheet(1);
    EXPECT_EQ(book->bookTitle(), "New Title");
    EXPECT_EQ(book->author(), "An Author");
    // ASSERT rather than EXPECT, because first() below needs a non-empty list.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(qvariant_cast<QObject*>(notices.first().value("book")), book);
    // The notice carries the picture at its full 40 by 60 size, while the book's own cover is
    // checked as a file on disk.
    EXPECT_EQ(qvariant_cast<QImage>(notices.first().value("newcover")).size(), QSize(40, 60));
    EXPECT_TRUE(QFileInfo::exists(book->coverPath()));

    // Without a new cover the notice carries none.
    notices.clear();
    QPointer<MetaSheetController> again = MetaSheetController::editBookMetaInfo(item, nullptr);
    // OK with nothing edited still posts one notice.
    again->dismissMetaSheet(1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_FALSE(notices.first().contains("newcover"));
}
