#pragma once
// Small helpers shared by the files of the library database (Database.cpp
// and its DatabaseBooks/Folders/Bookmarks/Recents siblings); not for use
// outside library/.
#include <QLatin1String>
#include <QString>

#include "library/SQLDatabase.h"

namespace dbrows {

// A content fingerprint is exactly 32 characters; nothing else is stored.
inline bool isFingerprint(const QString& fp) { return fp.size() == 32; }

// Text columns are written as '' rather than NULL.
inline QString emptyIfNull(const QString& s) { return s.isNull() ? QString(QLatin1String("")) : s; }

// The integer value of the column in the first row; 0 without a row.
inline qint64 firstInteger(const SQLResult* r, const char* column)
{
    if (!r || r->rowCount() < 1)
        return 0;
    return r->rowAtIndex(0).stringForColumn(QLatin1String(column)).toLongLong();
}

} // namespace dbrows
