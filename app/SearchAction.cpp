/*
 * Holds search texts with the words made from them, and steps through hit pages kept in an ordered
 * set, so pages may be added in any order or twice.
 */
#include "app/SearchAction.h"

#include "formats/search/SearchInfo.h"

SearchAction::SearchAction(const QString& string) : _searchTime(QDateTime::currentDateTime())
{
    setSearchString(string);
}

void SearchAction::setSearchString(const QString& string)
{
    // An empty text equals a null one, so the null test lets the constructor's first call through
    // even then.
    if (string == _searchString && !_searchString.isNull())
        return;
    _searchString = string;
    _searchWords = wf::searchWordsFromString(string);
}

void SearchAction::addHitPage(qint64 page)
{
    if (page >= 0)
        _hitPages.insert(page);
}

bool SearchAction::isHitPage(qint64 page) const
{
    return _hitPages.count(page) > 0;
}

qint64 SearchAction::firstHitPage() const
{
    return _hitPages.empty() ? kNotFound : *_hitPages.begin();
}

qint64 SearchAction::nextHitPage(qint64 page) const
{
    if (_hitPages.empty())
        return kNotFound;
    // Strictly after: with hits 3 and 8, page 3 gives 8, and page 8 wraps to 3.
    const auto after = _hitPages.upper_bound(page);
    return after != _hitPages.end() ? *after : *_hitPages.begin();
}

qint64 SearchAction::previousHitPage(qint64 page) const
{
    if (_hitPages.empty())
        return kNotFound;
    const auto atOrAfter = _hitPages.lower_bound(page);
    // Nothing lies before begin(), so stepping back from it would be undefined; with hits 3 and 8,
    // page 3 wraps to 8.
    if (atOrAfter == _hitPages.begin())
        return *_hitPages.rbegin();
    return *std::prev(atOrAfter);
}

void FindAction::setSearchString(const QString& string)
{
    QString text = string;
    if (text.size() >= 3 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    // Compared after unquoting, so repeating a find with or without quotes keeps the last text.
    if (text == _searchString && !_searchString.isNull())
        return;
    _lastSearchString = _searchString;
    _searchString = text;
    _searchWords = QStringList{text};
}
