/*
 * Turns an archive's entry list into the numbered pages of a book. The factory opens the archive,
 * and the constructor filters the entries by name and sorts them once; the list does not change
 * afterwards. Page numbers are positions in that sorted list, and the accessors translate them to
 * the archive's own entry indices before asking it for bytes.
 */
#include "formats/comic/CBZFileInfo.h"

#include "foundation/TextHelpers.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace wf {

const QSet<QString>& CBZFileInfo::imageExtensions()
{
    static const QSet<QString> types = [] {
        QSet<QString> set;
        const QList<QByteArray> formats = QImageReader::supportedImageFormats();
        for (const QByteArray& f : formats)
            set.insert(QString::fromLatin1(f).toLower());
        // Documents, not pictures, whatever the platform's reader says.
        set.remove(QStringLiteral("pdf"));
        set.remove(QStringLiteral("eps"));
        return set;
    }();
    return types;
}

bool CBZFileInfo::isPageName(const QString& name)
{
    if (name.isEmpty())
        return false;
    QString last = name;
    // "a.png/" is judged as "a.png"; a name of separators alone ends up empty and is refused
    // below.
    while (last.endsWith(u'/') || last.endsWith(u'\\'))
        last.chop(1);
    // Without a separator both searches give -1, so mid(0) keeps the whole name.
    const qsizetype slash = std::max(last.lastIndexOf(u'/'), last.lastIndexOf(u'\\'));
    last = last.mid(slash + 1);
    // Hidden files, and the resource-fork copies some archivers add ("._1.png").
    if (last.isEmpty() || last.startsWith(u'.'))
        return false;
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    return imageExtensions().contains(last.mid(dot + 1).toLower());
}

bool CBZFileInfo::pageNameBefore(const QString& a, const QString& b)
{
    if (const int byNumbers = NSString_ZOdu::numericCompare(a, b))
        return byNumbers < 0;
    if (const int byText = a.compare(b, Qt::CaseInsensitive))
        return byText < 0;
    // Reached only by names that differ at most in case: "A.png" goes before "a.png".
    return a < b;
}

CBZFileInfo::CBZFileInfo(std::unique_ptr<ComicArchive> archive) : m_archive(std::move(archive))
{
    for (const ComicArchive::Entry& e : m_archive->entries()) {
        if (isPageName(e.name))
            m_indices.append(Page{e.index, e.name});
    }
    // Stable, so entries with identical names keep their archive order.
    std::stable_sort(m_indices.begin(), m_indices.end(),
                     [](const Page& a, const Page& b) { return pageNameBefore(a.fileName, b.fileName); });
}

std::unique_ptr<CBZFileInfo> CBZFileInfo::initWithFile(const QString& path, qint64 maxEntryBytes)
{
    std::unique_ptr<ComicArchive> archive = ComicArchive::open(path, maxEntryBytes);
    if (!archive)
        return nullptr;
    // The constructor is private, out of reach of std::make_unique.
    std::unique_ptr<CBZFileInfo> info(new CBZFileInfo(std::move(archive)));
    if (info->pageCount() == 0)
        return nullptr;
    return info;
}

std::optional<QByteArray> CBZFileInfo::pageDataAtIndex(quint64 index, const std::atomic<bool>* stop) const
{
    if (index >= pageCount())
        return std::nullopt;
    // With "10.png" stored as entry 0 and "2.png" as entry 1, page 0 reads entry 1.
    return m_archive->contentsOfEntry(m_indices.at(qsizetype(index)).counter, stop);
}

bool CBZFileInfo::pageIsAtHand(quint64 index) const
{
    // The range test must come first, since at() requires a valid position.
    return index < pageCount() && m_archive->entryIsAtHand(m_indices.at(qsizetype(index)).counter);
}

QString CBZFileInfo::pageLabelAtIndex(quint64 index) const
{
    if (index >= pageCount())
        return QString();
    return m_indices.at(qsizetype(index)).fileName;
}

} // namespace wf
