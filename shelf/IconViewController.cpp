/*
 * Shows the library's items as a grid of covers, in three parts: a view, a delegate that paints
 * one item, and a controller that sizes and feeds them. A paint pass starts in the view, runs the
 * delegate over the exposed items and returns with a list of those lacking a picture, which the
 * view then requests. The controller turns the content width and thumbnail flag into one item size
 * and hands it to both the delegate and the grid, so the two must change together. Keys, menus,
 * drags and drops go through the shared input helper.
 */
#include "shelf/IconViewController.h"

#include "foundation/ColorStrings.h"
#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "shelf/ShelfCells.h"
#include "shelf/ShelfIcons.h"
#include "shelf/ShelfImage.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>
#include <memory>

namespace {


} // namespace

// ---- ShelfCollectionView ------------------------------------------------------------------

ShelfCollectionView::ShelfCollectionView(QWidget* parent) : QListView(parent)
{
    // An icon grid laid out by rows of one item size: the list layout
    // flowing left to right and wrapping computes a folder of 50,000 books
    // at once, where the free icon layout places every item by itself.
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setMovement(QListView::Static);
    // Adjust lays the items out again when the view is resized, so the number of columns follows
    // the width.
    setResizeMode(QListView::Adjust);
    // Promises Qt that items share one size, so it need not ask the delegate for each row. This
    // holds because sizeHint ignores the index.
    setUniformItemSizes(true);
    setWrapping(true);
    // The first rows show at once; the rest are laid out from the event loop.
    setLayoutMode(QListView::Batched);
    setBatchSize(400);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionRectVisible(true);
    // Must come after setMovement(Static), which switches dragging and drops off in QListView.
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    // Without edit triggers a double click or a key does not open Qt's name editor over a cover.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Scrolling per pixel makes the scroll bar's single step below a distance of 24 pixels rather
    // than a number of rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setFrameShape(QFrame::NoFrame);
}

// Repaints only when the grid is empty, since paintEvent draws the tip in that case alone. With
// rows present the text is just stored for later.
void ShelfCollectionView::setOperationTip(const QString& tip)
{
    if (tip == m_operationTip)
        return;
    m_operationTip = tip;
    if (!model() || model()->rowCount() == 0)
        viewport()->update();
}

// For bounds of 1000 by 600 the panel is 760 by 180 at (120, 210). For a width of 600 the minimum
// of 480 applies and x is 60; bounds narrower than 480 give a panel that sticks out evenly on both
// sides.
QRectF ShelfCollectionView::operationTipPanel(const QRectF& bounds)
{
    const double w = std::max(bounds.width() - 240.0, 480.0);
    const double h = 180.0;
    return QRectF(std::round(bounds.x() + (bounds.width() - w) / 2.0), std::round(bounds.y() + (bounds.height() - h) / 2.0),
                  w, h);
}

void ShelfCollectionView::paintEvent(QPaintEvent* event)
{
    // The delegate fills this list through noteMissingImage while the base class paints, so it has
    // to be emptied first or items of an earlier paint would be requested again.
    m_missing.clear();
    QListView::paintEvent(event);
    if ((!model() || model()->rowCount() == 0) && !m_operationTip.isEmpty()) {
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF panel = operationTipPanel(QRectF(viewport()->rect()));
        QPen pen(QColor(0xc8, 0xc8, 0xc8), 4.0);
        pen.setDashPattern({48.0 / 4.0, 16.0 / 4.0});  // in line widths
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(panel, 22, 22);
        QFont font = this->font();
        font.setBold(true);
        font.setPixelSize(32);
        p.setFont(font);
        p.setPen(QColor(0xb8, 0xb8, 0xb8));
        const QRectF textArea = panel.adjusted(30, 0, -30, 0);
        // Measures the wrapped text first, because drawText can centre it vertically only within a
        // known height; the text is then drawn from the top of a rectangle of just that height.
        const QRectF needed = p.boundingRect(textArea, Qt::AlignCenter | Qt::TextWordWrap, m_operationTip);
        const QRectF at(textArea.x(), std::round(panel.y() + (panel.height() - needed.height()) / 2.0), textArea.width(),
                        needed.height());
        p.drawText(at, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_operationTip);
    }
    if (m_input.delegate() && !m_missing.isEmpty()) {
        // The copy is passed on and the member cleared before the call, so a repaint caused by the
        // request cannot alter the list being read.
        const ShelfItemList missing = m_missing;
        m_missing.clear();
        m_input.delegate()->requestItemImages(missing, m_imageSize);
    }
}

void ShelfCollectionView::keyPressEvent(QKeyEvent* event)
{
    // The input helper sees each key first, and Qt's list navigation gets only what it reports as
    // not handled.
    if (!m_input.keyPress(event))
        QListView::keyPressEvent(event);
}

// For the End key a valid index from ShelfViewerInput wins. An invalid one, or another cursor
// action, falls back to Qt's own movement.
QModelIndex ShelfCollectionView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex end = cursorAction == MoveEnd ? ShelfViewerInput::endWithoutCurrent(this) : QModelIndex();
    return end.isValid() ? end : QListView::moveCursor(cursorAction, modifiers);
}

void ShelfCollectionView::contextMenuEvent(QContextMenuEvent* event)
{
    // Over empty space indexAt gives an invalid index, which is passed on as it is together with
    // the global position.
    m_input.contextMenu(this, indexAt(event->pos()), event->globalPos());
}

// Opens the item under a left double click, by one delegate call when no modifier is held and by
// another for Alt alone. Other modifiers leave just Qt's own handling, which has already run by
// then.
void ShelfCollectionView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton || !m_input.delegate())
        return;
    // The mask drops bits such as the keypad modifier, so they do not stop a double click from
    // counting as unmodified.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                             Qt::AltModifier | Qt::MetaModifier);
    if (mods != Qt::NoModifier && mods != Qt::AltModifier)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    // The label strip does not count.
    const QRectF box = visualRect(index);
    if (event->position().y() >= box.bottom() + 1 - IconItemDelegate::kLabelStripHeight)
        return;
    const ShelfItemPtr item = index.data(ShelfItemsModel::ItemRole).value<ShelfItemPtr>();
    if (!item)
        return;
    if (mods == Qt::AltModifier)
        m_input.delegate()->collectionItemClickOpen(item);
    else
        m_input.delegate()->collectionItemDoubleClick(item);
}

namespace {
constexpr int kDragCoverWidth = 72;
constexpr double kDragImageOpacity = 0.6;
constexpr int kDragImageOffset = 14;
} // namespace

// Each cover gets a box of at most 72 by 108. Three covers from items of 195 by 250 make an image
// of 92 by 118: 72 + 2 * 10 wide and 108 + 2 * 5 high. No covers or an empty item size give a null
// image, which startDrag takes as no drag picture.
QImage ShelfCollectionView::dragImage(const QList<QImage>& covers, const QSize& itemSize)
{
    // The covers stacked, each 10 points right of and 5 below the one before,
    // small and see-through: the names of the side bar under the pointer
    // stay readable while the covers travel to them.
    const int n = int(covers.size());
    if (n == 0 || itemSize.isEmpty())
        return {};
    const QSize full(std::max(1, itemSize.width() - 30), std::max(1, itemSize.height() - 50));
    const QSize cover = full.boundedTo(QSize(kDragCoverWidth, kDragCoverWidth * 3 / 2));
    QImage image(cover.width() + 10 * (n - 1), cover.height() + 5 * (n - 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(kDragImageOpacity);
    for (int i = 0; i < n; ++i) {
        const QImage& c = covers.at(i);
        // A null cover is skipped but keeps its step, so the covers after it stay where the image
        // size expects them.
        if (c.isNull())
            continue;
        // Fits the cover in its box without distortion and stands it on the bottom edge: 600 by
        // 800 becomes 72 by 96 and starts 12 below the top of its box.
        const QSize fitted = c.size().scaled(cover, Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint(10 * i, 5 * i + cover.height() - fitted.height()), fitted), c);
    }
    return image;
}

void ShelfCollectionView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    // The caller owns the data mimeData returns, until setMimeData below hands it to the drag.
    // Null means these rows cannot be dragged, and nothing has been created yet.
    QMimeData* data = indexes.isEmpty() ? nullptr : model()->mimeData(indexes);
    if (!data)
        return;
    QList<QImage> covers;
    for (const QModelIndex& i : indexes) {
        // Only the picture stops at ten covers; the data above was built from the whole selection.
        if (covers.size() >= 10)
            break;
        const ShelfItemPtr item = i.data(ShelfItemsModel::ItemRole).value<ShelfItemPtr>();
        QImage c = item && m_input.delegate() ? m_input.delegate()->itemImage(*item, m_imageSize, nullptr) : QImage();
        // An item without a loaded picture is dragged as its type's placeholder, the same one
        // paint shows in the grid.
        if (c.isNull() && item)
            c = wf::ShelfIcons::placeholderForType(item->isDir() ? QStringLiteral("dir") : item->fileType());
        covers.append(c);
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QImage image = dragImage(covers, gridSize());
    if (!image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(image));
        // The covers trail below and right of the pointer, never over the
        // place it points at.
        drag->setHotSpot(QPoint(-kDragImageOffset, -kDragImageOffset));
    }
    m_input.runDrag(drag, supportedActions);
}

void ShelfCollectionView::dragEnterEvent(QDragEnterEvent* event)
{
    m_input.answerDrag(event);
}

void ShelfCollectionView::dragMoveEvent(QDragMoveEvent* event)
{
    m_input.answerDrag(event);
}

void ShelfCollectionView::dropEvent(QDropEvent* event)
{
    m_input.answerDrop(event);
}

// The base class goes first so that the view's own state is updated before listeners hear of it.
// The controller forwards the signal to its delegate.
void ShelfCollectionView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QListView::selectionChanged(selected, deselected);
    emit selectionIndexesChanged();
}

// ---- IconItemDelegate ------------------------------------------------------------------------

IconItemDelegate::IconItemDelegate(ShelfCollectionView* view, QObject* parent)
    : QStyledItemDelegate(parent), m_view(view), m_drawn(32 * 1024)
{
}

// Leaves 4 free at each side, 10 above and the label strip below. A base item of 200 by 250 gives
// a frame of 192 by 220, and one of 152 by 184 gives 144 by 154, so the widths equal the two image
// sizes of the controller.
QRectF IconItemDelegate::imageFrame(const QRectF& box)
{
    return QRectF(box.x() + 4, box.y() + 10, box.width() - 8, box.height() - 10 - kLabelStripHeight);
}

// Returns the name unchanged when it fits. For "[Walden] Page 3" the bracket closes at 7, so the
// book part is "Walden" and the rest " Page 3", with its space; only the book part is then
// shortened.
QString IconItemDelegate::gridLabel(const QString& name, const QFontMetricsF& metrics, double room)
{
    if (metrics.horizontalAdvance(name) <= room)
        return name;
    const qsizetype close = name.startsWith(QLatin1Char('[')) ? name.indexOf(QLatin1String("] ")) : -1;
    // Rejects a missing bracket (-1) and an empty book part (1), which leave nothing to cut.
    if (close > 1) {
        const QString book = name.mid(1, close - 1);
        const QString rest = name.mid(close + 1);
        const double left = room - metrics.horizontalAdvance(QStringLiteral("[]") + rest);
        // The book part is cut alone only if more than an ellipsis and four wide letters would
        // remain. Otherwise the whole name is cut in its middle below.
        if (left > metrics.horizontalAdvance(QStringLiteral("\u2026wwww"))) {
            // A title told apart by its file ("Walden — walden.epub"): the file
            // stays whole where it can.
            const bool toldApart = book.contains(QStringLiteral(" \u2014 "));
            return QLatin1Char('[') + metrics.elidedText(book, toldApart ? Qt::ElideLeft : Qt::ElideMiddle, left) +
                   QLatin1Char(']') + rest;
        }
    }
    return metrics.elidedText(name, Qt::ElideMiddle, room);
}

QRectF IconItemDelegate::labelStrip(const QRectF& box)
{
    return QRectF(box.x() + 4, box.bottom() - kLabelStripHeight, box.width() - 8, kLabelStripHeight);
}

QColor IconItemDelegate::labelTextColor(const ShelfItem& item, const QPalette& palette)
{
    // A bookmark that follows the first of its book reads as part of that
    // book's group, as in the list.
    if (item.isBookmark() && item.nrChildren <= 0)
        return palette.color(QPalette::Disabled, QPalette::Text);
    return wf::isDarkAppearance() ? QColor(Qt::white) : palette.color(QPalette::Text);
}

// The size is the one arrangeSize last set, whatever the item, as the uniform item sizes of the
// view require.
QSize IconItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    return m_itemSize;
}

// Paints the cover first and the label after it, in two separate areas of the item box. Covers
// with a shadow come from a cache of finished cells; those without are scaled straight onto the
// painter.
void IconItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ShelfItemPtr item = index.data(ShelfItemsModel::ItemRole).value<ShelfItemPtr>();
    if (!item)
        return;
    // An item of a large list meets its book when it is first drawn.
    item->article();
    const QRectF box = QRectF(option.rect);
    const bool selected = option.state & QStyle::State_Selected;
    const QRectF frame = imageFrame(box);
    const int size = m_view ? m_view->imageSize() : 192;

    bool shelfImage = false;
    QImage image = m_delegate ? m_delegate->itemImage(*item, size, &shelfImage) : QImage();
    if (image.isNull()) {
        // Only items with a book are put on the request list; the others simply keep their
        // placeholder.
        if (m_view && item->article())
            m_view->noteMissingImage(item);
        image = wf::ShelfIcons::placeholderForType(item->isDir() ? QStringLiteral("dir") : item->fileType());
        if (image.isNull())
            image = wf::ShelfIcons::genericDocumentIcon();
        // The placeholder replaces the cached picture, so the flag that came with that lookup must
        // not influence the shadow.
        shelfImage = false;
    }
    const wf::ShelfShadow shadow = wf::shelfImageCellShadow(selected, false, shelfImage);
    const QRectF target = wf::shelfImageCellRect(image.size(), frame);
    if (!shadow.enabled) {
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, image);
        painter->restore();
    } else {
        // The shadow is worth keeping: it is blurred once per cover and size.
        const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The image's own cache key is part of this key, so a cover replaced by a new picture gets
        // a new cell instead of the old drawing. Selection is part of it because the shadow is
        // chosen from that state.
        const QString key = QStringLiteral("%1:%2x%3:%4:%5")
                                .arg(item->cacheKey())
                                .arg(int(frame.width()))
                                .arg(int(frame.height()))
                                .arg(selected ? 1 : 0)
                                .arg(qint64(image.cacheKey()));
        QPixmap* drawn = m_drawn.object(key);
        if (!drawn) {
            const QImage cell = wf::renderShelfImageCell(image, frame.size(), shadow, dpr);
            drawn = new QPixmap(QPixmap::fromImage(cell));
            // The cost is in kilobytes against a limit of 32 * 1024, thus 32 MB in total: at 400
            // KB a cell, 81 cells fit. The minimum of 1 keeps tiny cells from counting as free.
            m_drawn.insert(key, drawn, std::max<qsizetype>(1, qsizetype(cell.sizeInBytes() / 1024)));
        }
        // The cell was rendered for the whole frame, so it goes to the frame's corner and not to
        // the fitted target rectangle.
        painter->drawPixmap(frame.topLeft(), *drawn);
    }

    // Title and colour tags.
    const bool showTitle = m_showTitles || item->isDir();
    const QString tags = shelfItemColorTags(*item);
    QRectF strip = labelStrip(box);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const double tagsWidth = wf::ShelfCells::colorTagsWidth(tags);
    if (showTitle && !item->name.isEmpty()) {
        QFont font = option.font;
        // One point smaller than the view's font but at least 8. A font sized in pixels reports -1
        // here and so gets 8 too.
        font.setPointSizeF(std::max(8.0, font.pointSizeF() - 1.0));
        painter->setFont(font);
        const QFontMetricsF fm(font);
        // With a strip of 192 and tags of 30 the title may take 154. The limit at zero covers tags
        // wider than the strip.
        const double room = std::max(0.0, strip.width() - tagsWidth - 8);
        const QString text = gridLabel(item->name, fm, room);
        const double textWidth = fm.horizontalAdvance(text);
        const double total = textWidth + tagsWidth;
        // Title and tags are centred as one group: a title of 100 with tags of 30 in a strip of
        // 192 starts 31 from its left edge.
        double x = strip.x() + std::floor((strip.width() - total) / 2.0);
        const QRectF textRect(x, strip.y() + (strip.height() - fm.height()) / 2.0, textWidth, fm.height());
        QColor textColour = labelTextColor(*item, option.palette);
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(option.palette.color(QPalette::Highlight));
            // The highlight reaches 6 beyond the text on each side, and the tags start 6 after the
            // text, so they begin where it ends.
            painter->drawRoundedRect(textRect.adjusted(-6, -1, 6, 1), 8, 8);
            textColour = option.palette.color(QPalette::HighlightedText);
        }
        painter->setPen(textColour);
        painter->drawText(textRect, Qt::AlignCenter, text);
        // From here the strip means the area of the tags alone, which drawColorTags uses in both
        // branches.
        strip = QRectF(textRect.right() + 6, strip.y(), tagsWidth, strip.height());
    } else {
        strip = QRectF(strip.x() + std::floor((strip.width() - tagsWidth) / 2.0), strip.y(), tagsWidth, strip.height());
    }
    wf::ShelfCells::drawColorTags(
        *painter,
        QPointF(strip.x(), strip.y() + std::floor((strip.height() - wf::ShelfCells::kTagSize) / 2.0 + 0.5)), tags);
    painter->restore();
}

// ---- IconViewController --------------------------------------------------------------------------

IconViewController::IconViewController(QWidget* parent, QObject* owner) : ShelfItemsViewer(owner)
{
    m_view = new ShelfCollectionView(parent);
    m_view->setObjectName(QStringLiteral("ShelfCollectionView"));
    // The model and the item delegate are children of this controller, while the grid is a child
    // of the parent widget.
    m_model = new ShelfItemsModel(this);
    m_view->setModel(m_model);
    m_itemDelegate = new IconItemDelegate(m_view, this);
    m_view->setItemDelegate(m_itemDelegate);
    setItemsView(m_model, m_view);
    m_smallThumbs = wf::Defaults::standard().boolForKey(QStringLiteral("CShelfSmallThumb"));
    m_itemDelegate->setShowTitles(wf::Defaults::standard().boolForKey(QStringLiteral("CShelfShowBookTitle")));
    m_view->setImageSize(itemImageSize(m_smallThumbs));
    // No width is known yet, so this sets the base item size; a later call with the real width
    // replaces it.
    arrangeSize(0.0);
    updateBackgroundColor();
    // The grid keeps its own background colour, which an application palette
    // of the other brightness would otherwise leave behind its labels.
    connect(wf::AppearanceNotifier::shared(), &wf::AppearanceNotifier::appearanceChanged, this,
            &IconViewController::updateBackgroundColor);
    connect(m_view, &ShelfCollectionView::selectionIndexesChanged, this, [this] {
        if (delegate())
            delegate()->selectionChanged();
    });
}

IconViewController::~IconViewController() = default;

// A content width of 1000 leaves 980: 980 / 200 rounds to 5 columns, and 975 / 5 makes items 195
// wide. Small thumbnails get 980 / 152, so 6 columns of 162. Rounding lets items become narrower
// than their base width as well as wider, while the height stays fixed.
QSize IconViewController::arrangeSize(double contentWidth, const QSize& baseSize)
{
    const double width = contentWidth - 20.0;
    if (width <= 0 || baseSize.width() <= 0)
        return baseSize;
    // Halves away from zero; a width narrower than half an item still has
    // one column.
    const int columns = std::max(1, int(std::round(width / baseSize.width())));
    const int itemWidth = int(std::floor((width - 5.0) / columns));
    // A remaining width of 5 or less passes the first check but would give items no width, so the
    // base size is used here too.
    if (itemWidth <= 0)
        return baseSize;
    return QSize(itemWidth, baseSize.height());
}

QColor IconViewController::colorForShelfBg()
{
    return wf::NSColor_ZOdu::colorForShelfBg();
}

// Remembers the width so that setSmallThumbs and prepareViewerForURL can repeat the calculation
// without being given it.
void IconViewController::arrangeSize(double contentWidth)
{
    m_contentWidth = contentWidth;
    const QSize size = arrangeSize(contentWidth, itemBaseSize(m_smallThumbs));
    m_itemDelegate->setItemSize(size);
    // Setting the grid size makes Qt lay out the items again, so an unchanged size is not set.
    if (m_view->gridSize() != size)
        m_view->setGridSize(size);
}

void IconViewController::setSmallThumbs(bool small)
{
    if (small == m_smallThumbs)
        return;
    // The flag is stored before arrangeSize runs, because that method reads it to pick the base
    // size. The cached cells were drawn for the other size and are dropped.
    m_smallThumbs = small;
    m_view->setImageSize(itemImageSize(small));
    m_itemDelegate->clearCache();
    setMetaDirty(true);
    arrangeSize(m_contentWidth);
}

void IconViewController::setShowTitles(bool show)
{
    m_itemDelegate->setShowTitles(show);
    // A repaint is enough: the cached cells hold covers without titles, and the item size does not
    // depend on the titles.
    m_view->viewport()->update();
}

QWidget* IconViewController::mainView()
{
    return m_view;
}

void IconViewController::setContent(const ShelfItemList& items)
{
    m_model->setItems(items);
}

void IconViewController::setOperationTip(const QString& tip)
{
    m_view->setOperationTip(tip);
}

void IconViewController::prepareViewerForURL()
{
    arrangeSize(m_contentWidth);
}

void IconViewController::updateBackgroundColor()
{
    // Works on a copy of the grid's palette and changes just the Base colour, so the text and
    // highlight colours the delegate reads stay as they were.
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::Base, colorForShelfBg());
    m_view->setPalette(pal);
    m_view->viewport()->setAutoFillBackground(true);
}
