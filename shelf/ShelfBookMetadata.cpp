#include "shelf/ShelfBookMetadata.h"

#include "formats/BookFormats.h"
#include "shelf/QLInfo.h"

#include <QFileInfo>

namespace wf {

QVariantMap readBookFileMetadata(const QString& path)
{
    // Only the formats the library reads now (tests take some away).
    const std::optional<BookFormat> format = BookFormats::formatForExtension(QFileInfo(path).suffix());
    if (!format || !QFileInfo(path).isFile())
        return {};
    const std::unique_ptr<QLInfo> info = QLInfo::initWithURL(QUrl::fromLocalFile(path));
    return info ? info->metadata() : QVariantMap();
}

} // namespace wf
