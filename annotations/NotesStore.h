#pragma once
// The notes store: one notes file per book in the notes folder, named by
// the book's fingerprint ("<fingerprint>.pnote" for a PDF book, ".xnote2"
// for the others), holding a keyed archive of {"version": 170, "notes":
// [note property dictionaries]}. A book without annotations has no notes
// file. Here: the files' names, writing and deleting them, reading them
// back with the migration of older files, the list of all notes files, and
// (NotesSync.h) the merge with the sync folder.
//
// Nothing a reader wrote may be lost:
//  - every write replaces the file in one piece (temporary file, rename),
//    locally and in the sync folder;
//  - a notes file that exists but can't be read is set aside as
//    "<name>.bad" before anything else happens to it, and a path whose
//    unreadable file could not be set aside is never written or deleted
//    again in this run.
//
// With cloud sync on ("CNotesSyncCloud" and a sync folder), every write
// and delete also leaves a time-stamped copy "<name>.<seconds>" or a
// deletion marker "<name>.del.<seconds>" in the cloud notes folder.
//
// Plain functions over the process's folders, for the interface thread.
// The writes of a book's notes while it is read go to the store's writer
// thread (saveNotesLater): the archive of ten thousand notes takes a good
// part of a second, too long for the interface. That thread writes in the
// order asked, with the same atomic writer; every synchronous write, delete
// and read of a notes file first waits for the writes queued before it, so
// that no older snapshot lands over a newer file, and the quit path waits
// for all of them with flushNoteWrites().
// Notes files are untrusted (they come from the sync folder); reading goes
// through the keyed-archive reader, which checks everything it follows.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QObject;

class Article;

namespace wf {

class ZOduAnnotation;
namespace KeyedArchive {
class Reader;
}

// "<fingerprint>.pnote" or ".xnote2" in the local notes folder.
QString noteFilePath(const QString& fingerprint, bool isPDF);
// Whether a file name is a notes file's (".pnote" or ".xnote2").
bool isNoteFileName(const QString& name);
// Writes the data over the path atomically; with cloud sync on, also a
// time-stamped copy into the cloud notes folder. False when the local file
// was not written (the previous one is then as it was); *error (when given)
// then says why the writing failed, and stays empty when nothing was tried
// (no data, or an unreadable file in the way that the reader was told of).
bool saveNoteData(const QString& path, const QByteArray& data, QString* error = nullptr);
// Removes the file (a missing one is no error); with cloud sync on, leaves
// a deletion marker in the cloud notes folder.
void deleteNoteFile(const QString& path);
// Empties the path for notes that are kept elsewhere (set aside, not
// deleted): no deletion marker tells other machines to drop them. With
// cloud sync on, an empty list is written (with its cloud copy) so that the
// merge at the next start does not bring the kept notes back over the
// path; without, the local file goes. False, *error saying why, when the
// file could not be emptied.
bool clearNoteFileKeeping(const QString& path, QString* error = nullptr);

// What one reader of a notes file (the reader of one tab) last read from
// it or wrote to it. Byte-identical copies of a book have one fingerprint
// and so one notes file, while each tab keeps annotations of its own: a
// write of one tab lays only what that tab changed since (notes added,
// removed or changed) over what the file holds by then, so that no tab
// erases what another wrote. A note is compared in the form its annotation
// writes it (the normalizer makes that form of a stored note). Shared by
// the interface thread and the writer thread.
class NotesBaseline {
public:
    using Normalizer = std::function<QVariant(const QVariant& note)>;
    NotesBaseline(bool isPDF, Normalizer normalize);
    // The file was read: the notes it held (none when it was missing or
    // unreadable), and its generation taken before it was read (after the
    // writes queued before it).
    void setRead(const QVariantList& notes, quint64 generation);
    // Writer thread: the notes to write over the path for a reader that
    // holds these notes now (*othersKept: with notes of other tabs), and
    // then what the reader holds as written.
    QVariantList notesToWrite(const QString& path, const QVariantList& mine, bool* othersKept);
    void written(const QString& path, const QVariantList& mine, bool othersKept);

private:
    std::mutex m_mutex;
    const bool m_isPDF;
    const Normalizer m_normalize;
    QVariantList m_notes;
    // The path's write count when the file held exactly m_notes; none when
    // it holds notes of other tabs besides (the next write merges again).
    std::optional<quint64> m_generation;
};
// Lays one reader's changes since base (the notes it read or wrote last)
// over the notes the file holds now: a note the reader removed (or
// changed) goes, one it added (or changed) comes; the notes of other
// writers stay, in the file's order, the reader's new ones after them.
// *onlyMine: the result is the reader's notes and nothing else.
QVariantList mergeNotes(const QVariantList& now, const QVariantList& base, const QVariantList& mine,
                        const NotesBaseline::Normalizer& normalize, bool* onlyMine = nullptr);
// How often the path was written, removed or set aside through the store
// in this run (any thread).
quint64 noteFileGeneration(const QString& path);

// Queues the notes for the path on the writer thread: their archive is
// made and written there (an empty list deletes the file), after every
// write asked before. done(ok), when given, is called on the interface
// thread once the file is written, unless context is gone by then; ok is
// false when the local file was not written (the previous one is then as
// it was). With a baseline, what the file holds by then is kept as that
// baseline's merge says. Interface thread.
void saveNotesLater(const QString& path, const QVariantList& notes, QObject* context = nullptr,
                    std::function<void(bool ok, const QString& error)> done = {},
                    std::shared_ptr<NotesBaseline> baseline = {});
// The same write, waited for: it lands after every write queued before it.
bool saveNotesNow(const QString& path, const QVariantList& notes, QString* error = nullptr,
                  std::shared_ptr<NotesBaseline> baseline = {});
// Waits until every queued write is on disk (the quit path; reading a
// file back). Any thread but the writer's.
void flushNoteWrites();
// How many writes are queued or being written (tests).
int pendingNoteWrites();

// The archive of a notes file: {"version": 170, "notes": notes}.
QByteArray archivedNotesData(const QVariantList& notes);

// Reading a notes file.
struct NotesFileContents {
    enum State {
        Missing,     // no file: no notes
        Read,        // root holds the unarchived root object
        Unreadable,  // the file was there but is no notes file
    };
    State state = Missing;
    QVariant root;
    // Unreadable: where the file now is ("<path>.bad…"), empty when it
    // could not be moved (the path is then never written in this run).
    QString setAsidePath;
    QString reason;
};
// Reads and unarchives the file; an unreadable one is set aside at once.
NotesFileContents readNotesFile(const QString& path);

// A PDF book's notes file read a note at a time, so that the notes of the
// pages on screen can be shown before the rest are decoded. Each note is
// what migratePdfNotes(readNotesFile(path).root) holds at its place, the
// file is judged readable or not as readNotesFile judges it (once isSound
// has answered), and an unreadable one is set aside the same way. Any
// thread but the notes writer's; one reader per thread.
class PdfNotesFileReader {
public:
    PdfNotesFileReader();
    ~PdfNotesFileReader();
    // Opens the file (after the writes queued before) and starts the check
    // that the whole file is sound on a thread of its own: the notes may be
    // taken at once, but none is to be shown before isSound has said yes.
    // The root of what it answers stays empty: the notes are taken one by one.
    NotesFileContents open(const QString& path);
    // Waits for that check. A file that fails it is unreadable after all:
    // it is set aside, *contents then saying so, and no notes are left.
    bool isSound(NotesFileContents* contents);
    // The file's version (0 for a bare array) and how many entries its list has.
    qint64 version() const { return m_version; }
    qsizetype count() const { return qsizetype(m_items.size()); }
    // One value of the entry's note, as the note migrated would hold it;
    // invalid when there is no such value. Only keys the migration leaves
    // alone ("pageIndex") are asked for this way.
    QVariant noteValue(qsizetype i, const QString& key);
    // notePropertyInteger(noteValue(i, key)), with no QVariant made of a
    // value stored as an integer (each note's page is asked for before any
    // note is decoded).
    std::optional<qint64> noteInteger(qsizetype i, const QString& key);
    // The entry migrated; invalid for an entry that is nil (one the whole
    // list leaves out).
    QVariant note(qsizetype i);

private:
    std::unique_ptr<KeyedArchive::Reader> m_archive;
    std::future<bool> m_whole;  // the check of the open file, until isSound takes its answer
    bool m_sound = false;
    QString m_path;
    std::vector<quint64> m_items;
    qint64 m_version = 0;
    int m_depth = 0;  // the depth of the entries below the root
};

// The notes of an unarchived root, migrated to the current form. A bare
// array is version 0 (and *version is left alone); a dictionary gives its
// "version". Empty when the root holds no list.
QVariantList migratePdfNotes(const QVariant& root, qint64* version = nullptr);
QVariantList migrateXmlNotes(const QVariant& root, qint64* version = nullptr);
// Whether the root is a notes file's root at all (a list, or a dictionary
// with a list of notes).
bool isNotesRoot(const QVariant& root);

// Annotation objects of note property dictionaries, made without a
// document (they remember their page index); PDF notes no kind reads are
// skipped. Web-book notes become CXMLAnnotations, placed by no page.
QList<std::shared_ptr<ZOduAnnotation>> annotationObjectsFromNotes(const QVariantList& notes, bool isPDF);

// The notes of a library book (PDF when its type is "pdf"); nothing when
// the file is missing or unreadable, an empty list when it holds none.
std::optional<QList<std::shared_ptr<ZOduAnnotation>>> loadBookNotes(const Article* book);
bool bookHasNoteFile(const Article* book);

struct NoteFileEntry {
    QString finger;  // the first 32 characters of the file name
    QDateTime lastModDate;
};
// The notes folder's ".xnote2" and ".pnote" files, newest first; nothing
// (after a log line) when the folder can't be listed.
std::optional<QList<NoteFileEntry>> gatherNoteFiles();

// The names of the cloud notes folder: copies "<name>.<stamp>", markers
// "<name>.del.<stamp>"; the stamp is seconds since 1970 with six decimals.
QString cloudCopyName(const QString& noteFileName, qint64 msecsSinceEpoch);
QString cloudMarkerName(const QString& noteFileName, qint64 msecsSinceEpoch);
// Whether cloud copies are written now (sync on and a cloud notes folder).
bool isNotesCloudSyncActive();

// Tests: forget the paths whose unreadable files could not be set aside.
void resetNotesStoreForTesting();

} // namespace wf
