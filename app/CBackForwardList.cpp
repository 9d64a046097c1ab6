/*
 * Keeps visited entries in a list with an index marking the current one; adding cuts off what lies
 * ahead, and moving back or forward changes just the index. The index is -1 for an empty list and
 * otherwise lies between 0 and the size minus 1, which the adding and moving methods preserve.
 * Lookups outside the list give a null entry.
 */
#include "app/CBackForwardList.h"

CHistoryItem::CHistoryItem(const QString& urlString, const QString& title, double)
    : _itemUrl(urlString), _title(title)
{
}

CBackForwardList::CBackForwardList()
{
    _itemsList.reserve(10);
}

void CBackForwardList::addItem(const CHistoryItemPtr& item)
{
    if (!item)
        return;
    // With five entries and index 2, the list is cut to three and the new entry becomes index 3.
    // An empty list compares -1 with -1, so nothing is cut.
    if (_currentItemIndex < qint64(_itemsList.size()) - 1)
        _itemsList.resize(qsizetype(_currentItemIndex + 1));
    _itemsList.append(item);
    _currentItemIndex = _itemsList.size() - 1;
}

CHistoryItemPtr CBackForwardList::backItem() const
{
    if (_currentItemIndex < 1)
        return {};
    return _itemsList.at(qsizetype(_currentItemIndex - 1));
}

CHistoryItemPtr CBackForwardList::currentItem() const
{
    if (_currentItemIndex < 0 || _currentItemIndex >= _itemsList.size())
        return {};
    return _itemsList.at(qsizetype(_currentItemIndex));
}

CHistoryItemPtr CBackForwardList::forwardItem() const
{
    if (_itemsList.isEmpty() || _currentItemIndex + 1 >= _itemsList.size())
        return {};
    return _itemsList.at(qsizetype(_currentItemIndex + 1));
}

int CBackForwardList::backListCount() const
{
    return _currentItemIndex >= 1 ? int(_currentItemIndex) : 0;
}

int CBackForwardList::forwardListCount() const
{
    if (_itemsList.isEmpty())
        return 0;
    return int(_itemsList.size() - 1 - _currentItemIndex);
}

void CBackForwardList::goBack()
{
    if (_currentItemIndex > 0)
        --_currentItemIndex;
}

void CBackForwardList::goForward()
{
    if (!_itemsList.isEmpty() && _currentItemIndex < _itemsList.size() - 1)
        ++_currentItemIndex;
}

void CBackForwardList::goToItem(const CHistoryItemPtr& item)
{
    if (!item)
        return;
    // indexOf compares the pointers, so another object with the same title and URL does not match;
    // an object added twice is found at its first place.
    const qsizetype i = _itemsList.indexOf(item);
    if (i >= 0)
        _currentItemIndex = i;
}

CHistoryItemPtr CBackForwardList::itemAtIndex(int index) const
{
    if (index < 0 || index >= _itemsList.size())
        return {};
    return _itemsList.at(index);
}
