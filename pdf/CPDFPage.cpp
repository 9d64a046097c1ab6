/*
 * Keeps one page's annotations and draws its thumbnails, while text and links come from the
 * document by page index. An annotation and its page refer to each other, so adding, removing and
 * destroying the page update both sides. Text under rects is found by moving the rects to display
 * space, testing character centres and handing the runs to a CPDFSelection. The thumbnail
 * overloads end in the three-argument one, which sizes the image, paints shadow and card, then
 * lays Poppler's rendering on top. The page tint belongs to no page and is shared by the whole
 * process.
 */
#include "pdf/CPDFPage.h"

#include "annotations/CPDFAnnotation.h"
#include "pdf/CPDFDocument.h"

#include <QPainter>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>

namespace wf {

namespace {

// The colour follows the mode: valid for modes 1 and 2, an invalid QColor for the rest, so
// setPageColorMode sets both together.
struct PageTint {
    int mode = 0;
    QColor color;
};

PageTint& pageTint()
{
    static PageTint tint;
    return tint;
}

// Poppler numbers its rotations 0 to 3 in quarter turns: 270 / 90 gives 3, which is Rotate270.
Poppler::Page::Rotation popplerRotation(int degrees)
{
    return Poppler::Page::Rotation(PDFPageGeometry::normalizedRotation(degrees) / 90);
}

} // namespace

CPDFPage::CPDFPage(CPDFDocument* document, qint64 index, const PDFPageGeometry& geometry, const QString& label)
    : m_document(document), m_index(index), m_geometry(geometry), m_label(label)
{
}

CPDFPage::~CPDFPage()
{
    // Annotations kept elsewhere (undo steps, lists) must not point here.
    for (const std::shared_ptr<CPDFAnnotation>& a : std::as_const(m_annotations))
        if (a && a->page() == this) {
            a->setPrivatePageIdx(m_index);
            a->setPage(nullptr);
        }
}

void CPDFPage::setRotation(int degrees)
{
    m_rotation = PDFPageGeometry::normalizedRotation(degrees);
}

void CPDFPage::addAnnotation(std::shared_ptr<CPDFAnnotation> annotation, qsizetype at)
{
    // Adding an annotation that is already here changes nothing, not even its place in the list.
    if (!annotation || m_annotations.contains(annotation))
        return;
    // An annotation lies on one page at a time.
    if (auto* other = dynamic_cast<CPDFPage*>(annotation->page()); other && other != this)
        other->removeAnnotation(annotation.get());
    // Must follow the removal from the other page, which sets the page to null, and precede the
    // moves below, which empty the pointer.
    annotation->setPage(this);
    if (at >= 0 && at < m_annotations.size())
        m_annotations.insert(at, std::move(annotation));
    else
        m_annotations.append(std::move(annotation));
}

void CPDFPage::removeAnnotation(const CPDFAnnotation* annotation)
{
    for (qsizetype i = 0; i < m_annotations.size(); ++i) {
        if (m_annotations[i].get() != annotation)
            continue;
        // Holds a reference until the return, since the list may have had the last one.
        const std::shared_ptr<CPDFAnnotation> gone = m_annotations.takeAt(i);
        if (gone->page() == this) {
            gone->setPrivatePageIdx(m_index);
            gone->setPage(nullptr);
        }
        return;
    }
}

IAnnotationDocument* CPDFPage::annotationDocument() const
{
    return m_document;
}

QString CPDFPage::selectionStringForRects(const QList<QRectF>& rects) const
{
    if (rects.isEmpty() || !m_document)
        return QString();
    const PDFTextPage& t = text();
    QList<QRectF> display;
    display.reserve(rects.size());
    for (const QRectF& r : rects)
        display.append(m_geometry.pageRectToDisplay(r));
    // The characters whose middle lies in a rect, joined into ranges in
    // reading order.
    CPDFSelection selection(m_document);
    qsizetype start = -1;
    // Runs one step past the last character, where inside stays false, so a run reaching the end
    // of the text is closed too.
    for (qsizetype i = 0; i <= t.length(); ++i) {
        bool inside = false;
        if (i < t.length()) {
            const QPointF c = t.charRect(i).center();
            for (const QRectF& r : display)
                if (r.contains(c)) {
                    inside = true;
                    break;
                }
        }
        if (inside && start < 0)
            start = i;
        if (!inside && start >= 0) {
            selection.addRange(m_index, PDFTextRange{start, i - start});
            start = -1;
        }
    }
    return selection.cleanedString();
}

const PDFTextPage& CPDFPage::text() const
{
    // Needs a document; selectionStringForRects checks for one before it calls this.
    return m_document->textPage(m_index);
}

QList<PDFLink> CPDFPage::links() const
{
    return m_document->links(m_index);
}

// ---- thumbnails ----------------------------------------------------------------------------------------

QImage CPDFPage::thumbnailWithSize(double size, double blurRadius, QPointF shadowOffset) const
{
    const QSizeF page = displaySize();
    if (page.isEmpty())
        return QImage();
    const double b = std::max(0.0, blurRadius);
    QSize imageSize;
    double scale = 1.0;
    if (size <= 0) {
        // At the page's own size a point becomes a pixel, and the shadow margin is added outside
        // the page.
        imageSize = QSize(int(std::lround(page.width() + 2 * b)), int(std::lround(page.height() + 2 * b)));
    } else {
        const bool wide = page.width() > page.height();
        const double longer = wide ? page.width() : page.height();
        const double shorter = wide ? page.height() : page.width();
        // The margin b comes off both ends before the ratio is applied, then goes back on. A 612 x
        // 792 page at size 256 with b = 8 gives 240 * 612 / 792 + 16, rounded to 201.
        const int other = int(std::lround((size - 2 * b) * shorter / longer + 2 * b));
        imageSize = wide ? QSize(int(std::lround(size)), other) : QSize(other, int(std::lround(size)));
        // Rounding makes the two ratios differ slightly; the smaller one keeps the rendering
        // within the card.
        scale = std::min((imageSize.width() - 2 * b) / page.width(), (imageSize.height() - 2 * b) / page.height());
    }
    // A blur that takes up the whole size, such as size 10 with radius 5, leaves no card and gives
    // a null image.
    if (imageSize.isEmpty() || scale <= 0)
        return QImage();

    QImage image(imageSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The card sits up against the shadow's fall, so the shadow stays in
    // the image.
    const QRectF card = QRectF(QPointF(0, 0), QSizeF(imageSize)).adjusted(b, b, -b, -b).translated(-shadowOffset);
    if (b > 0) {
        // A soft shadow: rings of thin black, densest at the card's edge.
        const int rings = int(std::ceil(b));
        // Each ring reaches i pixels beyond the card's shadow, so they all overlap at its edge and
        // only the largest reaches the rim. With b = 8 there are 8 rings of alpha 14.
        for (int i = rings; i >= 1; --i) {
            QColor shade(0, 0, 0, int(std::lround(0.5 * 255 / (rings + 1))));
            painter.setPen(Qt::NoPen);
            painter.setBrush(shade);
            painter.drawRoundedRect(card.translated(shadowOffset).adjusted(-i, -i, i, i), i, i);
        }
    }
    painter.fillRect(card, Qt::white);

    std::unique_ptr<Poppler::Page> p =
        m_document && m_document->popplerDocument() ? m_document->popplerDocument()->page(int(m_index)) : nullptr;
    if (p) {
        // 72 dpi is one pixel per point. Only the user's rotation is passed, because Poppler
        // applies the page's own by itself.
        const QImage rendered = p->renderToImage(72.0 * scale, 72.0 * scale, -1, -1, -1, -1, popplerRotation(m_rotation));
        painter.drawImage(card.topLeft(), rendered);
    }
    painter.end();
    return image;
}

QImage CPDFPage::thumbnailWithSize(double size) const
{
    const double b = std::round(size / 32.0);
    // Size 256 gives blur 8 and offset 6, so the card has 2 pixels above it and 14 below.
    return thumbnailWithSize(size, b, QPointF(0, std::ceil(0.75 * b)));
}

QImage CPDFPage::thumbnailWithSizeNoShadow(double size) const
{
    return thumbnailWithSize(size, 0, QPointF(0, 0));
}

// ---- page tint -------------------------------------------------------------------------------------------

bool CPDFPage::setPageColorMode(int mode)
{
    PageTint& tint = pageTint();
    // False tells the caller that the mode was already set and nothing changed.
    if (tint.mode == mode)
        return false;
    tint.mode = mode;
    if (mode == 1)
        tint.color = QColor::fromRgbF(1.0f, 253.0f / 255.0f, 232.0f / 255.0f, 1.0f);
    else if (mode == 2)
        tint.color = QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f);
    else
        tint.color = QColor();
    return true;
}

int CPDFPage::pageColorMode()
{
    return pageTint().mode;
}

QColor CPDFPage::pageTintColor()
{
    return pageTint().color;
}

} // namespace wf
