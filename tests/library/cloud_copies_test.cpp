// The exchange of cloud.db through a sync folder, with two temporary
// folders: the newest whole copy wins and old ones go, a copy still
// arriving (or damaged) never replaces the library's, the quit copy appears
// whole under its final name, another machine's lists arrive intact, and
// tables of another shape, in a copy or in the library's own file, never
// keep the library from opening.
#include "LibraryTestSupport.h"
#include "library/CloudCopies.h"
#include "library/FoldersTree.h"
#include "platform/Alerts.h"
#include "platform/AppFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

class CloudCopiesTest : public libtest::LibraryTest {
protected:
    void SetUp() override
    {
        libtest::LibraryTest::SetUp();
        useSyncFolder();
    }
    void useSyncFolder()
    {
        sync = syncDir.path();  // outside the machine's own folders
        xdg->defaults().setString(wf::AppFolders::kCloudFolderKey, sync);
        wf::AppFolders::resetForTesting();
    }
    QString copies() const { return wf::AppFolders::cloudDbPath(); }
    // A cloud.db holding one list of that name, as the cloud copy of that age.
    QString putCopy(const QString& listName, double ageDays)
    {
        Database* db = open();
        Folder* list = db->addListFolder(listName, 0, 2, -1, "list://localhost/x");
        EXPECT_TRUE(list);
        const qint64 id = list ? list->itemId() : 0;
        reopen();
        const double t = QDateTime::currentMSecsSinceEpoch() / 1000.0 - ageDays * 86400.0;
        const QString path = copies() + QString::asprintf("/cloud2.db.%f", t);
        EXPECT_TRUE(QFile::copy(Database::cloudDbPath(), path));
        db = open();  // the library itself goes on without that list
        EXPECT_TRUE(db->deleteFolder(db->folderFromID(id), -1));
        reopen();
        return path;
    }
    QStringList listNames()
    {
        Database* db = open();
        QStringList names;
        FoldersTree tree(db);
        EXPECT_TRUE(tree.initialiseFoldersTree());
        const EntryNode* collections = tree.rootNode()->nodeFromID(2);
        for (int i = 0; i < collections->countOfChildren(); ++i)
            names << collections->childByIndex(i)->nodeName();
        reopen();
        return names;
    }
    QStringList copyNames() const { return QDir(copies()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir syncDir;
    QString sync;
};

TEST_F(CloudCopiesTest, TheNewestWholeCopyWinsAndOldOnesGo)
{
    const QString old = putCopy("Five days", 5);
    const QString kept = putCopy("Two days", 2);
    const QString newest = putCopy("One day", 1);
    Database* db = open();
    ASSERT_TRUE(db->addListFolder("Local", 0, 2, -1, "list://localhost/local"));
    reopen();
    const QByteArray local = wftest::readFile(Database::cloudDbPath());

    restoreCloudDatabase(true);
    EXPECT_EQ(wftest::readFile(Database::cloudDbPath()), wftest::readFile(newest));
    EXPECT_EQ(wftest::readFile(Database::cloudDbPath() + ".bk"), local);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(QFileInfo::exists(newest));
    EXPECT_EQ(listNames(), (QStringList{"Recent Books", "One day"}));

    // The older naming is read only when asked for.
    restoreCloudDatabase(false);
    EXPECT_EQ(wftest::readFile(Database::cloudDbPath()), wftest::readFile(newest));
}

// A new machine has no start marker yet, so it asks for the older naming:
// the copies the other machines write now are still what it takes in, and
// an older-named copy counts only where no current one is.
TEST_F(CloudCopiesTest, ANewMachineTakesInTheCurrentCopiesAtItsFirstStart)
{
    const QString current = putCopy("From the other machine", 1);
    const QString olderNamed = putCopy("Older naming", 0.5);
    const QString olderNamedPath =
        copies() + QString::asprintf("/cloud.db.%f", QDateTime::currentMSecsSinceEpoch() / 1000.0 - 0.5 * 86400);
    ASSERT_TRUE(QFile::rename(olderNamed, olderNamedPath));
    const QString data = wf::AppFolders::applicationDataFolder();
    for (const QString& name : QDir(data).entryList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(QFile::remove(data + "/" + name)) << name.toStdString();

    restoreCloudDatabase(false);
    EXPECT_EQ(wftest::readFile(Database::cloudDbPath()), wftest::readFile(current));
    EXPECT_EQ(listNames(), (QStringList{"Recent Books", "From the other machine"}));
    EXPECT_TRUE(QFileInfo::exists(olderNamedPath));

    // A folder with the older naming only: that copy is taken in.
    ASSERT_TRUE(QFile::remove(current));
    for (const QString& name : QDir(data).entryList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(QFile::remove(data + "/" + name)) << name.toStdString();
    restoreCloudDatabase(false);
    EXPECT_EQ(wftest::readFile(Database::cloudDbPath()), wftest::readFile(olderNamedPath));
    EXPECT_EQ(listNames(), (QStringList{"Recent Books", "Older naming"}));
}

TEST_F(CloudCopiesTest, ACopyStillArrivingOrDamagedNeverReplacesTheLibrarys)
{
    const QString whole = putCopy("Older", 1);
    Database* db = open();
    ASSERT_TRUE(db->addListFolder("Mine", 0, 2, -1, "list://localhost/mine"));
    reopen();
    const QByteArray mine = wftest::readFile(Database::cloudDbPath());
    const QByteArray wholeBytes = wftest::readFile(whole);
    QByteArray emptyDb;
    {
        const QString path = xdg->root() + "/empty.db";
        SQLDatabase e(path);
        ASSERT_TRUE(e.open());
        e.performQuery("create table other (x)");
        e.close();
        emptyDb = wftest::readFile(path);
    }
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QList<Case> cases = {
        {"cut short", wholeBytes.left(wholeBytes.size() / 2)},
        {"cut within a page", wholeBytes.left(wholeBytes.size() - 100)},
        {"not a database", QByteArray(8192, 'x')},
        {"empty", QByteArray()},
        {"a database without the library's tables", emptyDb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = copies() + QString::asprintf("/cloud2.db.%f", QDateTime::currentMSecsSinceEpoch() / 1000.0);
        ASSERT_TRUE(wftest::writeFile(path, c.bytes));
        EXPECT_FALSE(isUsableCloudDatabase(path));
        restoreCloudDatabase(true);
        EXPECT_EQ(wftest::readFile(Database::cloudDbPath()), mine);
        EXPECT_FALSE(QFileInfo::exists(Database::cloudDbPath() + ".bk"));
        EXPECT_FALSE(QFileInfo::exists(Database::cloudDbPath() + ".incoming"));
        EXPECT_TRUE(QFileInfo::exists(whole));
        ASSERT_TRUE(QFile::remove(path));
    }
    EXPECT_TRUE(listNames().contains("Mine"));
}

TEST_F(CloudCopiesTest, AnUpdateFileIsTakenFirstWhenWhole)
{
    const QString copy = putCopy("From the cloud", 1);
    const QString update = Database::cloudDbPath() + ".update";
    ASSERT_TRUE(wftest::writeFile(update, "half a database"));
    restoreCloudDatabase(true);  // set aside; the cloud copy comes in instead
    EXPECT_TRUE(QFileInfo::exists(update + ".bad"));
    EXPECT_EQ(wftest::readFile(Database::cloudDbPath()), wftest::readFile(copy));

    const QString other = putCopy("Update", 3);
    ASSERT_TRUE(QFile::copy(other, update));
    restoreCloudDatabase(true);
    EXPECT_FALSE(QFileInfo::exists(update));
    EXPECT_EQ(wftest::readFile(Database::cloudDbPath()), wftest::readFile(other));
}

TEST_F(CloudCopiesTest, TheQuitCopyAppearsWholeAndAnotherMachineGetsEveryList)
{
    Database* db = open();
    ASSERT_TRUE(db);
    const qint64 group = db->addListFolder("Shelf", 0, 2, -1, "glist://localhost/shelf")->itemId();
    ASSERT_TRUE(db->addFolder(group, 0, -1, "Inside", Folder::List, QString()));
    ASSERT_TRUE(db->addListFolder("Travel", 0, 2, 5, "list://localhost/travel"));
    reopen();
    copyCloudDatabaseToCloudFolder();
    const QStringList names = copyNames();
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names.first().startsWith("cloud2.db.")) << names.first().toStdString();
    EXPECT_TRUE(isUsableCloudDatabase(copies() + "/" + names.first()));

    // Another machine, new to this library, sharing the sync folder.
    xdg.reset();
    xdg = std::make_unique<wftest::ScopedXdg>();
    const QString shared = sync;
    xdg->defaults().setString(wf::AppFolders::kCloudFolderKey, shared);
    wf::AppFolders::resetForTesting();
    restoreCloudDatabase(true);
    EXPECT_EQ(listNames(), (QStringList{"Recent Books", "Travel", "Shelf"}));
    db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->arrayOfChildFolders(db->folderFromID(group)).value(0)->name(), "Inside");
    reopen();

    // Without a sync folder, nothing is exchanged.
    xdg->defaults().setString(wf::AppFolders::kCloudFolderKey, QString());
    wf::AppFolders::resetForTesting();
    const QStringList before = QDir(shared + "/Wrenfield/Database").entryList(QDir::Files);
    copyCloudDatabaseToCloudFolder();
    restoreCloudDatabase(true);
    EXPECT_EQ(QDir(shared + "/Wrenfield/Database").entryList(QDir::Files), before);
}

// The library taken in from a machine that never had a book of this one
// holds no details of it; the book keeps its fingerprint all the same (by
// which its notes, cover and lists are found), and details read for it
// later are kept.
TEST_F(CloudCopiesTest, ABookOfThisMachineKeepsItsFingerprintWhenAnotherMachinesLibraryIsTakenIn)
{
    Database* db = open();
    ASSERT_TRUE(db);
    const QString path = book("Mine.epub");
    const qint64 id = db->createBook(url(path), QByteArray());
    ASSERT_GT(id, 0);
    const QString fingerprint = libtest::md5OfFile(path);
    db->articleFromBookId(id)->updateFingerprint(fingerprint);
    reopen();
    // The other machine's copy: the same library, less this book's details.
    const QString copy = copies() + QString::asprintf("/cloud2.db.%f", QDateTime::currentMSecsSinceEpoch() / 1000.0);
    ASSERT_TRUE(QFile::copy(Database::cloudDbPath(), copy));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(copy).constData(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "delete from ebooks_meta", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    restoreCloudDatabase(true);

    db = open();
    ASSERT_TRUE(db);
    Article* mine = db->articleFromBookId(id);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->fingerprint(), fingerprint);
    EXPECT_EQ(db->articleFromFingerprint(fingerprint), mine);
    mine->setTitle(QStringLiteral("Read Again"));
    db->updateArticleMeta(mine);
    reopen();
    db = open();
    EXPECT_EQ(db->articleFromBookId(id)->bookTitle(), QStringLiteral("Read Again"));
}

// Two machines on one sync folder. B is new and switches sync on in its
// first run: at that quit its empty library must not become the newest
// copy, or A's lists would be replaced by it at A's next start. B takes A's
// library in at its own next start instead (its own kept as cloud.db.bk,
// and it says so once); from then on the newest copy wins, unannounced.
TEST_F(CloudCopiesTest, AMachineJoiningTheFolderTakesTheLibraryInsteadOfReplacingIt)
{
    QStringList alerts;
    wf::Alerts::resetReportsForTesting();
    wf::Alerts::setHandler([&](const wf::AlertRequest& r) {
        alerts.append(r.message + " " + r.informativeText);
        return wf::Alerts::FirstButton;
    });
    wftest::ScopedXdg& a = *xdg;
    a.defaults().setBool("CNotesSyncCloud", true);
    Database* db = open();
    Folder* travel = db->addListFolder("Travel", 0, 2, -1, "list://localhost/travel");
    ASSERT_TRUE(travel);
    const qint64 travelId = travel->itemId();
    ASSERT_TRUE(db->addListFolder("Poetry", 0, 2, -1, "list://localhost/poetry"));
    const qint64 bookId = db->createBook(url(book("a.epub")), {});
    ASSERT_GT(bookId, 0);
    ASSERT_TRUE(db->updateBook(bookId, "0123456789abcdef0123456789abcdef"));
    ASSERT_TRUE(db->addBook(db->articleFromBookId(bookId), travelId));
    ASSERT_TRUE(db->addBook(db->articleFromBookId(bookId), Database::kRecentFolder));
    reopen();
    auto members = [&](qint64 listId) {
        const qsizetype n = open()->bookIdsInFolder(listId).size();
        reopen();
        return n;
    };
    const QStringList aLists = listNames();
    ASSERT_EQ(aLists, (QStringList{"Recent Books", "Travel", "Poetry"}));
    copyCloudDatabaseToCloudFolder();  // A quits
    ASSERT_EQ(copyNames().size(), 1);
    const QString aCopy = copyNames().first();

    // B: a new home on the same folder; sync is switched on, then it quits.
    auto b = std::make_unique<wftest::ScopedXdg>();
    b->defaults().setString(wf::AppFolders::kCloudFolderKey, sync);
    wf::AppFolders::resetForTesting();
    ASSERT_EQ(listNames(), QStringList{"Recent Books"});
    b->defaults().setBool("CNotesSyncCloud", true);
    copyCloudDatabaseToCloudFolder();
    EXPECT_EQ(copyNames(), QStringList{aCopy});

    // A starts again: its lists are whole, its library untouched.
    a.makeCurrent();
    const QByteArray aLibrary = wftest::readFile(Database::cloudDbPath());
    restoreCloudDatabase(true);
    EXPECT_EQ(wftest::readFile(Database::cloudDbPath()), aLibrary);
    // Without the note of which copy it matched (a library older than the
    // note) it takes its own copy in again, and there is nothing to tell.
    ASSERT_TRUE(QFile::remove(Database::cloudDbPath() + ".synced"));
    restoreCloudDatabase(true);
    EXPECT_TRUE(QFileInfo::exists(Database::cloudDbPath() + ".synced"));
    EXPECT_EQ(listNames(), aLists);
    EXPECT_EQ(members(travelId), 1);
    EXPECT_EQ(members(Database::kRecentFolder), 1);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();

    // B starts with sync on: A's library comes in, B's own is kept, and B's
    // reader hears of it once.
    b->makeCurrent();
    const QByteArray bOwn = wftest::readFile(Database::cloudDbPath());
    restoreCloudDatabase(true);
    EXPECT_EQ(listNames(), aLists);
    EXPECT_EQ(wftest::readFile(Database::cloudDbPath() + ".bk"), bOwn);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(Database::cloudDbPath() + ".bk")) << alerts.first().toStdString();
    restoreCloudDatabase(true);  // the next start: nothing new, nothing said
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(wftest::readFile(Database::cloudDbPath() + ".bk"), bOwn);

    // B now writes at quit, and A takes B's change in without a word.
    db = open();
    ASSERT_TRUE(db->addListFolder("From B", 0, 2, -1, "list://localhost/fromb"));
    reopen();
    copyCloudDatabaseToCloudFolder();
    EXPECT_EQ(copyNames().size(), 2);
    a.makeCurrent();
    restoreCloudDatabase(true);
    EXPECT_EQ(listNames(), aLists + QStringList{"From B"});
    EXPECT_EQ(alerts.size(), 1);

    // A library that changed while sync was off is new to the folder again:
    // its quit with sync switched back on writes nothing over the others'.
    a.defaults().setBool("CNotesSyncCloud", false);
    ASSERT_TRUE(open());
    reopen();
    a.defaults().setBool("CNotesSyncCloud", true);
    const QStringList before = copyNames();
    copyCloudDatabaseToCloudFolder();
    EXPECT_EQ(copyNames(), before);

    reopen();
    b.reset();
    a.makeCurrent();
    wf::Alerts::setHandler({});
    wf::Alerts::resetReportsForTesting();
}

} // namespace

namespace {

// A file made by SQL, as another program or a damaged copy may leave it.
void writeDatabase(const QString& path, const char* sql)
{
    QFile::remove(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

} // namespace

TEST_F(CloudCopiesTest, TablesOfAnotherShapeNeverStopTheLibrary)
{
    const char* const right =
        "create table collection_books (folder_id, fingerprint, primary key(folder_id, fingerprint));"
        "create table collections (folder_id integer primary key, parent_id, foldername, status, type, "
        "next_sibling, first_child);"
        "create table ebooks_meta (fingerprint text primary key, status, title, author, publisher, pub_date, "
        "category, description, language, isbn);"
        "create table bookmarks_cloud (bm_id integer primary key, fingerprint, page_idx, last_update, label);";
    const QByteArray noFirstChild = QByteArray(right).replace(", first_child)", ")");
    const QByteArray metaAsView = QByteArray(right).replace("create table ebooks_meta (fingerprint text primary key",
                                                            "create table meta (fingerprint text primary key")
                                  + "create view ebooks_meta as select * from meta;";
    const struct {
        const char* what;
        QByteArray sql;
    } cases[] = {
        {"tables of one column each",
         "create table collection_books (x); create table collections (folder_id text);"
         "create table ebooks_meta (a); create table bookmarks_cloud (b);"},
        {"a column missing", noFirstChild},
        {"a view in a table's place", metaAsView},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Database* db = open();
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->addListFolder("Mine", 0, 2, -1, "list://localhost/mine"));
        reopen();

        // As another machine's copy: refused, the library keeps its own.
        const QString copy = copies() + QString::asprintf("/cloud2.db.%f",
                                                          QDateTime::currentMSecsSinceEpoch() / 1000.0 + 60);
        writeDatabase(copy, c.sql.constData());
        restoreCloudDatabase(true);
        EXPECT_TRUE(listNames().contains("Mine"));
        QFile::remove(copy);

        // As the library's own cloud.db: set aside, and the library opens.
        reopen();
        writeDatabase(Database::cloudDbPath(), c.sql.constData());
        db = open();
        ASSERT_TRUE(db);
        EXPECT_TRUE(db->folderFromID(Database::kRecentFolder));
        EXPECT_TRUE(QFileInfo::exists(Database::cloudDbPath() + ".bad"));
        reopen();
        QFile::remove(Database::cloudDbPath() + ".bad");
    }

    // A table named in other letters is the library's table: kept and used.
    reopen();
    writeDatabase(Database::cloudDbPath(), QByteArray(right).replace("table collections", "table Collections")
                                               .append("insert into Collections values (100100, 2, 'Theirs', 0, 0, 0, 0);")
                                               .constData());
    EXPECT_TRUE(listNames().contains("Theirs"));
    EXPECT_FALSE(QFileInfo::exists(Database::cloudDbPath() + ".bad"));
}
