#pragma once
// Copies of the library database kept in the cloud folder.

// At launch with cloud sync on: bring in the newest cloud copy of the library
// database. db2Existed tells whether "db2.tmp" was found at launch.
void restoreCloudDatabase(bool db2Existed);
// At quit with cloud sync on: copy the cloud database file to the cloud folder.
void copyCloudDatabaseToCloudFolder();
