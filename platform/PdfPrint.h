#pragma once
// Printing the pages of a PDF document (a PDF book's file, or the pages the
// web engine made of a web book) on a printer the print panel set up: each
// page is rendered by poppler at the printer's resolution (capped) and
// placed on its sheet by the panel's scaling and auto-rotation options.
//
// The document is untrusted: a page poppler can't render leaves its sheet
// blank and the rest prints. printPages opens its own poppler document, so
// it may run on a worker thread (QPainter may paint on a QPrinter off the
// interface thread); the printer must not be touched by anyone else
// meanwhile.
#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

#include "platform/Error.h"

class QPrinter;

namespace wf::PdfPrint {

// The print panel's page scaling: 0 none, 1 each page to fit, 2 only large
// pages down (the values of the stored "PDFPrintScalingMode").
enum class Scaling { None = 0, EachPage = 1, DownOnly = 2 };

struct Options {
    bool autoRotate = true;
    Scaling scaling = Scaling::None;
    // A printer that prints to a PDF file gets the pages themselves (their
    // text kept), placed on its paper as on a printer's sheets; off, it gets
    // pictures of them as a printer does.
    bool pdfFileKeepsPages = true;
};

// Where a page shown at size page (points, its rotation applied) lands in
// the printable area (points): centred, scaled by the option, and turned a
// quarter when auto-rotation is on and the page's orientation is not the
// area's.
struct Placement {
    QRectF rect;           // in the area's coordinates, of the page as printed
    bool turned = false;   // a quarter turn is applied
    double scale = 1.0;
};
Placement placePage(const QSizeF& page, const QRectF& area, const Options& options);

// The paper's orientation for a document whose first page has this media
// size (unrotated, points) and rotation (degrees): a page turned by a
// quarter is landscape when it is taller than wide, any other when it is
// wider than tall.
QPageLayout::Orientation orientationForPage(const QSizeF& mediaSize, int rotation);

// The paper orientation for the first page of a PDF file or data; portrait
// when it can't be read.
QPageLayout::Orientation orientationForDocument(const QString& path, const QByteArray& data,
                                                const QByteArray& password = {});

struct Source {
    QString path;        // a PDF file, or
    QByteArray data;     // PDF data
    QByteArray password;
};

// The number of pages of the source; 0 when it can't be read.
int pageCount(const Source& source);

// Prints the pages (0-based; empty: all) in order, one sheet each, and
// further limited by the printer's page ranges (numbered in the printed
// set, from 1). A printer that prints to a PDF file gets the pages
// themselves, with their text, on its paper (see Options). progress(done, total) after each sheet; answering false
// stops (what is printed stays printed). False with an error when the
// document can't be opened or the printer can't be painted on.
bool printPages(const Source& source, const QList<qint64>& pages, QPrinter* printer, const Options& options,
                const std::function<bool(int done, int total)>& progress, Error* error);

// The highest resolution pages are rendered at for printing.
inline constexpr int kMaxPrintDpi = 300;

} // namespace wf::PdfPrint
