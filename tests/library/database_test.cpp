/*
 * Drives the book library through its Database class and checks it both by the values its methods
 * return and by SQL on its two files. Book records with local ids sit in books.db (schema main);
 * list membership, metadata and bookmarks, keyed by a fingerprint of the content, sit in cloud.db
 * (schema clouddb), so a test can damage one file and look at what the other still gives. The
 * tests call reopen() to let the library go before they touch its files from outside, and carry
 * ids rather than object pointers across it, since the objects go with the library.
 */
#include "LibraryTestSupport.h"

#include "platform/Alerts.h"
#include "platform/AppFolders.h"
#include "platform/FileBookmark.h"

#include <QFileInfo>
#include <QProcess>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using libtest::LibraryTest;

namespace {

// Stand-alone fingerprints have the 32 characters of an MD5 in hex, because updateBook and
// changeBook refuse other lengths. No file needs to have this content.
const QString kFpA = QString(32, 'a');
const QString kFpB = QString(32, 'b');

QStringList schemaNames(Database* db, const QString& schema, const QString& type)
{
    // The schema goes into the text because SQLite can't bind an identifier, while the type is
    // bound as a value. Ordering by name lets callers compare the result with a literal list, in
    // which one table more or less, or one out of alphabetical order, fails the test.
    auto r = db->sqlDatabase()->performQuery(
        QString("select name from %1.sqlite_master where type=? order by name").arg(schema), {type});
    QStringList out;
    for (const SQLRow row : *r)
        out << row.stringForColumnAtIndex(0);
    return out;
}

// ---- schema and versions -------------------------------------------------------------

TEST_F(LibraryTest, NewLibraryHasTheSchemaVersionAndDefaultFolders)
{
    Database* db = open();
    ASSERT_TRUE(db);
    EXPECT_TRUE(QFileInfo::exists(wf::AppFolders::applicationDataFolder() + "/books.db"));
    EXPECT_TRUE(QFileInfo::exists(wf::AppFolders::applicationDataFolder() + "/cloud.db"));
    EXPECT_EQ(db->databaseVersion(), 200);
    EXPECT_EQ(db->firstFolderId(), 1);
    // Table names need no schema prefix here: the two files share no table name, so SQLite finds
    // each in whichever file has it.
    EXPECT_FALSE(scalar(db, "select last_opened from bookshelf").isEmpty());

    EXPECT_EQ(schemaNames(db, "main", "table"), (QStringList{"bookshelf", "ebooks_local", "folders"}));
    EXPECT_EQ(schemaNames(db, "clouddb", "table"),
              (QStringList{"bookmarks_cloud", "collection_books", "collections", "ebooks_meta"}));
    // Each index lives in the file of its table.
    EXPECT_TRUE(schemaNames(db, "main", "index").contains("ebooks_local_url_idx"));
    EXPECT_TRUE(schemaNames(db, "clouddb", "index").contains("bookmarks_cloud_idx"));
    EXPECT_TRUE(schemaNames(db, "clouddb", "index").contains("collection_books_idx"));
    // This compares the stored statement as text, so a changed column order or even different
    // spacing in the create statement fails, not just a missing column.
    EXPECT_EQ(scalar(db, "select sql from clouddb.sqlite_master where name='ebooks_meta'"),
              "CREATE TABLE ebooks_meta (fingerprint text primary key, status, title, author, publisher, "
              "pub_date, category, description, language, isbn)");

    struct Expected {
        qint64 id, parent, type;
        QString name, location;
    };
    // Each row is brace-initialized in member order: id, parent, type, name, location. Parent 0
    // means the top level, so {5, 2, 2, ...} is folder 5 below Collections (2), with type 2.
    const Expected folders[] = {
        {1, 0, 1, "Library", "list://localhost/library"},
        {2, 0, 1, "Collections", "list://localhost/collections"},
        {3, 0, 1, "Reading", "list://localhost/actions"},
        {4, 1, 10, "Folders", "channel://localhost/folder/4"},
        {5, 2, 2, "Recent Books", "list://localhost/recent"},
        {6, 3, 6, "Bookmarks", "bmlist://localhost/all"},
        {99, 3, 7, "Notes", "nlist://localhost/all"},
    };
    // The count closes the gap the loop leaves: the loop finds each expected id, and seven in
    // total means that no further folder was made.
    EXPECT_EQ(db->arrayOfAllFolders().size(), 7);
    for (const Expected& e : folders) {
        Folder* f = db->folderFromID(e.id);
        // Stops the test before the lines below use a null folder; the streamed id tells which row
        // of the table was missing.
        ASSERT_TRUE(f) << e.id;
        EXPECT_EQ(f->parentId(), e.parent) << e.id;
        EXPECT_EQ(f->type(), e.type) << e.id;
        EXPECT_EQ(f->name(), e.name) << e.id;
        EXPECT_EQ(f->feedURL(), e.location) << e.id;
    }
    // Chains: 1 -> 2 -> 3 at the top; 6 -> 99 under Reading.
    EXPECT_EQ(db->folderFromID(1)->nextSiblingId(), 2);
    EXPECT_EQ(db->folderFromID(2)->nextSiblingId(), 3);
    // A sibling id of 0 ends the chain, so folder 3 is the last at the top level.
    EXPECT_EQ(db->folderFromID(3)->nextSiblingId(), 0);
    EXPECT_EQ(db->folderFromID(1)->firstChildId(), 4);
    EXPECT_EQ(db->folderFromID(2)->firstChildId(), 5);
    EXPECT_EQ(db->folderFromID(3)->firstChildId(), 6);
    EXPECT_EQ(db->folderFromID(6)->nextSiblingId(), 99);
    // The Recent Books folder has its row in collections, a table of cloud.db. Creating the
    // default folders therefore writes to both files.
    EXPECT_EQ(scalar(db, "select foldername from collections where folder_id=5"), "Recent Books");
    EXPECT_TRUE(db->initializedfoldersDict());

    EXPECT_FALSE(db->initDatabase(Database::booksDbPath()));  // opening twice on one object
}

TEST_F(LibraryTest, ReopenKeepsBooksAndRecreatesADeletedCloudDb)
{
    Database* db = open();
    const qint64 id = db->createBook(url(book("a.epub")), {});
    ASSERT_GT(id, 0);
    ASSERT_TRUE(db->updateBook(id, kFpA));
    // The library has to let go of cloud.db before the file is removed. A connection still open
    // would go on using the unlinked file, and the test would not see a missing one.
    reopen();
    ASSERT_TRUE(QFile::remove(Database::cloudDbPath()));

    db = open();
    ASSERT_TRUE(db);
    // The id is a row of books.db, so losing cloud.db must not change it.
    EXPECT_EQ(db->getBookIdFromUrl(Database::storedURLString(url(books + "/a.epub"))), id);
    EXPECT_EQ(schemaNames(db, "clouddb", "table"),
              (QStringList{"bookmarks_cloud", "collection_books", "collections", "ebooks_meta"}));
    // Lists, metadata and bookmarks work again.
    EXPECT_TRUE(db->updateBook(id, kFpA));
    // The record already has this fingerprint, yet storing it again must leave a metadata row in
    // the new cloud.db. An update that did nothing for an equal value would leave the count at 0.
    EXPECT_EQ(scalar(db, "select count(*) from ebooks_meta where fingerprint=?", {kFpA}), "1");
    EXPECT_EQ(db->folderFromID(4)->name(), "Folders");
}

TEST_F(LibraryTest, OlderVersionIsBackedUpAndRaised)
{
    const QString dataDir = wf::AppFolders::applicationDataFolder();
    const QString path = dataDir + "/books.db";
    {
        // Builds a version-150 library by hand in its own scope, so that this connection is gone
        // before the library opens the same path.
        SQLDatabase old(path);
        ASSERT_TRUE(old.open());
        old.performQuery("create table bookshelf (version, last_opened, first_folder)");
        old.performQuery("insert into bookshelf (version, first_folder) values (150, 1)");
        old.performQuery("create table folders (folder_id integer primary key, parent_id, foldername, type, "
                         "flags, next_sibling, first_child, list_url)");
        old.performQuery("create table ebooks_local (book_id integer primary key, fingerprint, type, file_url)");
        old.performQuery("insert into ebooks_local (fingerprint, type, file_url) values ('', 'pdf', 'file:///x.pdf')");
    }
    // A backup from an earlier upgrade is already in the way, so the copy has to overwrite it
    // rather than give up because the name is taken.
    ASSERT_TRUE(wftest::writeFile(path + ".bak", "an older copy"));

    Database* db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->databaseVersion(), 200);
    // The hand-made row was the first in an integer primary key table and so got id 1. The upgrade
    // must keep it, since other data refers to books by id.
    EXPECT_EQ(db->getBookIdFromUrl("file:///x.pdf"), 1);
    // The copy is the version-150 file, replacing the older one.
    SQLDatabase bak(path + ".bak");
    ASSERT_TRUE(bak.open());
    auto r = bak.performQuery("select version from bookshelf");
    ASSERT_TRUE(r);
    // Reading 150 here while the library says 200 shows that the copy was taken before the version
    // was raised.
    EXPECT_EQ(r->rowAtIndex(0).stringForColumnAtIndex(0), "150");
    // The cloud tables came with the attach, as the file was new.
    EXPECT_TRUE(schemaNames(db, "clouddb", "table").contains("ebooks_meta"));
}

// Here books.db is new but cloud.db has one of its four tables, with a row in it. Creation has to
// leave that table alone and still add the ones that are not there, so it can't treat cloud.db as
// wholly new or wholly complete.
TEST_F(LibraryTest, NewLibraryBesideAnExistingCloudDbKeepsItsRows)
{
    const QString cloud = wf::AppFolders::applicationDataFolder() + "/cloud.db";
    {
        SQLDatabase c(cloud);
        ASSERT_TRUE(c.open());
        c.performQuery("create table ebooks_meta (fingerprint text primary key, status, title, author, publisher, "
                       "pub_date, category, description, language, isbn)");
        c.performQuery("insert into ebooks_meta (fingerprint, status, title) values (?, 1, 'Kept')", {kFpA});
    }
    Database* db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(scalar(db, "select title from ebooks_meta where fingerprint=?", {kFpA}), "Kept");
    EXPECT_TRUE(schemaNames(db, "clouddb", "table").contains("collections"));
}

// Takes write access away from a file or folder for as long as it lives:
// by its mode, or, where the mode does not bind (running as root), by the
// immutable attribute.
class ReadOnlyGuard {
public:
    // Tries the file mode first, then probes whether writing really fails, and reaches for chattr
    // only if it does not. It may still end without effect, for example where chattr is missing or
    // the file system has no such attribute, so callers have to ask active() before they rely on
    // it.
    explicit ReadOnlyGuard(const QString& path) : m_path(path)
    {
        // The mode is read before it is changed, because the destructor puts exactly this value
        // back.
        m_perms = QFile::permissions(path);
        QFile::setPermissions(path, m_perms & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup |
                                                QFile::WriteOther));
        if (!probeWritable())
            return;
        // A result other than 0 covers a refused change as well as a chattr that could not be
        // started. The flag then stays false and the destructor leaves the attribute alone.
        m_immutable = QProcess::execute("chattr", {"+i", path}) == 0;
    }
    ~ReadOnlyGuard()
    {
        // The attribute has to go first: while a file is immutable, its mode can't be changed, and
        // the permissions below would not come back.
        if (m_immutable)
            QProcess::execute("chattr", {"-i", m_path});
        QFile::setPermissions(m_path, m_perms);
    }
    // Probes anew at each call instead of remembering a result, so it reports what the system does
    // now.
    bool active() const { return !probeWritable(); }

private:
    bool probeWritable() const
    {
        // For a folder, write access means that entries can be made in it, so the probe creates
        // one and removes it again. Files already inside can still be writable.
        if (QFileInfo(m_path).isDir()) {
            QFile probe(m_path + "/.probe");
            const bool ok = probe.open(QIODevice::WriteOnly);
            if (ok)
                probe.remove();
            return ok;
        }
        // ReadWrite opens the file without emptying it. WriteOnly alone would truncate it in Qt,
        // and the probe would destroy the very library it is asked about.
        QFile f(m_path);
        return f.open(QIODevice::ReadWrite);
    }
    QString m_path;
    QFile::Permissions m_perms;
    // True only when this guard set the attribute itself, which is what entitles the destructor to
    // clear it.
    bool m_immutable = false;
};

// A library file or folder that can't be written is read as it is: the
// library opens read-only (its books there), and writes again once it can.
TEST_F(LibraryTest, UnwritableLibraryFilesAreOpenedReadOnly)
{
    const QString path = wf::AppFolders::applicationDataFolder() + "/books.db";
    // The library is made while it can still be written; the guards below then meet a complete one
    // that is closed.
    ASSERT_TRUE(open());
    reopen();
    // Runs under each guard in turn. It ends with reopen() so that the read-only library is let go
    // while the guard still holds, and the next step opens the files afresh. A failed ASSERT in
    // here leaves the lambda, not the whole test.
    const auto readOnlyLibrary = [this] {
        Database* db = Database::sharedDatabase();
        ASSERT_TRUE(db);
        EXPECT_TRUE(db->isReadOnly());
        EXPECT_EQ(db->databaseVersion(), 200);
        EXPECT_FALSE(db->arrayOfAllFolders().isEmpty());
        reopen();
    };
    {
        ReadOnlyGuard readOnly(path);
        // Skips if neither mode nor attribute takes effect. The second guard below asserts
        // instead, since the means are known to work by then.
        if (!readOnly.active())
            GTEST_SKIP() << "cannot take write access away here";
        readOnlyLibrary();
    }
    {
        // This time books.db keeps its own mode, but SQLite can't create a journal file beside it,
        // so the library has to notice that the folder is what stops it from writing.
        ReadOnlyGuard folder(wf::AppFolders::applicationDataFolder());
        ASSERT_TRUE(folder.active());
        readOnlyLibrary();  // the journal can't be written
    }
    // Both guards are out of scope and have given write access back. A library that remembered its
    // read-only state beyond one opening would fail here.
    ASSERT_NE(Database::sharedDatabase(), nullptr);
    EXPECT_FALSE(Database::sharedDatabase()->isReadOnly());
}

// A damaged books.db would stop every start: it is kept aside and a new
// library starts in its place, with the library's folders of books found
// again from their bookmark data, and the records the damaged file still
// gives kept under their ids (so their lists, by content, come back too).
TEST_F(LibraryTest, ADamagedLibraryIsKeptAsideAndItsBooksFoundAgain)
{
    // WholeFile overwrites the first 4096 bytes, which hold the header and the start of the
    // schema; Page overwrites one later page; SchemaFormat changes four header bytes. The last two
    // leave a sound SQLite file with the wrong tables, which only a look at the tables can tell
    // from a library.
    enum Damage { WholeFile, Page, SchemaFormat, NoVersion, ForeignTable };
    struct Case {
        const char* name;
        Damage damage;
        bool looseBookReadable;  // the record of a book opened on its own survives
    };
    // Garbage from the first byte; over the folders' page; over the header's
    // schema format (SQLite reads no page of the file then); a sound file
    // whose tables are a library's, less the version no library is without;
    // a version over a folders table of another shape.
    const Case cases[] = {{"not a database", WholeFile, false},
                          {"a damaged page", Page, true},
                          {"a schema format no SQLite knows", SchemaFormat, false},
                          {"tables without a library version", NoVersion, true},
                          {"a table of another shape", ForeignTable, true}};
    // Each case builds a library, damages it and opens it again in folders of its own, so a .bad
    // file from one case can't change the name the next one gets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xdg.reset();  // its folders go back before the next ones are made
        xdg = std::make_unique<wftest::ScopedXdg>();
        // The fixture's path still points below the old root and has to follow the new one before
        // book() is used.
        books = xdg->root() + "/books";
        const QString shelf = books + "/Shelf";
        ASSERT_TRUE(QDir().mkpath(shelf + "/Inner"));
        // This book is two levels below the folder that gets added, so finding it again needs a
        // walk through subfolders.
        const QString inFolder = book("Shelf/Inner/deep.epub", "deep");
        const QString loose = book("loose.epub", "loose");
        QStringList alerts;
        wf::Alerts::resetReportsForTesting();
        // The handler holds a reference to this round's list of alerts, so it has to be taken off
        // before the round ends, as is done at the bottom of the loop.
        wf::Alerts::setHandler([&](const wf::AlertRequest& r) {
            alerts.append(r.message + " " + r.informativeText);
            return wf::Alerts::FirstButton;
        });

        Database* db = open();
        ASSERT_TRUE(db);
        // The bookmark data is stored in a file of its own, outside books.db. That is what lets
        // the folder be found again even when no record can be read.
        const qint64 dirId = db->createBook(url(shelf), wf::FileBookmark::bookmarkDataForPath(shelf));
        Article* dir = db->articleFromBookId(dirId);
        ASSERT_TRUE(dir);
        // Two separate registrations: membership in kLibBooksFolder and the entry in the side bar.
        // Both are checked after the recovery, since one could come back without the other.
        ASSERT_TRUE(db->addBook(dir, Database::kLibBooksFolder));
        ASSERT_GT(db->addDirToLibraryGroup(dir, 0), 0);
        const qint64 looseId = db->createBook(url(loose), {});
        Article* looseBook = db->articleFromBookId(looseId);
        // The list membership made below is stored in cloud.db under the book's fingerprint, so
        // both the row and the object need the real MD5 of the file first.
        ASSERT_TRUE(looseBook && db->updateBook(looseId, libtest::md5OfFile(loose)));
        looseBook->updateFingerprint(libtest::md5OfFile(loose));
        Folder* list = db->addListFolder("Kept", 0, 2, -1, "list://localhost/kept");
        ASSERT_TRUE(list && db->addBook(looseBook, list->itemId()));
        // Copied out now because the Folder object goes with the library at reopen().
        const qint64 listId = list->itemId();
        // Which page the folders table starts on is SQLite's choice, so it is asked for while the
        // file can still be read.
        const QString foldersRoot = scalar(db, "select rootpage from sqlite_master where name='folders'");
        reopen();

        const QString path = wf::AppFolders::applicationDataFolder() + "/books.db";
        if (c.damage == NoVersion || c.damage == ForeignTable) {
            // These two cases go through SQL, so the file stays a valid database and passes a
            // check of its structure.
            SQLDatabase sql(path);
            ASSERT_TRUE(sql.open());
            ASSERT_TRUE(sql.performQuery(c.damage == NoVersion ? "drop table bookshelf"
                                                               : "alter table folders rename column list_url to url"));
            sql.close();
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            if (c.damage == SchemaFormat) {
                // Bytes 44 to 47 of an SQLite header hold the schema format as a big-endian
                // number. Four bytes of 0x28 make it far larger than 4, the highest format SQLite
                // defines.
                ASSERT_TRUE(f.seek(44));
                ASSERT_EQ(f.write(QByteArray(4, '\x28')), 4);
            } else {
                // SQLite counts pages from 1, so with pages of 4096 bytes a root page of 3 starts
                // at (3 - 1) * 4096 = 8192. WholeFile starts at 0 and so takes the header with it.
                ASSERT_TRUE(f.seek(c.damage == WholeFile ? 0 : (foldersRoot.toLongLong() - 1) * 4096));
                ASSERT_EQ(f.write(QByteArray(4096, '\x5a')), 4096);
            }
            f.close();
        }
        // Taken after the damage, so the comparison below proves that the file was set aside byte
        // for byte, without a repair or a write on the way.
        const QByteArray damaged = wftest::readFile(path);

        db = Database::sharedDatabase();
        ASSERT_TRUE(db);
        EXPECT_EQ(wftest::readFile(path + ".bad"), damaged);
        // One message for the whole recovery, and it must name the kept file so that the reader
        // can find it.
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first().contains(path + ".bad")) << alerts.first().toStdString();
        EXPECT_EQ(db->databaseVersion(), 200);
        EXPECT_EQ(db->folderFromID(Database::kRecentFolder)->name(), "Recent Books");

        // The folder of books: the same record, watched, in the side bar,
        // and the books in it found again.
        EXPECT_EQ(db->findBook(dirId, Database::kLibBooksFolder), dirId);
        EXPECT_TRUE(db->getFolderEntryFromLibraryGroup(Database::storedURLString(url(shelf))));
        // cleanPath drops a trailing slash, so this accepts the watched path in either spelling.
        EXPECT_TRUE(db->watchedPaths().contains(QDir::cleanPath(shelf)) ||
                    db->watchedPaths().contains(shelf + "/"))
            << db->watchedPaths().join(",").toStdString();
        // Asks just for some record, not for the earlier id: the book may have been added anew by
        // the walk through its folder.
        EXPECT_GT(db->getBookIdFromUrl(Database::storedURLString(url(inFolder))), 0);

        // A book opened on its own is known only to the damaged file.
        const qint64 found = db->getBookIdFromUrl(Database::storedURLString(url(loose)));
        // cloud.db was not touched and still holds the list entry, as the list's id with a
        // fingerprint. The entry leads to the book as soon as a record with that fingerprint
        // exists, so keeping the record brings the list back with it. Without the record, 0 means
        // that the URL is unknown.
        if (c.looseBookReadable) {
            EXPECT_EQ(found, looseId);
            EXPECT_EQ(db->findBook(looseId, listId), looseId);  // its list, by content
        } else {
            EXPECT_EQ(found, 0);
        }

        // Once made anew, the library opens as any other: nothing more set
        // aside, nothing more said.
        reopen();
        // Emptied so that the check below sees only what this second opening says.
        alerts.clear();
        ASSERT_TRUE(open());
        // A second file set aside would get the suffix .bad2, as .bad is taken; its absence shows
        // that the new library was accepted as it is.
        EXPECT_FALSE(QFileInfo::exists(path + ".bad2"));
        EXPECT_TRUE(alerts.isEmpty());
        reopen();
        wf::Alerts::setHandler({});
        wf::Alerts::resetReportsForTesting();
    }
}

// cloud.db came from another machine with its tables, and can't be written
// here: the new library fails as a whole (the run reads a library in
// memory), and starts afresh once it can.
TEST_F(LibraryTest, AFailedFirstCreationLeavesNothingHalfMade)
{
    const QString dataDir = wf::AppFolders::applicationDataFolder();
    const QString cloud = dataDir + "/cloud.db";
    {
        SQLDatabase c(cloud);
        ASSERT_TRUE(c.open());
        // With all four tables present, creation has no table to add in cloud.db and gets as far
        // as writing rows, such as the one for Recent Books, before it meets the refusal. By then
        // books.db may have been written too, which is the half-made state this test rules out.
        for (const char* sql :
             {"create table collection_books (folder_id, fingerprint, primary key(folder_id, fingerprint))",
              "create table collections (folder_id integer primary key, parent_id, foldername, status, type, "
              "next_sibling, first_child)",
              "create table ebooks_meta (fingerprint text primary key, status, title, author, publisher, pub_date, "
              "category, description, language, isbn)",
              "create table bookmarks_cloud (bm_id integer primary key, fingerprint, page_idx, last_update, label)"})
            ASSERT_TRUE(c.performQuery(sql)) << sql;
        c.performQuery("insert into ebooks_meta (fingerprint, status, title) values (?, 1, 'Kept')", {kFpA});
    }
    {
        ReadOnlyGuard readOnly(cloud);
        if (!readOnly.active())
            GTEST_SKIP() << "cannot take write access away here";
        // (Read-only, the run's library is one in memory.)
        Database* inMemory = Database::sharedDatabase();
        ASSERT_TRUE(inMemory);
        EXPECT_TRUE(inMemory->isReadOnly());
        // The library in memory has to go first, so that the check below and the later open()
        // start from the files alone.
        reopen();
        SQLDatabase books(dataDir + "/books.db");
        ASSERT_TRUE(books.open());
        auto r = books.performQuery("select count(*) from sqlite_master");
        ASSERT_TRUE(r);
        // Not even an empty table may remain: a books.db with some tables but no version would
        // look like a damaged library at the next start.
        EXPECT_EQ(r->rowAtIndex(0).stringForColumnAtIndex(0), "0");
    }
    // The guard's scope has ended and cloud.db can be written again, so the same two files must
    // now give a full library, with the row that came along still in place.
    Database* db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->databaseVersion(), 200);
    EXPECT_EQ(db->arrayOfAllFolders().size(), 7);
    EXPECT_EQ(scalar(db, "select title from ebooks_meta where fingerprint=?", {kFpA}), "Kept");
}

// cloud.db travels between machines and through sync clients: one that is
// not a database is kept aside, never deleted, and the library starts with
// a new one.
TEST_F(LibraryTest, ACloudDbThatIsNoDatabaseIsKeptAsideAndReplaced)
{
    const QString cloud = wf::AppFolders::applicationDataFolder() + "/cloud.db";
    // Two pages' worth of one byte, without an SQLite header.
    const QByteArray garbage(8192, '\x5a');
    ASSERT_TRUE(wftest::writeFile(cloud, garbage));
    Database* db = open();  // a new library
    ASSERT_TRUE(db);
    EXPECT_EQ(wftest::readFile(cloud + ".bad"), garbage);
    EXPECT_EQ(schemaNames(db, "clouddb", "table"),
              (QStringList{"bookmarks_cloud", "collection_books", "collections", "ebooks_meta"}));
    EXPECT_EQ(db->folderFromID(5)->name(), "Recent Books");
    // Gives the library a book, so the second half can show that replacing cloud.db leaves
    // books.db alone.
    const qint64 id = db->createBook(url(book("a.epub")), {});
    ASSERT_TRUE(db->updateBook(id, kFpA));
    reopen();

    // An existing library: its books stay, and the first copy kept aside is
    // not replaced by the second.
    const QByteArray text = "this is not a database\n";
    // At 23 bytes this is shorter than the 100-byte SQLite header, another way not to be a
    // database. Its content differs from the first garbage, so the two kept copies can be told
    // apart.
    ASSERT_TRUE(wftest::writeFile(cloud, text));
    db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->getBookIdFromUrl(Database::storedURLString(url(books + "/a.epub"))), id);
    EXPECT_EQ(wftest::readFile(cloud + ".bad"), garbage);
    EXPECT_EQ(wftest::readFile(cloud + ".bad2"), text);
    EXPECT_TRUE(db->updateBook(id, kFpA));
    EXPECT_EQ(scalar(db, "select count(*) from ebooks_meta where fingerprint=?", {kFpA}), "1");
    // A connection of its own shows that the file on disk was really replaced; it is closed before
    // the library lets go and the bytes are read below.
    SQLDatabase fresh(cloud);
    EXPECT_TRUE(fresh.open());
    fresh.close();
    reopen();

    // A database whose header names a schema format no SQLite knows.
    QByteArray unknown = wftest::readFile(cloud);
    // The replacement touches bytes 44 to 47, so the file has to reach beyond them.
    ASSERT_GT(unknown.size(), 48);
    // Four bytes replace four, so the length and all other offsets stay as they were, and the
    // header's schema format is the one thing wrong with the file.
    unknown.replace(44, 4, QByteArray(4, '\x28'));
    ASSERT_TRUE(wftest::writeFile(cloud, unknown));
    db = open();
    ASSERT_TRUE(db);
    // The suffixes count up: .bad, .bad2, then .bad3, so no copy kept earlier is overwritten.
    EXPECT_EQ(wftest::readFile(cloud + ".bad3"), unknown);
    EXPECT_EQ(db->getBookIdFromUrl(Database::storedURLString(url(books + "/a.epub"))), id);
}

// A cloud.db that SQLite opens but finds damaged (here an index that no
// longer matches its table) is not written on as it is: kept aside like
// garbage, the reader told once, and the library goes on with a new one.
TEST_F(LibraryTest, ACloudDbThatFailsItsIntegrityCheckIsKeptAsideAndTheReaderTold)
{
    QStringList alerts;
    wf::Alerts::resetReportsForTesting();
    wf::Alerts::setHandler([&](const wf::AlertRequest& r) {
        alerts.append(r.message + " " + r.informativeText);
        return wf::Alerts::FirstButton;
    });
    Database* db = open();
    ASSERT_TRUE(db);
    // This list is stored in cloud.db, so its absence later shows that the damaged file is no
    // longer in use.
    ASSERT_TRUE(db->addListFolder("Kept", 0, 2, -1, "list://localhost/kept"));
    EXPECT_TRUE(alerts.isEmpty());  // a whole cloud.db passes
    reopen();

    const QString cloud = wf::AppFolders::applicationDataFolder() + "/cloud.db";
    {
        SQLDatabase damaged(cloud);
        ASSERT_TRUE(damaged.open());
        // The index is built on column a and holds 1 and 3. Rewriting its definition in
        // sqlite_master then claims that it covers b, whose values are 2 and 4. The file still
        // opens and its pages are well formed, but the index entries match no row, which takes an
        // integrity check to find. SQLite refuses the update of sqlite_master unless
        // writable_schema is on.
        for (const char* sql : {"create table t (a, b)", "create index ti on t (a)", "insert into t values (1, 2)",
                                "insert into t values (3, 4)", "pragma writable_schema=on",
                                "update sqlite_master set sql='create index ti on t (b)' where name='ti'"})
            damaged.performQuery(QString::fromLatin1(sql));
        damaged.close();
    }
    const QByteArray bytes = wftest::readFile(cloud);
    db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(wftest::readFile(cloud + ".bad"), bytes);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(cloud + ".bad")) << alerts.first().toStdString();
    EXPECT_EQ(db->folderFromName("Kept"), nullptr);
    ASSERT_TRUE(db->folderFromID(Database::kRecentFolder));
    EXPECT_EQ(db->folderFromID(Database::kRecentFolder)->name(), "Recent Books");
    // The new cloud.db has to take writes, not merely show the default folders.
    EXPECT_TRUE(db->addListFolder("New", 0, 2, -1, "list://localhost/new"));
    wf::Alerts::setHandler({});
    wf::Alerts::resetReportsForTesting();
}

// ---- books ----------------------------------------------------------------------------

TEST_F(LibraryTest, BooksAreCreatedOnceAndFoundByUrlPathAndFingerprint)
{
    Database* db = open();
    const QString path = book("Moby Dick.EPUB");
    const qint64 id = db->createBook(url(path), {});
    ASSERT_GT(id, 0);
    // checkBookUrl finds or creates, so a known URL gives its id back; createBookForFile only
    // creates and answers 0 for the same URL. The count below confirms that neither added a row.
    EXPECT_EQ(db->checkBookUrl(url(path), {}), id);
    EXPECT_EQ(db->createBookForFile(url(path)), 0);  // stored already
    EXPECT_EQ(scalar(db, "select count(*) from ebooks_local"), "1");

    Article* a = db->articleFromFilePath(path);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->itemId(), id);
    // The type is the extension in lower case, so "EPUB" becomes "epub".
    EXPECT_EQ(a->type(), "epub");
    EXPECT_EQ(a->guid(), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    // No title has been set yet, so the file name stands in for it, extension included.
    EXPECT_EQ(a->title(), "Moby Dick.EPUB");
    EXPECT_EQ(a->titleWithoutExt(), "Moby Dick");
    EXPECT_EQ(db->articleFromUrlString(a->guid()), a);
    EXPECT_EQ(db->articleFromBookId(id), a);  // one object per book

    // The security-scope query never reaches the record.
    EXPECT_EQ(db->getBookIdFromUrl(QUrl(a->guid() + "?applesecurityscope=abc").toString()), 0);
    // The same URL is treated differently by the two calls: getBookIdFromUrl compares the string
    // as given and finds nothing, while checkBookUrl takes the query off first and meets the
    // stored record.
    EXPECT_EQ(db->checkBookUrl(QUrl(a->guid() + "?applesecurityscope=abc"), {}), id);

    // Besides returning the MD5, the call stores it: the lookups by fingerprint and the metadata
    // row below work without a separate updateBook.
    EXPECT_EQ(fingerPrintfForArticle(a), libtest::md5OfFile(path));
    EXPECT_EQ(db->articleFromFingerprint(a->fingerprint()), a);
    EXPECT_EQ(db->getBookIdsFromFingerprint(a->fingerprint()), QStringList{QString::number(id)});
    EXPECT_EQ(scalar(db, "select count(*) from ebooks_meta where fingerprint=?", {a->fingerprint()}), "1");
    EXPECT_FALSE(db->hasDuplicatedArticlesForFingerprint(a->fingerprint()));
    EXPECT_EQ(db->ensuredRecordForBookUrl(url(path)), a);
}

TEST_F(LibraryTest, HostileNamesAndTitlesAreStoredVerbatim)
{
    Database* db = open();
    // Quotes and a semicolon would break SQL put together from text; %, # and ? would break a URL
    // that is not encoded. "%25 #1?.epub" has to be stored as "%2525%20%231%3F.epub": decoding
    // twice, or not encoding the percent sign, would turn it into another name.
    const QStringList names = {"x.a');delete from ebooks_local;--", "it's.pdf", "%25 #1?.epub",
                               QString::fromUtf8("日本語 ‘quote’.mobi"), "a\"b\\c.fb2"};
    QList<qint64> ids;
    for (const QString& n : names) {
        const qint64 id = db->createBook(url(book(n)), {});
        ASSERT_GT(id, 0) << n.toStdString();
        ids << id;
    }
    // Had the delete inside the first name been run, the count would be below the number of names.
    EXPECT_EQ(scalar(db, "select count(*) from ebooks_local"), QString::number(names.size()));
    for (int i = 0; i < names.size(); ++i) {
        Article* a = db->articleFromFilePath(books + "/" + names[i]);
        ASSERT_TRUE(a) << names[i].toStdString();
        EXPECT_EQ(a->itemId(), ids[i]);
        EXPECT_EQ(a->fileName(), names[i]);
        EXPECT_EQ(QUrl(a->guid()).toLocalFile(), books + "/" + names[i]);
    }
    // The part of the first name before its semicolon must not exist as a book, which it would if
    // the name had been cut at the quote or the semicolon.
    EXPECT_EQ(db->articleFromFilePath(books + "/x.a')"), nullptr);
}

TEST_F(LibraryTest, MetadataWithQuotesRoundTrips)
{
    Database* db = open();
    const qint64 id = db->createBook(url(book("m.epub")), {});
    Article* a = db->articleFromBookId(id);
    a->setTitle("O'Brien's \"Book\"; drop table x; --");
    a->setAuthor("Anne O'Hare");
    a->setHeadlines("<p>First</p><p>Second</p>");
    db->updateArticleMeta(a);
    EXPECT_EQ(a->status(), 1);
    db->updateArticlePublisher(a, "P'ub");
    db->updateArticleISBN(a, "978-0");
    // A QPointer turns null when its object is destroyed, so it can be asked after reopen(), where
    // a plain pointer could not.
    const QPointer<Article> before = a;
    reopen();
    EXPECT_TRUE(before.isNull());  // the items went with the library
    db = open();
    Article* b = db->articleFromBookId(id);
    ASSERT_TRUE(b);  // a new process-life of the library, read from the rows
    EXPECT_EQ(b->title(), "O'Brien's \"Book\"; drop table x; --");
    EXPECT_EQ(b->author(), "Anne O'Hare");
    EXPECT_EQ(b->publisher(), "P'ub");
    EXPECT_EQ(b->isbn(), "978-0");
    EXPECT_EQ(b->status(), 1);
    // The description was stored as two HTML paragraphs; the plain form gives the text of the
    // first one without its tags.
    EXPECT_EQ(b->pureDescription(), "First");
    // The search ignores case and matches part of the value: "o'hare" finds "Anne O'Hare".
    EXPECT_EQ(db->arrayOfArticlesByMeta("author", "o'hare").value(0), b);
    // As a LIKE wildcard, % would match every author, so it has to be escaped before the search.
    EXPECT_TRUE(db->arrayOfArticlesByMeta("author", "%").isEmpty());  // a literal %
    // A column name can't be bound as a parameter, so a name that is no known field has to give an
    // empty result instead of reaching the SQL text.
    EXPECT_TRUE(db->arrayOfArticlesByMeta("1=1) or (1", "x").isEmpty());  // not a column
    EXPECT_TRUE(db->arrayOfArticlesByMeta("title", "100%").isEmpty());      // % is literal
}

TEST_F(LibraryTest, ChangingTheFingerprintOfOneOfTwoCopiesKeepsTheOther)
{
    Database* db = open();
    const qint64 one = db->createBook(url(book("one/book.epub")), {});
    const qint64 two = db->createBook(url(book("two/book.epub")), {});
    ASSERT_TRUE(db->updateBook(one, kFpA));
    ASSERT_TRUE(db->updateBook(two, kFpA));
    EXPECT_TRUE(db->hasDuplicatedArticlesForFingerprint(kFpA));
    // Seeds the three tables that are keyed by fingerprint. The metadata row exists already, made
    // by updateBook, so it is updated; the other two get a first row.
    db->executeSQL("update ebooks_meta set title='T', status=1 where fingerprint=?", {kFpA});
    db->executeSQL("insert into collection_books (folder_id, fingerprint) values (100100, ?)", {kFpA});
    db->executeSQL("insert into bookmarks_cloud (fingerprint, page_idx, last_update, label) values (?, 3, 'now', 'p3')",
                   {kFpA});

    // Book two still has the old fingerprint, so the rows have to be copied to the new one, not
    // moved. The loop then expects the title, the list entry and the bookmark under both values.
    ASSERT_TRUE(db->changeBook(one, kFpA, kFpB));
    for (const QString& fp : {kFpA, kFpB}) {
        EXPECT_EQ(scalar(db, "select title from ebooks_meta where fingerprint=?", {fp}), "T") << fp.toStdString();
        EXPECT_EQ(scalar(db, "select count(*) from collection_books where fingerprint=?", {fp}), "1");
        EXPECT_EQ(scalar(db, "select label from bookmarks_cloud where fingerprint=?", {fp}), "p3");
    }
    EXPECT_EQ(db->getBookIdsFromFingerprint(kFpA), QStringList{QString::number(two)});
    EXPECT_EQ(db->getBookIdsFromFingerprint(kFpB), QStringList{QString::number(one)});

    // The last copy moves everything along.
    const QString kFpC(32, 'c');
    // No other book has this fingerprint any more, so the same call now moves the rows, and
    // nothing may be left under the old value.
    ASSERT_TRUE(db->changeBook(two, kFpA, kFpC));
    EXPECT_EQ(scalar(db, "select count(*) from ebooks_meta where fingerprint=?", {kFpA}), "0");
    EXPECT_EQ(scalar(db, "select count(*) from collection_books where fingerprint=?", {kFpA}), "0");
    EXPECT_EQ(scalar(db, "select count(*) from bookmarks_cloud where fingerprint=?", {kFpA}), "0");
    EXPECT_EQ(scalar(db, "select title from ebooks_meta where fingerprint=?", {kFpC}), "T");
    EXPECT_EQ(scalar(db, "select count(*) from collection_books where fingerprint=?", {kFpC}), "1");

    // Onto content that is known already: its rows stay, nothing fails.
    ASSERT_TRUE(db->changeBook(two, kFpC, kFpB));
    EXPECT_EQ(scalar(db, "select count(*) from ebooks_meta where fingerprint=?", {kFpB}), "1");
    EXPECT_EQ(scalar(db, "select count(*) from ebooks_meta where fingerprint=?", {kFpC}), "0");
    EXPECT_EQ(scalar(db, "select count(*) from collection_books where fingerprint=?", {kFpB}), "1");
    EXPECT_FALSE(db->inTransaction());

    // Wrong lengths are never written.
    EXPECT_FALSE(db->changeBook(one, kFpB, "short"));
    EXPECT_FALSE(db->updateBook(one, "short"));
    // Both books have arrived at the same fingerprint, and the two refused calls have not altered
    // that.
    EXPECT_EQ(db->getBookIdsFromFingerprint(kFpB).size(), 2);
}

// The change of a fingerprint is one unit: when its last statement fails,
// the book keeps its old fingerprint and nothing else moved either. Inside a
// caller's transaction only the change is undone.
TEST_F(LibraryTest, AFingerprintChangeThatFailsChangesNothing)
{
    Database* db = open();
    const qint64 one = db->createBook(url(book("one.epub")), {});
    ASSERT_TRUE(db->updateBook(one, kFpA));
    db->executeSQL("update ebooks_meta set title='T' where fingerprint=?", {kFpA});
    db->executeSQL("insert into collection_books (folder_id, fingerprint) values (100100, ?)", {kFpA});
    db->executeSQL("insert into bookmarks_cloud (fingerprint, page_idx, last_update, label) values (?, 3, 'now', 'p3')",
                   {kFpA});
    // The last statement of the change adds the metadata row of the new value.
    ASSERT_EQ(db->executeSQL("create trigger clouddb.refuse before insert on ebooks_meta "
                             "begin select raise(abort, 'refused'); end"),
              SQLITE_OK);
    // There is one book, so each table has at most the one row and can be read without a
    // condition. The final count catches a second metadata row left under the new value.
    auto expectUnchanged = [&](const char* where) {
        EXPECT_EQ(scalar(db, "select fingerprint from ebooks_local where book_id=?", {one}), kFpA) << where;
        EXPECT_EQ(scalar(db, "select fingerprint from bookmarks_cloud"), kFpA) << where;
        EXPECT_EQ(scalar(db, "select fingerprint from collection_books"), kFpA) << where;
        EXPECT_EQ(scalar(db, "select fingerprint from ebooks_meta"), kFpA) << where;
        EXPECT_EQ(scalar(db, "select count(*) from ebooks_meta"), "1") << where;
    };

    EXPECT_FALSE(db->changeBook(one, kFpA, kFpB));
    EXPECT_FALSE(db->inTransaction());
    expectUnchanged("own transaction");

    db->beginTransaction();
    // Written by the caller in the same transaction. Rolling back the whole transaction on failure
    // would lose this title; the check after the commit shows that only the change itself was
    // undone.
    db->executeSQL("update ebooks_meta set title='Before' where fingerprint=?", {kFpA});
    EXPECT_FALSE(db->changeBook(one, kFpA, kFpB));
    EXPECT_TRUE(db->inTransaction());
    expectUnchanged("inside the caller's transaction");
    EXPECT_TRUE(db->commitTransaction());
    expectUnchanged("after the caller's commit");
    EXPECT_EQ(scalar(db, "select title from ebooks_meta where fingerprint=?", {kFpA}), "Before");

    // With the trigger gone the same call succeeds inside a caller's transaction, so the trigger
    // was the reason for the failures above.
    ASSERT_EQ(db->executeSQL("drop trigger clouddb.refuse"), SQLITE_OK);
    db->beginTransaction();
    EXPECT_TRUE(db->changeBook(one, kFpA, kFpB));
    EXPECT_TRUE(db->commitTransaction());
    EXPECT_EQ(scalar(db, "select fingerprint from ebooks_local where book_id=?", {one}), kFpB);
    EXPECT_EQ(scalar(db, "select fingerprint from bookmarks_cloud"), kFpB);
    EXPECT_EQ(scalar(db, "select title from ebooks_meta where fingerprint=?", {kFpB}), "Before");
}

TEST_F(LibraryTest, ArticleUpdateFingerprintChoosesUpdateOrChange)
{
    Database* db = open();
    const qint64 id = db->createBook(url(book("f.pdf")), {});
    Article* a = db->articleFromBookId(id);
    a->updateFingerprint(QString());  // unknown: nothing happens
    EXPECT_EQ(scalar(db, "select fingerprint from ebooks_local where book_id=?", {id}), "");
    a->updateFingerprint(kFpA);
    EXPECT_EQ(scalar(db, "select fingerprint from ebooks_local where book_id=?", {id}), kFpA);
    db->executeSQL("update ebooks_meta set title='Kept' where fingerprint=?", {kFpA});
    // The record has a fingerprint now, so this must be a change that takes the metadata along. A
    // plain update would store the new value but leave the title under the old one.
    a->updateFingerprint(kFpB);
    EXPECT_EQ(scalar(db, "select fingerprint from ebooks_local where book_id=?", {id}), kFpB);
    EXPECT_EQ(scalar(db, "select title from ebooks_meta where fingerprint=?", {kFpB}), "Kept");
}

TEST_F(LibraryTest, UnreadableBookHasAnUnknownFingerprint)
{
    Database* db = open();
    const QString path = book("locked.epub");
    const qint64 id = db->createBook(url(path), {});
    Article* a = db->articleFromBookId(id);
    // Removing the file makes it unreadable for every user, which taking away its permissions
    // would not do for root.
    ASSERT_TRUE(QFile::remove(path));
    // Null, not the MD5 of empty input, stands for unknown. Otherwise all unreadable books would
    // share one fingerprint and with it their metadata and lists. The checks below make sure that
    // nothing was stored either.
    EXPECT_TRUE(fingerPrintfForArticle(a).isNull());
    EXPECT_TRUE(a->fingerprint().isEmpty());
    EXPECT_EQ(scalar(db, "select fingerprint from ebooks_local where book_id=?", {id}), "");
    EXPECT_EQ(scalar(db, "select count(*) from ebooks_meta"), "0");

    const qint64 dirId = db->createBook(url(books), {});
    EXPECT_TRUE(fingerPrintfForArticle(db->articleFromBookId(dirId)).isNull());
}

TEST_F(LibraryTest, HiddenItemsAreRefusedAndFoldersAreAddedDeep)
{
    Database* db = open();
    EXPECT_EQ(db->createBook(url(book(".hidden.epub")), {}), 0);
    book("shelf/a.epub");
    book("shelf/sub/b.pdf");
    // The file itself has an ordinary name, but the folder it is in is hidden, so the walk must
    // not go down there.
    book("shelf/.secret/c.pdf");
    book("shelf/.d.mobi");
    const QString shelf = books + "/shelf";
    const QByteArray data = wf::FileBookmark::bookmarkDataForPath(shelf);
    const qint64 id = db->createBook(url(shelf), data);
    ASSERT_GT(id, 0);
    Article* dir = db->articleFromBookId(id);
    EXPECT_EQ(dir->type(), "dir");
    // A folder's URL ends in a slash, which marks it as a folder and keeps "shelf" from matching a
    // longer name.
    EXPECT_TRUE(dir->guid().endsWith("/shelf/"));
    EXPECT_TRUE(db->articleFromFilePath(shelf + "/a.epub"));
    EXPECT_TRUE(db->articleFromFilePath(shelf + "/sub/b.pdf"));
    // Subfolders get records of their own, besides the books in them.
    EXPECT_TRUE(db->articleFromFilePath(shelf + "/sub"));
    EXPECT_FALSE(db->articleFromFilePath(shelf + "/.secret/c.pdf"));
    EXPECT_FALSE(db->articleFromFilePath(shelf + "/.d.mobi"));
    EXPECT_EQ(wftest::readFile(Database::bookmarkDataPath(id)), data);
    EXPECT_EQ(db->articlesWithBookmarkData(), QList<Article*>{dir});
    // Atomic writes leave nothing else behind.
    EXPECT_EQ(QDir(wf::AppFolders::applicationDataFolder()).entryList({"*.bmdata*"}, QDir::Files),
              QStringList{QString("%1.bmdata").arg(id)});
}

// Reading a pipe to take its fingerprint waits for a writer that never
// comes; a device such as /dev/zero never ends. Neither is a book.
TEST_F(LibraryTest, PipesAndDevicesAreNoBooks)
{
    Database* db = open();
    const QString shelf = books + "/shelf";
    book("shelf/real.epub");
    const QString pipe = shelf + "/pipe.epub";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The link has an ordinary name and the extension of a book, so it takes a look at its target
    // to see that it is a device.
    const QString zero = books + "/zero.epub";
    ASSERT_TRUE(QFile::link("/dev/zero", zero));

    EXPECT_EQ(db->createBook(url(pipe), {}), 0);
    EXPECT_EQ(db->createBook(url(zero), {}), 0);
    EXPECT_EQ(db->ensuredRecordForBookUrl(url(pipe)), nullptr);

    // The same pipe is now met by the walk through a folder, where no caller names it. Opening it
    // there would make the test hang rather than fail.
    const qint64 dir = db->createBook(url(shelf), wf::FileBookmark::bookmarkDataForPath(shelf));
    ASSERT_GT(dir, 0);
    EXPECT_TRUE(db->articleFromFilePath(shelf + "/real.epub"));
    EXPECT_FALSE(db->articleFromFilePath(pipe));
    const QList<Article*> listed = db->arrayOfFilesAtDir(Database::storedURLString(url(shelf)));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed.first()->guid().endsWith("/real.epub"));
}

// A watched folder's books are found by one range of URLs: every entry
// whatever its name, in the folder's order, each book once and as the
// record the library already has; entries of other folders whose URLs
// share the beginning are not taken, and new files get their records.
TEST_F(LibraryTest, AFolderListsItsOwnEntriesWithTheirRecords)
{
    Database* db = open();
    // Kept in the order the folder is expected to list them, so the ids can be compared by index.
    // The second name really contains the characters %20, and the others bring #, ?, a non-ASCII
    // letter and brackets, which must neither be decoded nor read as a pattern.
    const QStringList names{"a book.epub", "b%20not-encoded.pdf", "c#hash?.epub", "d été.mobi", "e[1].cbz"};
    QList<qint64> ids;
    for (const QString& name : names) {
        ids << db->createBook(url(book("shelf/" + name)), {});
        ASSERT_GT(ids.back(), 0);
    }
    book("shelf/sub/deeper.epub");
    // Its URL begins with the folder's URL too, but it is one level further down: the listing
    // shows "sub/" and not the book in it.
    ASSERT_GT(db->createBook(url(books + "/shelf/sub/deeper.epub"), {}), 0);
    ASSERT_GT(db->createBook(url(book("shelf2/sibling.epub")), {}), 0);
    ASSERT_GT(db->createBook(url(book("shelf-x.epub")), {}), 0);
    book("shelf/f new.epub");  // no record yet
    ASSERT_TRUE(QFile::link(books + "/shelf2", books + "/shelf/g link"));  // a folder by a link: a folder
    Article* known = db->articleFromBookId(ids[2]);

    const QList<Article*> listed = db->arrayOfFilesAtDir(Database::storedURLString(url(books + "/shelf")));
    QStringList got;
    for (Article* a : listed)
        got << QUrl(a->guid()).toLocalFile().mid(books.size() + 1);
    // Eight entries: the five books with records, the new file, the link to a folder and the
    // subfolder. Both folders end in a slash, the linked one as well.
    EXPECT_EQ(got, (QStringList{"shelf/a book.epub", "shelf/b%20not-encoded.pdf", "shelf/c#hash?.epub",
                                "shelf/d été.mobi", "shelf/e[1].cbz", "shelf/f new.epub", "shelf/g link/",
                                "shelf/sub/"}));
    ASSERT_EQ(listed.size(), 8);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(listed[i]->itemId(), ids[i]);
    EXPECT_EQ(listed[2], known);
    // Index 5 is "f new.epub": listing the folder made a record for it, and the lookup by URL
    // gives that same record.
    EXPECT_EQ(db->getBookIdFromUrl(Database::storedURLString(url(books + "/shelf/f new.epub"))),
              listed[5]->itemId());
    // Shown again: the same records, none made twice.
    const QList<Article*> again = db->arrayOfFilesAtDir(Database::storedURLString(url(books + "/shelf")));
    // The lists hold pointers, so equality means the very same objects in the same order, not just
    // equal books.
    EXPECT_EQ(again, listed);
}

// A burst of lookups shares one transaction and closes it after; inside a
// transaction already open it joins that one and leaves it open.
TEST_F(LibraryTest, LookupBurstsShareOneTransaction)
{
    Database* db = open();
    const qint64 id = db->createBook(url(book("burst.epub")), {});
    ASSERT_GT(id, 0);
    const QString stored = Database::storedURLString(url(books + "/burst.epub"));
    sqlite3* handle = db->sqlDatabase()->handle();
    {
        // The transaction lasts as long as this object, so it needs a name and a scope; an unnamed
        // temporary would end at the semicolon.
        const Database::LookupBurst burst(db);
        EXPECT_TRUE(db->inTransaction());
        // Asks SQLite itself, where 0 means that a transaction is open, so that the library's own
        // idea of its state is not the sole witness.
        EXPECT_EQ(sqlite3_get_autocommit(handle), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(db->getBookIdFromUrl(stored), id);
        EXPECT_EQ(db->articleFromUrlString(stored)->itemId(), id);
    }
    EXPECT_FALSE(db->inTransaction());
    EXPECT_NE(sqlite3_get_autocommit(handle), 0);

    db->beginTransaction();
    const qint64 other = db->createBook(url(book("other.epub")), {});
    {
        const Database::LookupBurst burst(db);
        EXPECT_EQ(db->getBookIdFromUrl(Database::storedURLString(url(books + "/other.epub"))), other);
    }
    EXPECT_TRUE(db->inTransaction());  // still the caller's to end
    db->rollbackTransaction();
    // Rolling back takes away the book made before the burst. Had the burst committed when it
    // ended, the record would have stayed.
    EXPECT_EQ(db->getBookIdFromUrl(Database::storedURLString(url(books + "/other.epub"))), 0);
    EXPECT_EQ(db->getBookIdFromUrl(stored), id);
}

TEST_F(LibraryTest, RenamesRebaseExactlyAtPathBoundaries)
{
    Database* db = open();
    // The names are chosen to be taken by mistake: "x.epub.bak" begins with "x.epub", "X.EPUB"
    // differs only in case, and "dir2" begins with "dir". Matching by bare prefix or ignoring case
    // would rename them as well. The files on disk stay where they are; only the stored URLs
    // change.
    const QString x = Database::storedURLString(url(book("x.epub")));
    const QString bak = Database::storedURLString(url(book("x.epub.bak")));
    const QString upper = Database::storedURLString(url(book("X.EPUB")));
    const QString inDir = Database::storedURLString(url(book("dir/inner.pdf")));
    const QString dirBak = Database::storedURLString(url(book("dir2/inner.pdf")));
    for (const QString& u : {x, bak, upper, inDir, dirBak})
        ASSERT_GT(db->createBook(QUrl(u), {}), 0);

    EXPECT_EQ(db->arrayOfArticlesByRootPath(x).size(), 1);
    const QString y = x.left(x.size() - QString("x.epub").size()) + "y.epub";
    // The result is the number of records changed, so 1 rules out the two look-alikes at once.
    EXPECT_EQ(db->rebaseArticleURLs(x, y), 1);
    EXPECT_GT(db->getBookIdFromUrl(y), 0);
    EXPECT_EQ(db->getBookIdFromUrl(x), 0);
    EXPECT_GT(db->getBookIdFromUrl(bak), 0);
    EXPECT_GT(db->getBookIdFromUrl(upper), 0);

    const QString dirUrl = inDir.left(inDir.lastIndexOf('/') + 1);
    // Cutting four characters takes off "dir/", so ".../dir/" becomes ".../renamed/".
    const QString moved = dirUrl.left(dirUrl.size() - 4) + "renamed/";
    // The URLs are passed without their final slash, so the method has to find the boundary after
    // "dir" itself.
    EXPECT_EQ(db->rebaseArticleURLs(dirUrl.chopped(1), moved.chopped(1)), 1);
    EXPECT_GT(db->getBookIdFromUrl(moved + "inner.pdf"), 0);
    EXPECT_GT(db->getBookIdFromUrl(dirBak), 0);  // "dir2" is not below "dir"
    Article* a = db->articleFromUrlString(moved + "inner.pdf");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->fileURL().toString(QUrl::FullyEncoded), moved + "inner.pdf");
}

TEST_F(LibraryTest, DeletedBooksAreNoLongerFoundButTheirObjectStays)
{
    Database* db = open();
    const qint64 id = db->createBook(url(book("gone.pdf")), {});
    QPointer<Article> a = db->articleFromBookId(id);
    a->updateFingerprint(kFpA);
    EXPECT_TRUE(db->deleteArticle(id));
    EXPECT_EQ(db->articleFromBookId(id), nullptr);
    // Code that still holds the pointer can go on using it after the deletion; the library just no
    // longer hands it out.
    EXPECT_TRUE(a);
    // Metadata belongs to the content, not to the record, so it stays when the book is deleted.
    EXPECT_EQ(scalar(db, "select count(*) from ebooks_meta where fingerprint=?", {kFpA}), "1");
}

// SQLite gives the id of a deleted last record to the next book. Bookmark
// data left behind under that id belongs to the deleted book and must not
// send the new one to the old file, nor keep its own data from being stored.
TEST_F(LibraryTest, AReusedBookIdDoesNotInheritOldBookmarkData)
{
    Database* db = open();
    const QString oldPath = book("old/first.epub", "first");
    // The old file stays on disk throughout, so stale bookmark data would lead to an existing file
    // and go unnoticed without the path checks below.
    const qint64 oldId = db->createBook(url(oldPath), wf::FileBookmark::bookmarkDataForPath(oldPath));
    ASSERT_GT(oldId, 0);
    ASSERT_TRUE(QFileInfo::exists(Database::bookmarkDataPath(oldId)));
    ASSERT_TRUE(db->deleteArticle(oldId));

    const QString newPath = book("new/second.epub", "second");
    const QByteArray newData = wf::FileBookmark::bookmarkDataForPath(newPath);
    const qint64 newId = db->checkBookUrl(url(newPath), newData);
    // SQLite gives a new row the highest id in the table plus one. The deleted book was the only
    // one, so the next gets the same id; the test means nothing if that does not happen, hence the
    // ASSERT.
    ASSERT_EQ(newId, oldId);  // the id came back
    EXPECT_EQ(wftest::readFile(Database::bookmarkDataPath(newId)), newData);
    Article* a = db->articleFromBookId(newId);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->fileURL().toLocalFile(), newPath);
    EXPECT_EQ(db->getBookIdFromUrl(Database::storedURLString(url(newPath))), newId);
    EXPECT_EQ(db->getBookIdFromUrl(Database::storedURLString(url(oldPath))), 0);

    // A record made without data leaves no stale file either.
    ASSERT_TRUE(db->deleteArticle(newId));
    const qint64 plain = db->createBook(url(book("third.pdf")), {});
    ASSERT_EQ(plain, newId);
    EXPECT_FALSE(QFileInfo::exists(Database::bookmarkDataPath(plain)));
    EXPECT_EQ(db->articleFromBookId(plain)->fileURL().toLocalFile(), books + "/third.pdf");
}

TEST_F(LibraryTest, RecentReadingsKeepTheHundredNewest)
{
    Database* db = open();
    db->beginTransaction();
    // The number is padded with zeros to 32 characters, which gives each row a valid length and
    // makes the order as text the same as the order as numbers. Folder 5 is Recent Books.
    for (int i = 0; i < 130; ++i)
        db->executeSQL("insert into collection_books (folder_id, fingerprint) values (5, ?)",
                       {QString("%1").arg(i, 32, 10, QChar('0'))});
    db->commitTransaction();
    db->cleanRecentReadings();
    EXPECT_EQ(scalar(db, "select count(*) from collection_books where folder_id=5"), "100");
    // Of the rows 0 to 129 the hundred newest are 30 to 129, so the smallest one left is 30.
    // Dropping from the wrong end would leave 0 here.
    EXPECT_EQ(scalar(db, "select min(fingerprint) from collection_books where folder_id=5"),
              QString("%1").arg(30, 32, 10, QChar('0')));
}

TEST_F(LibraryTest, LargeRowIdsSurvive)
{
    Database* db = open();
    // 6000000000 is beyond 32 bits, and the next id follows it as 6000000001. Passed through a
    // 32-bit integer anywhere on the way, it would come out as 1705032705.
    db->executeSQL("insert into ebooks_local (book_id, fingerprint, type, file_url) values (?, '', 'pdf', 'file:///big')",
                   {qint64(6000000000LL)});
    const qint64 id = db->createBook(url(book("after.pdf")), {});
    EXPECT_EQ(id, 6000000001LL);
    EXPECT_EQ(db->articleFromBookId(id)->itemId(), 6000000001LL);
}

} // namespace
