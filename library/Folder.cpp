/*
 * Keeps a folder's colour tag, picks its icon, caches its books and holds its per-folder settings.
 * Two process-wide maps stand behind this: one leads from a tag to the folder now holding it, the
 * other from a folder id to its settings. Counting or listing books loads them through the
 * database when the folder is not cached yet, while a filtered listing goes to the database each
 * time. Settings are read from the user defaults on first use, changed in memory, and reach the
 * defaults only through a save.
 */
#include "library/Folder.h"

#include "library/Article.h"
#include "library/Database.h"
#include "platform/Defaults.h"

#include <optional>


namespace {

// The list folder of each colour tag. Folders leave it when destroyed.
QHash<qint64, Folder*>& tagFolders()
{
    static QHash<qint64, Folder*> map;
    return map;
}

QHash<qint64, QVariantMap>& channelCache()
{
    static QHash<qint64, QVariantMap> cache;
    return cache;
}

QString channelKey(qint64 folderId) { return QStringLiteral("channel_%1").arg(folderId); }

} // namespace

Folder::Folder(qint64 itemId, qint64 parentId, const QString& name, qint64 type)
    : m_itemId(itemId), m_parentId(parentId), m_type(type)
{
    setName(name);
    setUsername(QString(QLatin1String("")));
}

Folder::~Folder()
{
    // Another folder may have taken the tag since: setColorTag overwrites the map entry but leaves
    // the former holder's m_colorTag as it was. Without the comparison, destroying the former
    // holder would drop the new holder's entry; without the removal, the map would keep a dangling
    // pointer.
    if (m_colorTag > 0 && tagFolders().value(m_colorTag) == this)
        tagFolders().remove(m_colorTag);
}

// Made for every folder as the side bar is built: joined, not formatted.
QString Folder::url() const { return QStringLiteral("channel://localhost/folder/") + QString::number(m_itemId); }

// ---- colour tags -------------------------------------------------------------------------

void Folder::setColorTag(qint64 tag)
{
    if (tag == m_colorTag)
        return;
    if (m_colorTag > 0 && tagFolders().value(m_colorTag) == this)
        tagFolders().remove(m_colorTag);
    m_colorTag = tag;
    // Tag 0 only releases the old tag and enters nothing in the map.
    if (tag > 0)
        tagFolders().insert(tag, this);
}

qint64 Folder::folderIdWithColorTag(qint64 tag)
{
    const Folder* f = tagFolders().value(tag, nullptr);
    return f ? f->itemId() : 0;
}

QString Folder::colorTagsForBook(qint64 bookId)
{
    // Asked for every cover the library paints: the lists that hold the book
    // are read in one query, not one per tagged list.
    QStringList tags;
    // Unset until a tagged list needs it, so that an empty answer still counts as asked and the
    // query isn't repeated for the next tag.
    std::optional<QList<qint64>> lists;
    for (qint64 tag = 1; tag <= kColorTagCount; ++tag) {
        const Folder* f = tagFolders().value(tag, nullptr);
        Database* db = f ? f->database() : nullptr;
        if (!db)
            continue;
        bool holds = false;
        if (bookId <= 0 || f->itemId() == Database::kLibBooksFolder) {
            holds = db->findBook(bookId, f->itemId()) > 0;
        } else {
            if (!lists)
                lists = db->listFoldersContainingBook(db->articleFromBookId(bookId));
            holds = lists->contains(f->itemId());
        }
        if (holds)
            tags << QString::number(tag);
    }
    return tags.join(QLatin1Char('-'));
}

// ---- icons --------------------------------------------------------------------------------

qint64 Folder::imageIndex() const
{
    switch (m_type) {
    case List: return 4;
    case Group: return 2;
    case LibBooks: return 42;
    case Finder: return 0;
    default: return -1;
    }
}

static QImage iconAt(qint64 index)
{
    const QList<QImage>& icons = Folder::iconArray();
    return index >= 0 && index < icons.size() ? icons.at(index) : QImage();
}

// A tag past the last (a damaged or newer library) would land on the
// library's or the search's icon: the folder shows as untagged instead.
static bool isIconTag(qint64 tag)
{
    return tag >= 1 && tag <= Folder::kColorTagCount;
}

QImage Folder::image() const
{
    if (m_type == TopGroup || imageIndex() < 0)
        return {};
    // A tag moves the index on by a whole pair: an untagged list is 4, with tag 3 it is 2 * 3 + 4
    // = 10, and with tag 18 it is 40, the last pair before the library's 42.
    return iconAt((isIconTag(m_colorTag) ? 2 * m_colorTag : 0) + imageIndex());
}

QImage Folder::hiImage() const
{
    if (imageIndex() < 0)
        return {};
    // The odd index of the pair is used only without a tag: an untagged list gives 5, while tag 3
    // gives 10, as in image().
    return iconAt((isIconTag(m_colorTag) ? 2 * m_colorTag : 1) + imageIndex());
}

QImage Folder::tagFolderImageWithIndex(qint64 tag)
{
    if (tag < 1 || tag > kColorTagCount)
        return {};
    return iconAt(2 * tag + 4);
}

// ---- the books -------------------------------------------------------------------------------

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
    // One book is enough to mark the folder as loaded: ensureCached won't ask the library for the
    // rest after this.
    m_isCached = true;
}

// The loaded mark stays, so a folder emptied this way counts 0 books and is not read again.
void Folder::removeArticleFromCache(qint64 bookId) { m_cachedArticles.remove(bookId); }

void Folder::ensureCached()
{
    // The returned list is dropped: the callers read m_cachedArticles, so the load matters only
    // for what it leaves there.
    if (!m_isCached && m_db)
        m_db->arrayOfArticles(m_itemId, QString());
}

qint64 Folder::entryCount()
{
    ensureCached();
    // What the folder shows: a book marked deleted (its file gone) is kept
    // in the cache, but not shown and not counted.
    qint64 count = 0;
    for (const Article* a : std::as_const(m_cachedArticles))
        if (a && !a->isDeleted())
            ++count;
    return count;
}

QList<Article*> Folder::articles()
{
    // Books marked deleted are included here, so the list can be longer than entryCount() says.
    ensureCached();
    return m_cachedArticles.values();
}

QList<Article*> Folder::articlesWithFilter(const QString& filter)
{
    return m_db ? m_db->arrayOfArticles(m_itemId, filter) : QList<Article*>();
}

bool Folder::folderNameCompare(const Folder* a, const Folder* b)
{
    return QString::compare(a->name(), b->name(), Qt::CaseInsensitive) < 0;
}

bool Folder::folderIDCompare(const Folder* a, const Folder* b) { return a->itemId() > b->itemId(); }

bool Folder::isCollapsed() const
{
    // A folder without a stored value yields an invalid QVariant, which reads as false: it shows
    // expanded.
    return ChannelSettings::channelSettingForKey(m_itemId, QStringLiteral("Collapsed")).toBool();
}

void Folder::setCollapsed(bool collapsed)
{
    ChannelSettings::setChannelSettingForKey(m_itemId, QStringLiteral("Collapsed"), collapsed);
    ChannelSettings::saveChannelSettings(m_itemId);
}

// ---- per-folder settings ----------------------------------------------------------------------

namespace ChannelSettings {

// The reference points into the hash, and reading another folder's settings may insert and move
// the entries: use it at once, don't keep it.
static QVariantMap& cached(qint64 folderId)
{
    auto& cache = channelCache();
    auto it = cache.find(folderId);
    // A folder with nothing stored is entered too, with an empty map, so the defaults are asked
    // once per folder.
    if (it == cache.end())
        it = cache.insert(folderId, wf::Defaults::standard().dictionaryForKey(channelKey(folderId)));
    return it.value();
}

QVariantMap channelSettingsForFolder(qint64 folderId) { return cached(folderId); }

QVariant channelSettingForKey(qint64 folderId, const QString& key) { return cached(folderId).value(key); }

void setChannelSettingForKey(qint64 folderId, const QString& key, const QVariant& value)
{
    // Going through cached() loads the stored keys first, so that a later save writes them back
    // along with the new one.
    cached(folderId).insert(key, value);
}

void removeChannelSettingForKey(qint64 folderId, const QString& key) { cached(folderId).remove(key); }

void saveChannelSettings(qint64 folderId)
{
    const auto& cache = channelCache();
    auto it = cache.constFind(folderId);
    if (it != cache.constEnd())
        wf::Defaults::standard().setObject(channelKey(folderId), it.value());
}

void resetForTesting() { channelCache().clear(); }

} // namespace ChannelSettings
