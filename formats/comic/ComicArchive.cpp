#include "formats/comic/ComicArchive.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

#include "platform/TextEncoding.h"

namespace wf {

namespace {

// An archive of more entries than this is not a comic we can show.
constexpr int kMaxEntries = 200000;
constexpr qint64 kReadChunk = 64 * 1024;
// A declared size is believed this far when making room for an entry.
constexpr qint64 kMaxReserve = qint64(16) << 20;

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
    if (!m_spool) {
        m_spool = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/wrenfield-comic-XXXXXX"));
        if (!m_spool->open()) {
            m_spool.reset();
            m_spoolFailed = true;
            return;
        }
    }
    const qint64 offset = m_spool->size();
    if (offset + data.size() > kMaxSpoolBytes || !m_spool->seek(offset)
        || m_spool->write(data) != data.size()) {
        // Entries spooled so far stay readable; nothing more is added.
        m_spoolFailed = true;
        return;
    }
    m_spooled.insert(index, SpoolSpan{offset, data.size()});
}

std::optional<QByteArray> ComicArchive::spooled(int index)
{
    const auto span = m_spooled.constFind(index);
    if (span == m_spooled.constEnd() || !m_spool || !m_spool->seek(span->offset))
        return std::nullopt;
    QByteArray data = m_spool->read(span->size);
    if (data.size() != span->size)
        return std::nullopt;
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

bool ComicArchive::seekCursor(int index)
{
    if (!cursorReaches(index)) {
        closeCursor();
        m_cursor = openReader();
        if (!m_cursor)
            return false;
    }
    while (m_cursorIndex < index) {
        // Unpacked to be passed over anyway: kept for the way back.
        if (!spoolCurrentEntry()) {
            m_spoolFailed = true;  // that entry breaks the stream: go past it as before
            return seekCursor(index);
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
    for (;;) {
        const qsizetype used = data.size();
        data.resize(used + kReadChunk);
        const la_ssize_t n = archive_read_data(m_cursor, data.data() + used, size_t(kReadChunk));
        if (n < 0) {
            // The stream is in no state to go on from.
            closeCursor();
            return std::nullopt;
        }
        data.resize(used + n);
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

std::optional<QByteArray> ComicArchive::contentsOfEntry(int index)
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
            if (!seekCursor(from->index))
                break;
            const std::optional<QByteArray> behind = readCurrentEntry(from->declaredSize);
            if (!behind)
                break;  // the cursor is closed; the seek below starts over
            remember(from->index, *behind);
        }
    }
    if (!seekCursor(index))
        return std::nullopt;
    std::optional<QByteArray> data = readCurrentEntry(it->declaredSize);
    if (data) {
        remember(index, *data);
        spool(index, *data);
    }
    return data;
}

} // namespace wf
