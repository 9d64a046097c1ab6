#include "formats/mobi/MOBICover.h"

#include "formats/BookCovers.h"
#include "formats/mobi/MobiReader.h"

namespace wf {

QImage mobiCoverThumbnail(const QString& path, const QSize& maxSize)
{
    MobiHandlePtr handle = mobiOpenHandle(path);
    if (!handle)
        return QImage();
    const QByteArray data = mobiCoverImage(handle.get());
    if (data.isEmpty())
        return QImage();
    QImage thumbnail = createImageThumbnail(data, maxSize.height());
    if (!thumbnail.isNull())
        storeCoverInCache(path, data, maxSize);
    return thumbnail;
}

} // namespace wf
