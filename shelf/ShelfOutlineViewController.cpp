/*
 * Shows the shelf's items as a flat table with sortable columns that can be resized and hidden.
 * The model turns items into cell texts and reorders them, the view turns mouse, key and drag
 * events into calls on its input helper and the viewer delegate, and the controller joins the two
 * and keeps the column settings. Those are stored per folder, or in the defaults where there is
 * none, and column layout 2, used for search results, sorts by score while the folder's own sort
 * is set aside. m_loading is set while the code itself changes the header, so that the header's
 * signals are not taken for the reader's doing. The delegate has to be set before mainView() is
 * called, which passes it on to the view.
 */
#include "shelf/ShelfOutlineViewController.h"

#include "annotations/BookmarkLists.h"
#include "library/Article.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "platform/Defaults.h"
#include "library/PublishDate.h"
#include "shelf/ShelfCells.h"
#include "shelf/ShelfIcons.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

namespace {

// The file's name (its extension the format) tells books of one title apart.
const char* const kIdentifiers[] = {"title",    "author",     "category", "publisher",   "publishdate",
                                    "filename", "createdate", "foldable", "matchedpages"};
// The group count needs no title: its badges say what they are.
const char* const kTitles[] = {QT_TRANSLATE_NOOP("Shelf", "Name"),         QT_TRANSLATE_NOOP("Shelf", "Author"),
                               QT_TRANSLATE_NOOP("Shelf", "Category"),     QT_TRANSLATE_NOOP("Shelf", "Publisher"),
                               QT_TRANSLATE_NOOP("Shelf", "Publish Date"), QT_TRANSLATE_NOOP("Shelf", "File Name"),
                               QT_TRANSLATE_NOOP("Shelf", "Date Created"), "",
                               QT_TRANSLATE_NOOP("Shelf", "Matched Pages")};
// Indexed by column like the two tables above. They are also the fallback when a stored width is
// missing or below 20.
const int kDefaultWidths[] = {320, 160, 110, 140, 100, 200, 190, 44, 100};
// The tables are read by column number, so a new column needs an entry in each of the three. The
// asserts catch a missing entry, not a wrong order.
static_assert(std::size(kIdentifiers) == ShelfOutlineModel::ColumnCount);
static_assert(std::size(kTitles) == ShelfOutlineModel::ColumnCount);
static_assert(std::size(kDefaultWidths) == ShelfOutlineModel::ColumnCount);

// The bookmark of a bookmarks-folder row; null for a book or a folder.
BookmarkPtr outlineRowBookmark(const ShelfItem& item)
{
    return item.isBookmark() ? bookmarkFromOutline(item.bookmark) : nullptr;
}

// The stored column settings of a location that is no folder.
const QString kNoFolderKey = QStringLiteral("ShelfOutlineColumns");
// The key of the same settings when they belong to a folder. The column identifiers are written
// into them, so renaming an identifier would lose what was stored under it.
const QString kColumnsSetting = QStringLiteral("ListColumns");

} // namespace

// ---- ShelfOutlineModel -------------------------------------------------------------------

QString ShelfOutlineModel::columnIdentifier(int column)
{
    // No column (-1, a header without a sort arrow) gives an empty identifier, which applySort()
    // takes as unsorted.
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(kIdentifiers[column]) : QString();
}

// The -1 for an unknown key is of use too: "score" and the empty key have no column, and
// showSortIndicator() passes the -1 on to show no arrow.
int ShelfOutlineModel::columnOfIdentifier(const QString& identifier)
{
    for (int c = 0; c < ColumnCount; ++c)
        if (identifier == QLatin1String(kIdentifiers[c]))
            return c;
    return -1;
}

// The text a cell shows, which sortItems() also compares for columns without a sort value of their
// own. A row without a book gives empty texts in the book columns, and the group count gives none
// at all, as its delegate draws it.
QString ShelfOutlineModel::valueForColumn(ShelfItem& item, int column)
{
    Article* book = item.article();
    switch (column) {
    case TitleColumn: return item.name;
    case AuthorColumn: return book ? book->author() : QString();
    case CategoryColumn: return book ? book->category() : QString();
    case PublisherColumn: return book ? book->publisher() : QString();
    case PublishDateColumn: return book ? wf::PublishDate::displayText(book->date()) : QString();
    case FileNameColumn: return book && !item.isDir() ? book->fileName() : QString();
    case CreateDateColumn: {
        const BookmarkPtr bm = outlineRowBookmark(item);
        return bm ? bm->timeString() : QString();
    }
    // Blank rather than "0" for an item without matched pages.
    case MatchedPagesColumn: return item.pages.isEmpty() ? QString() : QString::number(item.pageCount());
    default: return {};
    }
}

// Rows have no children here: an opened bookmark group is shown as further rows of the same level.
int ShelfOutlineModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ColumnCount);
}

// The order of the tests matters. The text colour is settled first for the whole row, then the
// group count, which answers a tooltip only, then the title, which leaves everything but its icon
// to the base model. The other columns answer display and tooltip with the same text.
QVariant ShelfOutlineModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::ForegroundRole) {
        const ShelfItemPtr item = itemAt(index.row());
        if (item && isFollowingBookmark(*item))
            return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    }
    if (index.column() == FoldableColumn) {
        const ShelfItemPtr item = itemAt(index.row());
        // A group needs at least two bookmarks: a count of 3 gives a tooltip, a count of 1 none.
        if (role == Qt::ToolTipRole && item && item->isBookmark() && item->nrChildren > 1)
            return QCoreApplication::translate("Shelf", "%n bookmarks of this book", nullptr, item->nrChildren);
        return {};
    }
    if (index.column() == TitleColumn) {
        if (role == Qt::DecorationRole) {
            const ShelfItemPtr item = itemAt(index.row());
            if (!item)
                return {};
            item->article();
            // One small icon per type, made once.
            static QHash<QString, QImage> icons;
            const QString type = item->isDir() ? QStringLiteral("dir") : item->fileType();
            auto found = icons.constFind(type);
            // A type without a picture is kept as a null image, so it is not looked up again at
            // every paint. At a device pixel ratio of 2 a picture is fitted into 32 by 32 pixels.
            if (found == icons.cend()) {
                const QImage icon = item->isDir() ? wf::ShelfIcons::sideBarIcon(wf::ShelfIcons::SideBarIcon::Folder)
                                                  : wf::ShelfIcons::formatIcon(type);
                // 16 points, at the picture's own resolution.
                found = icons.insert(type, icon.isNull() ? QImage()
                                                         : icon.scaled(QSize(16, 16) * icon.devicePixelRatio(),
                                                                       Qt::KeepAspectRatio, Qt::SmoothTransformation));
            }
            return found->isNull() ? QVariant() : QVariant(*found);
        }
        return ShelfItemsModel::data(index, role);
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const ShelfItemPtr item = itemAt(index.row());
    return item ? valueForColumn(*item, index.column()) : QString();
}

QVariant ShelfOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return QCoreApplication::translate("Shelf", kTitles[section]);
}

// Sorts the items themselves, not a view of them, so their former order is gone afterwards.
// "score" is accepted although it is no column; other unknown keys leave the order alone.
void ShelfOutlineModel::sortItems(const QString& key, bool ascending)
{
    if (m_items.size() < 2)
        return;
    const bool byScore = key == QLatin1String("score");
    const int column = columnOfIdentifier(key);
    if (!byScore && column < 0)
        return;
    // Every book is looked up once, not at every comparison.
    struct Entry {
        // Only one of the three values is filled, depending on the column; the comparison below
        // has to pick the same one.
        QString text;
        double number = 0.0;
        wf::PublishDate::SortKey date;
        ShelfItemPtr item;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(m_items.size()));
    for (const ShelfItemPtr& item : std::as_const(m_items)) {
        Entry e;
        e.item = item;
        if (byScore)
            e.number = item->score;
        else if (column == MatchedPagesColumn)
            e.number = double(item->pageCount());
        else if (column == FoldableColumn)
            e.number = double(item->nrChildren);
        else if (column == CreateDateColumn) {
            // The stored "yyyy-MM-dd HH:mm:ss" sorts as the times do.
            const BookmarkPtr bm = outlineRowBookmark(*item);
            e.text = bm ? bm->timeStr() : QString();
        }
        else if (column == PublishDateColumn) {
            // By the date, not by the text shown (a month's name).
            Article* book = item->article();
            // A row without a book gets the key of an empty date, so it can still be compared.
            e.date = wf::PublishDate::sortKey(book ? book->date() : QString());
        } else
            e.text = valueForColumn(*item, column);
        entries.push_back(std::move(e));
    }
    const bool numeric = byScore || column == MatchedPagesColumn || column == FoldableColumn;
    // Descending swaps the two operands instead of negating the result. Equal entries then still
    // compare as not less, which the sort requires, and keep their former order: scores 5, 3, 5
    // become the first 5, the third, then 3.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const Entry& x = ascending ? a : b;
        const Entry& y = ascending ? b : a;
        if (numeric)
            return x.number < y.number;
        if (column == PublishDateColumn)
            return wf::PublishDate::compare(x.date, y.date) < 0;
        return x.text.compare(y.text, Qt::CaseInsensitive) < 0;
    });
    // A reset makes the view drop its selection, which is why applySort() remembers the selected
    // items around this call. reindex() runs before the reset ends, so that whoever is told of it
    // finds the new positions.
    beginResetModel();
    for (size_t i = 0; i < entries.size(); ++i)
        m_items[qsizetype(i)] = entries[i].item;
    reindex();
    endResetModel();
}

// ---- ShelfOutlineView ---------------------------------------------------------------------

ShelfOutlineView::ShelfOutlineView(QWidget* parent) : QTreeView(parent)
{
    // The name's header stands over the rows' names, past their icons.
    auto* titles = new CTableHeaderView(this);
    titles->setTitleColumn(ShelfOutlineModel::TitleColumn);
    // Set before the header() calls below, which would otherwise go to the header this one
    // replaces.
    setHeader(titles);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // One row height for all: 50,000 rows lay out at once.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    // No indicator between rows, since the place of a drop within the list has no meaning.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setFrameShape(QFrame::NoFrame);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(true);
    // Without this policy the header would not send customContextMenuRequested, from which the
    // controller opens the column menu.
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
}

void ShelfOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The Menu key acts on the selection, wherever the pointer is.
        QModelIndex index = currentIndex();
        const QModelIndexList selected = selectionModel()->selectedRows();
        // The current row can be valid and yet not selected, for example after a Ctrl-click took
        // it out of the selection. Then the first selected row is used; with nothing selected the
        // current row still serves.
        if ((!index.isValid() || !selectionModel()->isSelected(index)) && !selected.isEmpty())
            index = selected.first();
        if (!index.isValid())
            return;
        const QRect rect = visualRect(index);
        m_input.contextMenu(this, index, viewport()->mapToGlobal(QPoint(rect.left() + 8, rect.center().y())));
        return;
    }
    // A mouse's menu event comes through the viewport, in its coordinates:
    // mapping it once more would shift it by the header and pick the row
    // above.
    m_input.contextMenu(this, indexAt(event->pos()), event->globalPos());
}

// The shared input helper sees the key first; the tree view gets only what it did not use.
void ShelfOutlineView::keyPressEvent(QKeyEvent* event)
{
    if (!m_input.keyPress(event))
        QTreeView::keyPressEvent(event);
}

// Only the End key is treated specially, and only if the helper finds a row for it; everything
// else moves as in any tree view.
QModelIndex ShelfOutlineView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex end = cursorAction == MoveEnd ? ShelfViewerInput::endWithoutCurrent(this) : QModelIndex();
    return end.isValid() ? end : QTreeView::moveCursor(cursorAction, modifiers);
}

// True only where a count above 1 stands. toggleExpandedItem() asks the same, so a cell without a
// group acts like any other part of the row.
bool ShelfOutlineView::isFoldableCell(const QModelIndex& index) const
{
    if (!index.isValid() || index.column() != ShelfOutlineModel::FoldableColumn)
        return false;
    // The item is fetched through column 0, because the group count's own data() answers nothing
    // for this role.
    const ShelfItemPtr item = index.siblingAtColumn(0).data(ShelfItemsModel::ItemRole).value<ShelfItemPtr>();
    return item && item->isBookmark() && item->nrChildren > 1;
}

void ShelfOutlineView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Noted before the base class handles the press. Any press elsewhere or with another button
    // clears an older note.
    m_foldablePressed = event->button() == Qt::LeftButton && isFoldableCell(index) ? index : QModelIndex();
    QTreeView::mousePressEvent(event);
}

void ShelfOutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    // Taken and cleared in one step before the signal, as the slot may rebuild the rows and must
    // not leave an old press behind.
    const QModelIndex pressed = std::exchange(m_foldablePressed, QPersistentModelIndex());
    // Released where it was pressed: a click (the rows may be made anew by it).
    if (event->button() == Qt::LeftButton && pressed.isValid() && indexAt(event->position().toPoint()) == pressed)
        emit foldableClicked(pressed);
}

void ShelfOutlineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // On a group's count a quick second click is one more click, not an opening.
    if (event->button() == Qt::LeftButton && isFoldableCell(index)) {
        // Qt sends the second press of a quick pair as a double click, not as a press. Noting it
        // here lets the following release count, so two quick clicks open a group and close it
        // again.
        m_foldablePressed = index;
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton || !m_input.delegate())
        return;
    if (!index.isValid())
        return;
    const ShelfItemPtr item = index.siblingAtColumn(0).data(ShelfItemsModel::ItemRole).value<ShelfItemPtr>();
    if (!item)
        return;
    // With Alt held the delegate gets the click-open call instead of the double click.
    if ((event->modifiers() & Qt::AltModifier) != 0)
        m_input.delegate()->collectionItemClickOpen(item);
    else
        m_input.delegate()->collectionItemDoubleClick(item);
}

void ShelfOutlineView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    if (!m_input.delegate() || !model())
        return;
    // The books on screen that the library knows nothing about yet have
    // their metadata read (no covers at this size).
    const QModelIndex first = indexAt(QPoint(1, 1));
    if (!first.isValid())
        return;
    const QModelIndex last = indexAt(QPoint(1, viewport()->height() - 2));
    // No row at the bottom edge means the list ends above it: with 5 rows in a view with room for
    // 20, the range ends at row 4.
    const int end = last.isValid() ? last.row() : model()->rowCount() - 1;
    auto* m = static_cast<ShelfItemsModel*>(model());
    ShelfItemList wanted;
    for (int row = first.row(); row <= end; ++row) {
        const ShelfItemPtr item = m->itemAt(row);
        // Folders and rows without a book are left out. A book is asked for again at each paint as
        // long as its status stays 0.
        if (item && item->article() && !item->isDir() && item->article()->status() == 0)
            wanted.append(item);
    }
    if (!wanted.isEmpty())
        m_input.delegate()->requestItemImages(wanted, 16);
}

void ShelfOutlineView::startDrag(Qt::DropActions supportedActions)
{
    // One index per selected row, not one per cell, so an item is dragged once. Without a
    // selection or mime data no drag begins.
    const QModelIndexList indexes = selectionModel()->selectedRows();
    QMimeData* data = indexes.isEmpty() ? nullptr : model()->mimeData(indexes);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    m_input.runDrag(drag, supportedActions);
}

void ShelfOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    m_input.answerDrag(event);
}

// Enter and move are both answered by the helper and not by the base class, which would judge the
// drop by the row under the pointer.
void ShelfOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    m_input.answerDrag(event);
}

void ShelfOutlineView::dropEvent(QDropEvent* event)
{
    // A drop anywhere in the list lands at its end: the content area decides.
    m_input.answerDrop(event);
}

// ---- ShelfOutlineViewController -----------------------------------------------------------------

ShelfOutlineViewController::ShelfOutlineViewController(QWidget* parent, QObject* owner) : ShelfItemsViewer(owner)
{
    m_view = new ShelfOutlineView(parent);
    m_view->setObjectName(QStringLiteral("ShelfOutlineView"));
    m_model = new ShelfOutlineModel(this);
    // The model comes before the column and selection calls below: it gives the header its
    // sections, and setting it makes the selection model that is connected at the end.
    m_view->setModel(m_model);
    setItemsView(m_model, m_view);
    m_titleCell = new ImageAndTextCell(m_view);
    m_view->setItemDelegateForColumn(ShelfOutlineModel::TitleColumn, m_titleCell);
    // The view does not take ownership of its delegates, so they get it as their parent.
    m_view->setItemDelegateForColumn(ShelfOutlineModel::FoldableColumn, new CFoldableFieldCell(m_view));
    // The other columns' text stands in as far as their headers' titles.
    auto* textCell = new ImageAndTextCell(m_view);
    textCell->setTitleIndentation(8.0);
    for (int c = 0; c < ShelfOutlineModel::ColumnCount; ++c)
        if (c != ShelfOutlineModel::TitleColumn && c != ShelfOutlineModel::FoldableColumn)
            m_view->setItemDelegateForColumn(c, textCell);
    // The default widths are set before sectionResized is connected, so they are not stored as if
    // the reader had chosen them.
    for (int c = 0; c < ShelfOutlineModel::ColumnCount; ++c)
        m_view->header()->resizeSection(c, kDefaultWidths[c]);
    // The group count leads the row, like a disclosure; it shows in the
    // bookmarks folder only.
    m_view->header()->moveSection(m_view->header()->visualIndex(ShelfOutlineModel::FoldableColumn), 0);
    // Both stay hidden until loadSettings() runs for the bookmarks folder. Moving a section
    // changes only where it is shown, so column numbers in settings and sorting are unaffected.
    m_view->setColumnHidden(ShelfOutlineModel::FoldableColumn, true);
    m_view->setColumnHidden(ShelfOutlineModel::CreateDateColumn, true);
    updateTitleIndentation();
    connect(m_view, &ShelfOutlineView::foldableClicked, this, &ShelfOutlineViewController::toggleExpandedItem);
    // Section -1 shows no arrow. It is set before the connection below, so it does not reach
    // changeSorting().
    m_view->header()->setSortIndicator(-1, Qt::AscendingOrder);
    // Clicks on a header arrive here as a change of the indicator; those made by
    // showSortIndicator() are held back by m_loading.
    connect(m_view->header(), &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder order) {
        if (m_loading)
            return;
        changeSorting(ShelfOutlineModel::columnIdentifier(section), order == Qt::AscendingOrder);
    });
    connect(m_view->header(), &QHeaderView::sectionResized, this, [this] {
        if (!m_loading)
            saveSettings();
    });
    // The menu is made anew each time, so its check marks match the columns as they are now, and
    // it is deleted once it closes.
    connect(m_view->header(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        std::unique_ptr<QMenu> menu(makeHeaderMenu(m_view));
        menu->exec(m_view->header()->mapToGlobal(at));
    });
    // The delegate is asked for at each signal, as it may be set after construction.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (delegate())
            delegate()->selectionChanged();
    });
}

ShelfOutlineViewController::~ShelfOutlineViewController() = default;

// The view gets the delegate here and not in the constructor; a null one is not passed on.
QWidget* ShelfOutlineViewController::mainView()
{
    if (delegate())
        m_view->setViewerDelegate(delegate());
    return m_view;
}

// Lists the columns the reader may switch in this folder. The loop ends before the matched pages,
// and its exclusions match those of toggleColumn().
QMenu* ShelfOutlineViewController::makeHeaderMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("booklistmenu"));
    // The matched pages come and go with search results, the group count
    // with the bookmarks folder: not a choice.
    for (int c = 0; c < ShelfOutlineModel::MatchedPagesColumn; ++c) {
        if (c == ShelfOutlineModel::FoldableColumn
            || (ShelfOutlineModel::isBookmarkColumn(c) && !showsBookmarkColumns()))
            continue;
        QAction* item = menu->addAction(m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        item->setCheckable(true);
        item->setChecked(isColumnShown(c));
        item->setData(ShelfOutlineModel::columnIdentifier(c));
        // The name always shows.
        item->setEnabled(c != ShelfOutlineModel::TitleColumn);
        connect(item, &QAction::triggered, this, [this, c] { toggleColumn(c); });
    }
    return menu;
}

bool ShelfOutlineViewController::isColumnShown(int column) const
{
    return !m_view->isColumnHidden(column);
}

// Guards itself against columns that are not the reader's choice, so it need not rely on the menu
// having left them out.
void ShelfOutlineViewController::toggleColumn(int column)
{
    if (column <= ShelfOutlineModel::TitleColumn || column >= ShelfOutlineModel::MatchedPagesColumn
        || column == ShelfOutlineModel::FoldableColumn)
        return;
    if (ShelfOutlineModel::isBookmarkColumn(column) && !showsBookmarkColumns())
        return;
    // What is shown now gets hidden and the other way round; from the next line on isColumnShown()
    // gives the new state.
    m_view->setColumnHidden(column, isColumnShown(column));
    // A column coming back narrower than 20 would hardly be seen, so it gets its default width.
    if (isColumnShown(column) && m_view->header()->sectionSize(column) < 20)
        m_view->header()->resizeSection(column, kDefaultWidths[column]);
    saveSettings();
}

// Has to be called after every change to the group count's visibility, as the constructor and
// loadSettings() do.
void ShelfOutlineViewController::updateTitleIndentation()
{
    // Beside the group count the icons need no room of their own before them.
    m_titleCell->setIconIndentation(isColumnShown(ShelfOutlineModel::FoldableColumn) ? 4.0 : 16.0);
}

bool ShelfOutlineViewController::showsBookmarkColumns() const
{
    return m_settingsFolder == Database::kBookmarksFolder;
}

// Only flips the item's flag and reports it; adding or removing the group's rows is left to the
// delegate.
void ShelfOutlineViewController::toggleExpandedItem(const QModelIndex& index)
{
    const ShelfItemPtr item = m_model->itemAt(index.row());
    if (!item || !item->isBookmark() || item->nrChildren < 2)
        return;
    item->expanded = !item->expanded;
    if (delegate())
        delegate()->collectionItemToggleExpanded(item);
}

void ShelfOutlineViewController::setSettingsFolder(qint64 folderId)
{
    if (folderId == m_settingsFolder)
        return;
    // Set before loading, because both the place the settings are read from and
    // showsBookmarkColumns() depend on it.
    m_settingsFolder = folderId;
    loadSettings();
}

// Applies the stored columns, widths and sort of the current folder, without sorting the rows: the
// next applySort() does that. If nothing is stored, the ordinary columns show at their default
// widths and the sort key is empty, which means unsorted.
void ShelfOutlineViewController::loadSettings()
{
    const QVariantMap stored =
        m_settingsFolder > 0
            ? ChannelSettings::channelSettingForKey(m_settingsFolder, kColumnsSetting).toMap()
            : wf::Defaults::standard().objectForKey(kNoFolderKey).toMap();
    // Hiding and resizing below emit sectionResized; without the flag the half-applied state would
    // be saved over the stored one.
    m_loading = true;
    const QStringList hidden = stored.value(QStringLiteral("hidden")).toStringList();
    const QVariantMap widths = stored.value(QStringLiteral("widths")).toMap();
    for (int c = 0; c < ShelfOutlineModel::ColumnCount; ++c) {
        const QString id = ShelfOutlineModel::columnIdentifier(c);
        // The matched pages show in search results only, the bookmark
        // columns in the bookmarks folder only (its group count always).
        bool hide = c != ShelfOutlineModel::TitleColumn && hidden.contains(id);
        // For these two columns the stored choice is ignored and the layout or folder decides; the
        // remaining bookmark columns need both the right folder and the reader's choice.
        if (c == ShelfOutlineModel::MatchedPagesColumn)
            hide = m_columnLayout != 2;
        else if (c == ShelfOutlineModel::FoldableColumn)
            hide = !showsBookmarkColumns();
        else if (ShelfOutlineModel::isBookmarkColumn(c))
            hide = hide || !showsBookmarkColumns();
        m_view->setColumnHidden(c, hide);
        if (c == ShelfOutlineModel::FoldableColumn)
            updateTitleIndentation();
        // A stored 12 gives the default, a stored 20 is kept. Hidden columns have no stored width,
        // so they come back at their default.
        const int w = widths.value(id, kDefaultWidths[c]).toInt();
        m_view->header()->resizeSection(c, w >= 20 ? w : kDefaultWidths[c]);
    }
    const QString key = stored.value(QStringLiteral("sortKey")).toString();
    const bool ascending = stored.value(QStringLiteral("ascending"), true).toBool();
    // In search results the folder's sort goes to the saved pair, so the order by relevance stays
    // until the layout changes.
    if (m_columnLayout == 2) {
        m_savedSortKey = key;
        m_savedAscending = ascending;
    } else {
        m_sortKey = key;
        m_ascending = ascending;
    }
    showSortIndicator();
    m_loading = false;
}

// A negative folder id stores nothing, 0 goes to the defaults and a positive one to that folder.
void ShelfOutlineViewController::saveSettings()
{
    if (m_settingsFolder < 0)
        return;
    QStringList hidden;
    QVariantMap widths;
    // The matched pages are not recorded, as the layout decides on them; nor are bookmark columns
    // outside their folder, where their being hidden is no choice of the reader.
    for (int c = 0; c < ShelfOutlineModel::MatchedPagesColumn; ++c) {
        if (ShelfOutlineModel::isBookmarkColumn(c) && !showsBookmarkColumns())
            continue;
        const QString id = ShelfOutlineModel::columnIdentifier(c);
        if (!isColumnShown(c))
            hidden.append(id);
        else
            widths.insert(id, m_view->header()->sectionSize(c));
    }
    // Relevance is the order of search results, never a folder's own.
    const QString key = m_columnLayout == 2 ? m_savedSortKey : m_sortKey;
    const bool ascending = m_columnLayout == 2 ? m_savedAscending : m_ascending;
    const QVariantMap stored{{QStringLiteral("hidden"), hidden},
                             {QStringLiteral("widths"), widths},
                             {QStringLiteral("sortKey"), key},
                             {QStringLiteral("ascending"), ascending}};
    if (m_settingsFolder > 0)
        ChannelSettings::setChannelSettingForKey(m_settingsFolder, kColumnsSetting, stored);
    else
        wf::Defaults::standard().setObject(kNoFolderKey, stored);
}

// Setting the indicator emits the same signal as a click, hence the flag. Its former value is put
// back rather than false, because loadSettings() calls this with the flag already set.
void ShelfOutlineViewController::showSortIndicator()
{
    const bool was = m_loading;
    m_loading = true;
    const int column = ShelfOutlineModel::columnOfIdentifier(m_sortKey);
    m_view->header()->setSortIndicator(column, m_ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_loading = was;
}

void ShelfOutlineViewController::changeSorting(const QString& key, bool ascending)
{
    m_sortKey = key;
    m_ascending = ascending;
    // The saved pair has to be updated before saveSettings(), which writes that pair in layout 2.
    // Sorting results by author thus stores "author", and setColumnLayout() takes it up again when
    // the search ends.
    if (m_columnLayout == 2 && key != QLatin1String("score")) {
        // A column chosen in search results is kept for the folder too.
        m_savedSortKey = key;
        m_savedAscending = ascending;
    }
    showSortIndicator();
    saveSettings();
    applySort(true);
}

// Does nothing without a key, with fewer than two rows or where the delegate forbids sorting. The
// selection is kept as items, not as row numbers, since the rows change places.
void ShelfOutlineViewController::applySort(bool keepSelection)
{
    if (m_sortKey.isEmpty() || m_model->rowCount() < 2)
        return;
    if (delegate() && !delegate()->canSort())
        return;
    const ShelfItemList selected = keepSelection ? getSelectedItems() : ShelfItemList();
    m_model->sortItems(m_sortKey, m_ascending);
    if (keepSelection)
        setSelectedItems(selected);
    if (delegate())
        delegate()->setViewerContentUpdated(this);
}

// Sets the sort aside on entering layout 2 and brings it back on leaving: a list by title turns to
// score, highest first, and then to title again. Changes between other layouts leave the sort as
// it is.
void ShelfOutlineViewController::setColumnLayout(int layout)
{
    if (layout == m_columnLayout)
        return;
    const int old = m_columnLayout;
    m_columnLayout = layout;
    if (layout == 2) {
        // Search results: by relevance, the folder's sort kept aside.
        m_savedSortKey = m_sortKey;
        m_savedAscending = m_ascending;
        m_sortKey = QStringLiteral("score");
        m_ascending = false;
    } else if (old == 2) {
        m_sortKey = m_savedSortKey;
        m_ascending = m_savedAscending;
        m_savedSortKey.clear();
    }
    // Hiding or showing a section also counts as a resize, which would otherwise save the settings
    // in the middle of the change.
    const bool was = m_loading;
    m_loading = true;
    m_view->setColumnHidden(ShelfOutlineModel::MatchedPagesColumn, layout != 2);
    m_loading = was;
    showSortIndicator();
    applySort(true);
}

// The selection is not carried over, as new content starts with none. Clearing it and scrolling up
// come last, after the sort has put the rows in their final order.
void ShelfOutlineViewController::setContent(const ShelfItemList& items)
{
    m_model->setItems(items);
    // The folder's sort applies to what it shows.
    applySort(false);
    m_view->clearSelection();
    m_view->scrollToTop();
}

