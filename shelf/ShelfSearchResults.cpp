/*
 * Gathers hit strings into one item per book, ranked by summed weight. addHits() extends a known
 * book's item, skips a refused book, or asks makeItem. m_byBook and m_order share the same items,
 * so a later hit's score counts in the final sort. Set the search words before the first batch: an
 * item takes them only when it is made, and finish() clears them.
 */
#include "shelf/ShelfSearchResults.h"

#include <algorithm>
#include <cmath>

bool ShelfContentResults::parseHit(const QString& hit, qint64* bookId, qint64* page, double* score)
{
    const QStringList parts = hit.split(QLatin1Char('/'));
    if (parts.size() != 3)
        return false;
    bool okBook = false, okPage = false, okScore = false;
    const qint64 b = parts.at(0).toLongLong(&okBook);
    const qint64 p = parts.at(1).toLongLong(&okPage);
    const double s = parts.at(2).toDouble(&okScore);
    // Page 0 is valid but book 0 is not; on failure the outputs stay untouched.
    if (!okBook || !okPage || !okScore || b <= 0 || p < 0 || !std::isfinite(s))
        return false;
    *bookId = b;
    *page = p;
    *score = s;
    return true;
}

void ShelfContentResults::addHits(const QStringList& hits, const MakeItem& makeItem)
{
    for (const QString& hit : hits) {
        qint64 bookId = 0, page = 0;
        double score = 0.0;
        if (!parseHit(hit, &bookId, &page, &score))
            continue;
        // A score below zero would make the logarithm undefined; the index
        // gives positive scores, a damaged hit counts as none.
        const double weight = std::log(std::max(0.0, score) + 1.0);
        if (ShelfItemPtr item = m_byBook.value(bookId)) {
            item->pages.append(page);
            // Scores 1 and 3 add up to ln 2 + ln 4 = 2.08, ahead of a single 6 at ln 7 = 1.95.
            item->score += weight;
            continue;
        }
        if (m_refused.contains(bookId))
            continue;
        ShelfItemPtr item = makeItem ? makeItem(bookId) : nullptr;
        if (!item) {
            m_refused.insert(bookId);
            continue;
        }
        item->pages = {page};
        item->score = weight;
        item->searchWords = m_words;
        m_byBook.insert(bookId, item);
        m_order.append(item);
    }
}

ShelfItemList ShelfContentResults::finish()
{
    // This copy keeps the items alive through clear().
    ShelfItemList items = m_order;
    std::stable_sort(items.begin(), items.end(),
                     [](const ShelfItemPtr& a, const ShelfItemPtr& b) { return a->score > b->score; });
    clear();
    return items;
}

void ShelfContentResults::clear()
{
    m_byBook.clear();
    m_refused.clear();
    m_order.clear();
    m_words.clear();
}
