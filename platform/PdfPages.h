#pragma once
// A PDF file made of some pages of another one, as the export of selected
// pages writes it: the pages are copied as they are (their text stays text,
// nothing is rendered), in ascending page order, with the outline entries
// that lead to them and the document's information. Entries leading to
// pages that were left out go, unless entries below them lead to pages that
// were kept. Over libqpdf.
//
// The source is untrusted: a damaged or hostile file fails with an error,
// never takes the application down. The destination is written in one
// piece: a temporary file beside it, renamed over it only when complete, so
// an existing file is never left half-written.
//
// Any thread; nothing is shared between calls.
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

#include "platform/Error.h"

namespace wf::PdfPages {

// Page indexes (0-based) that are outside the document or repeated are
// ignored. With the document password when it is encrypted (an empty one
// opens files without a user password). progress(done, total) follows the
// write; answering false from it stops the write (the destination stays as
// it was). Errors: NSCocoaErrorDomain 512 with the reason.
bool writePages(const QString& sourcePath, const QList<qint64>& pageIndexes, const QString& destinationPath,
                Error* error, const QByteArray& password = {},
                const std::function<bool(int done, int total)>& progress = {});

// The same with the source in memory (a PDF the web engine made).
bool writePagesFromData(const QByteArray& source, const QList<qint64>& pageIndexes, const QString& destinationPath,
                        Error* error);

// The number of pages of a PDF file; -1 when it can't be read.
int pageCount(const QString& path, const QByteArray& password = {});

} // namespace wf::PdfPages
