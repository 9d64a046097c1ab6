// How books enter and leave the library's lists, and the notices that tell
// every library window: the recent books put a book read again at the top,
// collections are found or made by name, folders join the books folder
// first, and a book whose file is gone keeps its record unless another copy
// of it is really there.
#include "library/Database.h"
#include "library/Folder.h"
#include "platform/Notify.h"
#include "shelf/ShelfLibraryChanges.h"
#include "shelf/ShelfMetadataLoader.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using namespace wf::ShelfLibrary;
namespace Notices = wf::ShelfNotices;

QString md5OfFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

class ShelfLibraryChangesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        xdg = std::make_unique<wftest::ScopedXdg>();
        Article::setFileFingerprinter(&md5OfFile);
        books = xdg->root() + "/books";
        QDir().mkpath(books);
        db = Database::sharedDatabase();
        ASSERT_NE(db, nullptr);
        wf::Notify::observe(&observer, Notices::kShelfChanged, nullptr,
                            [this](const wf::Notification& n) { notices.append(n.userInfo); });
    }
    void TearDown() override
    {
        wf::sharedMetadataLoader()->stop();
        wf::Notify::removeObserver(&observer);
        Database::resetSharedForTesting();
        Article::setFileFingerprinter({});
        xdg.reset();
    }
    Article* book(const QString& name, const QByteArray& content)
    {
        const QString path = books + "/" + name;
        EXPECT_TRUE(wftest::writeFile(path, content));
        const qint64 id = db->checkBookUrl(QUrl::fromLocalFile(path), QByteArray());
        return db->articleFromBookId(id);
    }
    QList<qint64> members(qint64 list) { return db->booksForListFolderId(list); }
    QStringList actions() const
    {
        QStringList out;
        for (const QVariantMap& n : notices)
            out.append(n.value("action").toString());
        return out;
    }

    std::unique_ptr<wftest::ScopedXdg> xdg;
    QString books;
    Database* db = nullptr;
    QObject observer;
    QList<QVariantMap> notices;
};

TEST_F(ShelfLibraryChangesTest, ABookReadAgainGoesBackToTheTopOfTheRecentBooks)
{
    Folder* recent = db->folderFromID(Database::kRecentFolder);
    Article* a = book("a.epub", "a");
    Article* b = book("b.epub", "b");
    addBookToListFolder(a, recent);
    addBookToListFolder(b, recent);
    notices.clear();
    addBookToListFolder(a, recent);
    ASSERT_EQ(actions(), QStringList({Notices::kRemoveItemsFromList, Notices::kInsertItemsToList}));
    EXPECT_EQ(notices.at(1).value("pos").toInt(), 0);
    EXPECT_EQ(Notices::booksOf(notices.at(1).value("inserted")), QList<Article*>({a}));
    EXPECT_EQ(Notices::booksOf(notices.at(0).value("removed")), QList<Article*>({a}));
    // The newest last in the list's own order: shown reversed, a comes first.
    EXPECT_EQ(db->arrayOfArticles(Database::kRecentFolder, QString()), QList<Article*>({b, a}));

    // In a collection a member is not added twice, and nothing is said.
    Folder* list = createNamedReadingList("Sea", nullptr, 0, -1);
    addBookToListFolder(a, list);
    notices.clear();
    addBookToListFolder(a, list);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(members(list->itemId()).size(), 1);
}

TEST_F(ShelfLibraryChangesTest, CollectionsAreFoundOrMadeByName)
{
    Article* a = book("a.epub", "a");
    auto item = makeShelfItem(a);
    Folder* sea = createNamedReadingList("Sea", nullptr, 0, -1);
    ASSERT_NE(sea, nullptr);
    EXPECT_EQ(notices.last().value("action"), Notices::kInsertReadingList);
    EXPECT_EQ(notices.last().value("eNode").toLongLong(), sea->itemId());

    addFileItemsToReadinglist({item}, "Sea");
    EXPECT_EQ(members(sea->itemId()), QList<qint64>({a->itemId()}));
    // A new name makes the collection; the name of a folder that is no list
    // makes a collection of that name too.
    addFileItemsToReadinglist({item}, "Ships");
    Folder* ships = db->folderFromName("Ships");
    ASSERT_TRUE(ships && ships->isListFolder());
    EXPECT_EQ(members(ships->itemId()).size(), 1);
    addFileItemsToReadinglist({item}, "Folders");
    const QList<Folder*> named = db->arrayOfFolders(Database::kCollectionsFolder);
    EXPECT_TRUE(std::any_of(named.begin(), named.end(), [](Folder* f) {
        return f->isListFolder() && f->name().startsWith("Folders");
    }));
    EXPECT_TRUE(db->booksForListFolderId(Database::kLibBooksFolder).isEmpty());
    // An unnamed collection is "Untitled Collection".
    EXPECT_EQ(createNamedReadingList(QString(), nullptr, 0, -1)->name(), "Untitled Collection");
}

TEST_F(ShelfLibraryChangesTest, FoldersGoFirstIntoTheBooksFolderWhichTakesNoFiles)
{
    const QString dir = books + "/shelf";
    ASSERT_TRUE(wftest::writeFile(dir + "/inner.epub", "inner"));
    const QString file = books + "/loose.epub";
    ASSERT_TRUE(wftest::writeFile(file, "loose"));
    Folder* booksFolder = db->folderFromID(Database::kLibBooksFolder);
    const QList<Article*> added =
        addItemsToListFolder({{QUrl::fromLocalFile(file), QUrl::fromLocalFile(dir)}, {}}, booksFolder, -1, nullptr);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first()->type(), "dir");
    ASSERT_EQ(actions(), QStringList({Notices::kInsertItemsToList}));
    EXPECT_EQ(notices.first().value("list").toLongLong(), Database::kLibBooksFolder);
    // The folder's books have records: they can be found and shown.
    EXPECT_GT(db->getBookIdFromUrl(QUrl::fromLocalFile(dir + "/inner.epub").toString()), 0);

    // Into the library group: a watched folder, once.
    const QString other = books + "/other";
    ASSERT_TRUE(QDir().mkpath(other));
    Folder* library = db->folderFromID(Database::kLibraryFolder);
    addItemsToListFolder({{QUrl::fromLocalFile(other)}, {}}, library, -1, nullptr);
    addItemsToListFolder({{QUrl::fromLocalFile(other)}, {}}, library, -1, nullptr);
    int watched = 0;
    for (Folder* f : db->arrayOfAllFolders())
        watched += f->isFinderFolder() ? 1 : 0;
    EXPECT_EQ(watched, 1);
    EXPECT_EQ(db->arrayOfArticles(Database::kLibBooksFolder, QString()).size(), 2);
}

TEST_F(ShelfLibraryChangesTest, AMissingFileLosesItsRecordOnlyWhenAnotherCopyIsThere)
{
    Folder* list = createNamedReadingList("Sea", nullptr, 0, -1);
    // Two copies of one book, then both files gone (a disk not mounted).
    Article* first = book("first.epub", "same");
    Article* second = book("second.epub", "same");
    ASSERT_EQ(fingerPrintfForArticle(first), fingerPrintfForArticle(second));
    addItemsToListFolder({{}, {makeShelfItem(first)}}, list, -1, nullptr);
    ASSERT_TRUE(QFile::remove(books + "/first.epub"));
    ASSERT_TRUE(QFile::remove(books + "/second.epub"));
    removeItemsFromListFolder({makeShelfItem(first)}, list, nullptr);
    EXPECT_EQ(db->articleFromBookId(first->itemId()), first);
    EXPECT_TRUE(members(list->itemId()).isEmpty());
    EXPECT_EQ(notices.last().value("action"), Notices::kRemoveItemsFromList);

    // The second copy is back: the first record is redundant now.
    ASSERT_TRUE(wftest::writeFile(books + "/second.epub", "same"));
    const qint64 firstId = first->itemId();
    addItemsToListFolder({{}, {makeShelfItem(first)}}, list, -1, nullptr);
    removeItemsFromListFolder({makeShelfItem(first)}, list, nullptr);
    EXPECT_EQ(db->articleFromBookId(firstId), nullptr);
    EXPECT_NE(db->articleFromBookId(second->itemId()), nullptr);
    // And the book has left the list, though the other copy holds it.
    EXPECT_TRUE(members(list->itemId()).isEmpty());
}

} // namespace
