/*
 * Opens the book for this one call and makes its cover a thumbnail.
 */
#include "formats/mobi/MOBICover.h"

#include "formats/BookCovers.h"
#include "formats/mobi/MobiReader.h"

namespace wf {

QImage mobiCoverThumbnail(const QString& path, const QSize& maxSize)
{
    MobiHandlePtr handle = mobiOpenHandle(path);
    if (!handle)
        return QImage();
    // The handle is only borrowed here and closes on return.
    return coverThumbnailKeptInCache(path, mobiCoverImage(handle.get()), maxSize);
}

} // namespace wf
