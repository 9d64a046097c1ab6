/*
 * Gathers objects in a table first and turns that table into bytes in one pass at the end. A
 * reference is an object's position in m_objects, so nothing may be removed or reordered once one
 * has been handed out. Strings, integers, reals and UIDs pass through a hash from value to
 * reference before a new entry is made; the other kinds get an entry at each call. The widths of
 * references and offsets depend on the finished table, which is why no byte is written before
 * finish. finish changes nothing, so it can be called again after further adds.
 */
#include "platform/BinaryPlistWriter.h"

#include <cstring>

namespace wf {

namespace {

// The highest byte goes first: 0x1234 in two bytes shifts by 8, then by 0, and gives 12 34. Bits
// above the width are dropped silently, so the caller must pass a width that holds the value.
void putBigEndian(QByteArray& out, quint64 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// Only powers of two are answered, because an integer object can state no other width: 255 takes
// one byte, 256 two and 65536 four.
int bytesFor(quint64 v)
{
    if (v <= 0xff)
        return 1;
    if (v <= 0xffff)
        return 2;
    if (v <= 0xffffffffULL)
        return 4;
    return 8;
}

// An integer object: 0x1n with 2^n bytes, big-endian.
void putInteger(QByteArray& out, qint64 v)
{
    // Negative numbers take all eight bytes, since shorter integers are read as unsigned: -1 in
    // one byte would come back as 255.
    if (v < 0) {
        out.append(char(0x13));
        putBigEndian(out, quint64(v), 8);
        return;
    }
    const int bytes = bytesFor(quint64(v));
    // The marker holds the exponent of the width, not the width: 300 needs two bytes, so n is 1
    // and the object is 11 01 2C.
    const int n = bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3;
    out.append(char(0x10 | n));
    putBigEndian(out, quint64(v), bytes);
}

// A marker with its count: the count in the low nibble, or 0xF and an
// integer object after it.
void putMarker(QByteArray& out, quint8 high, quint64 count)
{
    // A count of 15 can't stay in the nibble, where 0xF announces the integer object: an array of
    // 14 items begins with AE, one of 15 with AF 10 0F.
    if (count < 15) {
        out.append(char(high | quint8(count)));
    } else {
        out.append(char(high | 0x0f));
        putInteger(out, qint64(count));
    }
}

bool isAscii(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}

} // namespace

BinaryPlistWriter::Ref BinaryPlistWriter::add(Object o)
{
    m_objects.push_back(std::move(o));
    return Ref(m_objects.size() - 1);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addString(const QString& s)
{
    auto it = m_strings.constFind(s);
    if (it != m_strings.constEnd())
        return *it;
    Object o;
    o.kind = Object::String;
    o.string = s;
    const Ref r = add(std::move(o));
    m_strings.insert(s, r);
    return r;
}

// Goes through addString, so a key and an equal string used as a value share one object.
BinaryPlistWriter::Ref BinaryPlistWriter::addAsciiKey(const char* key)
{
    return addString(QString::fromLatin1(key));
}

BinaryPlistWriter::Ref BinaryPlistWriter::addInteger(qint64 value)
{
    auto it = m_integers.constFind(value);
    if (it != m_integers.constEnd())
        return *it;
    Object o;
    o.kind = Object::Integer;
    o.number = value;
    const Ref r = add(std::move(o));
    m_integers.insert(value, r);
    return r;
}

BinaryPlistWriter::Ref BinaryPlistWriter::addUnsigned(quint64 value)
{
    Object o;
    o.kind = Object::Unsigned;
    // A value above the signed range turns negative here, and finish tells it by that sign. It
    // stays out of m_integers, where it would be taken for the negative number of the same bits.
    o.number = qint64(value);
    return add(std::move(o));
}

BinaryPlistWriter::Ref BinaryPlistWriter::addReal(double value)
{
    quint64 bits = 0;
    // Reals are compared by bits, which keeps 0.0 and -0.0 apart and finds an equal NaN again; a
    // comparison with == would do neither.
    std::memcpy(&bits, &value, sizeof bits);
    auto it = m_reals.constFind(bits);
    if (it != m_reals.constEnd())
        return *it;
    Object o;
    o.kind = Object::Real;
    o.real = value;
    const Ref r = add(std::move(o));
    m_reals.insert(bits, r);
    return r;
}

BinaryPlistWriter::Ref BinaryPlistWriter::addBool(bool value)
{
    Object o;
    o.kind = Object::Bool;
    o.number = value ? 1 : 0;
    return add(std::move(o));
}

BinaryPlistWriter::Ref BinaryPlistWriter::addData(const QByteArray& data)
{
    Object o;
    o.kind = Object::Data;
    o.data = data;
    return add(std::move(o));
}

BinaryPlistWriter::Ref BinaryPlistWriter::addUid(quint64 value)
{
    auto it = m_uids.constFind(value);
    if (it != m_uids.constEnd())
        return *it;
    Object o;
    o.kind = Object::Uid;
    o.number = qint64(value);
    const Ref r = add(std::move(o));
    m_uids.insert(value, r);
    return r;
}

BinaryPlistWriter::Ref BinaryPlistWriter::addArray(std::vector<Ref> items)
{
    const Ref r = reserve();
    setArray(r, std::move(items));
    return r;
}

BinaryPlistWriter::Ref BinaryPlistWriter::addDict(std::vector<std::pair<Ref, Ref>> entries)
{
    const Ref r = reserve();
    setDict(r, std::move(entries));
    return r;
}

// Objects that refer to each other in a circle need this: the container's reference is known
// before its contents exist. Until it is filled the entry is an empty array, and finish writes it
// as one.
BinaryPlistWriter::Ref BinaryPlistWriter::reserve()
{
    Object o;
    o.kind = Object::Array;
    return add(std::move(o));
}

void BinaryPlistWriter::setArray(Ref ref, std::vector<Ref> items)
{
    // The reference indexes the table directly, so it must be one that this writer answered. A
    // second call replaces the earlier contents.
    Object& o = m_objects[ref];
    o.kind = Object::Array;
    o.refs = std::move(items);
}

void BinaryPlistWriter::setDict(Ref ref, std::vector<std::pair<Ref, Ref>> entries)
{
    Object& o = m_objects[ref];
    o.kind = Object::Dict;
    o.refs.clear();
    o.refs.reserve(entries.size() * 2);
    // The format wants all keys before all values: the entries (1, 2) and (3, 4) are stored as 1 3
    // 2 4. The order given is kept.
    for (const auto& e : entries)
        o.refs.push_back(e.first);
    for (const auto& e : entries)
        o.refs.push_back(e.second);
}

QByteArray BinaryPlistWriter::finish(Ref top) const
{
    const quint64 count = m_objects.size();
    // The largest reference is count - 1, so 256 objects still fit one-byte references. An empty
    // table is tested for because 0 - 1 would wrap round to the widest size.
    const int refSize = bytesFor(count ? count - 1 : 0);
    QByteArray out;
    out.reserve(qsizetype(count) * 8 + 64);
    out.append("bplist00", 8);
    std::vector<quint64> offsets;
    offsets.reserve(count);
    for (const Object& o : m_objects) {
        // Taken before the object's first byte is written, so the offsets run parallel to
        // m_objects.
        offsets.push_back(quint64(out.size()));
        switch (o.kind) {
        case Object::Bool:
            out.append(char(o.number ? 0x09 : 0x08));
            break;
        case Object::Integer:
            putInteger(out, o.number);
            break;
        case Object::Unsigned:
            if (o.number < 0) {
                // Above the signed range: the 16-byte form.
                out.append(char(0x14));
                // The upper eight bytes are zero, which marks the number as positive; the lower
                // eight alone, with their top bit set, would be read as negative.
                putBigEndian(out, 0, 8);
                putBigEndian(out, quint64(o.number), 8);
            } else {
                putInteger(out, o.number);
            }
            break;
        case Object::Real: {
            quint64 bits = 0;
            std::memcpy(&bits, &o.real, sizeof bits);
            out.append(char(0x23));
            putBigEndian(out, bits, 8);
            break;
        }
        case Object::Data:
            putMarker(out, 0x40, quint64(o.data.size()));
            out.append(o.data);
            break;
        case Object::String:
            if (isAscii(o.string)) {
                putMarker(out, 0x50, quint64(o.string.size()));
                out.append(o.string.toLatin1());
            } else {
                // The count is in UTF-16 units, not bytes: "é" becomes 61 00 E9, and a character
                // outside the basic plane counts as two.
                putMarker(out, 0x60, quint64(o.string.size()));
                for (const QChar c : o.string)
                    putBigEndian(out, c.unicode(), 2);
            }
            break;
        case Object::Uid: {
            const int bytes = bytesFor(quint64(o.number));
            // Unlike an integer's marker, a UID's holds the width less one: 300 is written as 81
            // 01 2C.
            out.append(char(0x80 | (bytes - 1)));
            putBigEndian(out, quint64(o.number), bytes);
            break;
        }
        case Object::Array:
            putMarker(out, 0xa0, o.refs.size());
            for (Ref r : o.refs)
                putBigEndian(out, r, refSize);
            break;
        case Object::Dict:
            // refs holds a key and a value for each entry, while the marker counts entries.
            putMarker(out, 0xd0, o.refs.size() / 2);
            for (Ref r : o.refs)
                putBigEndian(out, r, refSize);
            break;
        }
    }
    const quint64 tableOffset = quint64(out.size());
    // The table begins after the last object, so a width that holds its offset holds every
    // object's offset too.
    const int offsetSize = bytesFor(tableOffset);
    for (quint64 off : offsets)
        putBigEndian(out, off, offsetSize);
    // The trailer: six unused bytes, the sort version, the two sizes, the
    // object count, the top object and where the offset table starts.
    out.append(QByteArray(6, '\0'));
    out.append(char(0));
    out.append(char(offsetSize));
    out.append(char(refSize));
    putBigEndian(out, count, 8);
    putBigEndian(out, top, 8);
    putBigEndian(out, tableOffset, 8);
    return out;
}

} // namespace wf
