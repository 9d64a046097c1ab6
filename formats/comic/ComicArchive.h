#pragma once
// The archive behind a comic book: a CBZ, CBR, CB7 or CBT file read with
// libarchive, which is given only the zip, rar, rar5, 7zip and tar readers
// (with every reader enabled, a two-line text file opens as an "mtree"
// archive).
//
// libarchive reads an archive as a stream, so there is no random access to
// an entry. The entry list is built once, at opening. An entry is read by
// walking the stream up to it; the open stream is kept as a forward cursor,
// so that reading on from the last entry read costs only the entries in
// between, which matters for solid RAR and 7z archives, where reaching an
// entry from the start means unpacking everything before it. A small cache
// of the entries read last serves steps back and both pages of a spread.
// In a 7z or RAR archive every entry the cursor passes is unpacked anyway:
// it is kept in a spool file (a temporary file, gone with the archive), so
// that any entry passed once is read back from there, and a reader leafing
// back never waits for the archive to be unpacked from its start again.
// Should the spool fail (a full disk, more than kMaxSpoolBytes), a step
// back past the cache starts over from the beginning and keeps the
// kReadBehind entries just before the one asked for.
//
// For an archive opened to be read (usePageCache), the spool is a page
// cache file in the cache folder instead, named after the archive
// file (its path, size, time stamp and inode), and outlives the archive: a
// book opened again, in this run or a later one, at a page deep into a
// solid archive finds the pages passed before there, rather than unpacking
// everything in front of them once more. Each record of the file carries
// its entry, size and checksum; a record that is cut short or does not
// match its checksum is read from the archive again. One archive object at
// a time owns a cache file (a lock file beside it); another spools to a
// temporary file as before. The folder is kept under its byte budget, the
// files used least recently going first.
//
// Everything in the file is untrusted: entries other than regular files,
// names with ".." segments and empty names are left out of the list; no
// entry is ever read beyond kMaxEntryBytes, whatever size it declares, and
// the declared size is only a hint.
//
// Thread-safe: the views read pages on the interface thread, the content
// scheme on its loader threads; one mutex serialises the stream.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

struct archive;
class QFile;
class QLockFile;

namespace wf {

class ComicArchive {
public:
    // No page of a comic is larger; an entry that is, is not read.
    static constexpr qint64 kMaxEntryBytes = qint64(128) << 20;
    // How many entries, and how many bytes of them, the cache of recent
    // reads keeps.
    static constexpr int kCachedEntries = 16;
    static constexpr qint64 kCachedBytes = qint64(96) << 20;
    static constexpr int kReadBehind = 12;
    static constexpr qint64 kMaxSpoolBytes = qint64(4) << 30;

    struct Entry {
        int index = 0;            // position in the archive's stream, from 0
        QString name;             // the path as stored, decoded
        qint64 declaredSize = -1; // what the header claims; -1 when unknown
    };

    ~ComicArchive();
    ComicArchive(const ComicArchive&) = delete;
    ComicArchive& operator=(const ComicArchive&) = delete;

    // Opens the file and lists its entries; nullptr when it is no archive
    // of the enabled kinds, or when it breaks before its first entry. An
    // archive that breaks later keeps the entries listed before the break.
    // maxEntryBytes lowers the size cap (tests).
    static std::unique_ptr<ComicArchive> open(const QString& path, qint64 maxEntryBytes = kMaxEntryBytes);

    const QList<Entry>& entries() const { return m_entries; }
    QString path() const { return m_path; }
    qint64 maxEntryBytes() const { return m_maxEntryBytes; }

    // The bytes of the entry at that stream position; nullopt when it is not
    // a listed entry, cannot be unpacked (damaged, encrypted, cut short) or
    // is larger than the cap. A reader that sets stop (from any thread)
    // gets nullopt soon after, the cursor left where it got to and what it
    // unpacked on the way kept.
    std::optional<QByteArray> contentsOfEntry(int index, const std::atomic<bool>* stop = nullptr);

    // Whether the entry comes without unpacking much: it was read lately or
    // spooled, the archive is no solid one, or it lies a few entries past
    // where the cursor is (or the start). False while another thread reads
    // the archive: the caller would wait for it. Never blocks.
    bool entryIsAtHand(int index) const;
    // How many entries in front of the cursor still count as at hand.
    static constexpr int kAtHandReach = 4;

    // How many entry headers the stream has walked past since opening,
    // including the listing; tests and the benchmark read it to see that
    // forward reading does not start over.
    qint64 headersWalked() const;

    // A name as the list keeps it: decoded, and null when the entry is left out.
    static QString acceptedName(const QString& name);

    // Where the page cache files of solid archives go, and how many bytes
    // they may take together (tests; the default is the cache folder's
    // "Comic Pages" and kPageCacheBytes). An empty folder turns the page
    // cache off.
    static constexpr qint64 kPageCacheBytes = qint64(2) << 30;
    static void setPageCacheFolder(const QString& folder, qint64 maxBytes = kPageCacheBytes);
    // The archive is opened to be read page by page, not for a cover: what
    // it unpacks of a solid archive goes to its page cache file (and what an
    // earlier opening put there is read back from it).
    void usePageCache();

private:
    explicit ComicArchive(QString path, qint64 maxEntryBytes);
    // A new reader of the file with the enabled formats; null on failure.
    archive* openReader() const;
    bool list();
    void closeCursor();
    // Moves the cursor to the header of the entry at index; false when the
    // stream ends or breaks first, or stop is set.
    bool seekCursor(int index, const std::atomic<bool>* stop);
    std::optional<QByteArray> readCurrentEntry(qint64 declaredSize);
    void remember(int index, const QByteArray& data);
    bool isCached(int index) const;
    // The cursor's current entry, unpacked and put in the spool (when its
    // data was not read yet, it is listed and it fits); false when reading
    // it broke the stream.
    bool spoolCurrentEntry();
    void spool(int index, const QByteArray& data);
    // Opens this archive's page cache file when it exists (or, with
    // create, makes it) and this object can own it; reads its records.
    bool attachPageCache(bool create);
    std::optional<QByteArray> spooled(int index);
    // Whether the cursor reaches the entry without starting over.
    bool cursorReaches(int index) const;

    const QString m_path;
    const qint64 m_maxEntryBytes;
    QList<Entry> m_entries;
    bool m_readsBehind = false;  // 7z and RAR: going back means unpacking from the start
    std::unique_ptr<QFile> m_spool;
    std::unique_ptr<QLockFile> m_spoolLock;  // set when m_spool is a page cache file
    bool m_usePageCache = false;
    bool m_pageCacheTried = false;
    bool m_spoolFailed = false;
    struct SpoolSpan {
        qint64 offset;
        qint64 size;
        quint64 checksum;
    };
    QHash<int, SpoolSpan> m_spooled;

    mutable std::mutex m_mutex;
    archive* m_cursor = nullptr;
    int m_cursorIndex = -1;     // the entry whose header the cursor read last
    bool m_cursorDataRead = false;
    qint64 m_headersWalked = 0;
    struct Cached {
        int index;
        QByteArray data;
    };
    QList<Cached> m_cache;  // most recent first
};

} // namespace wf
