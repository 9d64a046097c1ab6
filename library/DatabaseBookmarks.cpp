// Page bookmarks, stored in cloud.db by book fingerprint.
#include "library/Database.h"

#include "foundation/NSString_ZOdu.h"
#include "library/DatabaseRows.h"

#include "platform/AtomicFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <sqlite3.h>

using namespace dbrows;

// ---- page bookmarks ------------------------------------------------------------------

bool Database::writeThumbnail(const QImage& image, const QString& path, QString* error)
{
    // A null image or an empty path returns false without filling error, so a caller cannot count
    // on a message for each failure.
    if (image.isNull() || path.isEmpty())
        return false;
    // The picture is encoded into memory first: a failed encode returns before path is touched,
    // and the file is written from complete data.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // TIFF needs an image plugin that may be absent, so PNG is the fallback. The suffix of path
    // plays no part in the choice.
    const QByteArray format = QImageWriter::supportedImageFormats().contains("tiff") ? "tiff" : "png";
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        if (error)
            *error = writer.errorString();
        return false;
    }
    return wf::writeFileAtomically(path, data, error);
}

qint64 Database::createBookmark(LibraryBookmark* bookmark, const QImage& thumb)
{
    if (!bookmark)
        return 0;
    // Books are looked up by the exact text of file_url, so the security scope has to come off
    // before the lookup.
    const QString url = wf::NSString_ZOdu::urlStringByRemovingSecurityScope(bookmark->urlString());
    const qint64 bookId = getBookIdFromUrl(url);
    if (bookId <= 0)
        return 0;
    if (!bookmark->article())
        bookmark->setArticle(articleFromBookId(bookId));
    // The row is filed under the content's fingerprint, not the book id. Without a valid one
    // nothing is inserted and the result is 0.
    const QString fp = fingerPrintfForArticle(bookmark->article());
    if (!isFingerprint(fp))
        return 0;
    if (executeSQL(QStringLiteral("insert into bookmarks_cloud (fingerprint, page_idx, last_update, label) "
                                  "values(?, ?, ?, ?)"),
                   {fp, qint64(bookmark->pageIndex()), emptyIfNull(bookmark->timeStr()),
                    emptyIfNull(bookmark->label())}) != SQLITE_OK)
        return 0;
    // Read directly after the insert, because a later insert on the same connection would replace
    // this value.
    const qint64 id = m_sqlDatabase->lastInsertRowId();
    bookmark->setItemId(id);
    // A picture that fails to save costs a warning only: the bookmark row stays and its id is
    // still returned.
    if (!thumb.isNull())
        if (QString error; !writeThumbnail(thumb, bookmark->thumbPath(), &error))
            qWarning("the picture of a page bookmark could not be kept: %s", qPrintable(error));
    return id;
}

void Database::removeBookmark(LibraryBookmark* bookmark)
{
    // Ids start at 1, so a smaller one marks a bookmark that was not stored and has no row to
    // delete.
    if (!bookmark || bookmark->itemId() < 1)
        return;
    executeSQL(QStringLiteral("delete from bookmarks_cloud where bm_id=?"), {bookmark->itemId()});
    if (!bookmark->thumbPath().isEmpty())
        QFile::remove(bookmark->thumbPath());
}

void Database::updateBookmarkLabel(LibraryBookmark* bookmark)
{
    if (!bookmark || bookmark->itemId() < 1)
        return;
    executeSQL(QStringLiteral("update bookmarks_cloud set label=? where bm_id=?"),
               {emptyIfNull(bookmark->label()), bookmark->itemId()});
}

std::vector<std::unique_ptr<LibraryBookmark>> Database::readBookmarks(const LibraryBookmarkFactory& make)
{
    std::vector<std::unique_ptr<LibraryBookmark>> out;
    if (!make)
        return out;
    auto r = query(
        QStringLiteral("select bm_id,fingerprint,page_idx,last_update,label from bookmarks_cloud order by bm_id"));
    if (!r)
        return out;
    for (const SQLRow row : *r) {
        // A fingerprint shared by several books resolves to the first one found. A bookmark whose
        // book is not in the library is left out of the result, but its row stays.
        Article* a = articleFromFingerprint(row.stringForColumnAtIndex(1));
        if (!a)
            continue;
        std::unique_ptr<LibraryBookmark> bm =
            make(a, row.stringForColumnAtIndex(2).toLongLong(), emptyIfNull(row.stringForColumnAtIndex(4)));
        // The factory may decline a bookmark by returning null. The id and time are set afterwards
        // because it is not given them.
        if (!bm)
            continue;
        bm->setItemId(row.stringForColumnAtIndex(0).toLongLong());
        bm->setTimeStr(emptyIfNull(row.stringForColumnAtIndex(3)));
        out.push_back(std::move(bm));
    }
    return out;
}
