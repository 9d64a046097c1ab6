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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <functional>

namespace wf {

namespace {

// Paths whose unreadable notes file could not be moved aside: neither
// written nor deleted again in this run.
QSet<QString>& blockedPaths()
{
    static QSet<QString> paths;
    return paths;
}

QString localNotesFolder()
{
    return AppFolders::applicationNotesFolder();
}

QString setAside(const QString& path)
{
    const QString bad = keepDamagedFile(path);
    if (!bad.isEmpty()) {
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
    if (!blockedPaths().contains(path))
        return true;
    if (!QFileInfo::exists(path)) {
        blockedPaths().remove(path);
        return true;
    }
    return !setAside(path).isEmpty();
}

} // namespace

bool isNotesCloudSyncActive()
{
    return Defaults::standard().boolForKey(QStringLiteral("CNotesSyncCloud")) && !AppFolders::cloudNotesPath().isEmpty();
}

QString cloudCopyName(const QString& noteFileName, qint64 ms)
{
    return noteFileName + QLatin1Char('.') + QString::asprintf("%f", double(ms) / 1000.0);
}

QString cloudMarkerName(const QString& noteFileName, qint64 ms)
{
    return noteFileName + QStringLiteral(".del.") + QString::asprintf("%f", double(ms) / 1000.0);
}

bool isNoteFileName(const QString& name)
{
    return name.endsWith(QLatin1String(".xnote2")) || name.endsWith(QLatin1String(".pnote"));
}

QString noteFilePath(const QString& fingerprint, bool isPDF)
{
    if (fingerprint.isEmpty())
        return QString();
    return QDir(localNotesFolder()).filePath(fingerprint + (isPDF ? QStringLiteral(".pnote") : QStringLiteral(".xnote2")));
}

bool saveNoteData(const QString& path, const QByteArray& data, QString* error)
{
    if (path.isEmpty() || data.isEmpty() || !mayReplace(path))
        return false;
    QString why;
    if (!writeFileAtomically(path, data, &why)) {
        qWarning("the notes file %s could not be written: %s", qPrintable(path), qPrintable(why));
        if (error)
            *error = why;
        return false;
    }
    // The file and its cloud copy carry the same time, so that the merge
    // at the next start sees them as one write.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    setNoteFileTime(path, now);
    if (isNotesCloudSyncActive()) {
        const QString cloud = AppFolders::cloudNotesPath();
        const QString name = cloudCopyName(QFileInfo(path).fileName(), now);
        if (!writeFileAtomically(QDir(cloud).filePath(name), data))
            qWarning("the cloud copy %s could not be written", qPrintable(name));
    }
    return true;
}

void deleteNoteFile(const QString& path)
{
    if (path.isEmpty() || !mayReplace(path))
        return;
    if (QFileInfo::exists(path) && !QFile::remove(path))
        qWarning("the notes file %s could not be removed", qPrintable(path));
    if (isNotesCloudSyncActive()) {
        const QString name = cloudMarkerName(QFileInfo(path).fileName(), QDateTime::currentMSecsSinceEpoch());
        const QByteArray marker = KeyedArchive::archivedDataWithRootObject(QVariantMap());
        if (!writeFileAtomically(QDir(AppFolders::cloudNotesPath()).filePath(name), marker))
            qWarning("the cloud marker %s could not be written", qPrintable(name));
    }
}

QByteArray archivedNotesData(const QVariantList& notes)
{
    QVariantMap root;
    root.insert(NoteProperty::Version, kNotesFileVersion);
    root.insert(NoteProperty::Notes, notes);
    return KeyedArchive::archivedDataWithRootObject(root);
}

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
    if (path.isEmpty() || !QFileInfo::exists(path))
        return out;
    QString error;
    out.root = KeyedArchive::unarchiveObjectWithFile(path, &error);
    if (isNotesRoot(out.root)) {
        out.state = NotesFileContents::Read;
        return out;
    }
    out.state = NotesFileContents::Unreadable;
    out.reason = error.isEmpty() ? QStringLiteral("no notes in the archive") : error;
    out.root = QVariant();
    out.setAsidePath = setAside(path);
    return out;
}

namespace {

QVariantList notesOfRoot(const QVariant& root, qint64* version, qint64* found)
{
    if (root.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = root.toMap();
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
    if (found >= kNotesFileVersion || notes.isEmpty())
        return notes;
    for (QVariant& item : notes) {
        if (item.metaType().id() != QMetaType::QVariantMap)
            continue;
        QVariantMap note = item.toMap();
        migrate(note);
        item = note;
    }
    return notes;
}

} // namespace

QVariantList migratePdfNotes(const QVariant& root, qint64* version)
{
    return migratedNotes(root, version, [](QVariantMap& note) {
        note.remove(NoteProperty::UserName);
        const QString type = note.value(NoteProperty::Type).toString();
        if (type == QLatin1String("Note")) {
            // Old notes were drawn larger: the new icon keeps their place.
            const QRectF old = NSRectFromString(note.value(NoteProperty::Bounds).toString());
            note.insert(NoteProperty::Bounds, NSStringFromRect(QRectF(old.topLeft(), QSizeF(24, 24))));
        } else if (type == QLatin1String("Highlight") || type == QLatin1String("MarkUp") ||
                   type == QLatin1String("Underline") || type == QLatin1String("StrikeOut")) {
            // Old markups kept the marked text as their contents.
            const QVariant contents = note.value(NoteProperty::Contents);
            if (contents.metaType().id() == QMetaType::QString && !contents.toString().isEmpty()) {
                note.insert(NoteProperty::OldTip, contents);
                note.remove(NoteProperty::Contents);
            }
        }
    });
}

QVariantList migrateXmlNotes(const QVariant& root, qint64* version)
{
    return migratedNotes(root, version, [](QVariantMap& note) {
        if (notePropertyInteger(note.value(NoteProperty::AnnotationType)) == kNoteAnnotation)
            note.insert(NoteProperty::AnnotationType, kHighlightAnnotation);
    });
}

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

bool bookHasNoteFile(const Article* book)
{
    if (!book)
        return false;
    const QString path = noteFilePath(book->fingerprint(), book->type() == QLatin1String("pdf"));
    return !path.isEmpty() && QFileInfo::exists(path);
}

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
        out.append(NoteFileEntry{info.fileName().left(32), modified});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const NoteFileEntry& a, const NoteFileEntry& b) { return a.lastModDate > b.lastModDate; });
    return out;
}

void resetNotesStoreForTesting()
{
    blockedPaths().clear();
}

} // namespace wf
