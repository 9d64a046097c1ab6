// Two tabs of one notes file (byte-identical copies of a book): each write
// carries only its own tab's changes over what the file holds by then.
// Notes have no identity of their own, so a note is known by its whole
// content in the form its annotation writes it; a changed note is one
// removed and one added. Identical notes count as many times as they occur.
#include "annotations/NotesStore.h"

#include "platform/StoredNames.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>

namespace wf {

namespace {

// A value streamed as what it means, not as the type it was read into: a
// number read back from a file is of another width than the one written.
void streamValue(QDataStream& out, const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();  // in key order
        out << quint8('M') << quint32(map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out << it.key();
            streamValue(out, it.value());
        }
        return;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        out << quint8('L') << quint32(list.size());
        for (const QVariant& item : list)
            streamValue(out, item);
        return;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        out << quint8('i') << value.toLongLong();
        return;
    case QMetaType::Float:
    case QMetaType::Double:
        out << quint8('d') << value.toDouble();
        return;
    case QMetaType::QString:
        out << quint8('s') << value.toString();
        return;
    default:
        out << quint8('v') << value;
    }
}

// The bytes a note is compared by: its written form, streamed. The author
// and time of an edit are no edit of their own (the view stamps a note
// again when it merely takes its place back), so they are left out.
QByteArray noteKey(const QVariant& note, const NotesBaseline::Normalizer& normalize)
{
    QVariant written = normalize ? normalize(note) : note;
    if (written.metaType().id() == QMetaType::QVariantMap) {
        QVariantMap map = written.toMap();
        map.remove(NoteProperty::ModificationDate);
        map.remove(NoteProperty::UserName);
        written = map;
    }
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    streamValue(out, written);
    return key;
}

using NoteCounts = QHash<QByteArray, int>;

NoteCounts countedNotes(const QList<QByteArray>& keys)
{
    NoteCounts counts;
    for (const QByteArray& key : keys)
        ++counts[key];
    return counts;
}

QList<QByteArray> keysOf(const QVariantList& notes, const NotesBaseline::Normalizer& normalize)
{
    QList<QByteArray> keys;
    keys.reserve(notes.size());
    for (const QVariant& note : notes)
        keys.append(noteKey(note, normalize));
    return keys;
}

} // namespace

QVariantList mergeNotes(const QVariantList& now, const QVariantList& base, const QVariantList& mine,
                        const NotesBaseline::Normalizer& normalize, bool* onlyMine)
{
    const QList<QByteArray> baseKeys = keysOf(base, normalize);
    const QList<QByteArray> mineKeys = keysOf(mine, normalize);
    const QList<QByteArray> nowKeys = keysOf(now, normalize);
    // What the reader removed: in its base more often than in its notes.
    NoteCounts removed = countedNotes(baseKeys);
    NoteCounts added;  // and what it added, the other way round
    {
        NoteCounts left = removed;
        for (const QByteArray& key : mineKeys) {
            if (int& n = left[key]; n > 0)
                --n;
            else
                ++added[key];
        }
        removed = left;
    }
    QVariantList out;
    out.reserve(now.size() + mine.size());
    NoteCounts kept;  // of the reader's own notes, found in the file
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (int& n = removed[nowKeys[i]]; n > 0) {
            --n;
            continue;
        }
        out.append(now[i]);
        ++kept[nowKeys[i]];
    }
    for (qsizetype i = 0; i < mine.size(); ++i) {
        if (int& n = added[mineKeys[i]]; n > 0) {
            --n;
            out.append(mine[i]);
            ++kept[mineKeys[i]];
        }
    }
    if (onlyMine)
        *onlyMine = kept == countedNotes(mineKeys);
    return out;
}

NotesBaseline::NotesBaseline(bool isPDF, Normalizer normalize)
    : m_isPDF(isPDF), m_normalize(std::move(normalize))
{
}

void NotesBaseline::setRead(const QVariantList& notes, quint64 generation)
{
    std::lock_guard lock(m_mutex);
    m_notes = notes;
    m_generation = generation;
}

QVariantList NotesBaseline::notesToWrite(const QString& path, const QVariantList& mine, bool* othersKept)
{
    std::lock_guard lock(m_mutex);
    *othersKept = false;
    if (m_generation && *m_generation == noteFileGeneration(path))
        return mine;  // nobody wrote the file since: it holds the base
    const NotesFileContents read = readNotesFile(path);
    const QVariantList now = read.state != NotesFileContents::Read ? QVariantList()
                             : m_isPDF                              ? migratePdfNotes(read.root)
                                                                    : migrateXmlNotes(read.root);
    bool onlyMine = true;
    QVariantList merged = mergeNotes(now, m_notes, mine, m_normalize, &onlyMine);
    *othersKept = !onlyMine;
    return merged;
}

void NotesBaseline::written(const QString& path, const QVariantList& mine, bool othersKept)
{
    std::lock_guard lock(m_mutex);
    m_notes = mine;
    if (othersKept)
        m_generation.reset();
    else
        m_generation = noteFileGeneration(path);
}

} // namespace wf
