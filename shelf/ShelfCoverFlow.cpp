#include "shelf/ShelfCoverFlow.h"

#include "shelf/ShelfCells.h"
#include "shelf/ShelfIcons.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double kTurn = 0.79 * 180.0 / M_PI;  // the side covers' turn, in degrees
constexpr double kFrontScale = 1.1;
// Side covers stand a little smaller than the front one, so that even the
// edge the turn brings nearer stays lower than the front cover.
constexpr double kSideScale = 0.9;
// The eye stands five cover widths away, whatever the size: a fixed
// distance would turn small covers nearly flat and make large ones loom
// over the front cover. QTransform's turn sees from 1024 pixels away, so
// each cover is turned as if it were this wide and scaled back after.
constexpr double kTurnedWidth = 1024.0 / 5.0;
// The front cover and its two neighbours fit in the width: the
// neighbours' far edges stand about 1.35 w from the middle.
constexpr double kWidthPerCover = 2.8;
// The front cover (1.1 h) and the part of its reflection shown (0.3 h)
// take at least this share of the room above the name row.
constexpr double kLeastRoomShare = 0.75;
constexpr int kTopMargin = 6;
constexpr int kReflectionGap = 6;
constexpr int kScrollerHeight = 16;
constexpr int kAccessoryHeight = 31;
constexpr int kAnimationMs = 700;

} // namespace

// ---- CFlowScroller -----------------------------------------------------------------------

CFlowScroller::CFlowScroller(QWidget* parent) : QScrollBar(Qt::Horizontal, parent)
{
    setRange(0, 0);
    setSingleStep(1);
    setPageStep(1);
    setFocusPolicy(Qt::NoFocus);
}

void CFlowScroller::setNumberOfIncrements(int n)
{
    setRange(0, std::max(0, n));
}

// ---- ShelfCoverFlowView --------------------------------------------------------------------

ShelfCoverFlowView::ShelfCoverFlowView(QWidget* parent) : QWidget(parent), m_pictures(48 * 1024), m_turned(64 * 1024)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_scroller = new CFlowScroller(this);
    m_nameField = new QLabel(this);
    m_nameField->setAlignment(Qt::AlignCenter);
    QFont font = m_nameField->font();
    font.setBold(true);
    font.setPointSize(12);
    m_nameField->setFont(font);
    QPalette pal = m_nameField->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    m_nameField->setPalette(pal);
    m_nameField->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_colorField = new CColorField(this);
    m_animation.setDuration(kAnimationMs);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_position = v.toDouble();
        update();
    });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        m_position = m_selection;
        update();
    });
    connect(m_scroller, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_settingScroller)
            userSelect(value);
    });
    layoutAccessory();
}

ShelfItemPtr ShelfCoverFlowView::selectedObject() const
{
    return m_selection >= 0 && m_selection < m_items.size() ? m_items.at(m_selection) : nullptr;
}

QSize ShelfCoverFlowView::itemSizeForHeight(int height, bool scrollerShown, int accessoryHeight)
{
    double reserve = scrollerShown ? kScrollerHeight + 5 + 20 : 20.0;
    reserve += accessoryHeight;
    const int h = std::max(1, int(std::floor(height - reserve - height / 3.0)));
    // The stored size is square.
    return QSize(h, h);
}

ShelfCoverFlowView::Geometry ShelfCoverFlowView::geometryForSize(const QSize& viewSize)
{
    const int w = std::max(0, viewSize.width());
    const int h = std::max(0, viewSize.height());
    Geometry g;
    g.scrollerRect = QRect(0, h - kScrollerHeight, w, kScrollerHeight);
    const int rowTop = h - (kScrollerHeight + 5) - kAccessoryHeight;
    // The name and tags span the view, so their middle is the view's middle
    // like the front cover's.
    g.nameRect = QRect(0, rowTop, w, 16);
    g.tagsRect = QRect(0, rowTop + kAccessoryHeight - 12, w, 12);
    g.coverArea = QRect(0, 0, w, std::max(0, rowTop));
    g.centreX = w / 2.0;
    int side = itemSizeForHeight(h, true, kAccessoryHeight).height();
    // In a low view the height's rule leaves nothing: the covers then take
    // a share of the room there is.
    const double room = std::max(0, rowTop - kTopMargin);
    side = std::max(side, int(std::floor(room / (kFrontScale + 0.3) * kLeastRoomShare)));
    // In a narrow view the width decides; the height it leaves free is
    // shared above and below, so the covers don't sink to the bottom.
    const int byHeight = side;
    side = std::max(1, std::min(side, int(std::floor(w / kWidthPerCover))));
    const double freed = std::max(0, byHeight - side) * (kFrontScale + 0.3);
    g.itemSize = QSize(side, side);
    // The covers stand just above the row; their reflections fade into it
    // and are cut at its top.
    g.baseline = rowTop - 0.3 * side - freed / 2.0;
    return g;
}

QSize ShelfCoverFlowView::itemSize() const
{
    return geometryForSize(size()).itemSize;
}

int ShelfCoverFlowView::imageSizeForItemHeight(int height)
{
    // The sizes the grid asks for too, so the cache serves both.
    if (height * kFrontScale <= 144)
        return 144;
    if (height * kFrontScale <= 192)
        return 192;
    return 305;
}

void ShelfCoverFlowView::layoutAccessory()
{
    const Geometry g = geometryForSize(size());
    m_scroller->setGeometry(g.scrollerRect);
    m_nameField->setGeometry(g.nameRect);
    m_colorField->setGeometry(g.tagsRect);
}

void ShelfCoverFlowView::updateAccessory()
{
    const ShelfItemPtr item = selectedObject();
    if (item)
        item->article();
    // Books of one title are told apart by their files' names.
    if (item && !m_nameCounts)
        m_nameCounts = shelfItemNameCounts(m_items);
    m_nameField->setText(item ? shelfItemNameToldApart(*item, *m_nameCounts) : QString());
    m_colorField->setStringValue(item ? shelfItemColorTags(*item) : QString());
}

void ShelfCoverFlowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutAccessory();
    m_pictures.clear();
    m_turned.clear();
}

// ---- content ------------------------------------------------------------------------------------

void ShelfCoverFlowView::setContent(const ShelfItemList& items)
{
    m_animation.stop();
    m_items = items;
    m_nameCounts.reset();
    m_selection = 0;
    m_desiredSelection = 0;
    m_position = 0;
    m_settingScroller = true;
    m_scroller->setNumberOfIncrements(int(m_items.size()) - 1);
    m_scroller->setValue(0);
    m_settingScroller = false;
    endAddingItems();
    updateAccessory();
    update();
}

void ShelfCoverFlowView::addItemsToContent(const ShelfItemList& items)
{
    m_items.append(items);
    m_nameCounts.reset();
    endAddingItems();
}

void ShelfCoverFlowView::insertItemsToContent(const ShelfItemList& items, int position)
{
    const int at = std::clamp(position, 0, int(m_items.size()));
    for (int i = 0; i < items.size(); ++i)
        m_items.insert(at + i, items.at(i));
    m_nameCounts.reset();
    // The selected cover stays the selected one.
    if (!items.isEmpty() && m_items.size() > items.size() && m_selection >= at) {
        m_selection += int(items.size());
        m_position = m_selection;
    }
    endAddingItems();
}

void ShelfCoverFlowView::removeItemsFromContent(const QList<int>& positions)
{
    QList<int> rows = positions;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // The selection moves back by the covers removed before it; a removed
    // selected cover leaves its place to the next one.
    int before = 0;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (*it < 0 || *it >= m_items.size())
            continue;
        if (*it < m_selection)
            ++before;
        m_items.removeAt(*it);
        m_nameCounts.reset();
    }
    m_settingScroller = true;
    m_scroller->setNumberOfIncrements(int(m_items.size()) - 1);
    m_settingScroller = false;
    int next = m_selection - before;
    next = std::clamp(next, 0, std::max(0, int(m_items.size()) - 1));
    m_animation.stop();
    m_selection = next;
    m_position = next;
    setSelectionIndex(next, false);
    update();
}

void ShelfCoverFlowView::endAddingItems()
{
    m_settingScroller = true;
    m_scroller->setNumberOfIncrements(int(m_items.size()) - 1);
    m_settingScroller = false;
    // A selection asked for before its cover arrived is made now.
    if (m_selection <= 0 && m_desiredSelection > 0 && m_desiredSelection < m_items.size())
        setSelectionIndex(m_desiredSelection, false);
    else
        setSelectionIndex(std::max(0, m_selection), false);
    update();
}

// ---- selection ---------------------------------------------------------------------------------

void ShelfCoverFlowView::setSelectionIndex(int index, bool animated)
{
    if (index >= 0 && index < m_items.size()) {
        const int old = m_selection;
        m_selection = index;
        m_settingScroller = true;
        m_scroller->setValue(index);
        m_settingScroller = false;
        if (animated && isVisible() && std::abs(m_position - index) > 1e-6) {
            m_animation.stop();
            m_animation.setStartValue(m_position);
            m_animation.setEndValue(double(index));
            m_animation.start();
        } else {
            m_animation.stop();
            m_position = index;
        }
        updateAccessory();
        update();
        if (old != index || animated)
            emit selectionIndexChanged();
        return;
    }
    if (index < 1) {
        m_selection = 0;
        m_position = 0;
        m_desiredSelection = 0;
        updateAccessory();
        update();
        emit selectionIndexChanged();
        return;
    }
    // Past the end: kept for when the covers arrive.
    m_desiredSelection = index;
}

void ShelfCoverFlowView::finishAnimation()
{
    if (m_animation.state() == QAbstractAnimation::Running)
        m_animation.setCurrentTime(m_animation.duration());
    m_animation.stop();
    m_position = m_selection;
    update();
}

void ShelfCoverFlowView::userSelect(int index)
{
    if (m_items.isEmpty())
        return;
    index = std::clamp(index, 0, int(m_items.size()) - 1);
    if (index == m_selection)
        return;
    setSelectionIndex(index, true);
    emit selectionChangedByUser();
}

// ---- drawing ------------------------------------------------------------------------------------

ShelfCoverFlowView::Placement ShelfCoverFlowView::placementFor(int index) const
{
    const Geometry g = geometryForSize(this->size());
    const double w = g.itemSize.width();
    const double h = g.itemSize.height();
    const double d = index - m_position;
    const double ad = std::abs(d);
    const double sign = d < 0 ? -1.0 : 1.0;
    // The centre's offset from the middle: the front cover in the middle,
    // its neighbours 0.9875 w away, and each further one 0.35 w more.
    double offset, angle, scale;
    if (ad >= 1.0) {
        offset = sign * (0.35 * w * ad + 0.6375 * w);
        angle = sign * kTurn;
        scale = kSideScale;
    } else {
        offset = sign * 0.9875 * w * ad;
        angle = sign * kTurn * ad;
        scale = kFrontScale + (kSideScale - kFrontScale) * ad;
    }
    QTransform t;
    t.translate(g.centreX + offset, g.baseline - scale * h / 2.0);
    // Side covers turn their inner edge away, facing the middle, seen from
    // five cover widths away (see kTurnedWidth).
    const double unit = std::max(1.0, w) / kTurnedWidth;
    t.scale(unit, unit);
    t.rotate(angle, Qt::YAxis);
    t.scale(scale / unit, scale / unit);
    t.translate(-w / 2.0, -h / 2.0);
    return {t, QSizeF(w, h)};
}

QRectF ShelfCoverFlowView::rectForItemAtIndex(int index) const
{
    if (index < 0 || index >= m_items.size())
        return {};
    const Placement p = placementFor(index);
    return p.transform.mapRect(QRectF(QPointF(0, 0), p.size));
}

int ShelfCoverFlowView::indexOfItemAtPoint(const QPointF& point) const
{
    if (m_items.isEmpty())
        return -1;
    const int s = std::clamp(int(std::lround(m_position)), 0, int(m_items.size()) - 1);
    if (rectForItemAtIndex(s).contains(point))
        return s;
    for (int i = s - 1; i >= 0; --i) {
        const QRectF r = rectForItemAtIndex(i);
        if (r.contains(point))
            return i;
        if (r.right() < 0)
            break;
    }
    for (int i = s + 1; i < m_items.size(); ++i) {
        const QRectF r = rectForItemAtIndex(i);
        if (r.contains(point))
            return i;
        if (r.left() > width())
            break;
    }
    return -1;
}

ShelfCoverFlowView::Picture ShelfCoverFlowView::coverPicture(const ShelfItemPtr& item, const QSize& size,
                                                             bool* missing) const
{
    *missing = false;
    item->article();
    const int imageSize = imageSizeForItemHeight(size.height());
    QImage image = m_delegate ? m_delegate->itemImage(*item, imageSize, nullptr) : QImage();
    if (image.isNull()) {
        *missing = item->article() && !item->isDir();
        image = wf::ShelfIcons::placeholderForType(item->isDir() ? QStringLiteral("dir") : item->fileType());
        if (image.isNull())
            image = wf::ShelfIcons::genericDocumentIcon();
    }
    const double dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1:%2:%3x%4")
                            .arg(item->cacheKey())
                            .arg(qint64(image.cacheKey()))
                            .arg(size.width())
                            .arg(size.height());
    if (Picture* cached = m_pictures.object(key))
        return *cached;
    // The cover fitted on the line, and its mirror image fading below it.
    const QSize px(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)));
    const int gap = int(std::ceil(kReflectionGap * dpr));
    // The reflection has faded out at 0.6 of the cover's height: no more is kept.
    const int reflection = int(std::ceil(px.height() * 0.6));
    QImage picture(px.width(), px.height() + gap + reflection, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QImage fitted = image.isNull() ? QImage()
                                   : image.scaled(px, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Fitted in pixels of the picture: a scaled image keeps the resolution
    // of its source, and a placeholder made at twice the points would be
    // drawn at half its size, in the corner of its place.
    fitted.setDevicePixelRatio(1.0);
    auto* made = new Picture;
    made->key = key;
    if (!fitted.isNull()) {
        QPainter p(&picture);
        const int x = (px.width() - fitted.width()) / 2;
        p.drawImage(x, px.height() - fitted.height(), fitted);
        made->content = QRectF(x / dpr, (px.height() - fitted.height()) / dpr, fitted.width() / dpr,
                               fitted.height() / dpr);
        made->opaque = !image.hasAlphaChannel();
        QImage mirror = fitted.mirrored(false, true).copy(0, 0, fitted.width(), std::min(fitted.height(), reflection));
        {
            QPainter m(&mirror);
            m.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QLinearGradient fade(0, 0, 0, reflection);
            fade.setColorAt(0.0, QColor(0, 0, 0, 90));
            fade.setColorAt(1.0, QColor(0, 0, 0, 0));
            m.fillRect(mirror.rect(), fade);
        }
        p.drawImage(x, px.height() + gap, mirror);
    }
    made->pixmap = QPixmap::fromImage(picture);
    made->pixmap.setDevicePixelRatio(dpr);
    const Picture out = *made;
    m_pictures.insert(key, made, std::max<qsizetype>(1, qsizetype(picture.sizeInBytes() / 1024)));
    return out;
}

void ShelfCoverFlowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The backdrop is made once per size and copied at each frame.
    if (m_backdrop.size() != size() * devicePixelRatioF()) {
        QImage backdrop(size() * devicePixelRatioF(), QImage::Format_RGB32);
        backdrop.setDevicePixelRatio(devicePixelRatioF());
        QPainter b(&backdrop);
        QLinearGradient bg(0, 0, 0, height());
        bg.setColorAt(0.0, QColor(0x20, 0x20, 0x20));
        bg.setColorAt(0.7, QColor(0x05, 0x05, 0x05));
        bg.setColorAt(1.0, Qt::black);
        b.fillRect(rect(), bg);
        b.end();
        m_backdrop = QPixmap::fromImage(backdrop);
    }
    painter.drawPixmap(0, 0, m_backdrop);
    if (m_items.isEmpty())
        return;
    const Geometry geometry = geometryForSize(this->size());
    const QSize size = geometry.itemSize;
    // Only the covers that can show: each step to the side moves 0.35 w.
    const int reach = int(std::ceil(width() / 2.0 / std::max(1.0, 0.35 * size.width()))) + 2;
    const int centre = int(std::lround(m_position));
    const int first = std::max(0, centre - reach);
    const int last = std::min(int(m_items.size()) - 1, centre + reach);
    struct Drawn {
        int index;
        Picture picture;
        Placement placement;
        QRectF onScreen;  // the cover itself, as drawn
    };
    std::vector<Drawn> drawn;
    drawn.reserve(size_t(last - first + 1));
    std::vector<std::pair<double, ShelfItemPtr>> missing;
    for (int i = first; i <= last; ++i) {
        bool isMissing = false;
        Drawn d{i, coverPicture(m_items.at(i), size, &isMissing), placementFor(i), {}};
        if (isMissing)
            missing.emplace_back(std::abs(i - m_position), m_items.at(i));
        d.onScreen = d.placement.transform.mapRect(d.picture.content);
        drawn.push_back(std::move(d));
    }
    // The farthest first, the front cover last.
    std::vector<size_t> order(drawn.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::abs(drawn[a].index - m_position) > std::abs(drawn[b].index - m_position);
    });
    const bool moving = m_animation.state() == QAbstractAnimation::Running;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !moving);
    for (size_t k : order) {
        const Drawn& d = drawn[k];
        const double away = d.index - m_position;
        // A side cover is mostly hidden by its nearer neighbour, which is
        // drawn over it: only the strip left uncovered is painted. The
        // neighbour's cover stands taller where the two overlap.
        const size_t nearer = away <= -1.0 ? k + 1 : away >= 1.0 ? k - 1 : k;
        // Nothing is drawn over the name row and the scroller.
        painter.setClipRect(geometry.coverArea);
        if (nearer != k && nearer < drawn.size() && drawn[nearer].picture.opaque &&
            std::abs(drawn[nearer].index - m_position) >= 1.0) {
            const QRectF hidden = drawn[nearer].onScreen;
            const QRectF strip = away < 0 ? QRectF(QPointF(-1.0, -1.0), QPointF(hidden.left(), height() + 1.0))
                                          : QRectF(QPointF(hidden.right(), -1.0), QPointF(width() + 1.0, height() + 1.0));
            QRegion visible(strip.toAlignedRect());
            // Above and below the neighbour's cover (its reflection hides nothing).
            visible += QRegion(QRectF(QPointF(hidden.left(), -1.0), QPointF(hidden.right(), hidden.top())).toAlignedRect());
            visible += QRegion(
                QRectF(QPointF(hidden.left(), hidden.bottom()), QPointF(hidden.right(), height() + 1.0)).toAlignedRect());
            painter.setClipRegion(visible & QRegion(geometry.coverArea));
        }
        if (std::abs(away) >= 1.0) {
            const QRectF at = d.placement.transform.mapRect(QRectF(QPointF(0, 0), d.picture.pixmap.deviceIndependentSize()));
            painter.drawPixmap(QPoint(int(std::floor(at.left())), int(std::floor(at.top()))),
                               turnedPicture(d.picture, away < 0, d.placement.transform));
        } else {
            painter.setTransform(d.placement.transform);
            painter.drawPixmap(QPointF(0, 0), d.picture.pixmap);
            painter.resetTransform();
        }
    }
    painter.setClipping(false);
    if (m_delegate && !missing.empty()) {
        // The front cover first, then outwards.
        std::stable_sort(missing.begin(), missing.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        ShelfItemList wanted;
        for (const auto& m : missing)
            wanted.append(m.second);
        m_delegate->requestItemImages(wanted, imageSizeForItemHeight(size.height()));
    }
}

QPixmap ShelfCoverFlowView::turnedPicture(const Picture& picture, bool left, const QTransform& transform) const
{
    const QString key = picture.key + (left ? QStringLiteral(":L") : QStringLiteral(":R"));
    if (QPixmap* cached = m_turned.object(key))
        return *cached;
    const double dpr = devicePixelRatioF();
    const QRectF bounds = transform.mapRect(QRectF(QPointF(0, 0), picture.pixmap.deviceIndependentSize()));
    // The same turn, with the picture's outline moved to the origin.
    QTransform shape = transform * QTransform::fromTranslate(-std::floor(bounds.left()), -std::floor(bounds.top()));
    const QSize px(int(std::ceil((bounds.width() + 1) * dpr)), int(std::ceil((bounds.height() + 1) * dpr)));
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setTransform(shape);
        p.drawPixmap(QPointF(0, 0), picture.pixmap);
    }
    auto* made = new QPixmap(QPixmap::fromImage(image));
    const QPixmap out = *made;
    m_turned.insert(key, made, std::max<qsizetype>(1, qsizetype(image.sizeInBytes() / 1024)));
    return out;
}

void ShelfCoverFlowView::refreshItems(const QList<const ShelfItem*>& items)
{
    Q_UNUSED(items);
    // Pictures are cached by the image they were made from: a new image
    // makes a new one by itself.
    updateAccessory();
    update();
}

void ShelfCoverFlowView::refreshAll()
{
    m_pictures.clear();
    m_turned.clear();
    updateAccessory();
    update();
}

// ---- input ---------------------------------------------------------------------------------------

void ShelfCoverFlowView::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain) {
        switch (event->key()) {
        case Qt::Key_Right: userSelect(m_selection + 1); event->accept(); return;
        case Qt::Key_Left: userSelect(m_selection - 1); event->accept(); return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_delegate && selectedObject())
                m_delegate->collectionItemDoubleClick(selectedObject());
            event->accept();
            return;
        default: break;
        }
    }
    if (m_delegate && m_delegate->viewerKeyPress(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ShelfCoverFlowView::wheelEvent(QWheelEvent* event)
{
    const QPointF delta = QPointF(event->angleDelta()) / 120.0;
    double d = 0.0;
    if (std::abs(delta.y()) > 0.4)
        d = delta.y();
    else if (std::abs(delta.x()) > 0.4)
        d = delta.x();
    else {
        event->accept();
        return;
    }
    userSelect(d > 0 ? m_selection - 1 : m_selection + 1);
    event->accept();
}

void ShelfCoverFlowView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    const int index = indexOfItemAtPoint(event->position());
    if (index >= 0 && event->button() == Qt::LeftButton)
        userSelect(index);
}

void ShelfCoverFlowView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = indexOfItemAtPoint(event->position());
    if (index < 0 || !m_delegate)
        return;
    userSelect(index);
    if ((event->modifiers() & Qt::AltModifier) != 0)
        m_delegate->collectionItemClickOpen(m_items.at(index));
    else
        m_delegate->collectionItemDoubleClick(m_items.at(index));
}

void ShelfCoverFlowView::contextMenuEvent(QContextMenuEvent* event)
{
    // Only the front cover has a menu.
    if (!m_delegate || m_items.isEmpty() || !rectForItemAtIndex(m_selection).contains(event->pos()))
        return;
    std::unique_ptr<QMenu> menu(m_delegate->contextMenuForItems({m_selection}, this));
    if (menu && !menu->isEmpty())
        menu->exec(event->globalPos());
}

// ---- ShelfCoverFlowController ---------------------------------------------------------------------

ShelfCoverFlowController::ShelfCoverFlowController(QWidget* parent, QObject* owner) : ShelfContentsViewer(owner)
{
    m_view = new ShelfCoverFlowView(parent);
    m_view->setObjectName(QStringLiteral("ShelfCoverFlowView"));
    connect(m_view, &ShelfCoverFlowView::selectionIndexChanged, this, [this] {
        if (delegate())
            delegate()->selectionChanged();
    });
}

int ShelfCoverFlowController::getItemImageSize() const
{
    return ShelfCoverFlowView::imageSizeForItemHeight(m_view->itemSize().height());
}

void ShelfCoverFlowController::setContent(const ShelfItemList& items)
{
    m_view->setViewerDelegate(delegate());
    m_view->setContent(items);
}

void ShelfCoverFlowController::setContDirty(bool dirty)
{
    if (dirty) {
        m_view->setContent({});
        setMetaDirty(true);
    }
    ShelfContentsViewer::setContDirty(dirty);
}

void ShelfCoverFlowController::doAddItems(const ShelfItemList& items)
{
    m_view->addItemsToContent(items);
}

void ShelfCoverFlowController::doInsertItems(const ShelfItemList& items, int position)
{
    m_view->insertItemsToContent(items, position);
}

void ShelfCoverFlowController::doRemoveItems(const ShelfItemList& items, const QList<int>& positions)
{
    QList<int> rows = positions;
    if (rows.isEmpty()) {
        const ShelfItemList& shown = m_view->content();
        for (const ShelfItemPtr& item : items) {
            const int row = int(shown.indexOf(item));
            if (row >= 0)
                rows.append(row);
        }
    }
    m_view->removeItemsFromContent(rows);
}

void ShelfCoverFlowController::doMoveItems(const QList<int>& fromIndexes, int toPosition)
{
    // Moving is taking the covers out and putting them in again.
    QList<int> rows = fromIndexes;
    std::sort(rows.begin(), rows.end());
    ShelfItemList moving;
    for (int row : rows)
        if (row >= 0 && row < m_view->content().size())
            moving.append(m_view->content().at(row));
    m_view->removeItemsFromContent(rows);
    m_view->insertItemsToContent(moving, toPosition);
}

void ShelfCoverFlowController::doRefreshItems(const QList<const ShelfItem*>& items)
{
    m_view->refreshItems(items);
}

void ShelfCoverFlowController::handleMetaChanged(const ShelfItem* item)
{
    if (item)
        m_view->refreshItems({item});
    else
        m_view->refreshAll();
}

ShelfItemList ShelfCoverFlowController::getSelectedItems() const
{
    const ShelfItemPtr item = m_view->selectedObject();
    return item ? ShelfItemList{item} : ShelfItemList();
}

void ShelfCoverFlowController::setSelectedItems(const ShelfItemList& items)
{
    if (items.isEmpty())
        return;
    const int row = int(m_view->content().indexOf(items.first()));
    if (row >= 0)
        m_view->setSelectionIndex(row, false);
}

QList<int> ShelfCoverFlowController::selectionIndexes() const
{
    const int s = m_view->selectionIndex();
    return s >= 0 ? QList<int>{s} : QList<int>();
}

void ShelfCoverFlowController::setSelectionIndexes(const QList<int>& rows)
{
    if (!rows.isEmpty())
        m_view->setSelectionIndex(rows.first(), false);
}
