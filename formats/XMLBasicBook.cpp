/*
 * Keeps the cached page and the merged style sheet behind readLock(), so that a reader on another
 * thread gets a whole QByteArray and not one in mid-assignment; the page being built is read
 * without that lock.
 */
#include "formats/XMLBasicBook.h"

#include "platform/LargeBuffers.h"

namespace wf {

bool XMLBasicBook::isMergedStyleSheetName(const QString& name)
{
    return name.startsWith(QLatin1String("_wf_allstyles")) && name.endsWith(QLatin1String(".css"));
}

void XMLBasicBook::setBookCache(const QByteArray& data)
{
    std::lock_guard lock(readLock());
    _bookCache = data;
}

QByteArray XMLBasicBook::bookCache() const
{
    std::lock_guard lock(readLock());
    return _bookCache;
}

void XMLBasicBook::setCssCache(const QByteArray& data)
{
    std::lock_guard lock(readLock());
    _cssCache = data;
}

QByteArray XMLBasicBook::cssCache() const
{
    std::lock_guard lock(readLock());
    return _cssCache;
}

QString XMLBasicBook::bookContent() const
{
    return docContentUtf8.isNull() ? docContent : LargeBuffers::fromUtf8(docContentUtf8);
}

qsizetype XMLBasicBook::bookContentSize() const
{
    return docContentUtf8.isNull() ? docContent.size() : docContentChars;
}

std::optional<QByteArray> XMLBasicBook::getDataFromInternalFile(const QString& path)
{
    std::lock_guard lock(readLock());
    // A null cache means no sheet was set, so the lookup fails; an empty but non-null one is still
    // served.
    if (isMergedStyleSheetName(path) && !_cssCache.isNull())
        return _cssCache;
    return std::nullopt;
}

} // namespace wf
