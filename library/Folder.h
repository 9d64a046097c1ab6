#pragma once
// One folder of the library's side bar: its ids in the stored tree, its type,
// colour tag and location, and a cache of the books it shows.
//
// Folders are made and owned by the library (Database), which keeps them in
// step with their rows; nothing here writes a row. Main thread only, like
// the library. The colour tags are process-wide: each tag belongs to at most
// one list folder at a time (the last one given it).
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

class Article;
class Database;

class Folder {
public:
    // Folder types, as stored in the `type` column.
    enum Type : qint64 {
        TopGroup = 1,
        List = 2,
        Group = 4,
        BookmarkList = 6,
        NotesList = 7,
        LibBooks = 10,
        Finder = 11,
    };
    static constexpr qint64 kColorTagCount = 18;

    Folder(qint64 itemId, qint64 parentId, const QString& name, qint64 type);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    qint64 itemId() const { return m_itemId; }
    qint64 parentId() const { return m_parentId; }
    void setParent(qint64 id) { m_parentId = id; }
    qint64 nextSiblingId() const { return m_nextSiblingId; }
    void setNextSiblingId(qint64 id) { m_nextSiblingId = id; }
    qint64 firstChildId() const { return m_firstChildId; }
    void setFirstChildId(qint64 id) { m_firstChildId = id; }
    qint64 type() const { return m_type; }
    void setType(qint64 t) { m_type = t; }
    qint64 status() const { return m_status; }
    void setStatus(qint64 s) { m_status = s; }
    qint64 colorTag() const { return m_colorTag; }
    // Takes the tag (0 none, 1-18) from whichever folder held it.
    void setColorTag(qint64 tag);

    QString name() const { return m_attributes.value(QStringLiteral("Name")).toString(); }
    void setName(const QString& name) { m_attributes.insert(QStringLiteral("Name"), name); }
    QString feedURL() const { return m_attributes.value(QStringLiteral("FeedURL")).toString(); }
    void setFeedURL(const QString& url) { m_attributes.insert(QStringLiteral("FeedURL"), url); }
    QString username() const { return m_attributes.value(QStringLiteral("Username")).toString(); }
    void setUsername(const QString& u) { m_attributes.insert(QStringLiteral("Username"), u); }
    QString homePage() const { return m_attributes.value(QStringLiteral("HomePage")).toString(); }

    // "channel://localhost/folder/%ld".
    QString url() const;

    bool isTopGroupFolder() const { return m_type == TopGroup; }
    bool isListFolder() const { return m_type == List; }
    bool isGroupFolder() const { return m_type == Group; }
    bool isLibBooksFolder() const { return m_type == LibBooks; }
    bool isFinderFolder() const { return m_type == Finder; }
    bool isLibraryFolder() const { return m_type == LibBooks || m_type == Finder; }

    // ---- icons -----------------------------------------------------------------------------
    // The icon of the type in the icon table: 4 list, 2 group, 42 library
    // folder list, 0 Finder folder; -1 for the others.
    qint64 imageIndex() const;
    // Null for a top group and the types without an icon; a tagged list
    // shows its colour.
    QImage image() const;
    QImage hiImage() const;  // for a selected row
    // The icon of a colour tag (1-18): coloured lists, tags, flags.
    static QImage tagFolderImageWithIndex(qint64 tag);
    // The 46 icons, in pairs of normal and selected.
    static const QList<QImage>& iconArray();

    // ---- colour tags ---------------------------------------------------------------------
    // The list folder that holds the tag; 0 when none.
    static qint64 folderIdWithColorTag(qint64 tag);
    // The tags whose lists hold the book, ascending, joined by "-" ("2-14");
    // "" when none.
    static QString colorTagsForBook(qint64 bookId);

    // ---- the books -------------------------------------------------------------------------
    // The library that loads the folder's books (set by the library).
    void setDatabase(Database* db) { m_db = db; }
    Database* database() const { return m_db; }
    // The cache. The folder does not own the items (the library does).
    bool isCached() const { return m_isCached; }
    Article* articleFromBookId(qint64 bookId) const { return m_cachedArticles.value(bookId, nullptr); }
    void clearCache();
    void addArticleToCache(Article* article);
    // Room for that many more books in the cache, before a list of them is added.
    void reserveCache(qsizetype more) { m_cachedArticles.reserve(m_cachedArticles.size() + more); }
    void removeArticleFromCache(qint64 bookId);
    void markFolderEmpty() { m_isCached = true; }
    qint64 countOfCachedArticles() const { return m_isCached ? m_cachedArticles.size() : -1; }
    QList<Article*> cachedArticles() const { return m_cachedArticles.values(); }
    // The books, loaded first when not cached (in no order).
    qint64 entryCount();
    QList<Article*> articles();
    // Always asks the library afresh (the filter is not used).
    QList<Article*> articlesWithFilter(const QString& filter);

    // Sorting: by name, case-insensitively; by id, the larger first.
    static bool folderNameCompare(const Folder* a, const Folder* b);
    static bool folderIDCompare(const Folder* a, const Folder* b);

    // The per-folder setting "Collapsed" ("channel_%ld"), saved at once.
    bool isCollapsed() const;
    void setCollapsed(bool collapsed);

private:
    void ensureCached();

    qint64 m_itemId;
    qint64 m_parentId;
    qint64 m_nextSiblingId = 0;
    qint64 m_firstChildId = 0;
    qint64 m_type;
    qint64 m_status = 0;
    qint64 m_colorTag = 0;
    bool m_isCached = false;
    QVariantMap m_attributes;
    QHash<qint64, Article*> m_cachedArticles;
    Database* m_db = nullptr;
};

// The per-folder settings, kept in the user defaults under "channel_%ld"
// (the folder id) and cached for the process once read.
namespace ChannelSettings {
QVariantMap channelSettingsForFolder(qint64 folderId);
QVariant channelSettingForKey(qint64 folderId, const QString& key);
void setChannelSettingForKey(qint64 folderId, const QString& key, const QVariant& value);
void removeChannelSettingForKey(qint64 folderId, const QString& key);
// Writes the folder's settings to the user defaults (when they were read).
void saveChannelSettings(qint64 folderId);
// Forgets the cache (tests: new defaults).
void resetForTesting();
} // namespace ChannelSettings
