/*
 * Holds the ordered list of items behind the library's viewers and tells the views when it
 * changes. Each change of the list is wrapped in the begin and end calls Qt's models require, and
 * it drops the map from item to row, which rowOf() rebuilds when next asked. Names and colour tags
 * are fetched from an item only when data() is asked for them, so lazy items stay cheap until
 * then. Dragged rows leave as the shared items themselves, through the pasteboard.
 */
#include "shelf/ShelfItemsModel.h"

#include "shelf/ShelfPasteboard.h"

#include <algorithm>

ShelfItemsModel::ShelfItemsModel(QObject* parent) : QAbstractListModel(parent) {}

int ShelfItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ShelfItemsModel::data(const QModelIndex& index, int role) const
{
    const ShelfItemPtr item = itemAt(index.row());
    if (!item || index.column() != 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return item->displayName();
    case ItemRole:
        return QVariant::fromValue(item);
    case TypeRole:
        return item->typeString();
    case ColorTagsRole:
        return shelfItemColorTags(*item);
    default:
        return {};
    }
}

// The invalid index stands for the list as a whole. Only it takes drops, so no item accepts a drop
// onto itself.
Qt::ItemFlags ShelfItemsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

ShelfItemPtr ShelfItemsModel::itemAt(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

// The map is keyed by the item's address, which is compared but not followed. An item that is not
// in the list gives -1, and one that is in it twice gives its last row.
int ShelfItemsModel::rowOf(const ShelfItem* item) const
{
    if (m_rowsStale) {
        m_rows.reserve(m_items.size());
        for (int i = 0; i < m_items.size(); ++i)
            m_rows.insert(m_items.at(i).get(), i);
        m_rowsStale = false;
    }
    return m_rows.value(item, -1);
}

void ShelfItemsModel::reindex()
{
    // Made when first asked for, not here: a list of a hundred thousand
    // books is then on screen before its rows are indexed.
    m_rows.clear();
    m_rowsStale = true;
}

void ShelfItemsModel::setItems(const ShelfItemList& items)
{
    beginResetModel();
    m_items = items;
    reindex();
    endResetModel();
}

// A position below 0 or past the end appends: three items put at -1 into a list of ten become rows
// 10 to 12. The map is dropped before endInsertRows(), because views answering that signal may ask
// for rows.
void ShelfItemsModel::insertItems(const ShelfItemList& items, int position)
{
    if (items.isEmpty())
        return;
    const int at = position < 0 || position > m_items.size() ? int(m_items.size()) : position;
    beginInsertRows({}, at, at + int(items.size()) - 1);
    for (int i = 0; i < items.size(); ++i)
        m_items.insert(at + i, items.at(i));
    reindex();
    endInsertRows();
}

// Rows go from the highest down, so that a removal does not shift those still to come: 2, 5, 2
// becomes 5, 2. Rows out of range are passed over.
void ShelfItemsModel::removeRows(QList<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    bool removed = false;
    for (int row : rows) {
        if (row < 0 || row >= m_items.size())
            continue;
        beginRemoveRows({}, row, row);
        m_items.removeAt(row);
        endRemoveRows();
        removed = true;
    }
    if (removed)
        reindex();
}

// All rows are found before the first removal, while the positions still hold.
void ShelfItemsModel::removeItems(const ShelfItemList& items)
{
    QList<int> rows;
    for (const ShelfItemPtr& item : items) {
        const int row = rowOf(item.get());
        if (row >= 0)
            rows.append(row);
    }
    removeRows(rows);
}

// The target counts in the list as it is after the moved rows are taken out. With A B C D E, rows
// 1 and 3 and target 2, A C E remains and the result is A C B D E. The moved items keep their
// order among themselves. The change is a model reset, so views drop their selection and must set
// it again.
void ShelfItemsModel::moveRows(QList<int> rows, int target)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    ShelfItemList moving;
    for (int row : rows)
        if (row >= 0 && row < m_items.size())
            moving.append(m_items.at(row));
    if (moving.isEmpty())
        return;
    beginResetModel();
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        if (*it >= 0 && *it < m_items.size())
            m_items.removeAt(*it);
    const int at = std::clamp(target, 0, int(m_items.size()));
    for (int i = 0; i < moving.size(); ++i)
        m_items.insert(at + i, moving.at(i));
    reindex();
    endResetModel();
}

// QAbstractListModel makes columnCount() private. The cast reaches the public one of the base
// class, and the virtual call still finds a subclass's override.
int ShelfItemsModel::lastColumn() const
{
    // The list viewer's rows have more columns than the grid's one.
    return static_cast<const QAbstractItemModel*>(this)->columnCount() - 1;
}

// Items no longer in the list are skipped, so results that arrive late for a removed book change
// nothing here.
void ShelfItemsModel::refreshItems(const QList<const ShelfItem*>& items)
{
    for (const ShelfItem* item : items) {
        const int row = rowOf(item);
        if (row >= 0)
            emit dataChanged(index(row, 0), index(row, lastColumn()));
    }
}

void ShelfItemsModel::refreshAll()
{
    if (!m_items.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_items.size()) - 1, lastColumn()));
}

QStringList ShelfItemsModel::mimeTypes() const
{
    return {wf::ShelfPasteboard::mimeTypeFor(wf::ShelfPasteboard::kFileItemsType), QStringLiteral("text/uri-list")};
}

// A selection in a viewer with several columns brings one index per cell, so the rows are sorted
// and made unique. Each item is then carried once, in list order and not in the order of
// selection. With nothing to carry the result is null, on which Qt's views start no drag.
QMimeData* ShelfItemsModel::mimeData(const QModelIndexList& indexes) const
{
    wf::ShelfPasteboard::Payload payload;
    QList<int> rows;
    rows.reserve(indexes.size());
    for (const QModelIndex& i : indexes)
        if (i.isValid())
            rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows)
        if (ShelfItemPtr item = itemAt(row))
            payload.items.append(item);
    if (payload.items.isEmpty())
        return nullptr;
    wf::ShelfPasteboard::setObjectsOfAnyType(payload);
    return wf::ShelfPasteboard::mimeDataDeclaring(wf::ShelfPasteboard::kFileItemsType);
}
