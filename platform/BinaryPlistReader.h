#pragma once
// A reader of binary property lists ("bplist00") that answers one object at
// a time, where it lies in the data, without building a tree of the whole
// list. The keyed archives of the notes files hold tens of thousands of
// objects; a whole tree (libplist's nodes) cost more to build and free than
// the decoding that follows, and nothing of a note could be had before the
// last object was parsed.
//
// Objects are named by their index in the list's object table. isWhole
// checks every object of the table in one pass (offsets, sizes and
// references alone, no values made); every answer is checked against the
// data as well: an index beyond the table, an offset beyond the objects, a
// count or a reference that runs past the end gives "no such object"
// (Kind::Invalid, nullopt, false), never a read outside the data. The data
// is untrusted (notes files come from the sync folder). The reader keeps its
// own reference to the bytes and changes nothing after open: any thread,
// and several at once.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtEndian>
#include <QtNumeric>

#include <optional>
#include <vector>

namespace wf {

class BinaryPlistReader {
public:
    enum class Kind { Invalid, Null, Bool, Integer, Real, Date, Data, String, Uid, Array, Set, Dict };

    // False when the data is no binary property list or its trailer does
    // not fit the data.
    bool open(const QByteArray& data);
    // Whether every object of the table is whole: none has its bytes or
    // references beyond the data, an unknown kind or a dictionary key that
    // is no string. A damaged list is to be refused as a whole, as libplist
    // refuses one, rather than read in part and written back without what
    // was lost. A pass over the whole table: callers in a hurry run it
    // beside their first reads (it only reads; any thread).
    bool isWhole() const;

    quint64 objectCount() const { return m_objects; }
    quint64 topObject() const { return m_top; }

    Kind kindOf(quint64 index) const;

    // The values of objects of their kind; nullopt for an object of another
    // kind (or none). Integers of eight bytes and more are signed, as the
    // format has them; shorter ones are unsigned.
    std::optional<bool> boolAt(quint64 index) const;
    std::optional<qint64> integerAt(quint64 index) const;
    std::optional<double> realAt(quint64 index) const;  // reals and dates
    std::optional<quint64> uidAt(quint64 index) const;
    std::optional<QString> stringAt(quint64 index) const;
    std::optional<QByteArray> dataAt(quint64 index) const;
    // The bytes of a string of one byte a character, without a copy (valid
    // while the reader lives); nullopt for any other object.
    std::optional<QByteArrayView> asciiAt(quint64 index) const;

    // The item indexes of an array or a set; false for another object.
    bool itemsOf(quint64 index, std::vector<quint64>& items) const;
    // The key and value indexes of a dictionary; false for another object.
    bool entriesOf(quint64 index, std::vector<quint64>& keys, std::vector<quint64>& values) const;
    // The references of an array, a set or a dictionary where they lie:
    // count of them (a dictionary's keys, then as many values), each read
    // with refAt. Checked once when made (only here), so that reading them
    // costs nothing.
    class Refs {
    public:
        quint64 count = 0;

    private:
        friend class BinaryPlistReader;
        Refs(quint64 n, quint64 where) : count(n), at(where) {}
        quint64 at = 0;
    };
    std::optional<Refs> arrayRefs(quint64 index) const;  // arrays and sets
    std::optional<Refs> dictRefs(quint64 index) const;   // 2 * entries
    // The reference at i; an index beyond the table (no object) for i past the count.
    quint64 refAt(const Refs& refs, quint64 i) const
    {
        return i < refs.count ? readBE(refs.at + i * m_refSize, m_refSize) : m_objects;
    }

    // The value of a dictionary's entry whose key is that ASCII string.
    std::optional<quint64> valueForKey(quint64 dict, QByteArrayView key) const;

private:
    struct Header {
        quint8 type = 0;         // the marker's high four bits
        quint8 low = 0;          // its low four bits
        quint64 count = 0;       // the count of a sized object
        quint64 contents = 0;    // where its contents begin
    };
    std::optional<Header> headerOf(quint64 index) const;
    std::optional<quint64> offsetOf(quint64 index) const;
    // A big-endian number within the checked range only.
    quint64 readBE(quint64 offset, unsigned width) const
    {
        const uchar* p = m_bytes + offset;
        switch (width) {
        case 1:
            return p[0];
        case 2:
            return qFromBigEndian<quint16>(p);
        case 4:
            return qFromBigEndian<quint32>(p);
        case 8:
            return qFromBigEndian<quint64>(p);
        default: {
            quint64 v = 0;
            for (unsigned k = 0; k < width; ++k)
                v = (v << 8) | p[k];
            return v;
        }
        }
    }
    // Whether count items of width bytes from offset lie within the objects.
    bool fits(quint64 offset, quint64 count, quint64 width) const;
    bool refsOf(const Header& h, quint64 count, std::vector<quint64>& out) const;

    static constexpr quint64 kHeader = 8;  // "bplist00"
    QByteArray m_data;
    const uchar* m_bytes = nullptr;
    quint64 m_end = 0;  // where the trailer begins: no object reaches past it
    quint64 m_objects = 0;
    quint64 m_top = 0;
    quint64 m_table = 0;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
};

// The lookups every answer goes through, here so that they are inlined.

inline bool BinaryPlistReader::fits(quint64 offset, quint64 count, quint64 width) const
{
    quint64 bytes = 0;
    return offset <= m_end && !qMulOverflow(count, width, &bytes) && bytes <= m_end - offset;
}

inline std::optional<quint64> BinaryPlistReader::offsetOf(quint64 index) const
{
    if (index >= m_objects)
        return std::nullopt;
    const quint64 offset = readBE(m_table + index * m_offsetSize, m_offsetSize);
    if (offset < kHeader || offset >= m_end)
        return std::nullopt;
    return offset;
}

inline std::optional<BinaryPlistReader::Header> BinaryPlistReader::headerOf(quint64 index) const
{
    const std::optional<quint64> offset = offsetOf(index);
    if (!offset)
        return std::nullopt;
    Header h;
    const quint8 marker = m_bytes[*offset];
    h.type = marker >> 4;
    h.low = marker & 0x0F;
    h.contents = *offset + 1;
    // Sized objects give a count of fifteen and more as an integer object after the marker.
    // (0x7, strings of UTF-8, is no kind of the format's version 00: libplist refuses it.)
    const bool sized = h.type == 0x4 || h.type == 0x5 || h.type == 0x6 || h.type == 0xA || h.type == 0xC || h.type == 0xD;
    if (!sized)
        return h;
    if (h.low != 0x0F) {
        h.count = h.low;
        return h;
    }
    if (!fits(h.contents, 1, 1))
        return std::nullopt;
    const quint8 intMarker = m_bytes[h.contents];
    if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3)
        return std::nullopt;
    const unsigned width = 1u << (intMarker & 0x0F);
    if (!fits(h.contents + 1, 1, width))
        return std::nullopt;
    h.count = readBE(h.contents + 1, width);
    h.contents += 1 + width;
    return h;
}

inline std::optional<quint64> BinaryPlistReader::uidAt(quint64 index) const
{
    const std::optional<Header> h = headerOf(index);
    if (!h || h->type != 0x8 || h->low > 7 || !fits(h->contents, 1, h->low + 1u))
        return std::nullopt;
    return readBE(h->contents, h->low + 1u);
}

} // namespace wf
