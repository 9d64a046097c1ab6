#pragma once
// What the content area makes of library search hits.
//
// Content hits arrive in batches as strings "book id/page index/score";
// each book's pages gather into one item, which counts its pages and adds
// ln(score + 1) to its score for each hit; when the search ends the items
// are shown best first. File-name hits are file URLs, kept when they name a
// book of the library (folders are left out).
//
// Interface thread only (the items are the content area's).
#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>

#include "shelf/ShelfItem.h"

class ShelfContentResults {
public:
    // Makes the item of a book seen for the first time, or null when the
    // book is not to be shown (unknown, outside the location searched, its
    // file gone): its later hits are then ignored too.
    using MakeItem = std::function<ShelfItemPtr(qint64 bookId)>;

    // A hit string split into its three parts; false for any other shape.
    static bool parseHit(const QString& hit, qint64* bookId, qint64* page, double* score);

    void setSearchWords(const QStringList& words) { m_words = words; }
    QStringList searchWords() const { return m_words; }
    void addHits(const QStringList& hits, const MakeItem& makeItem);
    // The items best first (a stable order for equal scores); the results
    // are emptied.
    ShelfItemList finish();
    bool isEmpty() const { return m_order.isEmpty(); }
    void clear();

private:
    QStringList m_words;
    QHash<qint64, ShelfItemPtr> m_byBook;
    QSet<qint64> m_refused;
    ShelfItemList m_order;
};
