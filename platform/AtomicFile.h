#pragma once
// Every file Wrenfield keeps is replaced in one piece: a reader (or a crash)
// sees either the old file or the new one, never half of either.
#include <QByteArray>
#include <QString>

namespace wf {

// Writes data to path through a temporary file renamed over it; false when
// the data could not be written whole (the old file is then left as it was).
bool writeFileAtomically(const QString& path, const QByteArray& data);
// Copies the file through a temporary file in the target's folder renamed
// over the target; false (target unchanged) on failure. The temporary's
// name starts with ".wftmp-", so a folder scan never takes it for a file
// of its own kind (a notes file, a cloud copy).
bool copyFileAtomically(const QString& from, const QString& to);

} // namespace wf
