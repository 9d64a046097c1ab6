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
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <functional>

#include "platform/Error.h"

namespace wf::PdfPages {

// Marks drawn over some pages as they are written (a reader's own
// annotations): a PDF of one page per marked page, each laid over the
// rectangle `boxes[k]` (the page's user space, points, y up: its crop box)
// of source page `pages[k]`. The marks are placed as a form over the page's
// own content, which stays as it is (its text stays text).
// `multiplied`, when set, is a PDF of as many pages again, laid over the
// same boxes with its colours multiplied into the page's (highlights: the
// words under them stay readable, as on screen); it goes under the marks
// of `pdf`.
// `links` are the reader's own links, written as link annotations of the
// pages they lie on: one to a page of the book leads to that page where it
// is written too (and is left out where it is not), one to an address stays
// one.
struct Overlay {
    struct Link {
        qint64 page = -1;        // the source page it lies on
        QRectF rect;             // that page's user space, points, y up
        qint64 targetPage = -1;  // a page of the book it leads to, ...
        QPointF targetPoint;     // ... and where on it (the left and top of the view)
        QString uri;             // else the address it leads to
    };
    QByteArray pdf;
    QList<qint64> pages;
    QList<QRectF> boxes;
    QByteArray multiplied;
    QList<Link> links;
    bool hasMarks() const { return !pdf.isEmpty() && !pages.isEmpty(); }
    bool isEmpty() const { return !hasMarks() && links.isEmpty(); }
};

// The pages put on sheets of paper as a printer places them (a print to a
// PDF file): each sheet is of the paper's size, and holds its page as a
// form, placed where `place` says (points, y down from the paper's top;
// `turned` asks for a quarter turn). The page's text stays text, its links
// and marks move with it.
struct Sheets {
    QSizeF paper;
    std::function<QRectF(const QSizeF& page, bool* turned)> place;
    bool isEmpty() const { return paper.isEmpty() || !place; }
};

// Page indexes (0-based) that are outside the document or repeated are
// ignored. With the document password when it is encrypted (an empty one
// opens files without a user password). progress(done, total) follows the
// write; answering false from it stops the write (the destination stays as
// it was). Errors: NSCocoaErrorDomain 512 with the reason.
bool writePages(const QString& sourcePath, const QList<qint64>& pageIndexes, const QString& destinationPath,
                Error* error, const QByteArray& password = {},
                const std::function<bool(int done, int total)>& progress = {}, const Overlay& overlay = {},
                const Sheets& sheets = {});

// The whole document with the overlay laid over its pages: everything else
// of the file (forms, names, metadata) is kept. Without an overlay it is a
// plain copy.
bool writeDocument(const QString& sourcePath, const QString& destinationPath, Error* error,
                   const QByteArray& password = {}, const std::function<bool(int done, int total)>& progress = {},
                   const Overlay& overlay = {});

// The pages (empty: all) with the overlay, as PDF data in memory (what a
// print of them uses); empty with an error when the source can't be read.
QByteArray pagesData(const QString& sourcePath, const QByteArray& sourceData, const QList<qint64>& pageIndexes,
                     const Overlay& overlay, Error* error, const QByteArray& password = {});

// The same with the source in memory (a PDF the web engine made).
bool writePagesFromData(const QByteArray& source, const QList<qint64>& pageIndexes, const QString& destinationPath,
                        Error* error, const Sheets& sheets = {});

// The number of pages of a PDF file; -1 when it can't be read.
int pageCount(const QString& path, const QByteArray& password = {});

// What the document's information dictionary says of it, by its own keys
// without the slash ("Title", "Author", "Subject", "Keywords"): the values
// that are text and not blank, trimmed. Empty when the file can't be read
// (also when it needs a password).
QVariantMap documentInformation(const QString& path);

} // namespace wf::PdfPages
