/*
 * Reads a binary property list in place: open takes the layout from the trailer and keeps the
 * bytes, and the other methods decode one object at a time, named by its index in the object
 * table. Nothing is decoded ahead, so each accessor checks the marker's type for itself, and those
 * that return contents also check that these fit before touching them. A wrong type or contents
 * that don't fit give an empty optional or false. open must succeed first; it judges only the
 * trailer, while isWhole is the separate pass over the objects themselves.
 */
#include "platform/BinaryPlistReader.h"

#include <cstring>

namespace wf {

namespace {
constexpr quint64 kTrailer = 32;  // sizes, count, top, table offset
} // namespace

// Resets the reader before looking at the data, so a refused file leaves it as newly constructed,
// with nothing of an earlier file.
bool BinaryPlistReader::open(const QByteArray& data)
{
    *this = BinaryPlistReader();
    // The size must be checked before the trailer's place is worked out: in unsigned arithmetic a
    // shorter file would wrap to a huge offset.
    if (!data.startsWith("bplist00") || quint64(data.size()) < kHeader + kTrailer)
        return false;
    m_data = data;
    // Points into m_data's buffer, so m_data has to stay unmodified for as long as the reader is
    // used.
    m_bytes = reinterpret_cast<const uchar*>(m_data.constData());
    const quint64 trailer = quint64(m_data.size()) - kTrailer;
    m_end = trailer;
    // With 100 bytes the trailer starts at 68: the two sizes are at 74 and 75, the three
    // eight-byte numbers at 76, 84 and 92.
    m_offsetSize = m_bytes[trailer + 6];
    m_refSize = m_bytes[trailer + 7];
    m_objects = readBE(trailer + 8, 8);
    m_top = readBE(trailer + 16, 8);
    m_table = readBE(trailer + 24, 8);
    // The order matters: the offset size is known not to be zero before it divides, and the table
    // to start no later than the trailer before the subtraction. Dividing avoids a product that
    // could overflow: a table at 50, a trailer at 68 and two-byte offsets allow 9 objects. An
    // empty table fails too, as no top index is below 0.
    if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || m_table < kHeader ||
        m_table > trailer || m_objects > (trailer - m_table) / m_offsetSize || m_top >= m_objects) {
        *this = BinaryPlistReader();
        return false;
    }
    return true;
}

// References are checked for range, not for cycles: an array that contains itself counts as whole.
bool BinaryPlistReader::isWhole() const
{
    if (!m_bytes)
        return false;
    // One pass over the object table in its order (a walk from the top
    // object, jumping about the data, cost several times more); an object
    // no other reaches must be whole too.
    const auto isString = [&](quint64 ref) {
        // The marker alone is enough here; whether the string's contents fit is checked when the
        // loop comes to its own index.
        const std::optional<quint64> offset = offsetOf(ref);
        if (!offset)
            return false;
        const quint8 type = m_bytes[*offset] >> 4;
        return type == 0x5 || type == 0x6;
    };
    for (quint64 index = 0; index < m_objects; ++index) {
        const std::optional<Header> h = headerOf(index);
        if (!h)
            return false;
        bool whole = false;
        switch (h->type) {
        case 0x0:
            whole = h->low == 0x0 || h->low == 0x8 || h->low == 0x9;
            break;
        case 0x1:
            // The low half of the marker is a power of two: 0 to 4 mean 1, 2, 4, 8 or 16 bytes.
            whole = h->low <= 4 && fits(h->contents, 1, 1u << h->low);
            break;
        case 0x2:
            whole = (h->low == 2 || h->low == 3) && fits(h->contents, 1, 1u << h->low);
            break;
        case 0x3:
            whole = h->low == 3 && fits(h->contents, 1, 8);
            break;
        case 0x4:
        case 0x5:
            whole = fits(h->contents, h->count, 1);
            break;
        case 0x6:
            whole = fits(h->contents, h->count, 2);
            break;
        case 0x8:
            whole = h->low <= 7 && fits(h->contents, 1, h->low + 1u);
            break;
        case 0xA:
        case 0xC:
        case 0xD: {
            // A dictionary's count is of pairs, with all keys stored before all values: for 3
            // entries, references 0 to 2 are keys and 3 to 5 values. Arrays and sets have no keys,
            // so the string test never applies to them.
            const quint64 keys = h->type == 0xD ? h->count : 0;
            // Capping the count first keeps the doubled sum from wrapping round to a small number
            // that would fit.
            if (h->count > m_end || !fits(h->contents, h->count + keys, m_refSize))
                return false;
            const Refs refs(h->count + keys, h->contents);
            whole = true;
            for (quint64 i = 0; whole && i < refs.count; ++i) {
                const quint64 ref = refAt(refs, i);
                // A dictionary's keys are strings.
                whole = ref < m_objects && (i >= keys || isString(ref));
            }
            break;
        }
        default:
            break;
        }
        if (!whole)
            return false;
    }
    return true;
}

// Goes by the marker alone, so a kind is no promise that the matching accessor succeeds: an
// integer with a width code above 4 is still Integer here, but integerAt refuses it.
BinaryPlistReader::Kind BinaryPlistReader::kindOf(quint64 index) const
{
    const std::optional<Header> h = headerOf(index);
    if (!h)
        return Kind::Invalid;
    switch (h->type) {
    case 0x0:
        if (h->low == 0x0)
            return Kind::Null;
        if (h->low == 0x8 || h->low == 0x9)
            return Kind::Bool;
        return Kind::Invalid;
    case 0x1:
        return Kind::Integer;
    case 0x2:
        return Kind::Real;
    case 0x3:
        return Kind::Date;
    case 0x4:
        return Kind::Data;
    case 0x5:
    case 0x6:
        return Kind::String;
    case 0x8:
        return Kind::Uid;
    case 0xA:
        return Kind::Array;
    case 0xC:
        return Kind::Set;
    case 0xD:
        return Kind::Dict;
    default:
        return Kind::Invalid;
    }
}

std::optional<bool> BinaryPlistReader::boolAt(quint64 index) const
{
    const std::optional<Header> h = headerOf(index);
    if (!h || h->type != 0x0 || (h->low != 0x8 && h->low != 0x9))
        return std::nullopt;
    return h->low == 0x9;
}

std::optional<qint64> BinaryPlistReader::integerAt(quint64 index) const
{
    const std::optional<Header> h = headerOf(index);
    if (!h || h->type != 0x1 || h->low > 4)
        return std::nullopt;
    const unsigned width = 1u << h->low;
    if (!fits(h->contents, 1, width))
        return std::nullopt;
    // Sixteen bytes: the value is in the low eight.
    return qint64(width == 16 ? readBE(h->contents + 8, 8) : readBE(h->contents, width));
}

// Serves dates as well, giving the stored number without converting it.
std::optional<double> BinaryPlistReader::realAt(quint64 index) const
{
    const std::optional<Header> h = headerOf(index);
    if (!h || (h->type != 0x2 && h->type != 0x3))
        return std::nullopt;
    if (h->low == 2 && fits(h->contents, 1, 4)) {
        const quint32 bits = quint32(readBE(h->contents, 4));
        float f = 0;
        // The bits are copied rather than cast, since reading an integer through a float pointer
        // is undefined behaviour.
        std::memcpy(&f, &bits, sizeof f);
        return double(f);
    }
    if (h->low == 3 && fits(h->contents, 1, 8)) {
        const quint64 bits = readBE(h->contents, 8);
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    return std::nullopt;
}

std::optional<QString> BinaryPlistReader::stringAt(quint64 index) const
{
    const std::optional<Header> h = headerOf(index);
    if (!h)
        return std::nullopt;
    const char* p = reinterpret_cast<const char*>(m_bytes + h->contents);
    switch (h->type) {
    case 0x5:  // one byte a character
        if (!fits(h->contents, h->count, 1))
            return std::nullopt;
        return QString::fromLatin1(p, qsizetype(h->count));
    case 0x6: {  // UTF-16, big-endian
        if (!fits(h->contents, h->count, 2))
            return std::nullopt;
        QString s(qsizetype(h->count), Qt::Uninitialized);
        QChar* out = s.data();
        const uchar* in = m_bytes + h->contents;
        // The count is of UTF-16 units, not characters, so a surrogate pair passes through as two.
        // Bytes 0x20 0xAC become 0x20AC on a host of either byte order.
        for (quint64 k = 0; k < h->count; ++k)
            out[k] = QChar(char16_t((in[2 * k] << 8) | in[2 * k + 1]));
        return s;
    }
    default:
        return std::nullopt;
    }
}

// The view points into the reader's own bytes without a copy: don't use it after the next open or
// once the reader is gone. A UTF-16 string gives nothing, even if its characters are all ASCII.
std::optional<QByteArrayView> BinaryPlistReader::asciiAt(quint64 index) const
{
    const std::optional<Header> h = headerOf(index);
    if (!h || h->type != 0x5 || !fits(h->contents, h->count, 1))
        return std::nullopt;
    return QByteArrayView(reinterpret_cast<const char*>(m_bytes + h->contents), qsizetype(h->count));
}

std::optional<QByteArray> BinaryPlistReader::dataAt(quint64 index) const
{
    const std::optional<Header> h = headerOf(index);
    if (!h || h->type != 0x4 || !fits(h->contents, h->count, 1))
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(m_bytes + h->contents), qsizetype(h->count));
}

bool BinaryPlistReader::refsOf(const Header& h, quint64 count, std::vector<quint64>& out) const
{
    out.clear();
    // Checked before the reserve, so a false count can't ask for more memory than the file's own
    // size justifies.
    if (!fits(h.contents, count, m_refSize))
        return false;
    out.reserve(count);
    for (quint64 k = 0; k < count; ++k)
        out.push_back(readBE(h.contents + k * m_refSize, m_refSize));
    return true;
}

std::optional<BinaryPlistReader::Refs> BinaryPlistReader::arrayRefs(quint64 index) const
{
    const std::optional<Header> h = headerOf(index);
    if (!h || (h->type != 0xA && h->type != 0xC) || !fits(h->contents, h->count, m_refSize))
        return std::nullopt;
    return Refs(h->count, h->contents);
}

// The value of entry k is at position count + k.
std::optional<BinaryPlistReader::Refs> BinaryPlistReader::dictRefs(quint64 index) const
{
    const std::optional<Header> h = headerOf(index);
    if (!h || h->type != 0xD || h->count > m_end || !fits(h->contents, 2 * h->count, m_refSize))
        return std::nullopt;
    return Refs(2 * h->count, h->contents);
}

bool BinaryPlistReader::itemsOf(quint64 index, std::vector<quint64>& items) const
{
    const std::optional<Header> h = headerOf(index);
    items.clear();
    if (!h || (h->type != 0xA && h->type != 0xC))
        return false;
    return refsOf(*h, h->count, items);
}

bool BinaryPlistReader::entriesOf(quint64 index, std::vector<quint64>& keys, std::vector<quint64>& values) const
{
    keys.clear();
    values.clear();
    const std::optional<Header> h = headerOf(index);
    if (!h || h->type != 0xD || h->count > m_end)
        return false;
    std::vector<quint64> all;
    if (!refsOf(*h, 2 * h->count, all))
        return false;
    keys.assign(all.begin(), all.begin() + qsizetype(h->count));
    values.assign(all.begin() + qsizetype(h->count), all.end());
    return true;
}

// Returns the value's object index, not the value. The scan is linear and the first of duplicate
// keys wins; a missing key and an object that is no dictionary look the same to the caller.
std::optional<quint64> BinaryPlistReader::valueForKey(quint64 dict, QByteArrayView key) const
{
    const std::optional<Header> h = headerOf(dict);
    if (!h || h->type != 0xD || h->count > m_end || !fits(h->contents, 2 * h->count, m_refSize))
        return std::nullopt;
    for (quint64 k = 0; k < h->count; ++k) {
        const quint64 keyIndex = readBE(h->contents + k * m_refSize, m_refSize);
        bool same = false;
        if (const std::optional<QByteArrayView> name = asciiAt(keyIndex))
            same = *name == key;
        else if (const std::optional<QString> text = stringAt(keyIndex))  // a writer that spelled it in UTF-16
            same = *text == QLatin1StringView(key.data(), key.size());
        // With 3 entries, one-byte references and contents at 20, key 1 is at 21 and its value at
        // 24.
        if (same)
            return readBE(h->contents + (h->count + k) * m_refSize, m_refSize);
    }
    return std::nullopt;
}

} // namespace wf
