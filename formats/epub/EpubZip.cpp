#include "formats/epub/EpubZip.h"

#include <QFile>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "formats/epub/EpubContainer.h"

namespace wfepub {

namespace {

// The central directory is read whole; beyond this the archive is refused.
constexpr qint64 kMaxCentralDirectory = qint64(256) << 20;
// Room after an entry's data for its data descriptor (ZIP64 form).
constexpr qint64 kDescriptorSlack = 24;

// ---------------------------------------------------------------------------
// Little-endian fields of a byte buffer, bounds checked by the callers.

quint16 le16(const uchar* p) { return quint16(p[0] | (p[1] << 8)); }
quint32 le32(const uchar* p) { return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24); }
quint64 le64(const uchar* p) { return quint64(le32(p)) | (quint64(le32(p + 4)) << 32); }

bool hasSignature(const QByteArray& buf, qsizetype at, const char* sig)
{
    return at >= 0 && at + 4 <= buf.size() && std::memcmp(buf.constData() + at, sig, 4) == 0;
}

// ---------------------------------------------------------------------------
// The archive file: a descriptor read with pread, so that several threads
// may read at once without sharing a file position.

} // namespace

ArchiveFile::~ArchiveFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ArchiveFile::open(const QString& path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end < 0)
        return false;
    m_size = qint64(end);
    return true;
}

QByteArray ArchiveFile::read(qint64 offset, qint64 len) const
{
    if (offset < 0 || len <= 0 || offset > m_size || len > m_size - offset)
        return {};
    QByteArray buf(qsizetype(len), Qt::Uninitialized);
    qint64 done = 0;
    while (done < len) {
        const ssize_t n = ::pread(m_fd, buf.data() + done, size_t(len - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        done += n;
    }
    return buf;
}

// ---------------------------------------------------------------------------
// ZIP central directory.

namespace {

QString decodeEntryName(const QByteArray& raw, bool utf8Flag)
{
    if (utf8Flag)
        return QString::fromUtf8(raw);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder.decode(raw);
    if (!decoder.hasError())
        return name;
    return QString::fromLatin1(raw);
}

} // namespace

bool readCentralDirectory(ZipArchive& c, QString* why)
{
    const ArchiveFile& f = c.file;
    const qint64 size = f.size();
    if (size < 22) {
        *why = QStringLiteral("too short for a ZIP archive");
        return false;
    }
    const qint64 tailLen = qMin<qint64>(size, 22 + 65535 + 20);
    const qint64 tailStart = size - tailLen;
    const QByteArray tail = f.read(tailStart, tailLen);
    if (tail.isEmpty()) {
        *why = QStringLiteral("cannot read the file");
        return false;
    }
    const uchar* t = reinterpret_cast<const uchar*>(tail.constData());

    // A comment may hold look-alike end records; only a few are tried, and
    // a directory is read only once its first signature is where it must be.
    int attempts = 0;
    for (qsizetype at = tail.size() - 22; at >= 0 && attempts < 16; --at) {
        if (!hasSignature(tail, at, "PK\x05\x06"))
            continue;
        ++attempts;
        quint64 count = le16(t + at + 10);
        quint64 cdSize = le32(t + at + 12);
        quint64 cdOffset = le32(t + at + 16);
        qint64 cdEnd = tailStart + at;  // the directory ends where its end record begins

        // A ZIP64 end record, found through its locator just before.
        if (at >= 20 && hasSignature(tail, at - 20, "PK\x06\x07")) {
            const quint64 recOffset = le64(t + at - 20 + 8);
            const QByteArray rec = f.read(qint64(qMin<quint64>(recOffset, quint64(size))), 56);
            if (hasSignature(rec, 0, "PK\x06\x06") && recOffset < quint64(tailStart + at - 20)) {
                const uchar* r = reinterpret_cast<const uchar*>(rec.constData());
                count = le64(r + 32);
                cdSize = le64(r + 40);
                cdOffset = le64(r + 48);
                cdEnd = qint64(recOffset);
            }
        }
        if (cdSize > quint64(cdEnd) || qint64(cdSize) > kMaxCentralDirectory)
            continue;
        // Data put in front of the archive shifts every offset by the same
        // amount; the directory's real place tells by how much.
        const qint64 realStart = cdEnd - qint64(cdSize);
        qint64 shift = 0;
        if (cdSize < 46 || !hasSignature(f.read(realStart, 4), 0, "PK\x01\x02"))
            continue;
        const QByteArray cd = f.read(realStart, qint64(cdSize));
        if (!hasSignature(cd, 0, "PK\x01\x02"))
            continue;
        if (cdOffset <= quint64(realStart))
            shift = realStart - qint64(cdOffset);

        const uchar* d = reinterpret_cast<const uchar*>(cd.constData());
        qsizetype pos = 0;
        c.entries.clear();
        c.entries.reserve(size_t(qMin<quint64>(count, quint64(cd.size() / 46))));
        while (pos + 46 <= cd.size() && hasSignature(cd, pos, "PK\x01\x02")) {
            const uchar* e = d + pos;
            ZipEntry entry;
            entry.flags = le16(e + 8);
            entry.method = le16(e + 10);
            entry.compressedSize = le32(e + 20);
            entry.size = le32(e + 24);
            const int nameLen = le16(e + 28);
            const int extraLen = le16(e + 30);
            const int commentLen = le16(e + 32);
            entry.localOffset = le32(e + 42);
            const qsizetype next = pos + 46 + nameLen + extraLen + commentLen;
            if (next > cd.size())
                break;
            const QByteArray rawName(cd.constData() + pos + 46, nameLen);
            // ZIP64 sizes and offset, in this order, for the fields that are full.
            qsizetype x = pos + 46 + nameLen;
            const qsizetype xEnd = x + extraLen;
            while (x + 4 <= xEnd) {
                const quint16 id = le16(d + x);
                const quint16 len = le16(d + x + 2);
                if (x + 4 + len > xEnd)
                    break;
                if (id == 0x0001) {
                    qsizetype y = x + 4;
                    const qsizetype yEnd = y + len;
                    auto take = [&](quint64& field) {
                        if (field == 0xFFFFFFFFu && y + 8 <= yEnd) {
                            field = le64(d + y);
                            y += 8;
                        }
                    };
                    take(entry.size);
                    take(entry.compressedSize);
                    take(entry.localOffset);
                }
                x += 4 + len;
            }
            pos = next;

            QString name = decodeEntryName(rawName, entry.flags & 0x0800);
            name.replace(u'\\', u'/');
            if (name.endsWith(u'/'))
                continue;  // a folder
            name = resolveContainerPath(QString(), name);
            if (name.isEmpty())
                continue;
            if (entry.localOffset > quint64(size) || quint64(shift) > quint64(size) - entry.localOffset)
                continue;
            entry.localOffset += quint64(shift);
            entry.name = name;
            if (c.byName.contains(name))
                continue;  // the first of two equal names wins
            const int index = int(c.entries.size());
            c.byName.insert(name, index);
            const QString folded = name.toCaseFolded();
            if (!c.byFoldedName.contains(folded))
                c.byFoldedName.insert(folded, index);
            c.entries.push_back(std::move(entry));
        }
        if (!c.entries.empty())
            return true;
        c.byName.clear();
        c.byFoldedName.clear();
    }
    *why = QStringLiteral("no ZIP central directory");
    return false;
}

namespace {

// libarchive over one entry held in memory: its local header, its data and
// room for a data descriptor. Output beyond cap fails the read.
QByteArray inflateEntry(const QByteArray& slice, qint64 cap)
{
    struct ArchiveFree { void operator()(archive* a) const { archive_read_free(a); } };
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    if (!a)
        return {};
    archive_read_support_format_zip_streamable(a.get());
    if (archive_read_open_memory(a.get(), slice.constData(), size_t(slice.size())) != ARCHIVE_OK)
        return {};
    archive_entry* header = nullptr;
    const int r = archive_read_next_header(a.get(), &header);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
        return {};
    QByteArray out;
    out.reserve(qsizetype(qMin<qint64>(cap, qint64(4) << 20)));
    // The library's own blocks, appended where they lie (a ZIP entry's
    // blocks follow one another, with no holes).
    for (;;) {
        const void* block = nullptr;
        size_t n = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(a.get(), &block, &n, &offset);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK || offset != out.size() || qint64(out.size()) + qint64(n) > cap)
            return {};
        out.append(static_cast<const char*>(block), qsizetype(n));
    }
    return out;
}

} // namespace

QByteArray ZipArchive::readEntry(const ZipEntry& entry, qint64 cap) const
{
    if (entry.flags & 0x0001)
        return {};  // ZIP encryption
    const qint64 fileSize = file.size();
    const QByteArray local = file.read(qint64(entry.localOffset), 30);
    if (!hasSignature(local, 0, "PK\x03\x04"))
        return {};
    const uchar* l = reinterpret_cast<const uchar*>(local.constData());
    const qint64 dataStart = qint64(entry.localOffset) + 30 + le16(l + 26) + le16(l + 28);
    if (dataStart > fileSize || entry.compressedSize > quint64(fileSize - dataStart))
        return {};
    const qint64 compressed = qint64(entry.compressedSize);

    if (entry.method == 0) {
        // Stored: the data is the entry; its length is bounded by the file.
        if (compressed > cap || quint64(compressed) != entry.size)
            return {};
        return file.read(dataStart, compressed);
    }
    // An entry that declares more than the cap is refused before a byte is
    // inflated; one that lies about its size stops at what it declared.
    if (entry.size > quint64(cap))
        return {};
    const qint64 limit = qint64(entry.size);
    if (limit <= 0)
        return {};
    const qint64 sliceEnd = qMin(fileSize, dataStart + compressed + kDescriptorSlack);
    const QByteArray slice = file.read(qint64(entry.localOffset), sliceEnd - qint64(entry.localOffset));
    if (slice.isEmpty())
        return {};
    QByteArray out = inflateEntry(slice, limit);
    if (quint64(out.size()) != entry.size)
        return {};
    return out;
}


} // namespace wfepub
