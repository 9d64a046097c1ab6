#pragma once
// Where Wrenfield keeps its files. Every other module asks here instead of
// building paths. Each folder is created on first request (one level at a
// time) and its path cached for the rest of the process; the caches are
// guarded, because the search and history workers ask too.
//
// The "cloud container" is a sync folder the user chose (user default
// "CCloudFolderPath"); none chosen means no cloud.
#include <QString>
#include <QVariant>

namespace wf::AppFolders {

inline const QString kCloudFolderKey = QStringLiteral("CCloudFolderPath");

QString applicationSupportFolder();      // $XDG_DATA_HOME/Wrenfield
QString applicationDiscardableFolder();  // $XDG_CACHE_HOME/Wrenfield
QString applicationSupportSubFolder(const QString& name);
QString applicationSearchFolder();  // support/Search
QString applicationThumbFolder();   // support/Thumbs
QString applicationDataFolder();    // support/Data
QString applicationNotesFolder();   // support/Notes
QString localNotesPath();           // support/Notes
QString localCachePath();           // support/Cache
QString localCoversPath();          // support/Covers

// The cloud container, or empty when none is chosen (or it does not exist).
QString applicationCloudFolder();
QString applicationCloudSubFolder(const QString& name);  // empty without a cloud
QString cloudNotesPath();
QString cloudCachePath();
QString cloudCoversPath();
QString cloudDbPath();

// The cloud copies when "CNotesSyncCloud" is on and a cloud exists, else the
// local folders: never an empty path.
QString applicationCacheFolder();
QString applicationCoverFolder();

// Small per-book values in the user defaults under "%@__%@" (value name, file id).
QString bookInfoKey(const QString& name, const QString& file);
QVariant bookInfoObject(const QString& name, const QString& file);
void setBookInfoObject(const QVariant& value, const QString& name, const QString& file);
void removeBookInfoObject(const QString& name, const QString& file);

// The support folder can't be written in this run (its library could only
// be opened read-only: the disk is full, or the folder read-only): what
// makes files of its own there (its sub-folders, the books' search
// indexes) leaves the folder as it is.
void setSupportFolderReadOnly(bool readOnly);
bool isSupportFolderReadOnly();
// Whether the path lies in the support folder while it can't be written.
bool isInReadOnlySupportFolder(const QString& path);

// Forgets every cached path, and a read-only support folder (tests).
void resetForTesting();

} // namespace wf::AppFolders
