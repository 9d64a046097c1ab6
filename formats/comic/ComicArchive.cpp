#include "formats/comic/ComicArchive.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtEndian>

#include <sys/stat.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

#include "platform/Paths.h"
#include "platform/TextEncoding.h"

namespace wf {

namespace {

// An archive of more entries than this is not a comic we can show.
constexpr int kMaxEntries = 200000;
constexpr qint64 kReadChunk = 64 * 1024;
// A declared size is believed this far when making room for an entry.
constexpr qint64 kMaxReserve = qint64(16) << 20;

// A spool record: the entry's index, its size and a checksum of its index
// and bytes (little-endian), then the bytes. A page cache file starts with
// its magic. The index is checked with the bytes: a record whose index was
// damaged would otherwise give its page for another.
constexpr qint64 kRecordHeader = 4 + 8 + 8;
constexpr char kPageCacheMagic[8] = {'W', 'F', 'P', 'A', 'G', 'E', 'S', '1'};
constexpr size_t kChecksumSeed = 0x5EED5EEDu;

quint64 checksumOf(int index, const QByteArray& data)
{
    return quint64(qHashBits(data.constData(), size_t(data.size()), kChecksumSeed ^ size_t(quint32(index))));
}

QMutex g_pageCacheMutex;
QString g_pageCacheFolder;
bool g_pageCacheFolderSet = false;
qint64 g_pageCacheBytes = ComicArchive::kPageCacheBytes;

QString pageCacheFolder(qint64* budget)
{
    QMutexLocker lock(&g_pageCacheMutex);
    if (!g_pageCacheFolderSet) {
        g_pageCacheFolder = Paths::discardableFolder() + QStringLiteral("/Comic Pages");
        g_pageCacheFolderSet = true;
    }
    *budget = g_pageCacheBytes;
    return g_pageCacheFolder;
}

// The page cache file's name: the archive file as it is now, so that a
// changed or replaced file never reads the pages of the one before.
QString pageCacheName(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QFileInfo(path).absoluteFilePath().toUtf8());
    const qint64 identity[] = {qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec),
                               qint64(st.st_ino), qint64(st.st_dev)};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(identity), sizeof identity));
    return QString::fromLatin1(hash.result().toHex()) + QStringLiteral(".pages");
}

// The folder under its budget: the files used least recently are removed
// (not the one being opened, nor any another archive object has open now).
void trimPageCache(const QString& folder, qint64 budget, const QString& keep)
{
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.pages")}, QDir::Files | QDir::Hidden, QDir::Time);
    qint64 total = 0;
    for (const QFileInfo& f : files)
        total += f.size();
    for (auto it = files.crbegin(); it != files.crend() && total > budget; ++it) {
        if (it->fileName() == keep || QFileInfo::exists(it->filePath() + QStringLiteral(".lock")))
            continue;
        if (QFile::remove(it->filePath()))
            total -= it->size();
    }
}

QString decodedName(archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    const char* raw = archive_entry_pathname(entry);
    if (!raw)
        return QString();
    const QByteArray bytes(raw);
    if (std::optional<QString> text = TextEncoding::decodeStrict(bytes, QStringLiteral("UTF-8")))
        return *text;
    // Zip names without the UTF-8 flag are in the DOS code page.
    return TextEncoding::decodeLossy(bytes, QStringLiteral("IBM437"));
}

} // namespace

ComicArchive::ComicArchive(QString path, qint64 maxEntryBytes)
    : m_path(std::move(path)), m_maxEntryBytes(std::max<qint64>(0, maxEntryBytes))
{
}

ComicArchive::~ComicArchive()
{
    closeCursor();
    if (m_spool)
        m_spool->close();
    m_spool.reset();
    m_spoolLock.reset();  // unlocked as the file is closed
}

void ComicArchive::setPageCacheFolder(const QString& folder, qint64 maxBytes)
{
    QMutexLocker lock(&g_pageCacheMutex);
    g_pageCacheFolder = folder;
    g_pageCacheFolderSet = true;
    g_pageCacheBytes = maxBytes;
}

void ComicArchive::usePageCache()
{
    std::lock_guard lock(m_mutex);
    if (!m_readsBehind || m_usePageCache)
        return;
    m_usePageCache = true;
    // A book read before finds the pages unpacked then.
    attachPageCache(false);
}

bool ComicArchive::attachPageCache(bool create)
{
    qint64 budget = 0;
    const QString folder = pageCacheFolder(&budget);
    const QString name = pageCacheName(m_path);
    if (folder.isEmpty() || name.isEmpty() || budget <= 0)
        return false;
    const QString file = folder + u'/' + name;
    if (!create && !QFile::exists(file))
        return false;
    if (!QDir().mkpath(folder))
        return false;
    auto lock = std::make_unique<QLockFile>(file + QStringLiteral(".lock"));
    if (!lock->tryLock(0))
        return false;  // another archive object reads the same book
    auto spool = std::make_unique<QFile>(file);
    if (!spool->open(QIODevice::ReadWrite))
        return false;
    // The records read whole and checked against the entry list; the file is
    // cut after the last sound one (a write cut short by a crash).
    QHash<int, SpoolSpan> spans;
    qint64 end = 0;
    const qint64 size = spool->size();
    if (spool->read(sizeof kPageCacheMagic) == QByteArrayView(kPageCacheMagic, sizeof kPageCacheMagic)) {
        end = sizeof kPageCacheMagic;
        while (end + kRecordHeader <= size) {
            const QByteArray header = spool->read(kRecordHeader);
            if (header.size() != kRecordHeader)
                break;
            const int index = int(qFromLittleEndian<qint32>(header.constData()));
            const qint64 length = qFromLittleEndian<qint64>(header.constData() + 4);
            const quint64 checksum = qFromLittleEndian<quint64>(header.constData() + 12);
            const auto entry = std::lower_bound(m_entries.cbegin(), m_entries.cend(), index,
                                                [](const Entry& e, int i) { return e.index < i; });
            if (length < 0 || length > m_maxEntryBytes || length > size - end - kRecordHeader
                || entry == m_entries.cend() || entry->index != index)
                break;
            spans.insert(index, SpoolSpan{end + kRecordHeader, length, checksum});
            end += kRecordHeader + length;
            if (!spool->seek(end))
                break;
        }
    }
    if (end == 0) {
        if (!spool->resize(0) || !spool->seek(0)
            || spool->write(kPageCacheMagic, sizeof kPageCacheMagic) != qint64(sizeof kPageCacheMagic))
            return false;
        end = sizeof kPageCacheMagic;
    } else if (end < size && !spool->resize(end)) {
        return false;
    }
    // Used now: the last to go when the folder is trimmed.
    spool->setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    trimPageCache(folder, budget, name);
    if (m_spool)
        m_spool->close();
    m_spool = std::move(spool);
    m_spoolLock = std::move(lock);
    m_spooled = std::move(spans);
    return true;
}

std::unique_ptr<ComicArchive> ComicArchive::open(const QString& path, qint64 maxEntryBytes)
{
    std::unique_ptr<ComicArchive> a(new ComicArchive(path, maxEntryBytes));
    if (!a->list())
        return nullptr;
    return a;
}

QString ComicArchive::acceptedName(const QString& name)
{
    if (name.isEmpty())
        return QString();
    // Archives made on Windows may separate with "\".
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList segments = name.split(separators);
    for (const QString& segment : segments) {
        if (segment == QLatin1String(".."))
            return QString();
    }
    if (name.contains(QChar(0)))
        return QString();
    return name;
}

archive* ComicArchive::openReader() const
{
    archive* a = archive_read_new();
    if (!a)
        return nullptr;
    archive_read_support_format_zip(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_tar(a);
    const QByteArray name = QFile::encodeName(m_path);
    if (archive_read_open_filename(a, name.constData(), size_t(kReadChunk)) != ARCHIVE_OK) {
        archive_read_free(a);
        return nullptr;
    }
    return a;
}

bool ComicArchive::list()
{
    archive* a = openReader();
    if (!a)
        return false;
    int index = 0;
    bool broken = false;
    for (; index < kMaxEntries; ++index) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            broken = true;
            break;
        }
        ++m_headersWalked;
        if (index == 0) {
            const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
            m_readsBehind = format == ARCHIVE_FORMAT_7ZIP || format == ARCHIVE_FORMAT_RAR
                || format == ARCHIVE_FORMAT_RAR_V5;
        }
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry)
            || archive_entry_is_encrypted(entry))
            continue;
        const QString name = acceptedName(decodedName(entry));
        if (name.isNull())
            continue;
        Entry e;
        e.index = index;
        e.name = name;
        e.declaredSize = archive_entry_size_is_set(entry) ? qint64(archive_entry_size(entry)) : -1;
        m_entries.append(e);
    }
    archive_read_free(a);
    // The header after an entry is reached by reading through the entry's
    // data: where the archive breaks off there, that entry is cut short
    // itself, and it would show as a page that cannot be drawn.
    if (broken && !m_entries.isEmpty() && m_entries.last().index == index - 1)
        m_entries.removeLast();
    // Nothing readable at all: no archive of ours.
    return !(broken && index == 0);
}

qint64 ComicArchive::headersWalked() const
{
    std::lock_guard lock(m_mutex);
    return m_headersWalked;
}

void ComicArchive::closeCursor()
{
    if (m_cursor)
        archive_read_free(m_cursor);
    m_cursor = nullptr;
    m_cursorIndex = -1;
    m_cursorDataRead = false;
}

bool ComicArchive::cursorReaches(int index) const
{
    return m_cursor && (index > m_cursorIndex || (index == m_cursorIndex && !m_cursorDataRead));
}

bool ComicArchive::isCached(int index) const
{
    for (const Cached& c : m_cache)
        if (c.index == index)
            return true;
    return false;
}

void ComicArchive::spool(int index, const QByteArray& data)
{
    if (!m_readsBehind || m_spoolFailed || m_spooled.contains(index))
        return;
    if (!m_spool && m_usePageCache && !m_pageCacheTried) {
        m_pageCacheTried = true;
        attachPageCache(true);
    }
    if (!m_spool) {
        auto temporary =
            std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/wrenfield-comic-XXXXXX"));
        if (!temporary->open()) {
            m_spoolFailed = true;
            return;
        }
        m_spool = std::move(temporary);
    }
    const qint64 offset = m_spool->size();
    QByteArray header(kRecordHeader, Qt::Uninitialized);
    const quint64 checksum = checksumOf(index, data);
    qToLittleEndian<qint32>(qint32(index), header.data());
    qToLittleEndian<qint64>(data.size(), header.data() + 4);
    qToLittleEndian<quint64>(checksum, header.data() + 12);
    if (offset + kRecordHeader + data.size() > kMaxSpoolBytes || !m_spool->seek(offset)
        || m_spool->write(header) != kRecordHeader || m_spool->write(data) != data.size()) {
        // Entries spooled so far stay readable; nothing more is added. A
        // record cut short is dropped when the page cache is read again.
        m_spoolFailed = true;
        return;
    }
    m_spooled.insert(index, SpoolSpan{offset + kRecordHeader, data.size(), checksum});
}

std::optional<QByteArray> ComicArchive::spooled(int index)
{
    const auto span = m_spooled.constFind(index);
    if (span == m_spooled.constEnd() || !m_spool || !m_spool->seek(span->offset))
        return std::nullopt;
    QByteArray data = m_spool->read(span->size);
    if (data.size() != span->size || checksumOf(index, data) != span->checksum) {
        // Damaged on disk: read from the archive again (and spooled anew).
        m_spooled.remove(index);
        return std::nullopt;
    }
    return data;
}

bool ComicArchive::spoolCurrentEntry()
{
    if (!m_readsBehind || m_spoolFailed || !m_cursor || m_cursorDataRead || m_spooled.contains(m_cursorIndex))
        return true;
    const auto it = std::lower_bound(m_entries.cbegin(), m_entries.cend(), m_cursorIndex,
                                     [](const Entry& e, int i) { return e.index < i; });
    if (it == m_entries.cend() || it->index != m_cursorIndex || it->declaredSize > m_maxEntryBytes)
        return true;  // not a page: passed over as before
    const std::optional<QByteArray> data = readCurrentEntry(it->declaredSize);
    if (!data)
        return false;
    spool(m_cursorIndex, *data);
    return true;
}

bool ComicArchive::entryIsAtHand(int index) const
{
    // Set once at opening. Another entry of a zip or tar file is a seek and
    // one entry's unpacking away: worth a short wait for the lock.
    if (!m_readsBehind)
        return true;
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    if (isCached(index) || m_spooled.contains(index))
        return true;
    const int from = cursorReaches(index) ? std::max(m_cursorIndex, 0) : 0;
    return index - from <= kAtHandReach;
}

bool ComicArchive::seekCursor(int index, const std::atomic<bool>* stop)
{
    if (!cursorReaches(index)) {
        closeCursor();
        m_cursor = openReader();
        if (!m_cursor)
            return false;
    }
    while (m_cursorIndex < index) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;  // the cursor stays usable where it is
        // Unpacked to be passed over anyway: kept for the way back.
        if (!spoolCurrentEntry()) {
            m_spoolFailed = true;  // that entry breaks the stream: go past it as before
            return seekCursor(index, stop);
        }
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(m_cursor, &entry);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            closeCursor();
            return false;
        }
        ++m_cursorIndex;
        ++m_headersWalked;
        m_cursorDataRead = false;
    }
    return true;
}

std::optional<QByteArray> ComicArchive::readCurrentEntry(qint64 declaredSize)
{
    QByteArray data;
    if (declaredSize > 0)
        data.reserve(qsizetype(std::min({declaredSize, m_maxEntryBytes, kMaxReserve})));
    m_cursorDataRead = true;
    // Every entry on the way to a page deep in a solid archive passes
    // through here: the bytes go straight into the room made for the
    // declared size. Asking for more than that room (if only to learn that
    // the entry ends) would move the whole entry to a larger block, and
    // squeezing it back would move it again.
    char probe[4096];
    for (;;) {
        const qsizetype used = data.size();
        const qsizetype room = data.capacity() - used;
        la_ssize_t n = 0;
        if (room > 0) {
            const qsizetype want = std::min<qsizetype>(room, kReadChunk);
            data.resize(used + want);
            n = archive_read_data(m_cursor, data.data() + used, size_t(want));
            data.resize(used + std::max<la_ssize_t>(n, 0));
        } else {
            n = archive_read_data(m_cursor, probe, sizeof probe);
            if (n > 0)
                data.append(probe, qsizetype(n));
        }
        if (n < 0) {
            // The stream is in no state to go on from.
            closeCursor();
            return std::nullopt;
        }
        if (n == 0)
            break;
        if (data.size() > m_maxEntryBytes) {
            closeCursor();
            return std::nullopt;
        }
    }
    data.squeeze();
    return data;
}

void ComicArchive::remember(int index, const QByteArray& data)
{
    m_cache.prepend(Cached{index, data});
    qint64 bytes = 0;
    for (qsizetype i = 0; i < m_cache.size(); ++i) {
        bytes += m_cache.at(i).data.size();
        // The newest entry stays even when it alone passes the byte budget.
        if (i > 0 && (i >= kCachedEntries || bytes > kCachedBytes)) {
            m_cache.resize(i);
            break;
        }
    }
}

std::optional<QByteArray> ComicArchive::contentsOfEntry(int index, const std::atomic<bool>* stop)
{
    const auto it = std::lower_bound(m_entries.cbegin(), m_entries.cend(), index,
                                     [](const Entry& e, int i) { return e.index < i; });
    if (it == m_entries.cend() || it->index != index)
        return std::nullopt;
    if (it->declaredSize > m_maxEntryBytes)
        return std::nullopt;

    std::lock_guard lock(m_mutex);
    for (qsizetype i = 0; i < m_cache.size(); ++i) {
        if (m_cache.at(i).index == index) {
            Cached hit = m_cache.takeAt(i);
            m_cache.prepend(hit);
            return hit.data;
        }
    }
    if (std::optional<QByteArray> data = spooled(index)) {
        remember(index, *data);
        return data;
    }
    if (m_readsBehind && m_spoolFailed && !cursorReaches(index)) {
        // Unpacked on the way anyway: the entries just before are kept.
        auto from = std::lower_bound(m_entries.cbegin(), it, index - kReadBehind,
                                     [](const Entry& e, int i) { return e.index < i; });
        for (; from != it; ++from) {
            if (isCached(from->index) || from->declaredSize > m_maxEntryBytes)
                continue;
            if (!seekCursor(from->index, stop))
                break;
            const std::optional<QByteArray> behind = readCurrentEntry(from->declaredSize);
            if (!behind)
                break;  // the cursor is closed; the seek below starts over
            remember(from->index, *behind);
        }
    }
    if (!seekCursor(index, stop))
        return std::nullopt;
    std::optional<QByteArray> data = readCurrentEntry(it->declaredSize);
    if (data) {
        remember(index, *data);
        spool(index, *data);
    }
    return data;
}

} // namespace wf
