#pragma once
// The library: "books.db" (what belongs to this machine: the side-bar
// folders, the book records with their file URLs, the version row) with
// "cloud.db" attached as `clouddb` (what travels between machines: lists and
// their members, book metadata, page bookmarks). One connection, used on
// the main thread only.
//
// One class over several files of one purpose each: Database.cpp (opening,
// schema, transactions), DatabaseBooks (book records), DatabaseFolders and
// DatabaseFolderEdits (the side-bar folders, their chains and their
// mending), DatabaseLists (the books of folders and lists),
// DatabaseBookmarks, DatabaseRecents, DatabaseWatcher (following the
// library's folders on the disk) and DatabaseCriteria (smart folders). The
// exchange of cloud.db with other machines is CloudCopies.
//
// The library owns its folders and its items (one Article per book id);
// deleted ones stay alive, found no more, until the library goes.
//
// Every statement that carries a value from data binds it as a parameter,
// so file names and titles are stored and found exactly as they are.
#include <QHash>
#include <QSet>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "library/Article.h"
#include "library/Criteria.h"
#include "library/Folder.h"
#include "library/LibraryBookmark.h"
#include "library/SQLDatabase.h"
#include "platform/Error.h"
#include "platform/FileWatcher.h"

class Database : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDatabaseVersion = 200;

    Database();
    ~Database() override;

    // The one library of the process, opened on first use from "books.db" in
    // the application data folder. One that can't be written (a full disk,
    // a read-only folder) is opened read-only (initDatabaseReadOnly) and the
    // reader told once; null only when it can't even be read, with no
    // alert: the caller shows it. The next call tries again. A "books.db" that SQLite finds damaged is kept as
    // "books.db.bad" (".bad2", ...) and a new library takes its place, with
    // the books and folders of books found again (DatabaseRecovery.cpp);
    // the reader is told once.
    static Database* sharedDatabase();
    // The shared library when it is open; null otherwise (never opens it).
    static Database* existingSharedDatabase();
    // Closes and forgets the shared library (tests).
    static void resetSharedForTesting();
    static QString booksDbPath();   // Data/books.db
    static QString cloudDbPath();   // Data/cloud.db, beside it

    // ---- files, schema and versions ------------------------------------------
    bool initDatabase(const QString& path);
    // The library when its folder can't be written (a full disk, a
    // read-only folder): "books.db" and "cloud.db" are read as they are and
    // never written, nor is anything made beside them; without a library
    // file (or one that is no library yet) the library is a new one in
    // memory. Every change then fails as a statement that can't write does.
    bool initDatabaseReadOnly(const QString& path);
    bool isReadOnly() const { return m_readOnly; }
    // Why the last initDatabase failed: SQLite's result code (0: it did not).
    int lastOpenError() const { return m_lastOpenError; }
    // Fills a library made anew in place of the damaged file kept at
    // `damaged`: the book records still readable there, the items that keep
    // bookmark data (the library's folders of books) with everything in
    // them, and their side-bar folders, and the books the tab history names
    // as read lately, in the recent books again. The number of records
    // made; *recent: how many of the books read lately came back, and how
    // many could not (their files are gone).
    struct RecentBooksFound {
        int found = 0;
        int lost = 0;
    };
    int recoverBooksFrom(const QString& damaged, RecentBooksFound* recent = nullptr);
    // Attaches "cloud.db" beside the library file; answers whether it existed.
    // One that is not a database is kept as "cloud.db.bad" (".bad.2", ...)
    // and a new, empty one takes its place: it then did not exist.
    bool attachCloudDb(bool create);
    // cloud.db comes from other machines: it is used only when each of its
    // tables has the columns the library reads and writes. For each table,
    // its name and a statement (on the schema given: "clouddb." or none)
    // that runs only when it has them.
    static QList<QPair<QString, QString>> cloudTableProbes(const QString& schema);
    // The statement's result code (0 = success); rows are discarded.
    int executeSQL(const QString& sql, const QVariantList& params = {});
    // The same with the values given as arguments, each bound in order to
    // the statement's "?" parameters.
    template <typename... Values>
    int executeSQLWithFormat(const QString& sql, const Values&... values)
    {
        return executeSQL(sql, QVariantList{QVariant(values)...});
    }
    void beginTransaction();
    // False when the commit failed; a transaction still open is the caller's
    // to roll back.
    bool commitTransaction();
    void rollbackTransaction();
    bool inTransaction() const { return m_inTransaction; }

    // Lookups that come in a burst (a batch of search hits shown at once)
    // run in one transaction: SQLite then takes and checks its file lock
    // once for all of them, not once per statement, which is most of what
    // a lookup by URL costs. Joins a transaction that is open already.
    class LookupBurst {
    public:
        explicit LookupBurst(Database* db);
        ~LookupBurst();
        LookupBurst(const LookupBurst&) = delete;
        LookupBurst& operator=(const LookupBurst&) = delete;

    private:
        Database* m_db = nullptr;  // set when this burst opened the transaction
    };
    void setDatabaseVersion(qint64 version);
    qint64 databaseVersion();
    bool syncLastUpdate();
    void close();
    bool isOpen() const { return m_sqlDatabase && m_sqlDatabase->isOpen(); }
    SQLDatabase* sqlDatabase() const { return m_sqlDatabase.get(); }

    // ---- books -------------------------------------------------------------------
    // The stored form of a URL: the canonical file-URL string for a local
    // file (a folder ends in "/"), without the security-scope query.
    static QString storedURLString(const QUrl& url);

    qint64 getBookIdFromUrl(const QString& urlString);
    Article* articleFromUrlString(const QString& urlString);
    Article* articleFromFilePath(const QString& path);
    Article* articleFromBookId(qint64 bookId);
    QStringList getBookIdsFromFingerprint(const QString& fingerprint);
    Article* articleFromFingerprint(const QString& fingerprint);
    bool hasDuplicatedArticlesForFingerprint(const QString& fingerprint);

    qint64 createBookForFile(const QUrl& fileURL);
    // Inserts the item's record: 0 when its GUID is stored already. On
    // success the library takes the item over (one object per book id).
    qint64 createArticle(Article* article);
    qint64 buildMetaForFile(const QUrl& fileURL, bool deep);
    qint64 createBook(const QUrl& fileURL, const QByteArray& data);
    qint64 checkBookUrl(const QUrl& fileURL, const QByteArray& data);
    Article* ensuredRecordForBookUrl(const QUrl& fileURL);
    // Items that keep bookmark data ("%ld.bmdata" in the data folder).
    QList<Article*> articlesWithBookmarkData();
    static QString bookmarkDataPath(qint64 bookId);

    bool updateBook(qint64 bookId, const QString& fingerprint);
    bool changeBook(qint64 bookId, const QString& oldFingerprint, const QString& newFingerprint);
    void updateArticleMeta(Article* article);
    // One metadata field: the item takes the value, then its metadata row
    // (by fingerprint, when one can be had). Nothing for a null value.
    enum class MetaField { Title, Author, Publisher, PubDate, Category, Language, ISBN };
    void updateArticleField(Article* article, MetaField field, const QString& value);
    void updateArticleTitle(Article* a, const QString& v) { updateArticleField(a, MetaField::Title, v); }
    void updateArticleAuthor(Article* a, const QString& v) { updateArticleField(a, MetaField::Author, v); }
    void updateArticlePublisher(Article* a, const QString& v) { updateArticleField(a, MetaField::Publisher, v); }
    void updateArticlePubDate(Article* a, const QString& v) { updateArticleField(a, MetaField::PubDate, v); }
    void updateArticleCategory(Article* a, const QString& v) { updateArticleField(a, MetaField::Category, v); }
    void updateArticleLanguage(Article* a, const QString& v) { updateArticleField(a, MetaField::Language, v); }
    void updateArticleISBN(Article* a, const QString& v) { updateArticleField(a, MetaField::ISBN, v); }
    bool updateArticleUrl(Article* article, const QString& newUrl);
    bool deleteArticle(qint64 bookId);

    // column is one of the ebooks_meta columns; anything else finds nothing.
    QList<Article*> arrayOfArticlesByMeta(const QString& column, const QString& text);
    // Books whose stored URL is the prefix or lies below it ("/" boundary).
    QList<Article*> arrayOfArticlesByRootPath(const QString& prefix);
    // Every book of the library (no folders), by title then file name.
    QList<Article*> arrayOfAllBooks();
    // Stores new URLs for every book at or below oldUrl; answers how many.
    int rebaseArticleURLs(const QString& oldUrl, const QString& newUrl);
    QList<Article*> arrayOfFilesAtDir(const QString& dirUrlString);
    QList<Article*> arrayOfArticlesForDir(qint64 bookId, const QString& filterString);

    // ---- folders: creation and loading ----------------------------------------------------
    // Fixed folder ids.
    static constexpr qint64 kLibraryFolder = 1;
    static constexpr qint64 kCollectionsFolder = 2;
    static constexpr qint64 kReadingFolder = 3;
    static constexpr qint64 kLibBooksFolder = 4;
    static constexpr qint64 kRecentFolder = 5;
    static constexpr qint64 kBookmarksFolder = 6;
    static constexpr qint64 kNotesFolder = 99;
    // Lists and groups made under Collections without an id start here.
    static constexpr qint64 kFirstCollectionId = 100100;

    // A folder typed by its location ("list://", "glist://", "file://",
    // "bmlist://", "nlist://"); null for any other location or a failed
    // insert. afterChild: the predecessor's id, 0 first, -1 last.
    Folder* addListFolder(const QString& name, qint64 folderId, qint64 parentId, qint64 afterChild,
                          const QString& url);
    Folder* addFolder(qint64 parentId, qint64 folderId, qint64 afterChild, const QString& folderName,
                      qint64 type, const QString& url);
    qint64 createFolderOnDatabase(const QString& name, Folder* parent, qint64 folderId, qint64 type,
                                  const QString& url);
    // A folder of books (a "dir" item) as a watched Finder folder under the
    // library, after the predecessor; its id, 0 when it is there already.
    qint64 addDirToLibraryGroup(Article* dir, qint64 prev);
    // The Finder folder after folder 4 with that location, or null.
    Folder* getFolderEntryFromLibraryGroup(const QString& location);
    // Loads the folders once per opening, mends their chains (below), and
    // starts following the library's folders on the disk.
    void initFolderArray();
    bool initializedfoldersDict() const { return m_initializedfoldersDict; }
    // The folders of one opening must form one tree: every folder reached
    // exactly once through its parent's chain of first child and next
    // siblings. Collections' first-child link lies in books.db but its chain
    // in cloud.db, so a cloud.db from another machine can disagree with it;
    // so can lists whose group is gone. This pass relinks each parent's
    // chain (keeping the order it had as far as it held) and moves lists and
    // groups that lost their parent under Collections, so that every list
    // stays reachable. Answers how many links it changed.
    int repairFolderTree();

    // ---- folders: changes (memory and rows together) ---------------------------------
    // False for an unknown folder, and for an unchanged name, tag or parent.
    bool setFolderName(qint64 folderId, const QString& newName);
    bool setColorTag(qint64 tag, qint64 folderId);
    bool setParent(Folder* newParent, qint64 folderId);
    bool setFirstChild(qint64 childId, qint64 folderId);
    bool setNextSibling(qint64 siblingId, qint64 folderId);
    // The id of the folder before it among its siblings; 0 when it is first.
    qint64 getFolderPreviousSibling(const Folder* folder);
    // Unlinks the folder (prev: its predecessor, or -1 to look it up) and
    // deletes it: a list with its members, a group with every list and
    // group below it, so that no row is left without its parent. Posts
    // "MA_Notify_FolderDeleted" for each folder deleted, the given one last.
    bool deleteFolder(Folder* folder, qint64 prev);

    // ---- folders: finding ----------------------------------------------------------------------
    Folder* folderFromID(qint64 folderId) const;
    Folder* folderFromName(const QString& name) const;
    Folder* folderFromFeedURL(const QString& url) const;
    qint64 firstFolderId();
    QList<Folder*> arrayOfAllFolders() const;
    // The loaded folders with that parent, by name.
    QList<Folder*> arrayOfFolders(qint64 parentId) const;
    // The children in chain order.
    QList<Folder*> arrayOfChildFolders(const Folder* folder) const;
    // The folder and its children, a child group given by its own children
    // (recursively) instead; the larger id first.
    QList<Folder*> arrayOfSubFolders(const Folder* folder) const;

    // ---- folders: their books ---------------------------------------------------------------
    // The folder's books (the filter is not used): a Finder folder's entries
    // on the disk, folder 4's folders of books, a list's books in order of
    // addition (one per file and per content), a group's lists' books.
    // Refills the folder's cache; null folder: nothing.
    QList<Article*> arrayOfArticles(qint64 folderId, const QString& filterString);
    // The same books as their ids only, in the same order: a list or group
    // of thousands of books is read without making an item for each (the
    // library window makes the items it shows).
    QList<qint64> bookIdsInFolder(qint64 folderId);
    void initArticleArray(Folder* folder);

    // Membership of lists. Folder 4 holds folders of books only (a file's
    // fingerprint is never replaced by the folder-4 marker); other lists hold
    // books by content, so two copies of one book are members together.
    bool addBook(Article* article, qint64 listId);
    // The book id, or 0 when it was a member already (or could not join).
    qint64 addBookId(Article* article, qint64 listId);
    // The book id when it is a member, else 0.
    qint64 findBook(qint64 bookId, qint64 listId);
    qint64 findBookUrl(const QString& urlString, qint64 listId);
    void removeBook(qint64 bookId, qint64 listId);
    // Leaving folder 4 also ends the watching of the folder and deletes its
    // bookmark data.
    void removeBooks(const QList<qint64>& bookIds, qint64 listId);
    void duplicateListBooks(qint64 sourceId, qint64 targetId);
    QList<qint64> booksForListFolderId(qint64 listId);
    // The lists holding the book's content, ascending, without 0 and 4;
    // empty when it has no fingerprint.
    QList<qint64> listFoldersContainingBook(Article* article);

    // ---- following the library's folders on the disk ------------------------------
    // The members of folder 4 are watched (with everything below them) while
    // the library is open, so that books renamed or moved keep their record,
    // lists and bookmarks. Batches come after a quiet latency (3 s).
    void startAccessLibraryFolders();
    // Starts over the paths (null keeps the saved list); an empty list
    // watches nothing.
    void startLibraryWatcher(const std::optional<QStringList>& paths = std::nullopt);
    void stopLibraryWatcher();
    bool isLibraryWatcherRunning() const;
    QStringList watchedPaths() const { return m_watchedPaths; }
    void replaceWatchedPath(const QString& oldPath, const QString& newPath);
    void addWatchedPath(const QString& path);
    void removeWatchedPath(const QString& path);
    // One batch of events, in order (see FileWatcher).
    void libraryWatcherCallback(const QList<wf::FileWatchEvent>& events);
    void bookFileRenamed(qint64 bookId, const QString& newPath);
    void watchedRootChanged(qint64 bookId);
    static void setLibraryWatcherLatencyForTesting(int ms);

    // ---- the library's name index (kept by the library search, above us) ----------
    using SearchIndexUpdater = std::function<void(const QList<QUrl>& fileURLs)>;
    static void setSearchIndexUpdater(SearchIndexUpdater updater);
    void updateSearchIndexForArticles(const QList<Article*>& articles);

    // ---- smart-folder criteria ------------------------------------------------------------
    void addField(const QString& name, int type, qint64 tag, const QString& sqlField, bool visible, int width);
    const Field* fieldByName(const QString& name) const;
    QList<const Field*> arrayOfFields() const;
    // The where-clause of the tree, every value a quoted literal; empty with
    // the error set when a field is unknown or has no column in the library.
    QString criteriaToSQL(const CriteriaTree& tree, wf::Error* error = nullptr);
    QString sqlScopeForFolder(const Folder* folder, int flags) const;
    CriteriaTree searchStringToTree(const QString& text) const;
    // Id 0: the search tree; a loaded folder: "Folder" under its name; else none.
    std::optional<CriteriaTree> criteriaForFolder(qint64 folderId, const QString& searchString) const;

signals:
    // A folder's name or colour tag changed (the side bar repaints it).
    void folderChanged(qint64 folderId);

public:
    // ---- page bookmarks ---------------------------------------------------------------
    // Stores the bookmark (its id is set) and writes the thumbnail, when
    // given, to its thumbnail path in one piece; 0 when its book is not in
    // the library or has no fingerprint.
    qint64 createBookmark(LibraryBookmark* bookmark, const QImage& thumb);
    void removeBookmark(LibraryBookmark* bookmark);
    void updateBookmarkLabel(LibraryBookmark* bookmark);
    // Every stored bookmark whose book is in the library, in row order.
    std::vector<std::unique_ptr<LibraryBookmark>> readBookmarks(const LibraryBookmarkFactory& make);
    // Writes an image atomically: TIFF, or PNG where no TIFF writer exists
    // (readers detect the format from the content). False (the old file
    // left as it was) when it could not be written whole, *error saying why.
    static bool writeThumbnail(const QImage& image, const QString& path, QString* error = nullptr);

    // ---- recent readings (list 5) ---------------------------------------------------
    void cleanRecentReadings();
    void removeOldReadings(qint64 count);

private:
    std::unique_ptr<SQLResult> query(const QString& sql, const QVariantList& params = {});
    QString bookSelect() const;
    // Reading the rows of a long list: the texts of columns of few values
    // (kinds, authors, languages...) as the last row had them, shared when
    // the next row has the same; and the stored URL and fingerprint of the
    // row at hand once they have been read for it.
    struct BookRowTexts {
        bool locationRead = false;
        QString url, fingerprint;
        QString type, author, publisher, date, category, headlines, language, isbn;
    };
    Article* articleFromRow(const SQLRow& row, BookRowTexts* texts = nullptr);
    // The lists whose members a folder shows: a group's lists, else the
    // folder itself.
    QVariantList memberListIds(qint64 folderId, bool group);
    QList<Article*> articlesFromResult(const SQLResult* result);
    Article* registerArticle(std::unique_ptr<Article> article);
    Folder* libraryRoot() const { return folderFromID(1); }
    bool ensureCloudTables();
    bool createNewLibrary();
    // Attaches "cloud.db" for reading only when it is a usable one, else an
    // empty one in memory; answers whether the file was taken.
    bool attachCloudDbReadOnly(const QString& cloudPath);
    // Tells the reader, once, that the library is only read (why: the
    // result code of the open that failed).
    static void tellLibraryIsReadOnly(int why);
    bool createDefaultFolders();
    bool loadLibraryGroupBooks(const QVariantMap& entry);
    bool loadListGroupRecent(const QVariantMap& entry);
    bool loadBookmarkGroup(const QVariantMap& entry);
    bool writeBookmarkData(qint64 bookId, const QByteArray& data);
    bool inCollections(const Folder* folder) const;
    void clearListCaches(qint64 listId);
    void deleteFolderRows(Folder* folder, QList<qint64>& deleted);
    QSet<QString> criteriaColumns();
    void addDefaultFields();

    std::unique_ptr<SQLDatabase> m_sqlDatabase;
    bool m_initializedfoldersDict = false;
    bool m_inTransaction = false;
    bool m_readOnly = false;
    int m_lastOpenError = 0;
    std::map<qint64, std::unique_ptr<Folder>> m_foldersDict;
    // Deleted folders stay alive (found no more) until the library closes.
    std::vector<std::unique_ptr<Folder>> m_deletedFolders;
    // The one object per book id; items whose record was deleted are kept
    // until the library goes, so no holder is left with a dangling item.
    // Owned here rather than as QObject children: a list of thousands of
    // books makes thousands of items at once.
    QHash<qint64, Article*> m_articles;
    std::vector<std::unique_ptr<Article>> m_ownedArticles;

    QStringList m_watchedPaths;
    std::unique_ptr<wf::FileWatcher> m_watcher;

    std::vector<std::unique_ptr<Field>> m_fieldsOrdered;
    QHash<QString, Field*> m_fieldsByName;
};
