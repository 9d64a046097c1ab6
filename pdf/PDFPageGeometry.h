#pragma once
// The one place where a PDF page's coordinates are converted. Three spaces:
//
//  - page space: the PDF's own user space, in points, y growing upwards, in
//    which the crop box may start anywhere (not at 0,0). Annotations, notes
//    files and selection bounds handed to other parts live here.
//  - display space: points, y growing downwards, origin at the top left of
//    the crop box as it is shown, after the page's own /Rotate and the
//    view's extra rotation (a multiple of 90 degrees, clockwise). poppler
//    renders and reports text in this space (at extra rotation 0).
//  - view space: display space scaled by the view's scale factor and moved
//    to where the page lies in the view (pixels, y down).
//
// Values only: any thread, nothing shared.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

namespace Poppler {
class Page;
}

namespace wf {

class PDFPageGeometry {
public:
    PDFPageGeometry() = default;
    // userToDisplay maps page space to display space at extra rotation 0
    // (the page's own rotation included); displaySize is the crop box's
    // size as shown then.
    PDFPageGeometry(const QTransform& userToDisplay, QSizeF displaySize, int intrinsicRotation);
    // A page whose crop box (page space) is shown turned by rotation degrees.
    static PDFPageGeometry fromCropBox(const QRectF& cropBox, int rotation);
    // Read from poppler: its default transformation at 72 dpi, upside down.
    static PDFPageGeometry fromPopplerPage(Poppler::Page& page);

    bool isValid() const { return !m_size0.isEmpty(); }
    // The page's own rotation (0, 90, 180, 270).
    int intrinsicRotation() const { return m_rotation; }
    // The crop box in page space.
    QRectF cropBox() const;

    // Size in display space, turned by the extra rotation.
    QSizeF displaySize(int extraRotation = 0) const;
    QTransform pageToDisplay(int extraRotation = 0) const;
    QTransform displayToPage(int extraRotation = 0) const;
    QRectF pageRectToDisplay(const QRectF& rect, int extraRotation = 0) const;
    QRectF displayRectToPage(const QRectF& rect, int extraRotation = 0) const;

    // Page space to view space: display space at the extra rotation, scaled,
    // then placed at origin (the page's top left corner in the view).
    QTransform pageToView(int extraRotation, double scale, QPointF origin) const;
    QTransform viewToPage(int extraRotation, double scale, QPointF origin) const;
    // Display space at extra rotation 0 (where a page's text is kept) to
    // view space, the page shown turned by the extra rotation.
    QTransform displayToView(int extraRotation, double scale, QPointF origin) const;

    // A clockwise turn of a display space of the given (unturned) size:
    // maps unturned display coordinates to turned ones.
    static QTransform turn(int rotation, QSizeF size);
    // Any angle to 0, 90, 180 or 270.
    static int normalizedRotation(int degrees);

private:
    QTransform m_toDisplay0;
    QSizeF m_size0;
    int m_rotation = 0;
};

} // namespace wf
