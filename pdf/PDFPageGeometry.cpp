/*
 * Holds one matrix from page space to unturned display space plus the unturned size, and derives
 * the other conversions by appending a quarter turn, a scale and a move. Both factories reduce
 * their input to that matrix and size. Inverses are computed on request, so the two directions
 * can't drift apart. In a QTransform product the left factor is applied first, so the order of
 * factors matters throughout.
 */
#include "pdf/PDFPageGeometry.h"

#include <poppler-qt6.h>

namespace wf {

PDFPageGeometry::PDFPageGeometry(const QTransform& userToDisplay, QSizeF displaySize, int intrinsicRotation)
    : m_toDisplay0(userToDisplay), m_size0(displaySize), m_rotation(normalizedRotation(intrinsicRotation))
{
}

int PDFPageGeometry::normalizedRotation(int degrees)
{
    // C++ keeps the sign in a remainder, hence the second step: -90 gives -90, then 270, while 450
    // gives 90.
    int r = ((degrees % 360) + 360) % 360;
    // Anything between the quarters goes to the quarter below, as PDF
    // readers treat a /Rotate that is no multiple of 90.
    return r - r % 90;
}

PDFPageGeometry PDFPageGeometry::fromCropBox(const QRectF& cropBox, int rotation)
{
    // After normalizing, bottom() is the larger y, the upper edge in page space. For a box from
    // (10, 20) to (110, 220), the point (10, 220) lands on (0, 0).
    const QRectF box = cropBox.normalized();
    // Upright: y flipped about the box's top, x from its left.
    QTransform upright(1, 0, 0, -1, -box.left(), box.bottom());
    const int r = normalizedRotation(rotation);
    const QTransform toDisplay = upright * turn(r, box.size());
    const QSizeF size = (r == 90 || r == 270) ? box.size().transposed() : box.size();
    return PDFPageGeometry(toDisplay, size, r);
}

PDFPageGeometry PDFPageGeometry::fromPopplerPage(Poppler::Page& page)
{
    double ctm[6] = {1, 0, 0, 1, 0, 0};
    page.defaultCTM(ctm, 72.0, 72.0, 0, true);
    int rotation = 0;
    switch (page.orientation()) {
    case Poppler::Page::Landscape:
        rotation = 90;
        break;
    case Poppler::Page::UpsideDown:
        rotation = 180;
        break;
    case Poppler::Page::Seascape:
        rotation = 270;
        break;
    case Poppler::Page::Portrait:
        break;
    }
    return PDFPageGeometry(QTransform(ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]), page.pageSizeF(), rotation);
}

QRectF PDFPageGeometry::cropBox() const
{
    return displayToPage(0).mapRect(QRectF(QPointF(0, 0), m_size0));
}

QTransform PDFPageGeometry::turn(int rotation, QSizeF size)
{
    // Each offset brings the turned page back to start at 0, 0. At 90 degrees a 200 by 100 page
    // sends its bottom left (0, 100) to (0, 0).
    switch (normalizedRotation(rotation)) {
    case 90:  // (x, y) -> (h - y, x)
        return QTransform(0, 1, -1, 0, size.height(), 0);
    case 180:  // (x, y) -> (w - x, h - y)
        return QTransform(-1, 0, 0, -1, size.width(), size.height());
    case 270:  // (x, y) -> (y, w - x)
        return QTransform(0, -1, 1, 0, 0, size.width());
    default:
        return QTransform();
    }
}

QSizeF PDFPageGeometry::displaySize(int extraRotation) const
{
    const int r = normalizedRotation(extraRotation);
    return (r == 90 || r == 270) ? m_size0.transposed() : m_size0;
}

QTransform PDFPageGeometry::pageToDisplay(int extraRotation) const
{
    return m_toDisplay0 * turn(extraRotation, m_size0);
}

QTransform PDFPageGeometry::displayToPage(int extraRotation) const
{
    bool invertible = false;
    const QTransform inverse = pageToDisplay(extraRotation).inverted(&invertible);
    // A matrix without an inverse yields the identity, so callers get coordinates back unchanged
    // and no error.
    return invertible ? inverse : QTransform();
}

QRectF PDFPageGeometry::pageRectToDisplay(const QRectF& rect, int extraRotation) const
{
    return pageToDisplay(extraRotation).mapRect(rect.normalized());
}

QRectF PDFPageGeometry::displayRectToPage(const QRectF& rect, int extraRotation) const
{
    return displayToPage(extraRotation).mapRect(rect.normalized());
}

QTransform PDFPageGeometry::pageToView(int extraRotation, double scale, QPointF origin) const
{
    // The move comes last so that origin stays in unscaled view pixels: at scale 2 and origin (30,
    // 40), display point (10, 5) goes to (50, 50).
    return pageToDisplay(extraRotation) * QTransform::fromScale(scale, scale)
           * QTransform::fromTranslate(origin.x(), origin.y());
}

QTransform PDFPageGeometry::viewToPage(int extraRotation, double scale, QPointF origin) const
{
    bool invertible = false;
    const QTransform inverse = pageToView(extraRotation, scale, origin).inverted(&invertible);
    return invertible ? inverse : QTransform();
}

QTransform PDFPageGeometry::displayToView(int extraRotation, double scale, QPointF origin) const
{
    // m_toDisplay0 is left out because the input is already in display space.
    return turn(extraRotation, m_size0) * QTransform::fromScale(scale, scale)
           * QTransform::fromTranslate(origin.x(), origin.y());
}

} // namespace wf
