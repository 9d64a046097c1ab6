#include "formats/chm/CHMLibCheck.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>

#include <cstring>
#include <limits>

namespace wf {

namespace {

// The layouts CHMLib reads (chm_lib.c), in bytes.
constexpr qint64 kItsfLength = 0x60;
constexpr qint64 kItspLength = 0x54;
constexpr qsizetype kPmglHeader = 0x14;
constexpr qsizetype kPmgiHeader = 0x08;
constexpr quint64 kMaxPathLength = 512;
constexpr qint64 kControlDataMinLength = 0x18;
constexpr qint64 kResetTableLength = 0x28;
// The largest LZX window (2^21 bytes); a compressed block is no larger.
constexpr quint64 kMaxWindow = quint64(1) << 21;

// Larger than any directory page a compiler writes (4 KiB); CHMLib would
// allocate a page of the stated size for every lookup.
constexpr quint32 kMaxBlockLength = 1u << 20;
// Index pages and pages in all followed at most; a real index has a
// handful of pages, a directory a few thousand.
constexpr int kMaxIndexPages = 4096;
constexpr int kMaxPages = 1 << 16;
// The control data is 0x1C bytes; CHMLib reads it into a small buffer.
constexpr qint64 kMaxControlDataLength = 0x1000;

const char kControlData[] = "::DataSpace/Storage/MSCompressed/ControlData";
const char kResetTable[] =
    "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable";

quint32 le32(const QByteArray& b, qsizetype at)
{
    quint32 v = 0;
    for (int k = 3; k >= 0; --k)
        v = (v << 8) | quint8(b.at(at + k));
    return v;
}

quint64 le64(const QByteArray& b, qsizetype at)
{
    return quint64(le32(b, at)) | (quint64(le32(b, at + 4)) << 32);
}

// CHMLib reads with pread(): an offset that is negative as a file offset,
// or bytes past the end, read nothing whole.
bool readAt(QFile& file, quint64 offset, qint64 length, QByteArray& out)
{
    const qint64 size = file.size();
    if (offset > quint64(std::numeric_limits<qint64>::max()) || qint64(offset) > size
        || length > size - qint64(offset) || !file.seek(qint64(offset)))
        return false;
    out = file.read(length);
    return out.size() == length;
}

// CHMLib's encoded integer (7 bits a byte, most significant first, its sum
// wrapping as CHMLib's does). False where CHMLib would read past the page.
bool cword(const QByteArray& page, qsizetype& at, quint64& value)
{
    quint64 accum = 0;
    while (at < page.size()) {
        const quint8 c = quint8(page.at(at++));
        if (c < 0x80) {
            value = (accum << 7) + c;
            return true;
        }
        accum = (accum << 7) + (c & 0x7F);
    }
    return false;
}

// strcasecmp() of the entry's name (a C string: up to its first NUL) with
// a name of ours: whether they are equal.
bool sameName(const QByteArray& page, qsizetype at, quint64 length, const char* name)
{
    const qsizetype n = qsizetype(std::strlen(name));
    for (qsizetype k = 0; k <= n; ++k) {
        const char mine = k < n ? name[k] : '\0';
        const char theirs = quint64(k) < length ? page.at(at + k) : '\0';
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(mine) != lower(theirs))
            return false;
        if (mine == '\0')
            return true;
    }
    return true;
}

struct Entry {
    qint32 space = 0;
    quint64 start = 0;
    quint64 length = 0;
};

class DirectoryCheck {
public:
    explicit DirectoryCheck(QFile& file) : m_file(file) {}

    bool run()
    {
        if (!readHeaders())
            return false;
        // Every page an index entry names, from the root on.
        QList<qint32> queue{m_indexRoot};
        QSet<qint32> seen;
        QSet<qint32> indexPages;
        QList<QPair<qint32, qint32>> links;  // index page -> page it names
        while (!queue.isEmpty()) {
            const qint32 number = queue.takeFirst();
            if (number == -1 || seen.contains(number))
                continue;
            if (seen.size() >= kMaxPages)
                return false;
            seen.insert(number);
            QByteArray page;
            // The page's place as CHMLib computes it, in 64-bit arithmetic.
            if (!readAt(m_file, m_dirOffset + quint64(qint64(number)) * m_blockLength, m_blockLength, page))
                continue;
            if (page.startsWith("PMGL")) {
                if (!checkLeaf(page))
                    return false;
            } else if (page.startsWith("PMGI")) {
                if (indexPages.size() >= kMaxIndexPages)
                    return false;
                indexPages.insert(number);
                QList<qint32> named;
                if (!indexEntries(page, named))
                    return false;
                for (qint32 next : named) {
                    links.append({number, next});
                    queue.append(next);
                }
            }
        }
        return !hasIndexCycle(indexPages, links);
    }

private:
    bool readHeaders()
    {
        QByteArray itsf;
        if (!readAt(m_file, 0, kItsfLength, itsf) || !itsf.startsWith("ITSF"))
            return false;
        const qint32 version = qint32(le32(itsf, 4));
        const qint32 headerLength = qint32(le32(itsf, 8));
        if (!((version == 2 && headerLength >= 0x58) || (version == 3 && headerLength >= 0x60)))
            return false;
        quint64 dirOffset = le64(itsf, 0x48);
        const quint64 dirLength = le64(itsf, 0x50);
        m_dataOffset = version == 3 ? le64(itsf, 0x58) : dirOffset + dirLength;

        QByteArray itsp;
        if (!readAt(m_file, dirOffset, kItspLength, itsp) || !itsp.startsWith("ITSP") || le32(itsp, 4) != 1
            || le32(itsp, 8) != quint32(kItspLength))
            return false;
        m_dirOffset = dirOffset + quint64(kItspLength);
        m_blockLength = le32(itsp, 0x10);
        const qint32 indexRoot = qint32(le32(itsp, 0x1C));
        const qint32 indexHead = qint32(le32(itsp, 0x20));
        m_indexRoot = indexRoot <= -1 ? indexHead : indexRoot;
        return m_blockLength >= quint32(kPmglHeader) && m_blockLength <= kMaxBlockLength;
    }

    // Where a page's entries end, as CHMLib computes it; -1 for none.
    static qsizetype entriesEnd(const QByteArray& page)
    {
        const quint32 freeSpace = le32(page, 4);
        return freeSpace > quint32(page.size()) ? -1 : page.size() - qsizetype(freeSpace);
    }

    // A directory page: the entries of the objects CHMLib itself reads at
    // once (the control data, the reset table) must be sound, and every
    // entry up to where CHMLib stops must lie inside the page.
    bool checkLeaf(const QByteArray& page)
    {
        const qsizetype end = entriesEnd(page);
        qsizetype at = kPmglHeader;
        while (at < end) {
            quint64 nameLength = 0;
            if (!cword(page, at, nameLength))
                return false;
            if (nameLength > kMaxPathLength)
                return true;  // CHMLib gives up on the page here
            if (nameLength > quint64(page.size() - at))
                return false;
            const qsizetype name = at;
            at += qsizetype(nameLength);
            Entry entry;
            quint64 space = 0;
            if (!cword(page, at, space) || !cword(page, at, entry.start) || !cword(page, at, entry.length))
                return false;
            entry.space = qint32(space);
            if (sameName(page, name, nameLength, kControlData) && !controlDataIsSound(entry))
                return false;
            if (sameName(page, name, nameLength, kResetTable) && !resetTableIsSound(entry))
                return false;
        }
        return true;
    }

    // The pages an index page names, as CHMLib parses its entries.
    static bool indexEntries(const QByteArray& page, QList<qint32>& named)
    {
        const qsizetype end = entriesEnd(page);
        qsizetype at = kPmgiHeader;
        while (at < end) {
            quint64 nameLength = 0;
            if (!cword(page, at, nameLength))
                return false;
            if (nameLength > kMaxPathLength)
                return true;
            if (nameLength > quint64(page.size() - at))
                return false;
            at += qsizetype(nameLength);
            quint64 number = 0;
            if (!cword(page, at, number))
                return false;
            named.append(qint32(number));
        }
        return true;
    }

    static bool hasIndexCycle(const QSet<qint32>& indexPages, const QList<QPair<qint32, qint32>>& links)
    {
        // Peel off index pages that lead to no index page until none is
        // left; what stays lies on a cycle.
        QHash<qint32, QSet<qint32>> out;
        QHash<qint32, int> outCount;
        QHash<qint32, QList<qint32>> in;
        for (qint32 p : indexPages)
            outCount[p] = 0;
        for (const auto& [from, to] : links) {
            if (!indexPages.contains(to) || out[from].contains(to))
                continue;
            out[from].insert(to);
            ++outCount[from];
            in[to].append(from);
        }
        QList<qint32> leaves;
        for (auto it = outCount.cbegin(); it != outCount.cend(); ++it)
            if (it.value() == 0)
                leaves.append(it.key());
        qsizetype removed = 0;
        while (!leaves.isEmpty()) {
            const qint32 p = leaves.takeLast();
            ++removed;
            for (qint32 from : in.value(p))
                if (--outCount[from] == 0)
                    leaves.append(from);
        }
        return removed != indexPages.size();
    }

    // Space 1 (compressed) turns compression off in chm_open; 0 is read and
    // must be what chm_open reads without fault; anything else is read as
    // compressed with tables nobody checked.
    bool controlDataIsSound(const Entry& entry)
    {
        if (entry.space == 1)
            return true;
        QByteArray data;
        if (entry.space != 0 || qint64(entry.length) < kControlDataMinLength || entry.length > quint64(kMaxControlDataLength)
            || !readAt(m_file, m_dataOffset + entry.start, qint64(entry.length), data))
            return false;
        const quint32 version = le32(data, 8);
        quint32 resetInterval = le32(data, 12);
        quint32 windowSize = le32(data, 16);
        if (version == 2) {
            resetInterval *= 0x8000;
            windowSize *= 0x8000;
        }
        if (std::memcmp(data.constData() + 4, "LZXC", 4) != 0 || windowSize < 2 || resetInterval == 0
            || resetInterval % (windowSize / 2) != 0)
            return false;
        // The blocks between resets, which every compressed read divides by
        // (in CHMLib's 32-bit arithmetic).
        const quint32 windowsPerReset = le32(data, 20);
        if (quint32(resetInterval / (windowSize / 2) * windowsPerReset) == 0)
            return false;
        // The decompressor is made for the window's lowest set bit.
        int bit = 0;
        while (!(windowSize & (1u << bit)))
            ++bit;
        return bit >= 15 && bit <= 21;
    }

    bool resetTableIsSound(const Entry& entry)
    {
        if (entry.space == 1)
            return true;
        if (entry.space != 0)
            return false;
        QByteArray data;
        // A table that can't be read, or of another version, turns
        // compression off. One that is read must state blocks of some
        // size, and no larger than a window: CHMLib divides by the size,
        // and keeps decompressed blocks in buffers of it cut to 32 bits.
        if (qint64(entry.length) < kResetTableLength
            || !readAt(m_file, m_dataOffset + entry.start, kResetTableLength, data) || le32(data, 0) != 2)
            return true;
        const quint64 blockLength = le64(data, 0x20);
        return blockLength != 0 && blockLength <= kMaxWindow;
    }

    QFile& m_file;
    quint64 m_dirOffset = 0;
    quint64 m_dataOffset = 0;
    quint32 m_blockLength = 0;
    qint32 m_indexRoot = -1;
};

} // namespace

bool chmLibMayOpen(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return DirectoryCheck(file).run();
}

} // namespace wf
