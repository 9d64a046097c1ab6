#pragma once
// The merged book page of an EPUB: the cover block, then every readable file
// of the linear spine as one section, with the files' style sheets merged
// and scoped to the sections that link them.
#include <QSet>
#include <QString>

#include "formats/epub/EPUBFileInfo.h"

namespace wf {

// Past this many characters of merged text the remaining spine files are
// left out: a book that inflates beyond it is hostile, not long.
inline constexpr qsizetype kMaxEpubPageChars = qsizetype(256) << 20;

// Builds the page; null when not one spine file could be merged. Fills
// info.bookhtml, info.cssCache and info.bViewport. With lazyImages the cover
// image is deferred behind the loading image.
QString epubCreateBookHTML(EPUBFileInfo& info, bool lazyImages);

// The text of the style sheet at path (a container path), with the sheets it
// imports put in place of its @import rules and every url() made a path from
// the book root, so that the sheet works wherever it is served from. Null
// when the sheet cannot be read.
QString epubLoadStyleSheet(const wfepub::Epub* epub, const QString& path);

// url() references of style text, made paths from the book root by the
// folder of the document at basePath. References with a scheme (data:,
// http:) and fragment-only ones stay as they are.
QString epubRebaseStyleURLs(const QString& styleText, const QString& basePath);

} // namespace wf
