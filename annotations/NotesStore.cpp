/*
 * Writes, deletes and reads the notes files and turns older ones into the current form. Book
 * writes pass from the interface thread as NoteWrite records to one writer thread, which merges
 * them with the file through their NotesBaseline when they carry one, archives the result and
 * replaces the file. The other entry points wait for that queue through flushNoteWrites() before
 * they touch a path. Two process-wide tables are shared by the threads under their own locks: the
 * blocked paths, asked through mayReplace() before a write or delete, and the generations, which
 * tell a baseline whether the file changed since.
 */
#include "annotations/NotesStore.h"

#include "annotations/CPDFAnnotation.h"
#include "annotations/CXMLAnnotation.h"
#include "annotations/NotesSync.h"
#include "foundation/GeometryStrings.h"
#include "library/Article.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/Defaults.h"
#include "platform/KeyedArchive.h"
#include "platform/StoredNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace wf {

namespace {

// Paths whose unreadable notes file could not be moved aside: neither
// written nor deleted again in this run. Books read their notes files on
// workers, which set unreadable ones aside there: the set is shared.
class BlockedPaths {
public:
    bool contains(const QString& path)
    {
        std::lock_guard lock(m_mutex);
        return m_paths.contains(path);
    }
    void insert(const QString& path)
    {
        std::lock_guard lock(m_mutex);
        m_paths.insert(path);
    }
    void remove(const QString& path)
    {
        std::lock_guard lock(m_mutex);
        m_paths.remove(path);
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_paths.clear();
    }

private:
    std::mutex m_mutex;
    QSet<QString> m_paths;
};

BlockedPaths& blockedPaths()
{
    static BlockedPaths paths;
    return paths;
}

QString localNotesFolder()
{
    return AppFolders::applicationNotesFolder();
}

// Each path's count of changes made through the store: a reader that finds
// it where it left it knows the file holds what it read or wrote.
class Generations {
public:
    // A path not touched in this run answers 0, so a baseline that read the file at 0 still
    // matches until the first change made through the store. Paths are compared as spelled.
    quint64 of(const QString& path)
    {
        std::lock_guard lock(m_mutex);
        return m_byPath.value(path);
    }
    // The number comes from one counter for all paths, so it is a stamp to compare for equality
    // and not a tally: touching A, B and A again leaves A at 3 and B at 2. A path thus can't
    // return to a number it had before.
    void touch(const QString& path)
    {
        std::lock_guard lock(m_mutex);
        m_byPath.insert(path, ++m_last);
    }

private:
    std::mutex m_mutex;
    QHash<QString, quint64> m_byPath;
    quint64 m_last = 0;
};

Generations& generations()
{
    static Generations g;
    return g;
}

// Either outcome leaves the path in a definite state. Once moved, the path is free again and its
// generation has changed, so a baseline that knew the old file reads anew; if the move failed, the
// path is blocked and mayReplace() will try the move again. The answer is the new place, or empty
// on failure.
QString setAside(const QString& path)
{
    const QString bad = keepDamagedFile(path);
    if (!bad.isEmpty()) {
        generations().touch(path);
        blockedPaths().remove(path);
        qWarning("the notes file %s could not be read; it is kept as %s", qPrintable(path), qPrintable(bad));
        return bad;
    }
    blockedPaths().insert(path);
    qWarning("the notes file %s could not be read nor set aside; it will not be written", qPrintable(path));
    return QString();
}

// Before a path is written or removed: an unreadable file still there is
// moved aside first; when that fails the path stays untouched.
bool mayReplace(const QString& path)
{
    // The usual case: a path that isn't blocked may be replaced without a look at the file, since
    // unreadable files are found by the readers and not here.
    if (!blockedPaths().contains(path))
        return true;
    // The file in the way has gone by other means, so there is nothing left to protect and the
    // block is lifted.
    if (!QFileInfo::exists(path)) {
        blockedPaths().remove(path);
        return true;
    }
    return !setAside(path).isEmpty();
}

// ---- the writer thread ----------------------------------------------------------------------------------

// What the interface thread decides before a write is handed over: whether
// the path may be written at all and where the cloud copy goes. The writer
// thread then reads no defaults and no shared sets.
struct NoteWrite {
    QString path;
    // With a baseline these are the notes of one tab, and it is the merged list that decides
    // between writing and deleting.
    QVariantList notes;  // empty: delete the file
    QString cloudFolder; // empty: no cloud copy or marker
    // Watched rather than owned: when the object is gone by the time the result is delivered, done
    // is dropped.
    QPointer<QObject> context;
    std::function<void(bool, const QString&)> done;
    std::shared_ptr<NotesBaseline> baseline;
    // Given by enqueue(); whatever the caller puts here is overwritten.
    quint64 ticket = 0;
};

// Runs on the writer thread for queued notes and on the caller's thread for saveNoteData() and
// clearNoteFileKeeping(). A failed local write returns before the generation and the cloud folder
// are touched. A failed cloud copy is merely logged: the result speaks of the local file.
bool writeNoteFile(const QString& path, const QByteArray& data, const QString& cloudFolder, QString* error)
{
    QString why;
    if (!writeFileAtomically(path, data, &why)) {
        qWarning("the notes file %s could not be written: %s", qPrintable(path), qPrintable(why));
        if (error)
            *error = why;
        return false;
    }
    // The contents have changed, so a baseline holding the earlier number must merge at its next
    // write. NotesBaseline::written() takes the number after this step and so counts its own write
    // in.
    generations().touch(path);
    // The file and its cloud copy carry the same time, so that the merge
    // at the next start sees them as one write.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    setNoteFileTime(path, now);
    if (!cloudFolder.isEmpty()) {
        const QString name = cloudCopyName(QFileInfo(path).fileName(), now);
        if (!writeFileAtomically(QDir(cloudFolder).filePath(name), data))
            qWarning("the cloud copy %s could not be written", qPrintable(name));
    }
    return true;
}

void removeNoteFile(const QString& path, const QString& cloudFolder)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        qWarning("the notes file %s could not be removed", qPrintable(path));
    generations().touch(path);
    if (!cloudFolder.isEmpty()) {
        const QString name = cloudMarkerName(QFileInfo(path).fileName(), QDateTime::currentMSecsSinceEpoch());
        // The marker's meaning is in its name; its content is an archive of an empty dictionary.
        const QByteArray marker = KeyedArchive::archivedDataWithRootObject(QVariantMap());
        if (!writeFileAtomically(QDir(cloudFolder).filePath(name), marker))
            qWarning("the cloud marker %s could not be written", qPrintable(name));
    }
}

// Called before a write is queued, so the write keeps the folder chosen then, even when the
// setting changes while it waits. An empty answer turns the cloud step off.
QString cloudFolderForWrite()
{
    return isNotesCloudSyncActive() ? AppFolders::cloudNotesPath() : QString();
}

// One thread, started on the first write, that takes the writes in order.
// At exit it finishes what is queued before the process ends.
class NoteWriter {
public:
    static NoteWriter& shared()
    {
        static NoteWriter writer;
        return writer;
    }

    // The flag is set under the mutex so that the thread can't miss it between testing its
    // condition and going to sleep. run() leaves its loop when the queue is empty, so the join
    // lasts until the remaining writes are done. Without a first write there is no thread to join.
    ~NoteWriter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Tickets start at 1, which leaves 0 free to mean every write in waitFor(). Number and queue
    // place are given under one lock, so queue order is ticket order, and a finished ticket means
    // that all lower ones are finished too.
    quint64 enqueue(NoteWrite write)
    {
        std::lock_guard lock(m_mutex);
        write.ticket = ++m_lastTicket;
        const quint64 ticket = write.ticket;
        m_queue.push_back(std::move(write));
        // The new thread first needs the mutex held here, so it begins its loop after this call
        // has let go of it.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_wake.notify_all();
        return ticket;
    }

    // Waits until the write of that ticket (0: every write queued so far)
    // is done; its result (*error, when given, says why it failed).
    bool waitFor(quint64 ticket, QString* error = nullptr)
    {
        // The writer itself gets here when a baseline reads the file back: notesToWrite() calls
        // readNotesFile(), which flushes. Waiting then would be waiting for its own unfinished
        // ticket, a deadlock, so it returns at once.
        std::unique_lock lock(m_mutex);
        if (std::this_thread::get_id() == m_thread.get_id())
            return false;  // never from the writer itself
        // For 0 the last ticket is taken now, so writes queued during the wait don't prolong it:
        // with 7 as the last ticket, the wait ends at 7 even if 8 has been added.
        const quint64 until = ticket ? ticket : m_lastTicket;
        m_done.wait(lock, [&] { return m_finishedTicket >= until; });
        if (!ticket)
            return true;
        // The result may have been dropped already if many writes finished before this thread
        // woke; that counts as a failure.
        const auto found = m_results.constFind(ticket);
        if (found == m_results.cend())
            return false;
        if (error)
            *error = found->second;
        return found->first;
    }

    // The finished ticket moves after the file work, so the write in progress is counted: last
    // ticket 7 and finished ticket 5 give 2.
    int pending()
    {
        std::lock_guard lock(m_mutex);
        return int(m_lastTicket - m_finishedTicket);
    }

private:
    // The mutex is held except during the merge, the archiving and the file work, so the interface
    // thread can queue further writes while a long one runs.
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;  // stopping, and nothing left to write
            NoteWrite write = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            bool ok = true;
            QString error;
            bool othersKept = false;
            // The merge happens here and not when the write was queued, because the file may have
            // been changed by writes that were ahead in the queue.
            const QVariantList notes =
                write.baseline ? write.baseline->notesToWrite(write.path, write.notes, &othersKept) : write.notes;
            // The test is on the merged list: a tab that removed its last note still writes a file
            // when another tab's notes remain in it.
            if (notes.isEmpty()) {
                // Notes of another tab that went meanwhile leave no file to delete.
                if (!write.baseline || QFileInfo::exists(write.path))
                    removeNoteFile(write.path, write.cloudFolder);
            } else {
                ok = writeNoteFile(write.path, archivedNotesData(notes), write.cloudFolder, &error);
            }
            // The baseline moves on after a success alone. After a failure it keeps the older
            // notes, so the next write works out the same changes again. It is given the tab's own
            // notes, not the merged ones, or the next merge would take the other tabs' notes for
            // removed by this one.
            if (ok && write.baseline)
                write.baseline->written(write.path, write.notes, othersKept);
            if (write.done) {
                if (QCoreApplication* app = QCoreApplication::instance()) {
                    // Posted to the application object's thread, where context is tested when the
                    // call runs and not when it is posted, so an object destroyed in between gets
                    // no call.
                    QMetaObject::invokeMethod(
                        app,
                        [context = write.context, done = std::move(write.done), ok, error] {
                            if (context)
                                done(ok, error);
                        },
                        Qt::QueuedConnection);
                }
            }
            lock.lock();
            // Stored before the finished ticket moves and under the same lock, so a woken waiter
            // finds its result. The pruning below keeps the last 65: after ticket 100 the lowest
            // one left is 36, as 36 + 64 is not below 100.
            m_results.insert(write.ticket, {ok, error});
            // Results are kept for the waits of saveNotesNow only: a
            // ticket long past is nobody's any more.
            while (!m_results.isEmpty() && m_results.firstKey() + 64 < write.ticket)
                m_results.erase(m_results.begin());
            m_finishedTicket = write.ticket;
            m_done.notify_all();
        }
    }

    // Guards the queue, the tickets, the results and the stop flag. It is not held while files are
    // read or written.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<NoteWrite> m_queue;
    QMap<quint64, std::pair<bool, QString>> m_results;
    quint64 m_lastTicket = 0;
    quint64 m_finishedTicket = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

// A refused path calls done at once, inside this call and with an empty error, without asking for
// context. A queued write reports later through the event loop, so callers must cope with both
// orders.
void saveNotesLater(const QString& path, const QVariantList& notes, QObject* context,
                    std::function<void(bool, const QString&)> done, std::shared_ptr<NotesBaseline> baseline)
{
    if (path.isEmpty() || !mayReplace(path)) {
        if (done)
            done(false, QString());
        return;
    }
    NoteWrite write;
    write.path = path;
    write.notes = notes;
    write.cloudFolder = cloudFolderForWrite();
    // A null context is replaced by the application, because the delivery takes a null pointer for
    // an object that has gone and would drop done.
    write.context = context ? context : QCoreApplication::instance();
    write.done = std::move(done);
    write.baseline = std::move(baseline);
    NoteWriter::shared().enqueue(std::move(write));
}

// The caller blocks for the writes ahead in the queue as well as its own. When the path is
// refused, *error is left as it was.
bool saveNotesNow(const QString& path, const QVariantList& notes, QString* error,
                  std::shared_ptr<NotesBaseline> baseline)
{
    if (path.isEmpty() || !mayReplace(path))
        return false;
    NoteWrite write;
    write.path = path;
    write.notes = notes;
    write.cloudFolder = cloudFolderForWrite();
    write.baseline = std::move(baseline);
    NoteWriter& writer = NoteWriter::shared();
    return writer.waitFor(writer.enqueue(std::move(write)), error);
}

void flushNoteWrites()
{
    NoteWriter::shared().waitFor(0);
}

int pendingNoteWrites()
{
    return NoteWriter::shared().pending();
}

bool isNotesCloudSyncActive()
{
    return Defaults::standard().boolForKey(QStringLiteral("CNotesSyncCloud")) && !AppFolders::cloudNotesPath().isEmpty();
}

// Milliseconds become seconds with six decimals: "a.pnote" at 1700000000123 gives
// "a.pnote.1700000000.123000".
QString cloudCopyName(const QString& noteFileName, qint64 ms)
{
    return noteFileName + QLatin1Char('.') + QString::asprintf("%f", double(ms) / 1000.0);
}

QString cloudMarkerName(const QString& noteFileName, qint64 ms)
{
    return noteFileName + QStringLiteral(".del.") + QString::asprintf("%f", double(ms) / 1000.0);
}

// The suffix must end the name and its case counts, so a time-stamped cloud copy is not taken for
// a notes file.
bool isNoteFileName(const QString& name)
{
    return name.endsWith(QLatin1String(".xnote2")) || name.endsWith(QLatin1String(".pnote"));
}

// Without a fingerprint there is no file: the empty path is what the store's other functions take
// as nothing to do.
QString noteFilePath(const QString& fingerprint, bool isPDF)
{
    if (fingerprint.isEmpty())
        return QString();
    return QDir(localNotesFolder()).filePath(fingerprint + (isPDF ? QStringLiteral(".pnote") : QStringLiteral(".xnote2")));
}

// Replaces the whole file with no baseline merge. Empty data is refused rather than taken as a
// deletion, unlike an empty list in saveNotesLater().
bool saveNoteData(const QString& path, const QByteArray& data, QString* error)
{
    if (path.isEmpty() || data.isEmpty())
        return false;
    flushNoteWrites();  // an older snapshot queued for the path must not land after this
    if (!mayReplace(path))
        return false;
    return writeNoteFile(path, data, cloudFolderForWrite(), error);
}

void deleteNoteFile(const QString& path)
{
    if (path.isEmpty())
        return;
    // A write still queued for the path would otherwise run after the removal and bring the file
    // back.
    flushNoteWrites();
    if (!mayReplace(path))
        return;
    removeNoteFile(path, cloudFolderForWrite());
}

bool clearNoteFileKeeping(const QString& path, QString* error)
{
    if (path.isEmpty())
        return false;
    flushNoteWrites();
    if (!mayReplace(path))
        return false;
    const QString cloud = cloudFolderForWrite();
    // The file stays, holding an empty list, so it is afterwards read as a notes file with no
    // notes and not as missing.
    if (!cloud.isEmpty())
        return writeNoteFile(path, archivedNotesData({}), cloud, error);
    QFile file(path);
    // A file already missing counts as emptied. The generation moves in that case too, which costs
    // a baseline no more than another read of the file.
    if (!file.exists() || file.remove()) {
        generations().touch(path);
        return true;
    }
    if (error)
        *error = file.errorString();
    return false;
}

QByteArray archivedNotesData(const QVariantList& notes)
{
    QVariantMap root;
    root.insert(NoteProperty::Version, kNotesFileVersion);
    root.insert(NoteProperty::Notes, notes);
    return KeyedArchive::archivedDataWithRootObject(root);
}

// An empty list is still a notes root; a dictionary without a list under its notes key is not,
// whatever else it holds. A file with no notes is thus told from one that is no notes file.
bool isNotesRoot(const QVariant& root)
{
    if (root.metaType().id() == QMetaType::QVariantList)
        return true;
    if (root.metaType().id() != QMetaType::QVariantMap)
        return false;
    return root.toMap().value(NoteProperty::Notes).metaType().id() == QMetaType::QVariantList;
}

NotesFileContents readNotesFile(const QString& path)
{
    NotesFileContents out;
    if (path.isEmpty())
        return out;
    flushNoteWrites();  // what was saved last is what is read back
    if (!QFileInfo::exists(path))
        return out;
    QString error;
    out.root = KeyedArchive::unarchiveObjectWithFile(path, &error);
    // The shape of the root decides, not the error text, which serves just to give the reason
    // below.
    if (isNotesRoot(out.root)) {
        out.state = NotesFileContents::Read;
        return out;
    }
    out.state = NotesFileContents::Unreadable;
    out.reason = error.isEmpty() ? QStringLiteral("no notes in the archive") : error;
    // Whatever was decoded is dropped, so a caller that overlooks the state finds no half-valid
    // root.
    out.root = QVariant();
    out.setAsidePath = setAside(path);
    return out;
}

namespace {

// *found is set in each case and must not be null, while version may be: it is written for a
// dictionary alone, so the caller's value survives a bare list.
QVariantList notesOfRoot(const QVariant& root, qint64* version, qint64* found)
{
    if (root.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = root.toMap();
        // A version that is missing or no integer counts as 0, the oldest form, so such notes are
        // migrated.
        const qint64 v = notePropertyInteger(map.value(NoteProperty::Version)).value_or(0);
        *found = v;
        if (version)
            *version = v;
        const QVariant notes = map.value(NoteProperty::Notes);
        return notes.metaType().id() == QMetaType::QVariantList ? notes.toList() : QVariantList();
    }
    *found = 0;
    if (root.metaType().id() == QMetaType::QVariantList)
        return root.toList();
    return {};
}

// The notes of a file's root; each note of a file older than the current
// form passed through migrate.
QVariantList migratedNotes(const QVariant& root, qint64* version, const std::function<void(QVariantMap&)>& migrate)
{
    qint64 found = 0;
    QVariantList notes = notesOfRoot(root, version, &found);
    // With the current version at 170, a file of 170 or above is returned as it is and one of 169
    // goes through migrate.
    if (found >= kNotesFileVersion || notes.isEmpty())
        return notes;
    for (QVariant& item : notes) {
        // An entry that is no dictionary stays in its place, so positions in the list match those
        // of the file.
        if (item.metaType().id() != QMetaType::QVariantMap)
            continue;
        QVariantMap note = item.toMap();
        migrate(note);
        item = note;
    }
    return notes;
}

} // namespace

namespace {

void migratePdfNote(QVariantMap& note)
{
    note.remove(NoteProperty::UserName);
    const QString type = note.value(NoteProperty::Type).toString();
    if (type == QLatin1String("Note")) {
        // Old notes were drawn larger: the new icon keeps their place.
        const QRectF old = NSRectFromString(note.value(NoteProperty::Bounds).toString());
        // The origin stays and the size becomes 24 by 24 whatever it was: a note at 100, 200 of 32
        // by 32 ends at 100, 200 of 24 by 24.
        note.insert(NoteProperty::Bounds, NSStringFromRect(QRectF(old.topLeft(), QSizeF(24, 24))));
    } else if (type == QLatin1String("Highlight") || type == QLatin1String("MarkUp") ||
               type == QLatin1String("Underline") || type == QLatin1String("StrikeOut")) {
        // Old markups kept the marked text as their contents.
        const QVariant contents = note.value(NoteProperty::Contents);
        // Contents that are empty or no string stay where they are, so an existing old tip isn't
        // overwritten by an empty one.
        if (contents.metaType().id() == QMetaType::QString && !contents.toString().isEmpty()) {
            note.insert(NoteProperty::OldTip, contents);
            note.remove(NoteProperty::Contents);
        }
    }
}

} // namespace

QVariantList migratePdfNotes(const QVariant& root, qint64* version)
{
    return migratedNotes(root, version, migratePdfNote);
}

PdfNotesFileReader::PdfNotesFileReader() = default;

PdfNotesFileReader::~PdfNotesFileReader()
{
    if (m_whole.valid())
        m_whole.wait();  // it reads the archive about to go
}

// A reader can be used again: the check of the earlier file is waited for first, since its thread
// holds a plain pointer to the archive freed here. The outcome is provisional until isSound() has
// answered, because the archive is opened with its full check put off.
NotesFileContents PdfNotesFileReader::open(const QString& path)
{
    NotesFileContents out;
    if (m_whole.valid())
        m_whole.wait();
    m_whole = std::future<bool>();
    m_sound = false;
    m_archive.reset();
    m_items.clear();
    m_version = 0;
    m_path = path;
    if (path.isEmpty())
        return out;
    flushNoteWrites();  // what was saved last is what is read back
    if (!QFileInfo::exists(path))
        return out;
    auto archive = std::make_unique<KeyedArchive::Reader>();
    QString error;
    if (archive->openFile(path, &error, KeyedArchive::Reader::Check::Later)) {
        // The root is a bare list of notes, or a dictionary with its list under "notes".
        const KeyedArchive::Reader::Ref root = archive->root();
        std::optional<std::vector<quint64>> items = archive->arrayItems(root);
        if (items) {
            // An entry of a bare list lies one level below the root; in a dictionary the list
            // itself takes a level, so its entries lie at 2. The decoding calls pass this depth
            // on.
            m_depth = 1;
        } else if (const KeyedArchive::Reader::Ref notes = archive->valueRef(root, NoteProperty::Notes)) {
            items = archive->arrayItems(notes);
            m_depth = 2;
            if (items)
                m_version = notePropertyInteger(archive->decode(archive->valueRef(root, NoteProperty::Version), 1))
                                .value_or(0);
        }
        if (items) {
            m_items = std::move(*items);
            m_archive = std::move(archive);
            const KeyedArchive::Reader* reader = m_archive.get();
            // The async policy starts the check at once on its own thread; a deferred one would
            // not run until somebody waited. The pointer stays good because m_archive is let go
            // only after the check has ended.
            m_whole = std::async(std::launch::async, [reader] { return reader->isWhole(); });
            out.state = NotesFileContents::Read;
            return out;
        }
        // No list was found, so nothing can be shown early and the full check is made here on the
        // spot, to choose the reason reported.
        if (!archive->isWhole())
            error = QStringLiteral("not a property list");
        else if (!archive->decode(root).isValid())
            error = QStringLiteral("the archive has no root object");
    }
    out.state = NotesFileContents::Unreadable;
    out.reason = error.isEmpty() ? QStringLiteral("no notes in the archive") : error;
    out.setAsidePath = setAside(path);
    return out;
}

// The future gives its answer once, so it is kept in m_sound and later calls return that. A failed
// check drops the archive, which makes further calls return false at the top without setting the
// path aside a second time.
bool PdfNotesFileReader::isSound(NotesFileContents* contents)
{
    if (!m_archive)
        return false;
    if (m_whole.valid())
        m_sound = m_whole.get();
    if (m_sound)
        return true;
    m_archive.reset();
    m_items.clear();
    const QString setAsidePath = setAside(m_path);
    if (contents) {
        contents->state = NotesFileContents::Unreadable;
        contents->reason = QStringLiteral("not a property list");
        contents->setAsidePath = setAsidePath;
    }
    return false;
}

// Decodes a single value without the rest of the note. The value lies one level below its entry,
// hence the depth plus one.
QVariant PdfNotesFileReader::noteValue(qsizetype i, const QString& key)
{
    if (!m_archive || i < 0 || i >= count())
        return {};
    return m_archive->decode(m_archive->valueRef(m_items[size_t(i)], key, m_depth), m_depth + 1);
}

std::optional<qint64> PdfNotesFileReader::noteInteger(qsizetype i, const QString& key)
{
    if (!m_archive || i < 0 || i >= count())
        return std::nullopt;
    const KeyedArchive::Reader::Ref value = m_archive->valueRef(m_items[size_t(i)], key, m_depth);
    // Both ways end in notePropertyInteger(), so a directly stored integer is held to the same
    // rules as a decoded value.
    if (const std::optional<qint64> n = m_archive->integer(value, m_depth + 1))
        return notePropertyInteger(QVariant(*n));
    return notePropertyInteger(m_archive->decode(value, m_depth + 1));
}

// Applies the same version threshold and the same migratePdfNote() as the whole-list path, so the
// two must be changed together. Nothing is cached: each call decodes the entry anew.
QVariant PdfNotesFileReader::note(qsizetype i)
{
    if (!m_archive || i < 0 || i >= count())
        return {};
    QVariant item = m_archive->decode(m_items[size_t(i)], m_depth);
    if (m_version >= kNotesFileVersion || item.metaType().id() != QMetaType::QVariantMap)
        return item;
    QVariantMap note = item.toMap();
    migratePdfNote(note);
    return note;
}

QVariantList migrateXmlNotes(const QVariant& root, qint64* version)
{
    return migratedNotes(root, version, [](QVariantMap& note) {
        if (notePropertyInteger(note.value(NoteProperty::AnnotationType)) == kNoteAnnotation)
            note.insert(NoteProperty::AnnotationType, kHighlightAnnotation);
    });
}

// Entries that are no dictionary, and PDF notes for which no object is made, are left out, so the
// result can be shorter than the list and its positions need not match.
QList<std::shared_ptr<ZOduAnnotation>> annotationObjectsFromNotes(const QVariantList& notes, bool isPDF)
{
    QList<std::shared_ptr<ZOduAnnotation>> out;
    out.reserve(notes.size());
    for (const QVariant& item : notes) {
        if (item.metaType().id() != QMetaType::QVariantMap)
            continue;
        if (!isPDF) {
            out.append(CXMLAnnotation::initNoteWithProperties(item.toMap()));
            continue;
        }
        if (std::shared_ptr<CPDFAnnotation> a = CPDFAnnotation::createAnnotationWithProperties(item.toMap()))
            out.append(std::move(a));
    }
    return out;
}

std::optional<QList<std::shared_ptr<ZOduAnnotation>>> loadBookNotes(const Article* book)
{
    if (!book)
        return std::nullopt;
    const bool isPDF = book->type() == QLatin1String("pdf");
    const QString path = noteFilePath(book->fingerprint(), isPDF);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    // The library only looks: an unreadable file is left where it is for
    // the book itself to set aside when it opens.
    const QVariant root = KeyedArchive::unarchiveObjectWithFile(path);
    if (!isNotesRoot(root))
        return std::nullopt;
    const QVariantList notes = isPDF ? migratePdfNotes(root) : migrateXmlNotes(root);
    return annotationObjectsFromNotes(notes, isPDF);
}

// Tells of the file's presence alone: it is true as well for an unreadable file or one that holds
// an empty list.
bool bookHasNoteFile(const Article* book)
{
    if (!book)
        return false;
    const QString path = noteFilePath(book->fingerprint(), book->type() == QLatin1String("pdf"));
    return !path.isEmpty() && QFileInfo::exists(path);
}

// A folder that can't be listed gives no value, while one without notes files gives an empty list,
// so callers can tell failure from nothing there.
std::optional<QList<NoteFileEntry>> gatherNoteFiles()
{
    QDir dir(localNotesFolder());
    if (!dir.exists() || !dir.isReadable()) {
        qWarning("Error in reading notes path: %s", qPrintable(dir.path()));
        return std::nullopt;
    }
    QList<NoteFileEntry> out;
    const QFileInfoList infos = dir.entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& info : infos) {
        if (!isNoteFileName(info.fileName()))
            continue;
        const QDateTime modified = info.lastModified();
        if (!modified.isValid())
            continue;
        // For a 32-character fingerprint this cuts off the suffix; a shorter name such as
        // "abc.pnote" stays whole.
        out.append(NoteFileEntry{info.fileName().left(32), modified});
    }
    // Stable, so files with equal times keep the order of the folder listing.
    std::stable_sort(out.begin(), out.end(),
                     [](const NoteFileEntry& a, const NoteFileEntry& b) { return a.lastModDate > b.lastModDate; });
    return out;
}

quint64 noteFileGeneration(const QString& path)
{
    return generations().of(path);
}

// The generations are kept, so baselines already held stay comparable.
void resetNotesStoreForTesting()
{
    blockedPaths().clear();
}

} // namespace wf
