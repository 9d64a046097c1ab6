#pragma once
// Copies between the local folders and the cloud folder (the sync folder a
// sync client mirrors) for notes, book caches and covers.
//
// Every copy into either folder goes through a temporary file beside the
// target and a rename, so neither the sync client nor a reader ever sees
// half a file, and a copy that fails leaves the target as it was. The
// temporary names (".wftmp-…") never look like notes files or their cloud
// copies. Interface thread, at start-up and quit.
#include <QString>

#include <functional>

namespace wf {

// At launch with cloud sync on, before the library opens: merges the cloud
// notes folder into the local one. Per book the newest write or delete
// made on any machine wins, and a local file changed after the newest
// cloud copy wins over it (and is uploaded). Local files the cloud has no
// copy of are uploaded as "<name>.10000". A copy that fails changes
// nothing: no book is left without its notes.
void syncNotesFromCloud();
// At quit when the cloud switch changes: copy the book cache files (".xhtml",
// ".html", ".css", ".toc") or the covers ("cover_…") from local to cloud
// (toCloud; files already there are kept) or from cloud to local (replacing
// the local files).
void syncCloudCache(bool toCloud);
void syncCloudCovers(bool toCloud);

// Sets the file's modification time; false on failure.
bool setNoteFileTime(const QString& path, qint64 msecsSinceEpoch);

// Tests: copies for which the function answers true fail as a full disk
// or a vanished sync folder would make them fail. Empty: none.
void setCopyFailureForTesting(std::function<bool(const QString& from, const QString& to)> fails);

} // namespace wf
