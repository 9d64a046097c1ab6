// Any bytes as "History.plist": read into the tab history the way a start
// reads it, then used as the window menus and the library use it (the
// groups' times shown, a book opened and closed again), written out as the
// writer writes it and read once more. What was read keeps the shapes the
// rest of the program relies on, within its limits, and survives the trip.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>

#include "app/ShelfHistory.h"
#include "platform/AppFolders.h"
#include "platform/Plist.h"
#include "platform/StoredNames.h"
#include "support/FuzzEnvironment.h"
#include "support/FuzzValues.h"

using namespace wf;

namespace {

bool writeHistory(const QByteArray& bytes)
{
    QFile f(QDir(AppFolders::applicationSupportFolder()).filePath(QStringLiteral("History.plist")));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool isTabItem(const QVariant& v)
{
    const QVariantMap m = v.toMap();
    const QVariant id = m.value(History::BookID);
    const QVariant url = m.value(History::Url);
    return v.metaType().id() == QMetaType::QVariantMap && !m.isEmpty()
        && (!id.isValid() || id.metaType().id() == QMetaType::LongLong)
        && (!url.isValid() || url.metaType().id() == QMetaType::QString);
}

// The lists as the writer stores them.
QVariantMap storedLists()
{
    QVariantList closed;
    for (const auto& g : closedTabGroups())
        closed.append(g->properties());
    QVariantList temp;
    for (const auto& g : tempTabGroups())
        temp.append(g->properties());
    QVariantList visited;
    for (const auto& e : visitedTabEntries())
        visited.append(e->properties());
    return {{History::ClosedTabs, closed}, {History::TempTabs, temp}, {History::VisitedTabs, visited}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wftest::FuzzEnvironment::instance();
    if (!writeHistory(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))))
        return 0;
    readTabHistory();
    if (visitedTabEntries().size() > kMaxVisitedEntries)
        __builtin_trap();
    for (const auto& groups : {closedTabGroups(), tempTabGroups()}) {
        for (const ShelfHistoryPtr& g : groups) {
            if (!g)
                __builtin_trap();
            for (const QVariant& item : g->items())
                if (!isTabItem(item))
                    __builtin_trap();
            (void)g->timeString();
        }
    }
    for (const ShelfVisitedHistoryPtr& e : visitedTabEntries()) {
        if (!e)
            __builtin_trap();
        const QVariantMap item = e->item();
        if (item.value(History::BookID).metaType().id() != QMetaType::LongLong
            || item.value(History::Url).metaType().id() != QMetaType::QString)
            __builtin_trap();
    }

    // Written and read again: the same lists.
    const QVariantMap before = storedLists();
    if (!writeHistory(Plist::toData(before, Plist::Format::Binary)))
        return 0;
    readTabHistory();
    if (!wftest::holdsNul(before) && !wftest::sameValue(storedLists(), before))
        __builtin_trap();

    // A book opened (the first visited one again, and one of its own) and
    // closed, and a window closed: the limits hold.
    if (!visitedTabEntries().isEmpty()) {
        const QVariantMap first = visitedTabEntries().first()->item();
        markVisitedEntryClosed(updateVisitedEntryForArticle(first.value(History::BookID).toLongLong(),
                                                            first.value(History::Url).toString(),
                                                            first.value(History::Title).toString()));
    }
    markVisitedEntryClosed(updateVisitedEntryForArticle(7, QStringLiteral("file:///books/fuzz.epub"),
                                                        QStringLiteral("Fuzz")));
    ShelfHistory::insertNewHistoryWithTabs({QVariantMap{{History::BookID, qint64(7)}}});
    moveTempTabsToClosedTabs();
    if (visitedTabEntries().size() > kMaxVisitedEntries || !tempTabGroups().isEmpty())
        __builtin_trap();
    resetTabHistoryForTesting();
    return 0;
}
