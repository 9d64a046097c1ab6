#pragma once
// What a drag from another program (a file manager, a browser, a mail
// program) names: the "text/uri-list" of its MIME data, read as local
// files. The list is whatever the other program wrote: lines that are no
// URL, URLs of other schemes and file URLs of another machine
// ("file://server/share/...") name no local file and are left out; a file
// URL of this machine written with the host "localhost" names the file at
// its path. Pure functions over the data (the book files look at the disk);
// any thread that owns the MIME data.
#include <QStringList>

class QMimeData;

namespace wf::DroppedFiles {

// The local paths the drop names, in its order: absolute and clean (no
// "." or ".." segment, no doubled slash), without a NUL.
QStringList localPaths(const QMimeData* data);
// Those of them that are files of a book format we open, as absolute paths.
QStringList bookFiles(const QMimeData* data);

} // namespace wf::DroppedFiles
