// The books of folders: reading lists (members by book content, kept in
// cloud.db), the library's folders of books (folder 4: a marker in the book
// record of a folder), groups of lists and watched Finder folders.
#include "library/Database.h"

#include "foundation/SecurityScope.h"
#include "library/DatabaseRows.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <sqlite3.h>

using namespace dbrows;

namespace {

// The marker of folder 4's members in ebooks_local.fingerprint: the integer
// 4 (never the text '4'), so it can't be taken for a fingerprint.
const QVariant kLibBooksMarker = QVariant(qint64(Database::kLibBooksFolder));

// "?,?,?": the marks of n values bound to an "in (...)" list.
QString valueMarks(qsizetype n)
{
    QStringList marks;
    for (qsizetype i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// A text with its hash, worked out once for both the test and the
// insertion. Keys of one set are compared by hash first: a probe that meets
// another member's entry then settles it without reading that member's
// text, which for a list of thousands lies anywhere in memory. The
// standard library's hash of the UTF-16 units takes a fraction of the time
// of Qt's keyed one here, and these keys are the user's own files.
struct HashedText {
    explicit HashedText(const QString& t)
        : text(t), hash(std::hash<std::u16string_view>()(std::u16string_view(QStringView(t).utf16(), size_t(t.size()))))
    {
    }
    QString text;
    size_t hash;
};

bool operator==(const HashedText& a, const HashedText& b) { return a.hash == b.hash && a.text == b.text; }

size_t qHash(const HashedText& key, size_t seed) { return key.hash ^ seed; }

// A list's members one per file and per content, as the list shows them:
// two copies of a book (the same file, or the same content) are one member.
class DistinctMembers {
public:
    void reserve(qsizetype count)
    {
        m_urls.reserve(count);
        m_fingerprints.reserve(count);
    }
    // Whether the book is a member not met yet.
    bool take(const QString& url, const QString& fingerprint)
    {
        std::optional<HashedText> content;
        if (!fingerprint.isEmpty()) {
            content.emplace(fingerprint);
            if (m_fingerprints.contains(*content))
                return false;
        }
        // Inserted and tested at once: a URL met before leaves the set as it was.
        const qsizetype urls = m_urls.size();
        m_urls.insert(HashedText(url));
        if (m_urls.size() == urls)
            return false;
        if (content)
            m_fingerprints.insert(*content);
        return true;
    }

private:
    QSet<HashedText> m_urls;
    QSet<HashedText> m_fingerprints;
};

// A list's member joined to one record of its content.
struct ListMemberRow {
    qint64 rowkey = 0;  // the member's row in collection_books: the list's order
    qint64 bookId = 0;
    bool hasFingerprint = true;  // records without one are never one member by content
};

// The rows of the lists' members, in the lists' order (the order members
// were added; the records of one member by their ids). A list of a hundred
// thousand books is opened on the interface thread: its members are read
// through the (list, fingerprint) key and the records' fingerprint index
// together, each index in its own order, so that both are read page after
// page instead of one random seek a member, and only the indexes are read,
// not the records; the list's order is then restored here. False on failure.
bool readListMembers(SQLDatabase& sql, const QVariantList& lists, std::vector<ListMemberRow>* rows)
{
    const QString select = QStringLiteral("select collection_books.rowid,ebooks_local.book_id,"
                                          "length(ebooks_local.fingerprint)>0 from collection_books join "
                                          "ebooks_local on (collection_books.fingerprint=ebooks_local.fingerprint) "
                                          "where collection_books.folder_id in (%1)")
                               .arg(valueMarks(lists.size()));
    rows->clear();
    const bool read = sql.forEachRow(select, lists, [&](const SQLRow& row) {
        rows->push_back({row.integerForColumnAtIndex(0), row.integerForColumnAtIndex(1),
                         row.integerForColumnAtIndex(2) != 0});
    });
    std::sort(rows->begin(), rows->end(), [](const ListMemberRow& a, const ListMemberRow& b) {
        return a.rowkey != b.rowkey ? a.rowkey < b.rowkey : a.bookId < b.bookId;
    });
    return read;
}

// Whether one record is met under two members of a list.
bool someBookComesTwice(const std::vector<ListMemberRow>& rows)
{
    if (rows.size() < 2)
        return false;
    const auto [low, high] = std::minmax_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.bookId < b.bookId;
    });
    // Record ids are mostly dense from 1: a bit per id is then the least work.
    const quint64 span = quint64(high->bookId) - quint64(low->bookId);
    if (span < 64 * quint64(rows.size()) + 4096) {
        std::vector<bool> seen(size_t(span) + 1);
        for (const ListMemberRow& row : rows) {
            const size_t at = size_t(quint64(row.bookId) - quint64(low->bookId));
            if (seen[at])
                return true;
            seen[at] = true;
        }
        return false;
    }
    std::vector<qint64> ids;
    ids.reserve(rows.size());
    for (const ListMemberRow& row : rows)
        ids.push_back(row.bookId);
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

// The URLs of the records whose URL another record has too (as the list
// rule compares them: no URL is the same as an empty one), by record id;
// none in a library that keeps one record a file. Read from the URL index
// alone. nullopt on failure.
std::optional<QHash<qint64, QString>> urlsOfRecordsSharingOne(SQLDatabase& sql)
{
    QHash<qint64, QString> urls;
    const bool read = sql.forEachRow(
        QStringLiteral("select book_id,file_url from ebooks_local where file_url in (select file_url from "
                       "ebooks_local group by file_url having count(*)>1) union all select book_id,file_url from "
                       "ebooks_local where file_url is null or file_url=''"),
        {}, [&](const SQLRow& row) { urls.insert(row.integerForColumnAtIndex(0), row.stringForColumnAtIndex(1)); });
    if (!read)
        return std::nullopt;
    return urls;
}

// The list's members by the rule applied to their URL and fingerprint
// texts, each given to take in the list's order. False on failure.
bool takeListMembersByText(SQLDatabase& sql, const QVariantList& lists, const std::function<void(qint64)>& take)
{
    const QString select = QStringLiteral("select ebooks_local.book_id,ebooks_local.file_url,ebooks_local.fingerprint,"
                                          "collection_books.rowid as rowkey from collection_books join ebooks_local on "
                                          "(collection_books.fingerprint=ebooks_local.fingerprint) where "
                                          "collection_books.folder_id in (%1) order by rowkey,ebooks_local.book_id")
                               .arg(valueMarks(lists.size()));
    DistinctMembers members;
    return sql.forEachRow(select, lists, [&](const SQLRow& row) {
        if (!members.take(row.stringForColumnAtIndex(1), row.stringForColumnAtIndex(2)))
            return;
        if (const qint64 id = row.integerForColumnAtIndex(0); id > 0)
            take(id);
    });
}

} // namespace

QVariantList Database::memberListIds(qint64 folderId, bool group)
{
    QVariantList lists;
    if (!group) {
        lists.append(folderId);
    } else if (auto r = query(QStringLiteral("select folder_id from collections where parent_id=?"), {folderId})) {
        for (const SQLRow row : *r)
            lists.append(row.stringForColumnAtIndex(0).toLongLong());
    }
    return lists;
}

void Database::clearListCaches(qint64 listId)
{
    Folder* list = folderFromID(listId);
    if (!list)
        return;
    list->clearCache();
    if (Folder* group = folderFromID(list->parentId()); group && group->isGroupFolder())
        group->clearCache();
}

bool Database::addBook(Article* article, qint64 listId)
{
    if (!article || !m_sqlDatabase || article->itemId() <= 0)
        return false;
    if (listId == kLibBooksFolder) {
        // Only folders join: the marker takes the fingerprint's column, and a
        // file's fingerprint keys its notes, lists and bookmarks.
        if (article->type() != QLatin1String("dir"))
            return false;
        if (executeSQL(QStringLiteral("update ebooks_local set fingerprint=? where book_id=?"),
                       {kLibBooksMarker, article->itemId()}) != SQLITE_OK)
            return false;
        clearListCaches(listId);
        article->setNeedAccess(true);
        if (m_initializedfoldersDict) {
            const QUrl url = article->fileURL();
            if (url.isLocalFile())
                addWatchedPath(url.toLocalFile());
        }
        return true;
    }
    const Folder* list = folderFromID(listId);
    if (!list || !list->isListFolder())
        return false;
    const QString fp = fingerPrintfForArticle(article);
    if (!isFingerprint(fp))
        return false;
    if (executeSQL(QStringLiteral("insert or ignore into collection_books (folder_id, fingerprint) values (?, ?)"),
                   {listId, fp}) != SQLITE_OK)
        return false;
    clearListCaches(listId);
    return true;
}

qint64 Database::addBookId(Article* article, qint64 listId)
{
    if (!article || findBook(article->itemId(), listId) > 0)
        return 0;
    return addBook(article, listId) ? article->itemId() : 0;
}

qint64 Database::findBook(qint64 bookId, qint64 listId)
{
    if (bookId <= 0)
        return 0;
    if (listId == kLibBooksFolder) {
        auto r = query(QStringLiteral("select book_id from ebooks_local where book_id=? and fingerprint=?"),
                       {bookId, kLibBooksMarker});
        return r && r->rowCount() > 0 ? bookId : 0;
    }
    const QString fp = fingerPrintfForArticle(articleFromBookId(bookId));
    if (!isFingerprint(fp))
        return 0;
    auto r = query(QStringLiteral("select fingerprint from collection_books where folder_id=? and fingerprint=?"),
                   {listId, fp});
    return r && r->rowCount() > 0 ? bookId : 0;
}

qint64 Database::findBookUrl(const QString& urlString, qint64 listId)
{
    const qint64 id = getBookIdFromUrl(urlString);
    return id > 0 ? findBook(id, listId) : 0;
}

void Database::removeBook(qint64 bookId, qint64 listId)
{
    // One way out for every caller: leaving folder 4 always ends the
    // watching of the folder and deletes its bookmark data.
    removeBooks({bookId}, listId);
}

void Database::removeBooks(const QList<qint64>& bookIds, qint64 listId)
{
    Folder* list = folderFromID(listId);
    if (!list || bookIds.isEmpty())
        return;
    for (qint64 id : bookIds)
        list->removeArticleFromCache(id);
    const bool outer = !m_inTransaction;
    if (outer)
        beginTransaction();
    if (listId == kLibBooksFolder) {
        bool watchedChanged = false;
        for (qint64 id : bookIds) {
            if (Article* a = articleFromBookId(id)) {
                const QUrl url = a->fileURL();
                if (url.isLocalFile())
                    watchedChanged = m_watchedPaths.removeAll(QDir::cleanPath(url.toLocalFile())) > 0 || watchedChanged;
                wf::NSURL_ZOdu::removeBmurlEntry(url);
                a->setBmData({});
                a->setNeedAccess(false);
            }
            QFile::remove(bookmarkDataPath(id));
            executeSQL(QStringLiteral("update ebooks_local set fingerprint='' where book_id=? and fingerprint=?"),
                       {id, kLibBooksMarker});
        }
        if (watchedChanged)
            startLibraryWatcher();
    } else {
        for (qint64 id : bookIds) {
            const QString fp = fingerPrintfForArticle(articleFromBookId(id));
            if (isFingerprint(fp))
                executeSQL(QStringLiteral("delete from collection_books where folder_id=? and fingerprint=?"),
                           {listId, fp});
        }
    }
    if (outer && !commitTransaction())
        rollbackTransaction();
    if (Folder* group = folderFromID(list->parentId()); group && group->isGroupFolder())
        group->clearCache();
}

void Database::duplicateListBooks(qint64 sourceId, qint64 targetId)
{
    executeSQL(QStringLiteral("insert or ignore into collection_books (folder_id, fingerprint) select ?, fingerprint "
                              "from collection_books where folder_id=? order by rowid"),
               {targetId, sourceId});
    clearListCaches(targetId);
}

QList<qint64> Database::booksForListFolderId(qint64 listId)
{
    QList<qint64> ids;
    auto r = query(QStringLiteral("select book_id from collection_books join ebooks_local on "
                                  "ebooks_local.fingerprint=collection_books.fingerprint where folder_id=?"),
                   {listId});
    if (!r)
        return ids;
    for (const SQLRow row : *r) {
        const qint64 id = row.stringForColumnAtIndex(0).toLongLong();
        if (id > 0)
            ids.append(id);
    }
    return ids;
}

QList<qint64> Database::listFoldersContainingBook(Article* article)
{
    QList<qint64> ids;
    const QString fp = fingerPrintfForArticle(article);
    if (!isFingerprint(fp))
        return ids;
    auto r = query(QStringLiteral("select folder_id from collection_books where fingerprint=? order by folder_id"),
                   {fp});
    if (!r)
        return ids;
    for (const SQLRow row : *r) {
        const qint64 id = row.stringForColumnAtIndex(0).toLongLong();
        if (id != 0 && id != kLibBooksFolder)
            ids.append(id);
    }
    return ids;
}

QList<qint64> Database::bookIdsInFolder(qint64 folderId)
{
    QList<qint64> out;
    Folder* folder = folderFromID(folderId);
    if (!folder)
        return out;
    if (!folder->isListFolder() && !folder->isGroupFolder()) {
        for (Article* a : arrayOfArticles(folderId, QString()))
            out.append(a->itemId());
        return out;
    }
    const bool singleList = folder->isListFolder();
    const QVariantList lists = memberListIds(folderId, !singleList);
    if (lists.isEmpty())
        return out;
    if (!m_sqlDatabase)
        return out;
    std::vector<ListMemberRow> rows;
    if (!readListMembers(*m_sqlDatabase, lists, &rows))
        return out;
    auto take = [&](qint64 id) {
        if (Article* a = m_articles.value(id, nullptr); a && a->isDeleted())
            return;
        out.append(id);
    };
    out.reserve(qsizetype(rows.size()));
    if (!singleList) {
        // A group shows each record of its lists' books once, where it is
        // first met.
        QSet<qint64> ids;
        ids.reserve(qsizetype(rows.size()));
        for (const ListMemberRow& row : rows) {
            if (row.bookId <= 0 || ids.contains(row.bookId))
                continue;
            ids.insert(row.bookId);
            take(row.bookId);
        }
        return out;
    }
    // A list's key holds each content once: the records of one content are
    // then the rows of one member, side by side. Where a record comes twice
    // that does not hold (a list table without its key, from elsewhere), and
    // the rule is applied to the texts themselves.
    // The files shared by two records are found by reading the whole URL
    // index, a cost of the library's size: a list much smaller than the
    // library reads its own records' texts instead.
    const qint64 records =
        m_sqlDatabase->integerForQuery(QStringLiteral("select max(book_id) from ebooks_local")).value_or(0);
    if (someBookComesTwice(rows) || qint64(rows.size()) * 8 < records) {
        out.clear();
        return takeListMembersByText(*m_sqlDatabase, lists, take) ? out : QList<qint64>();
    }
    // (One record alone can't share its file with another.)
    const std::optional<QHash<qint64, QString>> sharedUrls =
        rows.size() > 1 ? urlsOfRecordsSharingOne(*m_sqlDatabase) : QHash<qint64, QString>();
    if (!sharedUrls)
        return out;
    // One entry per file and per content, as arrayOfArticles gives: a record
    // is left out when a record of its content was taken (one met under the
    // same member), or one of its file (only where a URL is shared at all).
    QSet<QString> takenUrls;
    std::optional<qint64> lastTakenMember;
    for (const ListMemberRow& row : rows) {
        if (row.hasFingerprint && lastTakenMember == row.rowkey)
            continue;
        if (const auto url = sharedUrls->constFind(row.bookId); url != sharedUrls->cend()) {
            if (takenUrls.contains(*url))
                continue;
            takenUrls.insert(*url);
        }
        lastTakenMember = row.rowkey;
        if (row.bookId > 0)
            take(row.bookId);
    }
    return out;
}

void Database::initArticleArray(Folder* folder)
{
    if (folder && !folder->isCached())
        folder->markFolderEmpty();
}

QList<Article*> Database::arrayOfArticles(qint64 folderId, const QString& filterString)
{
    Q_UNUSED(filterString);
    QList<Article*> out;
    Folder* folder = folderFromID(folderId);
    if (!folder)
        return out;
    folder->clearCache();

    if (folder->isFinderFolder()) {
        const QList<Article*> items = arrayOfFilesAtDir(folder->feedURL());
        for (Article* a : items) {
            folder->addArticleToCache(a);
            if (!a->isDeleted())
                out.append(a);
        }
        folder->markFolderEmpty();
        return out;
    }
    QString sql;
    QVariantList params;
    bool singleList = false;
    if (folderId == kLibBooksFolder) {
        sql = bookSelect() + QStringLiteral(" where ebooks_local.fingerprint=?");
        params = {kLibBooksMarker};
    } else {
        singleList = !folder->isGroupFolder();
        params = memberListIds(folderId, !singleList);
        if (params.isEmpty()) {
            folder->markFolderEmpty();
            return out;
        }
        sql = QStringLiteral("select ebooks_local.book_id,ebooks_local.type,ebooks_local.file_url,ebooks_meta.*,"
                             "collection_books.rowid as rowkey from collection_books join ebooks_local on "
                             "(collection_books.fingerprint=ebooks_local.fingerprint) left join ebooks_meta on "
                             "(ebooks_local.fingerprint=ebooks_meta.fingerprint) where "
                             "collection_books.folder_id in (%1) order by rowkey")
                  .arg(valueMarks(params.size()));
    }
    folder->markFolderEmpty();
    if (!m_sqlDatabase)
        return out;
    // A list of thousands of books is shown on the interface thread: its
    // rows are made into books as they are stepped, not first copied into
    // a result.
    const bool rootItself = folder == libraryRoot();
    QSet<qint64> ids;
    DistinctMembers members;
    BookRowTexts texts;
    // The sets and caches filled row by row are made the size of the list
    // at once, rather than grown (and every key hashed again) a dozen times
    // over for a list of thousands.
    if (folderId != kLibBooksFolder) {
        const qint64 count =
            m_sqlDatabase
                ->integerForQuery(QStringLiteral("select count(*) from collection_books where folder_id in (%1)")
                                      .arg(valueMarks(params.size())),
                                  params)
                .value_or(0);
        if (count > 0 && count < (qint64(1) << 24)) {
            members.reserve(qsizetype(count));
            if (rootItself)
                ids.reserve(qsizetype(count));
            folder->reserveCache(qsizetype(count));
            out.reserve(qsizetype(count));
            m_articles.reserve(m_articles.size() + qsizetype(count));
            if (Folder* root = libraryRoot(); root && root != folder)
                root->reserveCache(qsizetype(count));
        }
    }
    m_sqlDatabase->forEachRow(sql, params, [&](const SQLRow& row) {
        // The URL and fingerprint read once, for the test and the book alike.
        texts.locationRead = singleList;
        if (singleList) {
            texts.url = row.stringForColumnAtIndex(2);
            texts.fingerprint = row.stringForColumnAtIndex(3);
            if (!members.take(texts.url, texts.fingerprint))
                return;
        }
        Article* a = articleFromRow(row, &texts);
        if (!a)
            return;
        // A book already taken is in the folder's cache, emptied above;
        // the library's root also caches every book as it is made.
        if (rootItself ? ids.contains(a->itemId()) : folder->articleFromBookId(a->itemId()) != nullptr)
            return;
        if (rootItself)
            ids.insert(a->itemId());
        folder->addArticleToCache(a);
        if (!a->isDeleted())
            out.append(a);
    });
    return out;
}
