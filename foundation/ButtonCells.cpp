/*
 * Paints the faces of three kinds of button and leaves clicks, checking and menus to the Qt
 * classes they derive from. The layout button turns a tag into an index, has its cell render a
 * black template for it, and tints that template from the palette at each paint. In the swatch
 * button the checked state drives the cell: a toggle reaches the cell, which stores it and asks
 * the button to repaint, and the paint reads fill and radius through the cell's virtual methods.
 * The overlay button adds no state and looks up its pressed state and icon while painting.
 */
#include "foundation/ButtonCells.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <cmath>

namespace {

// The pictures are drawn at twice their size, so they stay sharp on a
// screen of doubled pixels and are scaled down smoothly elsewhere.
constexpr qreal kLayoutPictureScale = 2.0;

// One page of a layout picture: its outline, left open where the page runs
// on past the picture's edge (a continuous layout), and three lines of text.
void drawLayoutPage(QPainter& painter, const QRectF& page, bool openTop, bool openBottom)
{
    // The outline runs down the left side, along the bottom and up the right side. An open top is
    // left out by starting at the top left corner, an open bottom by jumping to the bottom right
    // one, which begins a second subpath.
    QPainterPath outline;
    if (openTop) {
        outline.moveTo(page.topLeft());
    } else {
        outline.moveTo(page.topRight());
        outline.lineTo(page.topLeft());
    }
    outline.lineTo(page.bottomLeft());
    if (openBottom) {
        outline.moveTo(page.bottomRight());
    } else {
        outline.lineTo(page.bottomRight());
    }
    outline.lineTo(page.topRight());
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    const qreal inset = 2.5;
    const qreal step = 3.0;
    painter.save();
    QPen thin = painter.pen();
    thin.setWidthF(0.75);
    painter.setPen(thin);
    for (qreal y = page.top() + (openTop ? 1.5 : 3.5); y < page.bottom() - 1.5; y += step)
        painter.drawLine(QPointF(page.left() + inset, y), QPointF(page.right() - inset, y));
    painter.restore();
}

} // namespace

// ---- CLayoutButtonCell ----------------------------------------------------------------------------

QImage CLayoutButtonCell::layoutTemplateImage(qint64 index)
{
    if (index < 0 || index > 3)
        return {};
    QImage image(kPictureSize * kLayoutPictureScale, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that all drawing below counts in the 30 by 20 logical units
    // although the image has 60 by 40 pixels.
    image.setDevicePixelRatio(kLayoutPictureScale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black, 1.0);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    const bool twoPages = index >= 2;
    const bool continuous = index == 1 || index == 3;
    const qreal w = kPictureSize.width();
    const qreal h = kPictureSize.height();
    const qreal pageWidth = 11.0;
    // Left edges lie on half units, so a stroke one unit wide covers whole pixels. Two pages start
    // at 3.5 and 16.5, two units apart; a single one starts at 9.5.
    QList<qreal> lefts;
    if (twoPages)
        lefts = {std::floor(w / 2.0) - pageWidth - 0.5, std::floor(w / 2.0) + 1.5};
    else
        lefts = {std::floor((w - pageWidth) / 2.0) + 0.5};
    for (const qreal left : lefts) {
        if (continuous) {
            // The end of one page above, the start of the next below: the
            // pages run on as the view scrolls.
            drawLayoutPage(painter, QRectF(left, -1.0, pageWidth, 7.5), true, false);
            // Spans 9.5 to 20.5, past the picture's bottom at 20, so the open sides run off the
            // edge instead of ending in view. The piece above ends at 6.5.
            drawLayoutPage(painter, QRectF(left, 9.5, pageWidth, h - 9.0), false, true);
        } else {
            drawLayoutPage(painter, QRectF(left, 1.5, pageWidth, h - 3.0), false, false);
        }
    }
    painter.end();
    return image;
}

// An index outside 0-3 is stored too, with a null picture, so the button still reports the tag it
// was given.
void CLayoutButtonCell::selectItemWithIndex(qint64 index)
{
    if (index == m_selIndex && !m_itemImg.isNull())
        return;
    m_itemImg = layoutTemplateImage(index);
    m_selIndex = index;
}

void CLayoutButtonCell::drawPicture(QPainter& painter, const QRectF& frame, const QColor& tint, bool arrowRoom) const
{
    if (m_itemImg.isNull())
        return;
    // A shared copy that detaches once it is painted on; the template stays black for the next
    // tint.
    QImage tinted = m_itemImg;
    {
        QPainter p(&tinted);
        // SourceIn keeps the picture's alpha and replaces its colour, so smoothed edges stay
        // smooth and the transparent ground stays clear.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(kPictureSize)), tint);
    }
    const QSizeF size(kPictureSize);
    // Rounded down to whole units: in a 45 wide frame the picture starts at 7, or at 4 with room
    // for an arrow.
    const QPointF origin(frame.x() + std::floor((frame.width() - size.width()) * 0.5) - (arrowRoom ? 3.0 : 0.0),
                         frame.y() + std::floor((frame.height() - size.height()) * 0.5));
    painter.drawImage(QRectF(origin, size), tinted);
}

// ---- CLayoutButton ---------------------------------------------------------------------------------

CLayoutButton::CLayoutButton(QWidget* parent) : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

// Returns true for every tag, also for one without a picture.
bool CLayoutButton::selectItemWithTag(qint64 tag)
{
    m_cell.selectItemWithIndex(tag - 100);
    update();
    return true;
}

QSize CLayoutButton::sizeHint() const
{
    if (m_cell.itemImage().isNull())
        return QToolButton::sizeHint();
    return QSize(CLayoutButtonCell::kPictureSize.width() + 14, CLayoutButtonCell::kPictureSize.height() + 8);
}

void CLayoutButton::paintEvent(QPaintEvent* event)
{
    // Without a layout to picture, the button's own icon or title.
    if (m_cell.itemImage().isNull()) {
        QToolButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The platform's panel, without a picture or title of its own.
    option.icon = QIcon();
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    // A menu or a split button makes the style draw an arrow, so the picture has to give way.
    const bool arrowRoom = menu() || popupMode() == QToolButton::MenuButtonPopup;
    m_cell.drawPicture(painter, QRectF(rect()), palette().color(group, QPalette::ButtonText), arrowRoom);
}

// ---- CColorOptionsButtonCell --------------------------------------------------------------------------

void CColorOptionsButtonCell::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    // The view is a guarded pointer: without a button, or after its destruction, the selection is
    // only stored.
    if (m_controlView)
        m_controlView->update();
}

QColor CColorOptionsButtonCell::textColor(const QPalette& palette, bool enabled) const
{
    if (!enabled)
        return palette.color(QPalette::Disabled, QPalette::ButtonText);
    return m_textColor.isValid() ? m_textColor : palette.color(QPalette::Active, QPalette::ButtonText);
}

double CColorOptionsButtonCell::cornerRadius() const
{
    return m_cornerRadius > 0 ? m_cornerRadius : 12.0;
}

// The radius is held to half the shorter side. A 56 by 26 frame leaves 54 by 24 inside the margin,
// so the default radius of 12 gives fully round ends.
void CColorOptionsButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, const QString& title,
                                            const QFont& font, const QPalette& palette, bool enabled) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = frame.adjusted(1.0, 1.0, -1.0, -1.0);
    // The stroke is centred on the edge: half of it falls outside r, into
    // the frame's margin of one point.
    const double radius = std::min({cornerRadius(), r.width() / 2.0, r.height() / 2.0});
    painter.setPen(QPen(m_selected ? palette.color(QPalette::Active, QPalette::Highlight)
                                   : QColor::fromRgbF(0.7f, 0.7f, 0.7f),
                        2.0));
    painter.setBrush(backgroundColor().isValid() ? backgroundColor() : palette.color(QPalette::Button));
    painter.drawRoundedRect(r, radius, radius);
    painter.setPen(textColor(palette, enabled));
    painter.setFont(font);
    painter.drawText(r.translated(0, -1.0), Qt::AlignCenter, title);
    painter.restore();
}

// Asks for the stored radius, since the base method would already have turned an unset one into
// 12.
double CFontOptionsButtonCell::cornerRadius() const
{
    return storedCornerRadius() > 0 ? storedCornerRadius() : 10.0;
}

// ---- COptionsButton ---------------------------------------------------------------------------------

COptionsButton::COptionsButton(std::unique_ptr<CColorOptionsButtonCell> cell, QWidget* parent)
    : QAbstractButton(parent), m_cell(cell ? std::move(cell) : std::make_unique<CColorOptionsButtonCell>())
{
    setCheckable(true);
    m_cell->setControlView(this);
    // The link runs one way: setting the selection on the cell directly changes the ring but not
    // the button's checked state.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) { m_cell->setSelected(on); });
}

QSize COptionsButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(std::max(56, fm.horizontalAdvance(text()) + 24), std::max(26, fm.height() + 10));
}

void COptionsButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The painter comes back with its earlier settings, so the focus frame has to ask for
    // antialiasing again.
    m_cell->drawWithFrame(painter, QRectF(rect()), text(), font(), palette(), isEnabled());
    if (hasFocus()) {
        // The keyboard's place: a dotted frame inside the swatch's edge.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.0, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // Follows the swatch's curve further in: 12 becomes 9, and a radius below 3 gives square
        // corners.
        const double radius = std::max(0.0, m_cell->cornerRadius() - 3.0);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5), radius, radius);
    }
}

// ---- COverlayButton ---------------------------------------------------------------------------------

COverlayButton::COverlayButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
}

// Replaces the style's drawing entirely, so a title is not shown. With its stroke the plate leaves
// one unit free at the left and two at the top, and reaches the right and bottom edges.
void COverlayButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The plate leaves a little more room above than below, where the
    // panel's edge is.
    const QRectF plate(1.5, 2.5, width() - 2.0, height() - 3.0);
    QColor fill = QColor::fromRgbF(1.0f, 253.0f / 255.0f, 232.0f / 255.0f);
    if (isDown())
        fill = fill.darker(112);
    painter.setPen(QPen(QColor::fromRgbF(188.0f / 255.0f, 174.0f / 255.0f, 0.6f), 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(plate, 5.0, 5.0);
    if (!icon().isNull()) {
        const QSize size = iconSize();
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        icon().paint(&painter, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
}
