#include "reader/CBookThumbView.h"

#include "app/IRealView.h"
#include "foundation/CImageTextCell.h"
#include "platform/Notify.h"
#include "reader/PageThumbnailStore.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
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
    if (e->button() == Qt::RightButton) {
        const QModelIndex at = indexAt(e->position().toPoint());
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
    QListView::scrollContentsBy(dx, dy);
    emit scrolled();
}

// ---- the pages as rows ---------------------------------------------------------------------------------

class CBookThumbView::Model : public QAbstractListModel {
public:
    explicit Model(CBookThumbView* owner) : QAbstractListModel(owner), m_owner(owner) {}

    void reset(qint64 count)
    {
        beginResetModel();
        m_count = std::max<qint64>(0, count);
        endResetModel();
    }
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

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_count); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_count)
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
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
    m_cell = new wf::CImageTextCell(m_tableView);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(m_cell);
    layout->addWidget(m_tableView);

    m_wantTimer = new QTimer(this);
    m_wantTimer->setSingleShot(true);
    m_wantTimer->setInterval(30);
    connect(m_wantTimer, &QTimer::timeout, this, &CBookThumbView::requestVisible);
    connect(m_tableView, &CThumbTableView::scrolled, m_wantTimer, qOverload<>(&QTimer::start));
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CBookThumbView::selectionChanged);
    connect(m_tableView, &QWidget::customContextMenuRequested, this, &CBookThumbView::popMenu);
    setThumbnailSide(fittedThumbWidth(kMinSidebarWidth, false));
}

CBookThumbView::~CBookThumbView()
{
    wf::Notify::removeObserver(this);
}

IRealView* CBookThumbView::bookView() const
{
    return m_viewWidget ? m_bookView : nullptr;
}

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

void CBookThumbView::setBookView(IRealView* view)
{
    if (!view || m_bookView == view)
        return;
    wf::Notify::removeObserver(this);
    m_bookView = view;
    m_viewWidget = view->viewWidget();
    m_store = std::make_unique<wf::PageThumbnailStore>(view->pageThumbnailSource());
    m_webBook = m_store->source() && !m_store->source()->rendersOnWorker();
    connect(m_store.get(), &wf::PageThumbnailStore::thumbnailReady, this, [this](qint64 page, int size) {
        if (size == m_side)
            m_model->pictureChanged(page);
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
    const qint64 count = m_store && m_store->source() ? m_store->source()->pageCount() : 0;
    if (m_model->rowCount(QModelIndex()) != count) {
        const bool was = pageChangedForMe;
        pageChangedForMe = true;
        m_model->reset(count);
        pageChangedForMe = was;
    }
    if (view)
        updateSelectedStatusToPage(qint64(view->currentPageIndex()));
    m_wantTimer->start();
}

void CBookThumbView::setThumbnailSide(int side)
{
    if (side == m_side)
        return;
    m_side = side;
    m_cell->setImageSide(side);
    // Rows of 160 at the 128 of a narrow sidebar, growing with the pictures.
    m_cell->setRowHeight(160 + side - 128);
    // Uniform rows: the list learns the new height only when laid out anew.
    m_tableView->doItemsLayout();
    m_model->allPicturesChanged();
    if (IRealView* view = bookView())
        m_tableView->scrollTo(m_model->index(int(view->currentPageIndex()), 0), QAbstractItemView::PositionAtCenter);
    m_wantTimer->start();
}

void CBookThumbView::fitToWidth()
{
    if (m_freeze || width() <= 0)
        return;
    // The pictures keep clear of the scroll bar.
    const int room = m_tableView->viewport()->width() - 12;
    setThumbnailSide(std::min(fittedThumbWidth(width(), m_webBook), std::max(32, room)));
}

void CBookThumbView::setFreeze(bool on)
{
    if (m_freeze == on)
        return;
    m_freeze = on;
    fitToWidth();
}

void CBookThumbView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    fitToWidth();
    m_wantTimer->start();
}

void CBookThumbView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    m_wantTimer->start();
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
    const int to = last.isValid() ? last.row() : std::min(rows - 1, from + 8);
    // On screen first, top to bottom; then the rows just below and above.
    QList<qint64> wanted;
    for (int r = from; r <= to; ++r)
        wanted.append(r);
    for (int k = 1; k <= kRowsAhead; ++k) {
        if (to + k < rows)
            wanted.append(to + k);
        if (from - k >= 0)
            wanted.append(from - k);
    }
    m_store->setWanted(wanted, m_side);
}

void CBookThumbView::updateSelectedStatusToPage(qint64 page)
{
    if (selectionChangedForMe || page < 0 || page >= m_model->rowCount(QModelIndex()))
        return;
    QItemSelectionModel* selection = m_tableView->selectionModel();
    if (selection->selectedRows().size() >= 2)
        return;
    const QModelIndex row = m_model->index(int(page), 0);
    pageChangedForMe = true;
    selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    pageChangedForMe = false;
    m_tableView->scrollTo(row);
}

QList<qint64> CBookThumbView::selectedPages() const
{
    QList<qint64> pages;
    for (const QModelIndex& index : m_tableView->selectionModel()->selectedRows())
        pages.append(index.row());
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
    if (qint64(view->currentPageIndex()) == current.row())
        return;
    selectionChangedForMe = true;
    view->goToPageByIndex(current.row());
    selectionChangedForMe = false;
}

void CBookThumbView::popMenu(const QPoint& at)
{
    const QList<qint64> pages = selectedPages();
    if (pages.isEmpty() || !m_menuMaker)
        return;
    QMenu* menu = m_menuMaker(pages);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_tableView->viewport()->mapToGlobal(at));
}
