#include "formats/BookOpening.h"

#include "formats/BookPageCache.h"
#include "formats/UnreadableBook.h"
#include "formats/XMLBook.h"

#include <algorithm>

namespace wf {

std::optional<OpenedBook> openBookWithType(const QString& typeName, IBookDocumentServices* doc, const QUrl& url,
                                           const BookOpeningSteps& steps, Error* error)
{
    const std::optional<BookFormat> format = BookFormats::formatForType(typeName);
    if (!format || !format->factory) {
        setError(error, NSCocoaErrorDomain, 256, QString());
        return std::nullopt;
    }
    // A book that can't be read says why, where its file shows it.
    const auto explain = [&](const QString& detail) {
        if (error && error->detail.isEmpty())
            error->detail = detail.isNull() ? unreadableBookDetail(url.toLocalFile(), format->typeName) : detail;
    };
    Error openError;
    std::shared_ptr<IRealDocument> reader = format->factory(doc, url, &openError);
    if (!reader) {
        if (openError.isSet())
            setError(error, openError.domain, openError.code, openError.reason);
        else
            setError(error, NSCocoaErrorDomain, 256, QString());
        if (openError.code == 22)
            explain(openError.detail);
        return std::nullopt;
    }
    if (steps.readerMade)
        steps.readerMade(reader, *format);

    if (format->kind == BookKind::Page) {
        const auto* book = dynamic_cast<const XMLBook*>(reader.get());
        if (!(book && book->isInXMLOrgMode())) {
            QString cachePath;
            const QString fingerprint = doc ? doc->fingerPrint() : QString();
            if (steps.readFromData) {
                if (std::optional<BookPageCache::CachedPage> cached = BookPageCache::readCachedPage(fingerprint)) {
                    cachePath = cached->path;
                    steps.readFromData(std::move(cached->data));
                }
            }
            if (!reader->readFileContent(cachePath)) {
                const QString reason = reader->contentFailureReason();
                reader->close();
                setError(error, NSCocoaErrorDomain, 22, reason.isEmpty() ? format->failureReason() : reason);
                // A reason of the reader's own (a size refused) says it all.
                if (reason.isEmpty())
                    explain(QString());
                return std::nullopt;
            }
            // The page the web view would take whole (its characters, or
            // the bytes of a cached page).
            const qint64 pageSize = book ? std::max<qint64>(book->bookContentSize(), book->bookCache().size()) : 0;
            if (pageSize > BookFormats::maxBookTextBytes()) {
                reader->close();
                setError(error, NSCocoaErrorDomain, 22,
                         BookFormats::bookTooLargeReason(pageSize, BookFormats::maxBookTextBytes()));
                return std::nullopt;
            }
        }
    }
    return OpenedBook{std::move(reader), *format};
}

QByteArray cachedPageForDisplayMode(QByteArray page, const QVariant& displayMode)
{
    bool ok = false;
    const qlonglong value = displayMode.isValid() ? displayMode.toLongLong(&ok) : -1;
    if (!ok || (value != 0 && value != 2))
        return page;
    // The page may be tens of megabytes: the tag is found in its bytes (UTF-8
    // read as Latin-1: the ASCII of the markup compares the same), not in a
    // decoded copy.
    const QLatin1String tag("<div id=\"wf_bookbody\">");
    const qsizetype at = QLatin1String(page.constData(), page.size()).indexOf(tag, 0, Qt::CaseInsensitive);
    if (at < 0)
        return page;
    // In place when the page was read with room for it.
    page.insert(at + tag.size() - 1, " style=\"display:none;\"");
    return page;
}

} // namespace wf
