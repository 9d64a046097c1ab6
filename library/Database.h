#pragma once
// The library: "books.db" (what belongs to this machine: the side-bar
// folders, the book records with their file URLs, the version row) with
// "cloud.db" attached as `clouddb` (what travels between machines: lists and
// their members, book metadata, page bookmarks). One connection, used on
// the main thread only.
//
// Every statement that carries a value from data binds it as a parameter,
// so file names and titles are stored and found exactly as they are.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <map>
#include <memory>
#include <vector>

#include "library/Article.h"
#include "library/Folder.h"
#include "library/LibraryBookmark.h"
#include "library/SQLDatabase.h"

class Database : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDatabaseVersion = 200;

    Database();
    ~Database() override;

    // The one library of the process, opened on first use from "books.db" in
    // the application data folder; null when it can't be opened (corrupt,
    // read-only, unwritable folder). Shows no alert: the caller does. The
    // next call tries again.
    static Database* sharedDatabase();
    // Closes and forgets the shared library (tests).
    static void resetSharedForTesting();
    static QString booksDbPath();   // Data/books.db
    static QString cloudDbPath();   // Data/cloud.db, beside it

    // ---- files, schema and versions ------------------------------------------
    bool initDatabase(const QString& path);
    // Attaches "cloud.db" beside the library file; answers whether it existed.
    // One that is not a database is kept as "cloud.db.bad" (".bad.2", ...)
    // and a new, empty one takes its place: it then did not exist.
    bool attachCloudDb(bool create);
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
    // Stores new URLs for every book at or below oldUrl; answers how many.
    int rebaseArticleURLs(const QString& oldUrl, const QString& newUrl);
    QList<Article*> arrayOfFilesAtDir(const QString& dirUrlString);
    QList<Article*> arrayOfArticlesForDir(qint64 bookId, const QString& filterString);

    // ---- folders (the built-in ones and their loading) -----------------------------
    Folder* addListFolder(const QString& name, qint64 folderId, qint64 parentId, qint64 afterChild,
                          const QString& url);
    Folder* addFolder(qint64 parentId, qint64 folderId, qint64 afterChild, const QString& folderName,
                      qint64 type, const QString& url);
    qint64 createFolderOnDatabase(const QString& name, Folder* parent, qint64 folderId, qint64 type,
                                  const QString& url);
    bool setFirstChild(qint64 childId, qint64 folderId);
    bool setNextSibling(qint64 siblingId, qint64 folderId);
    Folder* folderFromID(qint64 folderId) const;
    Folder* folderFromName(const QString& name) const;
    Folder* folderFromFeedURL(const QString& url) const;
    qint64 firstFolderId();
    QList<Folder*> arrayOfAllFolders() const;
    void initFolderArray();
    bool initializedfoldersDict() const { return m_initializedfoldersDict; }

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
    // (readers detect the format from the content).
    static bool writeThumbnail(const QImage& image, const QString& path);

    // ---- recent readings (list 5) ---------------------------------------------------
    void cleanRecentReadings();
    void removeOldReadings(qint64 count);

private:
    std::unique_ptr<SQLResult> query(const QString& sql, const QVariantList& params = {});
    QString bookSelect() const;
    Article* articleFromRow(const SQLRow& row);
    QList<Article*> articlesFromResult(const SQLResult* result);
    Article* registerArticle(std::unique_ptr<Article> article);
    Folder* libraryRoot() const { return folderFromID(1); }
    bool ensureCloudTables();
    bool createDefaultFolders();
    void writeBookmarkData(qint64 bookId, const QByteArray& data);

    std::unique_ptr<SQLDatabase> m_sqlDatabase;
    bool m_initializedfoldersDict = false;
    bool m_inTransaction = false;
    std::map<qint64, std::unique_ptr<Folder>> m_foldersDict;
    // The one object per book id; items whose record was deleted are kept
    // until the library closes, so no holder is left with a dangling item.
    QHash<qint64, Article*> m_articles;
};
