#pragma once
// One folder of the library's side bar: its ids in the stored tree, its type,
// colour tag and location, and a cache of the books it shows.
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

class Article;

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

    Folder(qint64 itemId, qint64 parentId, const QString& name, qint64 type);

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
    void setColorTag(qint64 tag) { m_colorTag = tag; }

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

    // The books cache. The folder does not own the items (the library does).
    bool isCached() const { return m_isCached; }
    Article* articleFromBookId(qint64 bookId) const { return m_cachedArticles.value(bookId, nullptr); }
    void clearCache();
    void addArticleToCache(Article* article);
    void removeArticleFromCache(qint64 bookId);
    void markFolderEmpty() { m_isCached = true; }
    qint64 countOfCachedArticles() const { return m_isCached ? m_cachedArticles.size() : -1; }
    QList<Article*> cachedArticles() const { return m_cachedArticles.values(); }

private:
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
};
