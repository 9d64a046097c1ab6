/*
 * Keeps three process-wide lists, of closed tab groups, temporary tab groups and visited books,
 * and carries them to and from one property list file. Reading checks each stored element and
 * rebuilds it from known keys, so the rest of the code can rely on the types. Changes stay in
 * memory until writeTabHistory runs; of the functions here only saveTemporaryTabs calls it.
 * Entries are shared pointers, so a caller may hold one that has left its list and hand it back.
 * Reading empties the lists first, so it belongs before any change worth keeping.
 */
#include "app/ShelfHistory.h"

#include "app/CStorage.h"
#include "foundation/NSString_ZOdu.h"
#include "library/Article.h"
#include "platform/Alerts.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/Plist.h"
#include "platform/StoredNames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <optional>

namespace {

// Stored times are both written and parsed with this format, so changing it makes the times
// already in the file unreadable. The text carries no zone and is read back as local time.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kHistoryFileName = QStringLiteral("History.plist");
const QString kClosedTabsKey = wf::History::ClosedTabs;
const QString kTempTabsKey = wf::History::TempTabs;
const QString kVisitedTabsKey = wf::History::VisitedTabs;
const QString kTimeKey = wf::History::Time;
const QString kTabsKey = wf::History::Tabs;
const QString kVisitedItemKey = wf::History::VisitedItem;
const QString kBookIdKey = wf::History::BookID;
const QString kUrlKey = wf::History::Url;
const QString kTitleKey = wf::History::Title;

// The history is a few kilobytes; anything far larger is not ours.
constexpr qint64 kMaxHistoryFileSize = 8 * 1024 * 1024;

struct TabHistoryLists {
    QList<ShelfHistoryPtr> closed;
    QList<ShelfHistoryPtr> temp;
    QList<ShelfVisitedHistoryPtr> visited;
};

TabHistoryLists& lists()
{
    // Made on the first call, so it does not depend on the order in which static objects elsewhere
    // are set up.
    static TabHistoryLists l;
    return l;
}

QString historyFilePath()
{
    return QDir(wf::AppFolders::applicationSupportFolder()).filePath(kHistoryFileName);
}

// Goes by the stored type, not by what QVariant could convert: a double, a bool or the text "12"
// is refused. A missing key gives an invalid value, which fails this check and the three below.
bool isInteger(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isString(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QString;
}

bool isMap(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QVariantMap;
}

bool isList(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QVariantList;
}

// A stored tab item keeps a book id and/or a location of the right type;
// an item with neither is dropped.
std::optional<QVariantMap> checkedTabItem(const QVariant& v)
{
    if (!isMap(v))
        return std::nullopt;
    const QVariantMap m = v.toMap();
    // Filled only with the keys that pass, so other keys are gone after the next write. A book id
    // stored as the text "12" beside a text url leaves the url alone.
    QVariantMap item;
    const QVariant bookId = m.value(kBookIdKey);
    if (isInteger(bookId))
        item.insert(kBookIdKey, bookId.toLongLong());
    const QVariant url = m.value(kUrlKey);
    if (isString(url))
        item.insert(kUrlKey, url.toString());
    if (item.isEmpty())
        return std::nullopt;
    return item;
}

// A stored group must be a dictionary whose "tabs" is an array; a "time" of
// another type than text is ignored.
ShelfHistoryPtr checkedGroup(const QVariant& v)
{
    if (!isMap(v))
        return nullptr;
    const QVariantMap m = v.toMap();
    const QVariant tabs = m.value(kTabsKey);
    if (!isList(tabs))
        return nullptr;
    QVariantList items;
    for (const QVariant& t : tabs.toList()) {
        // A bad item is dropped without its group, so a group can come back with no items at all.
        if (auto item = checkedTabItem(t))
            items.append(*item);
    }
    QVariantMap props{{kTabsKey, items}};
    const QVariant time = m.value(kTimeKey);
    if (isString(time))
        props.insert(kTimeKey, time.toString());
    return std::make_shared<ShelfHistory>(props);
}

// A stored visited entry needs an integer book id and a text location; a
// missing title reads as empty, a title of another type rejects the entry.
ShelfVisitedHistoryPtr checkedVisited(const QVariant& v)
{
    if (!isMap(v))
        return nullptr;
    const QVariant inner = v.toMap().value(kVisitedItemKey);
    if (!isMap(inner))
        return nullptr;
    const QVariantMap m = inner.toMap();
    const QVariant bookId = m.value(kBookIdKey);
    const QVariant url = m.value(kUrlKey);
    const QVariant title = m.value(kTitleKey);
    if (!isInteger(bookId) || !isString(url) || (title.isValid() && !isString(title)))
        return nullptr;
    const QVariantMap item{{kBookIdKey, bookId.toLongLong()},
                           {kUrlKey, url.toString()},
                           {kTitleKey, title.toString()}};
    return std::make_shared<ShelfVisitedHistory>(QVariantMap{{kVisitedItemKey, item}});
}

// The history's root, or nothing; a file that is there but is no history
// of ours is kept aside (it may hold the only record of the reader's tabs)
// and the reader told, once.
QVariant readHistoryRoot()
{
    const QString path = historyFilePath();
    QFile f(path);
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("the tab history %s could not be read", qUtf8Printable(path));
        return {};
    }
    QVariant root;
    // An empty or oversized file is not parsed: root stays invalid and the file is treated like a
    // damaged one.
    if (f.size() > 0 && f.size() <= kMaxHistoryFileSize)
        root = wf::Plist::fromData(f.read(f.size()));  // its own size: a read of the largest size allowed would first allocate all of it
    f.close();
    if (isMap(root))
        return root;
    // An empty result picks the text that names the original path; otherwise the text names the
    // kept file.
    const QString aside = wf::keepDamagedFile(path);
    wf::AlertRequest alert;
    alert.message = QCoreApplication::translate("ShelfHistory", "The tab history could not be read.");
    alert.informativeText =
        aside.isEmpty()
            ? QCoreApplication::translate("ShelfHistory", "The file “%1” is damaged; Wrenfield starts with an empty "
                                                          "history.")
                  .arg(path)
            : QCoreApplication::translate("ShelfHistory", "The damaged file is kept as “%1”; Wrenfield starts with an "
                                                          "empty history.")
                  .arg(aside);
    wf::Alerts::report(alert, QStringLiteral("history-damaged"));
    return {};
}

// The visited list holds at most the limit: the entry at the back goes.
void insertVisitedAtFront(const ShelfVisitedHistoryPtr& entry)
{
    auto& visited = lists().visited;
    // Room is made before the insert: of 15 entries one goes, and the new one brings the list back
    // to 15.
    while (visited.size() >= kMaxVisitedEntries)
        visited.removeLast();
    visited.prepend(entry);
}

} // namespace

// ---- ShelfHistory ---------------------------------------------------------

ShelfHistory::ShelfHistory() : _timeStr(currentTimeStr()) {}

// A group stored without a time keeps an empty one instead of getting the present time, and
// timeString then returns null.
ShelfHistory::ShelfHistory(const QVariantMap& properties)
    : _items(properties.value(kTabsKey).toList()), _timeStr(properties.value(kTimeKey).toString())
{
}

QVariantMap ShelfHistory::properties() const
{
    return QVariantMap{{kTimeKey, _timeStr}, {kTabsKey, _items}};
}

void ShelfHistory::addItems(const QVariantList& items)
{
    _items.append(items);
}

QString ShelfHistory::timeString() const
{
    if (_timeStr.isEmpty())
        return {};
    // A flag marks the text as made because an unparsable time gives a null text, which could not
    // be told from "not made yet". The time never changes after construction, so the text is not
    // made again, even if the default locale changes.
    if (!_timeLocalMade) {
        _timeLocalStr = localTimeStringFromTimeStr(_timeStr);
        _timeLocalMade = true;
    }
    return _timeLocalStr;
}

void ShelfHistory::insertNewHistoryWithTabs(const QVariantList& items)
{
    auto group = std::make_shared<ShelfHistory>();
    group->addItems(items);
    auto& closed = lists().closed;
    // A loop, because reading and moveTempTabsToClosedTabs can leave more than 10 groups: with 13,
    // four go, nine stay and the new one makes ten.
    while (closed.size() >= kMaxClosedTabGroups)
        closed.removeLast();
    closed.prepend(group);
}

void ShelfHistory::insertNewHistoryWithTempTabs(const QVariantList& items)
{
    auto group = std::make_shared<ShelfHistory>();
    group->addItems(items);
    lists().temp.prepend(group);
}

// ---- ShelfVisitedHistory --------------------------------------------------

ShelfVisitedHistory::ShelfVisitedHistory(const QVariantMap& properties)
    : _item(properties.value(kVisitedItemKey).toMap())
{
}

QVariantMap ShelfVisitedHistory::properties() const
{
    return QVariantMap{{kVisitedItemKey, _item}};
}

// ---- The lists ------------------------------------------------------------

const QList<ShelfHistoryPtr>& closedTabGroups()
{
    // This is the live list, not a copy: take a copy before looping over it with calls that add or
    // remove groups.
    return lists().closed;
}

const QList<ShelfHistoryPtr>& tempTabGroups()
{
    return lists().temp;
}

const QList<ShelfVisitedHistoryPtr>& visitedTabEntries()
{
    return lists().visited;
}

void readTabHistory()
{
    auto& l = lists();
    l.closed.clear();
    l.temp.clear();
    l.visited.clear();

    const QVariant root = readHistoryRoot();
    if (!isMap(root))
        return;
    const QVariantMap dict = root.toMap();

    const QVariant closed = dict.value(kClosedTabsKey);
    // Each list is checked by itself, so one of the wrong type stays empty while the others still
    // load.
    if (isList(closed)) {
        for (const QVariant& g : closed.toList())
            if (auto group = checkedGroup(g))
                l.closed.append(group);
    }
    const QVariant temp = dict.value(kTempTabsKey);
    if (isList(temp)) {
        for (const QVariant& g : temp.toList())
            if (auto group = checkedGroup(g))
                l.temp.append(group);
    }
    const QVariant visited = dict.value(kVisitedTabsKey);
    if (isList(visited)) {
        for (const QVariant& e : visited.toList()) {
            // Counts accepted entries only: a refused one among the first 15 takes no place, and a
            // later one can fill it. The groups above are read without a limit.
            if (l.visited.size() >= kMaxVisitedEntries)
                break;
            if (auto entry = checkedVisited(e))
                l.visited.append(entry);
        }
    }
}

void writeTabHistory()
{
    CStorage* storage = CStorage::sharedStorage();
    if (!storage) {
        qWarning("tab history not written: no storage");
        return;
    }
    const auto& l = lists();
    QVariantList closed;
    for (const auto& g : l.closed)
        closed.append(g->properties());
    QVariantList temp;
    for (const auto& g : l.temp)
        temp.append(g->properties());
    QVariantList visited;
    for (const auto& e : l.visited)
        visited.append(e->properties());
    // Built from values here on the main thread: the writer gets its own copy.
    const QVariantMap dict{{kClosedTabsKey, closed}, {kTempTabsKey, temp}, {kVisitedTabsKey, visited}};
    storage->savePropertyList(dict, historyFilePath());
}

void saveTemporaryTabs(const QList<QVariantList>& openWindowTabs)
{
    auto& temp = lists().temp;
    // Groups added by insertNewHistoryWithTempTabs go too. With the default argument the loop adds
    // nothing, so an empty temporary list is written.
    temp.clear();
    for (const QVariantList& tabs : openWindowTabs) {
        if (tabs.isEmpty())
            continue;
        auto group = std::make_shared<ShelfHistory>();
        group->addItems(tabs);
        temp.append(group);
    }
    writeTabHistory();
}

void moveTempTabsToClosedTabs()
{
    auto& l = lists();
    // Prepending one by one reverses the order: temporary A, B before closed C become B, A, C. The
    // groups keep their own times, and nothing is written until writeTabHistory is called.
    for (const auto& g : l.temp)
        l.closed.prepend(g);
    l.temp.clear();
}

void removeClosedTabGroup(const ShelfHistoryPtr& group)
{
    // Compares pointers, so another group with the same tabs stays in the list.
    if (group)
        lists().closed.removeAll(group);
}

void removeClosedTabGroups(const QList<ShelfHistoryPtr>& groups)
{
    for (const auto& g : groups)
        removeClosedTabGroup(g);
}

ShelfVisitedHistoryPtr updateVisitedEntryForArticle(qint64 bookId, const QString& guid,
                                                    const QString& title)
{
    auto& visited = lists().visited;
    for (qsizetype i = 0; i < visited.size(); ++i) {
        // A copy of the pointer, not a reference into the list: after the move, slot i holds
        // another entry. Moving index 3 to the front shifts the entries at 0 to 2 back by one.
        ShelfVisitedHistoryPtr entry = visited.at(i);
        // Only the location decides. A match keeps the id and title it was made with, and callers
        // opening the same book share one entry object.
        if (wf::NSString_ZOdu::sameWithByRemovingSecurityScope(entry->item().value(kUrlKey).toString(), guid)) {
            entry->setOpenStatus(true);
            visited.move(i, 0);
            return entry;
        }
    }
    auto entry = std::make_shared<ShelfVisitedHistory>();
    entry->setItem(QVariantMap{{kBookIdKey, bookId}, {kUrlKey, guid}, {kTitleKey, title}});
    entry->setOpenStatus(true);
    insertVisitedAtFront(entry);
    return entry;
}

ShelfVisitedHistoryPtr updateVisitedEntryForArticle(const Article* article)
{
    if (!article)
        return nullptr;
    return updateVisitedEntryForArticle(article->itemId(), article->guid(), article->title());
}

void markVisitedEntryClosed(const ShelfVisitedHistoryPtr& entry)
{
    if (!entry)
        return;
    entry->setOpenStatus(false);
    auto& visited = lists().visited;
    // Looks for this very object, not for an equal location. The caller's pointer has kept it
    // alive even if the list let it go.
    const qsizetype i = visited.indexOf(entry);
    if (i >= 0)
        visited.move(i, 0);
    else
        // Pushed out while its book was open: back in front, within the limit.
        insertVisitedAtFront(entry);
}

QString currentTimeStr()
{
    return QDateTime::currentDateTime().toString(kTimeFormat);
}

QString localTimeStringFromTimeStr(const QString& timeStr)
{
    const QDateTime dt = QDateTime::fromString(timeStr, kTimeFormat);
    // Covers empty text and impossible dates such as "2024-02-30 10:00:00" as well as another
    // format.
    if (!dt.isValid())
        return {};
    const QLocale locale;
    return locale.toString(dt.date(), QLocale::LongFormat) + QLatin1Char(' ')
           + locale.toString(dt.time(), QLocale::ShortFormat);
}

void resetTabHistoryForTesting()
{
    // Empties the memory only; the history file stays as it is.
    auto& l = lists();
    l.closed.clear();
    l.temp.clear();
    l.visited.clear();
}
