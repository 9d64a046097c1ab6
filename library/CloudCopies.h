#pragma once
// The exchange of the library's shared part, "cloud.db", with other
// machines through the sync folder (the cloud database folder,
// AppFolders::cloudDbPath()). With no sync folder chosen, both calls do
// nothing.
//
// At quit a copy is written there as "cloud2.db.<seconds since 1970>",
// under a temporary name first, then renamed, so that a sync client never
// sends half a copy. At the next start the newest copy is taken in, unless
// it is incomplete or damaged (a sync client still fetching it): it is
// copied beside the library, opened and checked there, and only then put in
// place of "cloud.db" by a rename; the file it replaces is kept as
// "cloud.db.bk". Copies older than three days are removed.
//
// A machine never lets a library the folder has not seen replace one it
// holds: "cloud.db.synced" notes which copy in which folder this machine's
// cloud.db last matched. Until a machine has taken in the folder's library
// (sync just switched on, a new sync folder, a library that changed while
// sync was off) it writes no copy where one is; its next start takes the
// folder's in first, keeps its own as "cloud.db.bk" and says so once.
//
// Main thread, with the library closed (before it opens, after it closed).
// The copies come from other machines: they are checked, never trusted.
#include <QString>

// At start: takes in "cloud.db.update" when present (checked the same way),
// else the newest copy named "cloud2.db." followed by its time. Without
// cloud2Naming (a machine that never ran with it, such as a new one) the
// older naming "cloud.db." is read, but only when the folder holds no copy
// of the current naming.
void restoreCloudDatabase(bool cloud2Naming);
// At quit: copies "cloud.db" into the sync folder, unless the folder holds
// a library this machine has not taken in yet.
void copyCloudDatabaseToCloudFolder();
// When the library opens: a cloud.db made new (none was there, or a
// damaged one was set aside), or one opened with cloud sync off (it may now
// change unseen by the sync folder), no longer counts as matching any copy
// in the sync folder.
void noteCloudDatabaseOpened(bool madeNew);

// Whether the file is a whole SQLite database holding the tables of
// "cloud.db" (a partial or damaged copy is not).
bool isUsableCloudDatabase(const QString& path);
