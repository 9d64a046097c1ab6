#include "library/Folder.h"

#include "library/Article.h"

Folder::Folder(qint64 itemId, qint64 parentId, const QString& name, qint64 type)
    : m_itemId(itemId), m_parentId(parentId), m_type(type)
{
    setName(name);
    setUsername(QString(QLatin1String("")));
}

QString Folder::url() const { return QStringLiteral("channel://localhost/folder/%1").arg(m_itemId); }

void Folder::clearCache()
{
    m_cachedArticles.clear();
    m_isCached = false;
}

void Folder::addArticleToCache(Article* article)
{
    if (!article)
        return;
    m_cachedArticles.insert(article->itemId(), article);
    m_isCached = true;
}

void Folder::removeArticleFromCache(qint64 bookId) { m_cachedArticles.remove(bookId); }
