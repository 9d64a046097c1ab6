/*
 * Converts between Qt values and property lists, in XML or binary form, using libplist nodes as
 * the step between. Writing goes from toNode, which builds a tree, through toData, which
 * serializes it, to an atomic file write; reading goes from the file's bytes through a parse to
 * fromNode, which copies the tree into Qt values. Writing is strict, as one value without a
 * property list form fails the whole, while reading puts an invalid QVariant in place of a node it
 * can't convert. Apart from this, a check walks the raw bytes of a binary list and its dictionary
 * keys without building any nodes.
 */
#include "platform/Plist.h"

#include "platform/AtomicFile.h"
#include "platform/PlistNodes.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <memory>

namespace wf::PlistNodes {

namespace {

// A big-endian unsigned number of 1 to 8 bytes inside the data.
bool readBE(const QByteArray& data, quint64 offset, unsigned width, quint64& value)
{
    // The offset is compared first so that the subtraction can't wrap; adding offset and width
    // instead could overflow for a huge offset read from the data.
    if (width < 1 || width > 8 || offset > quint64(data.size()) || width > quint64(data.size()) - offset)
        return false;
    value = 0;
    for (unsigned k = 0; k < width; ++k)
        value = (value << 8) | quint8(data.at(qsizetype(offset + k)));
    return true;
}

// The count of an object whose marker is at offset (its low four bits, or
// the integer object after it); where its contents begin.
bool objectCount(const QByteArray& data, quint64 offset, quint64& count, quint64& contents)
{
    // The offset must already lie inside the data, as this read isn't checked; the callers get
    // theirs from offsetOf, which sees to it.
    const quint8 marker = quint8(data.at(qsizetype(offset)));
    if ((marker & 0x0F) != 0x0F) {
        count = marker & 0x0F;
        contents = offset + 1;
        return true;
    }
    // Low bits of 15 mean the count follows as an integer object, whose own low bits give its
    // width as a power of two: 1, 2, 4 or 8 bytes. With the bytes DF 10 14 the width is 1, the
    // count 20, and the contents begin 3 bytes after the marker.
    quint64 intMarker = 0;
    if (!readBE(data, offset + 1, 1, intMarker) || (intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3)
        return false;
    const unsigned width = 1u << (intMarker & 0x0F);
    contents = offset + 2 + width;
    return readBE(data, offset + 2, width, count);
}

} // namespace

// False when a dictionary key stored in two-byte characters holds a NUL, or when the tables and
// keys can't be followed within the data. Data without the binary signature isn't examined and
// gives true.
bool binaryPlistKeysAreSafe(const QByteArray& data)
{
    constexpr qsizetype kTrailer = 32;
    if (!data.startsWith("bplist"))
        return true;
    if (data.size() < 8 + kTrailer)
        return false;
    // The last 32 bytes describe the rest: the width of an offset, the width of an object
    // reference, the number of objects and where the offset table starts. Objects and table must
    // end before them.
    const quint64 tableEnd = quint64(data.size() - kTrailer);
    const unsigned offsetSize = quint8(data.at(tableEnd + 6));
    const unsigned refSize = quint8(data.at(tableEnd + 7));
    quint64 objects = 0;
    quint64 table = 0;
    // The order matters: the widths are known not to be zero before the division, and the table to
    // start by tableEnd before the subtraction. Dividing rather than multiplying avoids overflow.
    // With 10 bytes of table and offsets of 2, at most 5 objects are accepted, so the table reads
    // in offsetOf stay in bounds.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || !readBE(data, tableEnd + 8, 8, objects)
        || !readBE(data, tableEnd + 24, 8, table) || table > tableEnd || objects > (tableEnd - table) / offsetSize)
        return false;
    const auto offsetOf = [&](quint64 index, quint64& offset) {
        return index < objects && readBE(data, table + index * offsetSize, offsetSize, offset) && offset < tableEnd;
    };
    for (quint64 i = 0; i < objects; ++i) {
        quint64 offset = 0;
        if (!offsetOf(i, offset))
            return false;
        // The high four bits of a marker are the object's type, and 0xD is a dictionary.
        if ((quint8(data.at(qsizetype(offset))) >> 4) != 0xD)
            continue;
        quint64 count = 0;
        quint64 refs = 0;
        // A dictionary's key references come first and its value references after them; only the
        // keys are read here, so the bound covers just those.
        if (!objectCount(data, offset, count, refs) || refs > tableEnd || count > (tableEnd - refs) / refSize)
            return false;
        for (quint64 k = 0; k < count; ++k) {
            quint64 keyIndex = 0;
            quint64 key = 0;
            if (!readBE(data, refs + k * refSize, refSize, keyIndex) || !offsetOf(keyIndex, key))
                return false;
            if ((quint8(data.at(qsizetype(key))) >> 4) != 0x6)
                continue;  // a key of one byte a character ends at its first NUL, in libplist too
            quint64 units = 0;
            quint64 text = 0;
            // The count is in characters of two bytes, hence the division by 2.
            if (!objectCount(data, key, units, text) || text > tableEnd || units > (tableEnd - text) / 2)
                return false;
            // Both bytes of the same character must be zero. The bytes 01 00 00 41 have two zeros
            // side by side, but they belong to different characters and pass.
            for (quint64 u = 0; u < units; ++u)
                if (data.at(qsizetype(text + 2 * u)) == 0 && data.at(qsizetype(text + 2 * u + 1)) == 0)
                    return false;
        }
    }
    return true;
}

} // namespace wf::PlistNodes

namespace wf::Plist {
namespace {

using PlistNodes::kDateEpoch;
using PlistNodes::NodePtr;

// Builds a tree the caller must free, or gives null when the value or anything inside it has no
// property list form. The depth limit bounds the recursion.
plist_t toNode(const QVariant& v, int depth)
{
    if (depth > 512)
        return nullptr;
    const int type = v.metaType().id();
    // This type is registered at run time, so its id can't be a case label in the switch.
    if (type == qMetaTypeId<PlistUid>())
        return plist_new_uid(v.value<PlistUid>().value);
    switch (type) {
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = toNode(it.value(), depth + 1);
            if (!child) {
                // Children already added belong to the dictionary and are freed with it; the
                // failed one is null and needs nothing.
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    case QMetaType::QVariantHash: {
        // Going through a sorted map makes the order of the keys independent of the hash's own.
        // The depth stays the same, since this is still the same value.
        QVariantMap m;
        const QVariantHash h = v.toHash();
        for (auto it = h.cbegin(); it != h.cend(); ++it)
            m.insert(it.key(), it.value());
        return toNode(m, depth);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t arr = plist_new_array();
        const QVariantList list = v.toList();
        for (const QVariant& item : list) {
            plist_t child = toNode(item, depth + 1);
            if (!child) {
                plist_free(arr);
                return nullptr;
            }
            plist_array_append_item(arr, child);
        }
        return arr;
    }
    case QMetaType::QString:
        return plist_new_string(v.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), quint64(b.size()));
    }
    case QMetaType::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        // libplist keeps integers as 64 bits; a negative value keeps its bits.
        return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(v.toDouble());
    case QMetaType::QDateTime: {
        // Property list dates count from their own epoch, so its distance from the Unix one is
        // taken off.
        const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kDateEpoch * 1000;
        qint64 sec = ms / 1000;
        qint64 rem = ms % 1000;
        // Division rounds towards zero, but the fraction handed on must not be negative. For -1500
        // ms, -1 and -500 become -2 seconds and 500 ms.
        if (rem < 0) {
            rem += 1000;
            --sec;
        }
        // The node takes its seconds as 32 bits; a date outside that range is refused rather than
        // wrapped to another one.
        if (sec > std::numeric_limits<int32_t>::max() || sec < std::numeric_limits<int32_t>::min())
            return nullptr;
        return plist_new_date(int32_t(sec), int32_t(rem * 1000));
    }
    default:
        return nullptr;
    }
}

// Copies a node and all below it, without taking ownership. A null node, one nested too deep or
// one of an unknown type gives an invalid QVariant.
QVariant fromNode(plist_t node, int depth)
{
    if (!node || depth > 512)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            // A null value marks the end of the dictionary. The key is a copy handed to the
            // caller, so it is freed on each round, as the iterator is after the loop.
            if (!val) {
                free(key);
                break;
            }
            map.insert(QString::fromUtf8(key ? key : ""), fromNode(val, depth + 1));
            free(key);
        }
        free(it);
        // XML has no UID element: keyed archives write {"CF$UID": n}.
        if (map.size() == 1) {
            // The type test also covers a missing key, whose value is invalid. {"CF$UID": 7}
            // becomes PlistUid 7, while the same key holding a string leaves an ordinary map.
            const QVariant uid = map.value(QStringLiteral("CF$UID"));
            if (uid.metaType().id() == QMetaType::LongLong)
                return QVariant::fromValue(PlistUid{quint64(uid.toLongLong())});
        }
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const std::vector<plist_t> items = PlistNodes::itemsOf(node);
        list.reserve(qsizetype(items.size()));
        // An item that can't be converted still takes its place as an invalid value, so the
        // positions of the others don't shift.
        for (plist_t item : items)
            list.append(fromNode(item, depth + 1));
        return list;
    }
    case PLIST_STRING:
        return PlistNodes::stringOf(node);
    case PLIST_DATA:
        return PlistNodes::dataOf(node);
    case PLIST_BOOLEAN:
        return PlistNodes::boolOf(node);
    case PLIST_UINT:
        // Undoes the cast in toNode: -1 was stored as the largest unsigned 64-bit number and comes
        // back as -1.
        return qint64(PlistNodes::uintOf(node));
    case PLIST_REAL:
        return PlistNodes::realOf(node);
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist keeps a date as seconds in a double: the microseconds it
        // gives back for a time written to the millisecond fall just short
        // of it (999 for 1000), so they are rounded, not cut, or every save
        // would move the time back.
        return QDateTime::fromMSecsSinceEpoch((qint64(sec) + kDateEpoch) * 1000 + std::lround(usec / 1000.0),
                                              Qt::UTC);
    }
    case PLIST_UID:
        return QVariant::fromValue(PlistUid{PlistNodes::uidOf(node)});
    default:
        return {};
    }
}

} // namespace

QByteArray toData(const QVariant& value, Format format)
{
    // The holder frees the tree on every way out. The output buffer belongs to libplist and is
    // released by its matching call once QByteArray has copied it.
    NodePtr node(toNode(value, 0));
    if (!node)
        return {};
    char* out = nullptr;
    uint32_t len = 0;
    if (format == Format::Binary) {
        plist_to_bin(static_cast<plist_t>(node.get()), &out, &len);
        QByteArray result(out, out ? qsizetype(len) : 0);
        plist_to_bin_free(out);
        return result;
    }
    plist_to_xml(static_cast<plist_t>(node.get()), &out, &len);
    QByteArray result(out, out ? qsizetype(len) : 0);
    plist_to_xml_free(out);
    return result;
}

QVariant fromData(const QByteArray& data)
{
    // The tree must outlive the conversion; the result holds copies, so it can go when this
    // returns.
    const NodePtr holder = PlistNodes::parse(data);
    return fromNode(holder.get(), 0);
}

bool writeFile(const QString& path, const QVariant& value, Format format, QString* error)
{
    const QByteArray data = toData(value, format);
    // Checked before the file is touched, so a value that can't be converted leaves an existing
    // file as it was. An empty map or list still serializes to some bytes and is written.
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("the value has no property list form");
        return false;
    }
    return writeFileAtomically(path, data, error);
}

QVariant readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Property lists arrive from the sync folder too: one that is far larger than any we
    // write is not read into memory.
    constexpr qint64 kMaxPlistBytes = 64 * 1024 * 1024;
    // A file of exactly 64 MiB is still read. Too large, unopenable and unparsable files all give
    // an invalid QVariant, and only the first is logged here.
    if (f.size() > kMaxPlistBytes) {
        qWarning("%s is too large for a property list", qPrintable(path));
        return {};
    }
    // Its own size: a read of the largest size allowed would first allocate all of it.
    return fromData(f.read(f.size()));
}

} // namespace wf::Plist
