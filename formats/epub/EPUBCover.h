#pragma once
// The cover of an EPUB file for the library: the image the package names
// as its cover, else the first image of its cover or first page. The full
// image goes to the cover cache. Any thread.
#include <QImage>
#include <QSize>
#include <QString>

namespace wf {

// The cover as a thumbnail whose longer side is at most maxSize's height;
// null when the file is no EPUB we read or names no picture.
QImage epubCoverThumbnail(const QString& path, const QSize& maxSize);

} // namespace wf
