/*
 * Works out how PDF pages sit on paper and sends them to a printer. The source is opened through
 * one helper, from a path or from bytes, and a document that stays locked counts as unreadable.
 * printPages settles which pages go out and in what order, then takes one of two routes: it hands
 * them to PdfPages when the printer writes a PDF file, or renders each to an image and paints it.
 * Both routes use placePage, so a page lands in the same spot either way. Lengths are points until
 * the painting route turns them into device pixels.
 */
#include "platform/PdfPrint.h"

#include "platform/PdfPages.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPrinter>

#include <poppler-qt6.h>

#include <algorithm>
#include <memory>

namespace wf::PdfPrint {

namespace {

// A path wins over data when both are set. The one password is offered as owner and as user
// password, so either kind opens the document. Callers get null for a missing source, a failed
// load and a wrong password alike.
std::unique_ptr<Poppler::Document> openDocument(const Source& source)
{
    std::unique_ptr<Poppler::Document> doc;
    if (!source.path.isEmpty())
        doc = Poppler::Document::load(source.path, source.password, source.password);
    else if (!source.data.isEmpty())
        doc = Poppler::Document::loadFromData(source.data, source.password, source.password);
    if (!doc || doc->isLocked())
        return nullptr;
    doc->setRenderHint(Poppler::Document::Antialiasing, true);
    doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
    return doc;
}

// Turns poppler's named orientation into clockwise degrees, the form orientationForPage takes.
int rotationOf(const Poppler::Page& page)
{
    switch (page.orientation()) {
    case Poppler::Page::Landscape:
        return 90;
    case Poppler::Page::UpsideDown:
        return 180;
    case Poppler::Page::Seascape:
        return 270;
    default:
        return 0;
    }
}

} // namespace

Placement placePage(const QSizeF& page, const QRectF& area, const Options& options)
{
    Placement p;
    // An empty size would lead to a division by zero below, so the default placement goes back: an
    // empty rectangle, unturned, at scale 1.
    if (page.isEmpty() || area.isEmpty())
        return p;
    QSizeF size = page;
    const bool pageWide = page.width() > page.height();
    const bool areaWide = area.width() > area.height();
    // A square page is never turned, as a turn would gain nothing. A 612 x 792 page on a 792 x 612
    // area is turned, and from here on its size counts as 792 x 612.
    if (options.autoRotate && pageWide != areaWide && page.width() != page.height()) {
        p.turned = true;
        size.transpose();
    }
    // The smaller ratio keeps both sides inside the area. For a 612 x 792 page on 540 x 720 the
    // ratios are 0.882 and 0.909, so 0.882 is taken and the page is shown about 540 x 699.
    const double fit = std::min(area.width() / size.width(), area.height() / size.height());
    switch (options.scaling) {
    case Scaling::EachPage:
        p.scale = fit;
        break;
    case Scaling::DownOnly:
        p.scale = std::min(1.0, fit);
        break;
    case Scaling::None:
        p.scale = 1.0;
        break;
    }
    const QSizeF shown = size * p.scale;
    // With no scaling a page may be larger than the area; the offsets then go negative and it
    // overhangs equally on opposite sides. 612 x 792 on 540 x 720 starts at -36, -36.
    p.rect = QRectF(area.left() + (area.width() - shown.width()) / 2.0,
                    area.top() + (area.height() - shown.height()) / 2.0, shown.width(), shown.height());
    return p;
}

QPageLayout::Orientation orientationForPage(const QSizeF& mediaSize, int rotation)
{
    // The remainder of a negative number is negative in C++, so a full turn is added first: -90
    // becomes 270.
    const int r = ((rotation % 360) + 360) % 360;
    if (r % 180 == 90)
        return mediaSize.height() > mediaSize.width() ? QPageLayout::Landscape : QPageLayout::Portrait;
    return mediaSize.width() > mediaSize.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
}

QPageLayout::Orientation orientationForDocument(const QString& path, const QByteArray& data, const QByteArray& password)
{
    std::unique_ptr<Poppler::Document> doc = openDocument(Source{path, data, password});
    std::unique_ptr<Poppler::Page> first = doc && doc->numPages() > 0 ? doc->page(0) : nullptr;
    if (!first)
        return QPageLayout::Portrait;
    // Poppler gives the size as shown; the rule takes the media size unrotated.
    const int rotation = rotationOf(*first);
    // Without undoing the turn here, orientationForPage would apply it twice. A page shown as 792
    // x 612 with rotation 90 becomes 612 x 792 again, and the rule answers landscape.
    QSizeF media = first->pageSizeF();
    if (rotation % 180 == 90)
        media.transpose();
    return orientationForPage(media, rotation);
}

int pageCount(const Source& source)
{
    std::unique_ptr<Poppler::Document> doc = openDocument(source);
    return doc ? doc->numPages() : 0;
}

bool printPages(const Source& source, const QList<qint64>& pages, QPrinter* printer, const Options& options,
                const std::function<bool(int, int)>& progress, Error* error)
{
    const auto fail = [error](const char* reason) {
        setError(error, NSCocoaErrorDomain, 512, QCoreApplication::translate("PdfPrint", reason));
        return false;
    };
    if (!printer)
        return fail("There is no printer to print on.");
    std::unique_ptr<Poppler::Document> doc = openDocument(source);
    if (!doc)
        return fail("The pages to print could not be read.");

    // The indexes to print, in the caller's order. Ones outside the document are dropped and
    // repeated ones stay in this list.
    QList<int> order;
    if (pages.isEmpty()) {
        for (int i = 0; i < doc->numPages(); ++i)
            order.append(i);
    } else {
        for (qint64 i : pages)
            if (i >= 0 && i < doc->numPages())
                order.append(int(i));
    }
    // The panel's page ranges count the printed sheets from 1.
    const QPageRanges ranges = printer->pageRanges();
    // Ranges pick positions in the list, not page numbers of the document: with pages 4, 7 and 9
    // chosen, the range 2-3 keeps 7 and 9.
    if (!ranges.isEmpty()) {
        QList<int> kept;
        for (int n = 0; n < order.size(); ++n)
            if (ranges.contains(n + 1))
                kept.append(order.at(n));
        order = kept;
    }
    if (order.isEmpty())
        return fail("There are no pages to print.");

    // Printed to a PDF file: the pages themselves go there, their text kept
    // as text (a printer gets pictures of them).
    if (options.pdfFileKeepsPages && printer->outputFormat() == QPrinter::PdfFormat &&
        !printer->outputFileName().isEmpty()) {
        // The document was needed here only for its page count; PdfPages is given the path or the
        // bytes themselves.
        doc.reset();
        const QList<qint64> kept(order.begin(), order.end());
        const QString file = printer->outputFileName();
        // On the paper chosen in the panel, placed as on a printer's sheets.
        const QPageLayout layout = printer->pageLayout();
        const QRectF paintRect = layout.paintRect(QPageLayout::Point);
        PdfPages::Sheets sheets;
        sheets.paper = layout.fullRect(QPageLayout::Point).size();
        sheets.place = [paintRect, options](const QSizeF& page, bool* turned) {
            const Placement place = placePage(page, QRectF(QPointF(0, 0), paintRect.size()), options);
            if (turned)
                *turned = place.turned;
            // placePage worked from a corner at 0, 0, while a sheet is measured from the paper's
            // own corner, so the margins are added back: with a left margin of 36, a rectangle
            // starting at 10 moves to 46.
            return place.rect.translated(paintRect.topLeft());
        };
        const bool ok = source.path.isEmpty()
                            ? PdfPages::writePagesFromData(source.data, kept, file, error, sheets)
                            : PdfPages::writePages(source.path, kept, file, error, source.password, {}, {}, sheets);
        if (ok && progress)
            progress(int(order.size()), int(order.size()));
        return ok;
    }

    QPainter painter;
    if (!painter.begin(printer))
        return fail("The printer could not be started.");
    const double dpi = std::min(printer->resolution(), kMaxPrintDpi);
    const QRectF areaDevice = printer->pageLayout().paintRectPixels(printer->resolution());
    const double toDevice = printer->resolution() / 72.0;
    // The printable area in points, starting at 0, 0 because the painter's origin is already the
    // corner inside the margins. At 600 dpi one point is 8.33 device pixels, so 4500 pixels make
    // 540 points.
    const QRectF area(0, 0, areaDevice.width() / toDevice, areaDevice.height() / toDevice);

    int done = 0;
    for (int index : order) {
        // The painter begins on a first sheet, so a new one is asked for only from the second page
        // on.
        if (done > 0 && !printer->newPage())
            break;
        if (std::unique_ptr<Poppler::Page> page = doc->page(index)) {
            const QSizeF size = page->pageSizeF();
            const Placement place = placePage(size, area, options);
            const Poppler::Page::Rotation turn = place.turned ? Poppler::Page::Rotate90 : Poppler::Page::Rotate0;
            // The target uses the printer's full resolution even where the image is rendered
            // coarser; drawImage stretches the image to fill it. At 600 dpi and scale 0.5, a page
            // 612 points wide is rendered at 150 dpi, 1275 pixels, and drawn 2550 wide.
            const QRectF target(place.rect.left() * toDevice, place.rect.top() * toDevice,
                                place.rect.width() * toDevice, place.rect.height() * toDevice);
            // Rendered at the sheet's resolution, capped: a printer takes pictures of pages best.
            const double res = std::clamp(dpi * place.scale, 36.0, double(kMaxPrintDpi));
            const QImage image = page->renderToImage(res, res, -1, -1, -1, -1, turn);
            if (!image.isNull())
                painter.drawImage(target, image);
        }
        // Counted even when the page gave no image, so that the next page still moves to a new
        // sheet and the count can reach the total.
        ++done;
        if (progress && !progress(done, int(order.size())))
            break;
    }
    painter.end();
    return true;
}

} // namespace wf::PdfPrint
