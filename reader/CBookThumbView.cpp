/*
 * Shows a book's pages, or the rows of another list, as a column of thumbnails that stays in step
 * with the reading view. The model holds little more than a row count: titles and ranks come from
 * the view widget, pictures from the thumbnail store. Scrolling, resizing, showing and new rows
 * start one short timer, and when it fires the store is told which pages are wanted; each finished
 * picture comes back as a signal that repaints its rows. Selection runs both ways between list and
 * book, and two flags shared by the methods stop either direction from answering the other.
 */
#include "reader/CBookThumbView.h"

#include "app/IRealView.h"
#include "foundation/CImageTextCell.h"
#include "platform/Notify.h"
#include "reader/CSearchTextCell.h"
#include "reader/PageThumbnailStore.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The sidebar's narrowest width: thumbnails are 192 pixels there.
constexpr double kMinSidebarWidth = 210.0;
// Rows just off screen are asked for too, so a slow scroll finds them made.
constexpr int kRowsAhead = 4;
// Where a row of outline mode keeps its rank; below 0 for none.
constexpr int kRankRole = Qt::UserRole + 40;
constexpr int kRankBarsHeight = 20;

// The picture cell with the rank of a search hit as bars under its title.
class RankedImageTextCell : public wf::CImageTextCell {
public:
    using wf::CImageTextCell::CImageTextCell;
    // The bars go over the finished cell, so their top repeats the cell's layout: 8 above the
    // picture, the picture, 4, the title line, 2. With a side of 192 and a font height of 16 they
    // start 222 below the row's top and end at 242, inside the 244 that updateRowHeight gives such
    // a row.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        wf::CImageTextCell::paint(painter, option, index);
        const QVariant rank = index.data(kRankRole);
        // A rank of exactly 0 draws nothing either, just like a group row, whose rank comes back
        // invalid.
        if (!rank.isValid() || rank.toDouble() <= 0)
            return;
        const QRect row = option.rect;
        const int top = row.top() + 8 + imageSide() + 4 + option.fontMetrics.height() + 2;
        const QRectF area(row.left() + (row.width() - imageSide()) / 2, top, imageSide(), kRankBarsHeight);
        const bool selected = option.state & QStyle::State_Selected;
        const QColor color = option.palette.color(selected ? QPalette::Text : QPalette::PlaceholderText);
        const QVector<QRectF> bars = CRankFieldCell::relevanceBars(area, rank.toDouble());
        if (bars.isEmpty())
            return;
        // Centred under the picture and its title, as the title is.
        const qreal shift = area.center().x() - (bars.first().left() + bars.last().right()) / 2;
        for (const QRectF& bar : bars)
            painter->fillRect(bar.translated(shift, 0), color);
    }
};
} // namespace

// ---- the list ------------------------------------------------------------------------------------------

CThumbTableView::CThumbTableView(QWidget* parent) : QListView(parent)
{
    setObjectName(QStringLiteral("thumbTableView"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // One column that fits the sidebar: never a sideways scroll.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
}

void CThumbTableView::mousePressEvent(QMouseEvent* e)
{
    // The base class is left out for right clicks, as its own press handling could change a
    // selection of several rows before the menu reads it. A right click on empty space leaves the
    // selection alone.
    if (e->button() == Qt::RightButton) {
        const QModelIndex at = indexAt(e->position().toPoint());
        // select() reports the change while the current index is still the earlier row. If that is
        // a different row, it is no longer selected, so CBookThumbView::selectionChanged returns
        // early and a right click doesn't turn the book. The current index moves afterwards,
        // without touching the selection.
        if (at.isValid() && !selectionModel()->isSelected(at))
            selectionModel()->select(at, QItemSelectionModel::ClearAndSelect);
        if (at.isValid())
            selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
        e->accept();
        return;
    }
    QListView::mousePressEvent(e);
}

void CThumbTableView::scrollContentsBy(int dx, int dy)
{
    // The base class moves the rows first, so whoever hears scrolled() finds them at their new
    // places.
    QListView::scrollContentsBy(dx, dy);
    emit scrolled();
}

// ---- the pages as rows ---------------------------------------------------------------------------------

class CBookThumbView::Model : public QAbstractListModel {
public:
    explicit Model(CBookThumbView* owner) : QAbstractListModel(owner), m_owner(owner) {}

    // In outline mode the count must equal m_rows.size(), because data() indexes m_rows by row
    // after checking only against m_count. A negative count becomes an empty list.
    void reset(qint64 count)
    {
        beginResetModel();
        m_count = std::max<qint64>(0, count);
        endResetModel();
    }
    // Takes the page number as the row, which holds only when the pages themselves are listed;
    // outline mode looks up its rows and calls rowChanged. Pages outside the list are ignored.
    void pictureChanged(qint64 page)
    {
        if (page >= 0 && page < m_count)
            emit dataChanged(index(int(page)), index(int(page)), {Qt::DecorationRole});
    }
    void allPicturesChanged()
    {
        if (m_count > 0)
            emit dataChanged(index(0), index(int(m_count - 1)), {Qt::DecorationRole});
    }
    void rowChanged(int row) { emit dataChanged(index(row), index(row), {Qt::DecorationRole}); }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_count); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_count)
            return {};
        if (m_owner->m_outlineMode) {
            const OutlineRow& row = m_owner->m_rows.at(index.row());
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
                return row.title;
            if (role == kRankRole)
                return m_owner->m_showRank && !row.group ? QVariant(row.rank) : QVariant();
            if (role == wf::CImageTextCell::ItemTypeRole)
                return row.group ? wf::CImageTextCell::GroupRow : wf::CImageTextCell::ItemRow;
            if (role == Qt::DecorationRole) {
                // pageOfRow gives -1 for a page the book doesn't have, and the row then gets a
                // null image instead of a request to the store.
                const qint64 page = m_owner->pageOfRow(index.row());
                return page >= 0 && m_owner->m_store ? m_owner->m_store->thumbnail(page, m_owner->m_side) : QImage();
            }
            return {};
        }
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            // Once the reading view is gone the label falls back to the plain number, counted from
            // 1: row 0 shows "1".
            IRealView* view = m_owner->bookView();
            return view ? view->pageLabelAtIndex(index.row()) : QString::number(index.row() + 1);
        }
        if (role == Qt::DecorationRole && m_owner->m_store)
            return m_owner->m_store->thumbnail(index.row(), m_owner->m_side);
        return {};
    }

private:
    CBookThumbView* m_owner;
    qint64 m_count = 0;
};

// ---- the view ------------------------------------------------------------------------------------------

CBookThumbView::CBookThumbView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sideThumbsView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tableView = new CThumbTableView(this);
    m_model = new Model(this);
    m_cell = new RankedImageTextCell(m_tableView);
    m_cell->setCellType(wf::CImageTextCell::TitleWithImage);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(m_cell);
    layout->addWidget(m_tableView);

    m_wantTimer = new QTimer(this);
    m_wantTimer->setSingleShot(true);
    // Every start() begins the 30 ms again, so a burst of scroll steps ends in one request for the
    // rows where it came to rest.
    m_wantTimer->setInterval(30);
    connect(m_wantTimer, &QTimer::timeout, this, &CBookThumbView::requestVisible);
    connect(m_tableView, &CThumbTableView::scrolled, m_wantTimer, qOverload<>(&QTimer::start));
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CBookThumbView::selectionChanged);
    connect(m_tableView, &QWidget::customContextMenuRequested, this, &CBookThumbView::popMenu);
    // Comes last because it uses the cell, the model, the list and the timer. m_side is still 0
    // here, so the 192 computed for the narrowest sidebar counts as a change and sets the first
    // row height.
    setThumbnailSide(fittedThumbWidth(kMinSidebarWidth, false));
}

CBookThumbView::~CBookThumbView()
{
    // The store may be shared with other lists and outlive this one, so the observer and this
    // list's wishes are withdrawn by hand.
    wf::Notify::removeObserver(this);
    if (m_store)
        m_store->setWantedFor(this, {}, 0);
}

IRealView* CBookThumbView::bookView() const
{
    // m_viewWidget is a guarded pointer that turns null when the widget is destroyed. It vouches
    // for the raw m_bookView, so other methods should ask here and expect null.
    return m_viewWidget ? m_bookView : nullptr;
}

// The share of the width taken by the picture drops in steps, so a slightly wider sidebar can get
// a smaller picture: 300 gives 274, while 301 gives 275.2 * 0.9, rounded to 248. Web books lose
// another tenth, 173 instead of 192 at a width of 210. The result is never below 32.
int CBookThumbView::fittedThumbWidth(double width, bool webBook)
{
    double t = 192.0 / kMinSidebarWidth * width;
    if (width > 500)
        t *= 0.7;
    else if (width > 400)
        t *= 0.8;
    else if (width > 300)
        t *= 0.9;
    if (webBook)
        t *= 0.9;
    return std::max(32, int(std::lround(t)));
}

void CBookThumbView::setBookView(IRealView* view, std::shared_ptr<wf::PageThumbnailStore> store)
{
    // Returns for a null view, and for the same view unless a different store comes with it.
    if (!view || (m_bookView == view && (!store || store == m_store)))
        return;
    wf::Notify::removeObserver(this);
    // The old store is let go before m_store is replaced: its other users may keep it alive, and
    // its signals would go on reaching this list.
    if (m_store) {
        m_store->setWantedFor(this, {}, 0);
        disconnect(m_store.get(), nullptr, this, nullptr);
    }
    m_bookView = view;
    m_viewWidget = view->viewWidget();
    m_store = store ? std::move(store) : std::make_shared<wf::PageThumbnailStore>(view->pageThumbnailSource());
    m_webBook = m_store->source() && !m_store->source()->rendersOnWorker();
    connect(m_store.get(), &wf::PageThumbnailStore::thumbnailReady, this, [this](qint64 page, int size) {
        // Pictures made for another size, such as one asked for before a resize or by another list
        // sharing the store, are passed over.
        if (size != m_side)
            return;
        if (!m_outlineMode) {
            m_model->pictureChanged(page);
            return;
        }
        // Runs through all rows without stopping at the first match, since several bookmarks or
        // hits can lie on one page.
        for (int row = 0; row < m_rows.size(); ++row)
            if (m_rows.at(row).page == page)
                m_model->rowChanged(row);
    });
    connect(m_store.get(), &wf::PageThumbnailStore::thumbnailsReset, this,
            [this] { m_model->allPicturesChanged(); });
    connect(m_store.get(), &wf::PageThumbnailStore::pagesChanged, this, &CBookThumbView::syncRows);
    QPointer<CBookThumbView> self(this);
    wf::Notify::observe(this, kPDFViewPageChangedNotification, m_viewWidget, [self](const wf::Notification&) {
        if (self && self->bookView())
            self->updateSelectedStatusToPage(qint64(self->bookView()->currentPageIndex()));
    });
    setThumbnailSide(fittedThumbWidth(width() > 0 ? width() : kMinSidebarWidth, m_webBook));
    // Must follow the connections above: the rows are filled by syncRows, which answers the
    // store's pagesChanged.
    reloadPages();
}

void CBookThumbView::reloadPages()
{
    if (m_store)
        m_store->sourceChanged();  // answers with pagesChanged
    else
        syncRows();
}

void CBookThumbView::syncRows()
{
    IRealView* view = bookView();
    const qint64 count = m_outlineMode ? m_rows.size()
                         : m_store && m_store->source() ? m_store->source()->pageCount()
                                                         : 0;
    // Outline rows belong to the other list, so a new page count only refreshes their pictures. In
    // page mode the model is reset only when the count differs, which otherwise keeps selection
    // and scroll position.
    if (m_outlineMode)
        m_model->allPicturesChanged();  // pages past the end may be in the book now
    else if (m_model->rowCount(QModelIndex()) != count) {
        // The former value is put back, not plain false, so a guard already raised by a caller
        // stays up.
        const bool was = pageChangedForMe;
        pageChangedForMe = true;
        m_model->reset(count);
        pageChangedForMe = was;
    }
    if (view)
        updateSelectedStatusToPage(qint64(view->currentPageIndex()));
    m_wantTimer->start();
}

// Rows of a new height would shift the page being read out of place, so it is centred again after
// the layout. The early return matters too, as every resize comes through here.
void CBookThumbView::setThumbnailSide(int side)
{
    if (side == m_side)
        return;
    m_side = side;
    m_cell->setImageSide(side);
    updateRowHeight();
    m_model->allPicturesChanged();
    if (IRealView* view = bookView())
        m_tableView->scrollTo(m_model->index(rowOfPage(qint64(view->currentPageIndex())), 0),
                              QAbstractItemView::PositionAtCenter);
    m_wantTimer->start();
}

void CBookThumbView::updateRowHeight()
{
    // Rows of 160 at the 128 of a narrow sidebar, growing with the pictures;
    // rank bars take 20 more.
    m_cell->setRowHeight((m_showRank ? 160 + kRankBarsHeight : 160) + m_side - 128);
    // Uniform rows: the list learns the new height only when laid out anew.
    m_tableView->doItemsLayout();
}

void CBookThumbView::setShowRank(bool on)
{
    if (m_showRank == on)
        return;
    m_showRank = on;
    updateRowHeight();
}

// Gives -1 for a row out of range, a page beyond the book's end, or when there is no source to
// count pages.
qint64 CBookThumbView::pageOfRow(int row) const
{
    const qint64 page = m_outlineMode ? (row >= 0 && row < m_rows.size() ? m_rows.at(row).page : -1) : row;
    const qint64 count = m_store && m_store->source() ? m_store->source()->pageCount() : 0;
    return page >= 0 && page < count ? page : -1;
}

// In outline mode the first row of the page wins. Rows without a page hold -1, so a search for -1
// would find one of them; setOutlineRows checks for that before calling.
int CBookThumbView::rowOfPage(qint64 page) const
{
    if (!m_outlineMode)
        return page >= 0 && page < m_model->rowCount(QModelIndex()) ? int(page) : -1;
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).page == page)
            return row;
    return -1;
}

void CBookThumbView::setOutlineRows(const QList<OutlineRow>& rows)
{
    // The selection stays with its page where it can.
    const QModelIndex current = m_tableView->selectionModel()->currentIndex();
    // Read before m_rows is replaced. With old rows on pages 4 and 9 and the second selected, this
    // is 9, and new rows on pages 9 and 12 select the first. On the switch from page mode m_rows
    // is still empty, so nothing is carried over.
    const qint64 selectedPage =
        current.isValid() && m_tableView->selectionModel()->isSelected(current) && current.row() < m_rows.size()
            ? m_rows.at(current.row()).page
            : -1;
    m_outlineMode = true;
    m_rows = rows;
    // Keeps the restored selection from reaching m_rowChosen as if the user had chosen the row.
    const bool was = pageChangedForMe;
    pageChangedForMe = true;
    m_model->reset(m_rows.size());
    const int row = selectedPage >= 0 ? rowOfPage(selectedPage) : -1;
    if (row >= 0)
        m_tableView->selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect);
    pageChangedForMe = was;
    m_wantTimer->start();
}

void CBookThumbView::fitToWidth()
{
    if (m_freeze || width() <= 0)
        return;
    // The pictures keep clear of the scroll bar.
    const int room = m_tableView->viewport()->width() - 12;
    // The smaller of two limits: the fitted size and the room in the viewport. At a width of 210
    // with a 16 pixel scroll bar, the viewport is 194 wide and the side becomes 182 instead of
    // 192.
    setThumbnailSide(std::min(fittedThumbWidth(width(), m_webBook), std::max(32, room)));
}

void CBookThumbView::setFreeze(bool on)
{
    if (m_freeze == on)
        return;
    m_freeze = on;
    // Does nothing when freezing, since fitToWidth returns while m_freeze is set; on thawing it
    // catches up with the present width.
    fitToWidth();
}

void CBookThumbView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    fitToWidth();
    // Needed even if the picture size stays the same, because a taller list shows more rows.
    m_wantTimer->start();
}

void CBookThumbView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Shown in a stack after a time hidden: the list's own width is known
    // only once its resize, held back while hidden, went through.
    QTimer::singleShot(0, this, [this] { fitToWidth(); });
    m_wantTimer->start();
}

void CBookThumbView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Pictures of a list nobody sees wait; the other lists of the book go first.
    if (m_store)
        m_store->setWantedFor(this, {}, 0);
}

void CBookThumbView::requestVisible()
{
    if (!m_store || !isVisible())
        return;
    const int rows = m_model->rowCount(QModelIndex());
    if (rows == 0)
        return;
    const QRect area = m_tableView->viewport()->rect();
    QModelIndex first = m_tableView->indexAt(area.topLeft() + QPoint(area.width() / 2, 1));
    QModelIndex last = m_tableView->indexAt(QPoint(area.width() / 2, area.bottom() - 1));
    const int from = first.isValid() ? first.row() : 0;
    // No row lies at the bottom edge when the list is shorter than its viewport. The guess of
    // eight rows further is cut at the last row: three rows starting at 0 give 2.
    const int to = last.isValid() ? last.row() : std::min(rows - 1, from + 8);
    // On screen first, top to bottom; then the rows just below and above.
    QList<qint64> wanted;
    auto want = [&](int row) {
        const qint64 page = pageOfRow(row);
        if (page >= 0 && !wanted.contains(page))
            wanted.append(page);
    };
    for (int r = from; r <= to; ++r)
        want(r);
    // Takes turns below and above, nearest first: with rows 10 to 12 on screen the order goes on
    // 13, 9, 14, 8, 15, 7, 16, 6. Rows past either end are skipped.
    for (int k = 1; k <= kRowsAhead; ++k) {
        if (to + k < rows)
            want(to + k);
        if (from - k >= 0)
            want(from - k);
    }
    m_store->setWantedFor(this, wanted, m_side);
}

void CBookThumbView::updateSelectedStatusToPage(qint64 page)
{
    const int at = rowOfPage(page);
    // While a choice made in this list is turning the book, the selection stays where the user put
    // it. Otherwise choosing the second of two hits on a page would jump to the first, the one
    // rowOfPage finds.
    if (selectionChangedForMe || at < 0)
        return;
    QItemSelectionModel* selection = m_tableView->selectionModel();
    if (selection->selectedRows().size() >= 2)
        return;
    const QModelIndex row = m_model->index(at, 0);
    pageChangedForMe = true;
    selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    // Set to false outright, so this method must not be called from within another guarded
    // stretch; syncRows puts its flag back before calling it.
    pageChangedForMe = false;
    m_tableView->scrollTo(row);
}

// Outline rows can share a page or have none, so repeats and -1 are dropped. The rows come in no
// promised order, hence the sort.
QList<qint64> CBookThumbView::selectedPages() const
{
    QList<qint64> pages;
    for (const QModelIndex& index : m_tableView->selectionModel()->selectedRows())
        if (const qint64 page = m_outlineMode ? pageOfRow(index.row()) : index.row(); page >= 0 && !pages.contains(page))
            pages.append(page);
    std::sort(pages.begin(), pages.end());
    return pages;
}

void CBookThumbView::selectionChanged()
{
    if (pageChangedForMe)
        return;
    IRealView* view = bookView();
    const QModelIndex current = m_tableView->selectionModel()->currentIndex();
    if (!view || !current.isValid() || !m_tableView->selectionModel()->isSelected(current))
        return;
    // Only a single page turns the book: extending a selection leaves it be.
    if (m_tableView->selectionModel()->selectedRows().size() != 1)
        return;
    if (m_outlineMode) {
        // The flag stays up during the callback, so a page change it causes at once doesn't move
        // the selection.
        selectionChangedForMe = true;
        if (m_rowChosen)
            m_rowChosen(current.row());
        selectionChangedForMe = false;
        return;
    }
    // Selecting the row of the page already shown must not send the book to it again.
    if (qint64(view->currentPageIndex()) == current.row())
        return;
    selectionChangedForMe = true;
    view->goToPageByIndex(current.row());
    selectionChangedForMe = false;
}

void CBookThumbView::popMenu(const QPoint& at)
{
    const QList<qint64> pages = selectedPages();
    // The pages' menu is the page list's; an outline's rows have their own
    // list for their commands.
    if (m_outlineMode || pages.isEmpty() || !m_menuMaker)
        return;
    QMenu* menu = m_menuMaker(pages);
    if (!menu)
        return;
    // popup() returns at once, so the menu can't be deleted here; it deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_tableView->viewport()->mapToGlobal(at));
}
