#pragma once
// Every file Wrenfield keeps is replaced in one piece: a reader (or a crash)
// sees either the old file or the new one, never half of either. This is the
// one writer of the program's files; nothing else writes a kept file.
//
// The data goes to a temporary file in the target's folder, written without
// a buffer of our own (so no error can hide in a late flush), synced to the
// disk and closed, each step checked; only then is it renamed over the
// target. A full disk, a quota or an I/O error anywhere before the rename
// removes the temporary file and leaves the old file byte for byte as it was.
//
// Any thread. A target that is a symbolic link has its link's target
// replaced (the link stays). An existing target the user made read-only is
// refused, not replaced.
#include <QByteArray>
#include <QString>

class QDateTime;

namespace wf {

// Writes data to path; false when the data could not be written whole (the
// old file is then left as it was), with *error (when given) saying why in
// the system's words ("No space left on device").
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);
// Copies the file the same way; false (target unchanged) on failure. The
// temporary's name starts with ".wftmp-", so a folder scan never takes it
// for a file of its own kind (a notes file, a cloud copy).
bool copyFileAtomically(const QString& from, const QString& to, QString* error = nullptr);

// Moves a damaged file out of the way, keeping it beside its place as
// "<path>.bad" (".bad2", ".bad3", ... when that name is taken): never
// deleted, as it may be the only copy of what it held. The name it has now;
// empty when it could not be moved.
QString keepDamagedFile(const QString& path);

// Removes the temporaries that writes cut short (a kill, a crash, a power
// cut) left in the folder or below it, and the bytes that freed. Only this
// writer's own temporaries are touched, and only those last written before
// the given time (the start of this process) that no process holds: a
// writer holds a lock on its temporary until it is complete. A finished
// file, whatever its name, is never touched.
qint64 sweepAbandonedTemporaries(const QString& folder, const QDateTime& writtenBefore);

// Tests: a file system with this many bytes free for the writes of this
// writer (all threads together); once they are used up, every write fails
// with "No space left on device" as a full disk's does, after writing what
// still fitted. Negative: no limit (the normal state).
void setAtomicFileSpaceForTesting(qint64 bytes);

} // namespace wf
