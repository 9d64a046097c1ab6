// The recent readings (list 5), trimmed to the newest hundred at quit.
#include "library/Database.h"

#include "library/DatabaseRows.h"

#include <sqlite3.h>

using namespace dbrows;

// ---- recent readings ----------------------------------------------------------------------

void Database::cleanRecentReadings()
{
    auto r = query(QStringLiteral("select count(*) from collection_books where folder_id=5"));
    if (!r || r->rowCount() < 1)
        return;
    const qint64 count = r->rowAtIndex(0).stringForColumnAtIndex(0).toLongLong();
    if (count >= 101)
        removeOldReadings(count - 100);
}

void Database::removeOldReadings(qint64 count)
{
    if (count <= 0)
        return;
    // The oldest additions go first (row order is the order of addition).
    executeSQL(QStringLiteral("delete from collection_books where folder_id=5 and rowid in (select rowid from "
                              "collection_books where folder_id=5 order by rowid limit ?)"),
               {count});
}
