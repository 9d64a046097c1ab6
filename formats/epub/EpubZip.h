#pragma once
// The ZIP layer of the EPUB container: the archive's central directory read
// from the file's end (ZIP64 too), and single entries read by offset and
// inflated by libarchive. Every size and offset comes from the file and is
// checked against the file's size before it is used; an entry is read only
// up to the cap its caller gives.
//
// Threads: an archive is read-only once its directory is read; entries are
// read with pread, so several threads may read at once.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

namespace wfepub {

class ArchiveFile {
public:
    ~ArchiveFile();
    bool open(const QString& path);
    qint64 size() const { return m_size; }
    // Exactly len bytes at offset, or an empty array.
    QByteArray read(qint64 offset, qint64 len) const;

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

struct ZipEntry {
    QString name;
    quint64 localOffset = 0;
    quint64 compressedSize = 0;
    quint64 size = 0;
    quint16 method = 0;
    quint16 flags = 0;
};

struct ZipArchive {
    ArchiveFile file;
    std::vector<ZipEntry> entries;
    // Entry names resolved as container paths, and case-folded.
    QHash<QString, int> byName;
    QHash<QString, int> byFoldedName;

    // The entry's bytes, no more than cap of them; empty when it can't be
    // read (encrypted, damaged, larger than declared or than cap).
    QByteArray readEntry(const ZipEntry& entry, qint64 cap) const;
};

// Reads the central directory of the open file into the archive; false
// with the reason when it is no ZIP archive we read.
bool readCentralDirectory(ZipArchive& archive, QString* why);

} // namespace wfepub
