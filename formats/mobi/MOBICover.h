#pragma once
// The cover of a MOBI, AZW, AZW3 or PRC file for the library: the image
// record the book names as its cover. The full image goes to the cover
// cache. Any thread.
#include <QImage>
#include <QSize>
#include <QString>

namespace wf {

// The cover as a thumbnail whose longer side is at most maxSize's height;
// null when the file is no book we read or has no cover record.
QImage mobiCoverThumbnail(const QString& path, const QSize& maxSize);

} // namespace wf
