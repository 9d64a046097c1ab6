#pragma once
// The tab history the application keeps across runs: groups of recently
// closed tabs (newest first), groups of temporary tabs, and the recently
// visited books (most recent first). The lists live on the main thread for
// the whole run and are written to "History.plist" in the support folder
// through the shared CStorage writer.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

class Article;

// One group of tabs: the tab items in tab order, each {"BookID": id} or
// {"url": location}, and the time the group was made.
class ShelfHistory {
public:
    // Empty, made now.
    ShelfHistory();
    // From a stored group {"time", "tabs"}; the caller has checked the types.
    explicit ShelfHistory(const QVariantMap& properties);

    // {"time": time string, "tabs": items}.
    QVariantMap properties() const;

    void addItems(const QVariantList& items);
    const QVariantList& items() const { return _items; }
    int numberOfItems() const { return int(_items.size()); }
    QString timeStr() const { return _timeStr; }
    // The time for display, made once; null when the group has no time.
    QString timeString() const;

    // Closing a window: a new group with these items goes to the front of the
    // closed-tabs list, which keeps the 10 newest once it is added.
    static void insertNewHistoryWithTabs(const QVariantList& items);
    static void insertNewHistoryWithTempTabs(const QVariantList& items);

private:
    QVariantList _items;
    QString _timeStr;
    mutable QString _timeLocalStr;
    mutable bool _timeLocalMade = false;
};

// One recently visited book: {"BookID", "url", "title"}, and whether it is
// open in a tab now (only in memory).
class ShelfVisitedHistory {
public:
    ShelfVisitedHistory() = default;
    explicit ShelfVisitedHistory(const QVariantMap& properties);  // takes "visitedItem"

    QVariantMap properties() const;  // {"visitedItem": item}
    QVariantMap item() const { return _item; }
    void setItem(const QVariantMap& item) { _item = item; }
    bool inOpenStatus() const { return _opened; }
    void setOpenStatus(bool opened) { _opened = opened; }

private:
    QVariantMap _item;
    bool _opened = false;
};

using ShelfHistoryPtr = std::shared_ptr<ShelfHistory>;
using ShelfVisitedHistoryPtr = std::shared_ptr<ShelfVisitedHistory>;

// How many groups the closed-tabs list keeps when one is added, and how many
// books the visited list remembers.
inline constexpr int kMaxClosedTabGroups = 10;
inline constexpr int kMaxVisitedEntries = 15;

// The process-wide lists (main thread only).
const QList<ShelfHistoryPtr>& closedTabGroups();
const QList<ShelfHistoryPtr>& tempTabGroups();
const QList<ShelfVisitedHistoryPtr>& visitedTabEntries();

// Launch: the three lists made empty, then filled from "History.plist".
// A missing or damaged file gives empty lists; elements of the wrong shape
// are skipped.
void readTabHistory();
// Hands a copy of the lists to the shared writer.
void writeTabHistory();
// The temporary tabs become the tabs open now, one group per window (front
// window first), and the history is written: a quit, a kill or a crash leaves
// them for the next launch to reopen or offer among the recently closed.
void saveTemporaryTabs(const QList<QVariantList>& openWindowTabs = {});
// Each temporary group goes to the front of the closed-tabs list in turn (so
// the last ends up first); the temporary list is emptied. No limit applies.
void moveTempTabsToClosedTabs();
void removeClosedTabGroup(const ShelfHistoryPtr& group);
void removeClosedTabGroups(const QList<ShelfHistoryPtr>& groups);

// Opening a book: its entry (found by stored URL, ignoring a security-scope
// suffix, or made) is marked open and moved to the front. The book document
// keeps the entry it gets.
ShelfVisitedHistoryPtr updateVisitedEntryForArticle(qint64 bookId, const QString& guid,
                                                    const QString& title);
// The same for a library item (its id, stored URL and title); null for none.
ShelfVisitedHistoryPtr updateVisitedEntryForArticle(const Article* article);
// Closing a book's tab: not open any more, and first in the list.
void markVisitedEntryClosed(const ShelfVisitedHistoryPtr& entry);

// Now, as "yyyy-MM-dd HH:mm:ss" in local time.
QString currentTimeStr();
// That format read back and shown with the user's locale (long date, short
// time); null when the text does not parse.
QString localTimeStringFromTimeStr(const QString& timeStr);

// Tests: empties the three lists.
void resetTabHistoryForTesting();
