/*
 * Opens a CHM book and works out its title, contents and index paths, default and home pages and
 * text encoding from three system objects. The encoding is settled first, because each string
 * decoded afterwards depends on it. Window entries are read next, then the system entries, and
 * last come the fallbacks that fill whatever is still empty. Values taken from the windows
 * therefore win over those of the system entries. All results are written into the CHMFileInfo
 * passed in, which also supplies the object source.
 */
#include "formats/chm/CHMFileInfo.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/TextEncoding.h"

namespace wf {

namespace {

// Fields of one window entry of "/#WINDOWS" (offsets into "/#STRINGS").
constexpr qsizetype kWindowTitle = 0x14;
constexpr qsizetype kWindowToc = 0x60;
constexpr qsizetype kWindowIndex = 0x64;
constexpr qsizetype kWindowDefaultFile = 0x68;
constexpr qsizetype kWindowHomeFile = 0x6C;
// Two 32-bit fields come before the first entry: the entry count at 0 and the entry size at 4.
constexpr qsizetype kWindowsHeader = 8;
// Help files have a window or three and a few dozen system entries; a file
// that claims thousands is read no further, so that decoding its strings
// stays quick whatever it says.
constexpr qint64 kMaxWindows = 64;
constexpr int kMaxSystemEntries = 4096;

enum SystemCode : quint16 {
    kSystemToc = 0,
    kSystemIndex = 1,
    kSystemDefaultTopic = 2,
    kSystemTitle = 3,
    kSystemLanguage = 4,
    kSystemCompiledName = 6,
};

// Every entry of "/#SYSTEM" in order: its code, where its data starts and
// how much of it lies inside the object. An entry that claims more than
// the object holds is the last one visited.
void forEachSystemEntry(const CHMSystemReader& system,
                        const std::function<void(quint16 code, qsizetype offset, qsizetype length)>& visit)
{
    if (system.size() < 5)
        return;
    // The first four bytes hold the version, so entries start right after them. Each has a 16-bit
    // code and a 16-bit length in front of its data.
    qsizetype pos = 4;
    for (int visited = 0; visited < kMaxSystemEntries && system.has(pos, 4); ++visited) {
        const quint16 code = system.u16(pos);
        const qsizetype length = system.u16(pos + 2);
        const qsizetype start = pos + 4;
        // The loop condition guarantees that start is at most size(), so this is never negative.
        // In a 20-byte object, an entry at 4 that claims 50 bytes has its data at 8 and gets 12.
        const qsizetype inside = std::min(length, system.size() - start);
        visit(code, start, inside);
        if (inside < length)
            break;
        // Even an entry of length 0 moves the position on by its four header bytes, so the walk
        // cannot stall.
        pos = start + length;
    }
}

QString entryString(const CHMSystemReader& system, qsizetype offset, qsizetype length, const QString& encoding)
{
    return chmDecodeText(system.cString(offset, length), encoding);
}

bool isEmpty(const QString& s)
{
    return s.isEmpty();
}

} // namespace

// ---- the file ----------------------------------------------------------------------------

CHMFileInfo::CHMFileInfo(std::unique_ptr<CHMObjectSource> source) : m_source(std::move(source)) {}

// Only opens the file. The metadata fields keep their defaults until chmLoadFileInfo is called.
std::unique_ptr<CHMFileInfo> CHMFileInfo::initWithFile(const QString& path)
{
    std::unique_ptr<CHMLibFile> file = CHMLibFile::open(path);
    if (!file)
        return nullptr;
    return std::make_unique<CHMFileInfo>(std::move(file));
}

// ---- the bounded reader ---------------------------------------------------------------------

quint32 CHMSystemReader::u32(qsizetype offset) const
{
    if (!has(offset, 4))
        return 0;
    // The bytes are read as unsigned, since a plain char of 0x80 or more could be sign-extended
    // and spoil the higher bits.
    const auto* p = reinterpret_cast<const uchar*>(m_data.constData() + offset);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 CHMSystemReader::u16(qsizetype offset) const
{
    if (!has(offset, 2))
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(m_data.constData() + offset);
    return quint16(p[0] | p[1] << 8);
}

QByteArray CHMSystemReader::cString(qsizetype offset, qsizetype maxBytes) const
{
    if (offset < 0 || offset >= m_data.size() || maxBytes <= 0)
        return QByteArray();
    const qsizetype limit = std::min(maxBytes, m_data.size() - offset);
    const char* start = m_data.constData() + offset;
    const void* nul = std::memchr(start, 0, size_t(limit));
    const qsizetype length = nul ? static_cast<const char*>(nul) - start : limit;
    return QByteArray(start, length);
}

// ---- the metadata ----------------------------------------------------------------------------

bool chmLoadFileInfo(CHMFileInfo& info, const QString& customEncodingName)
{
    const CHMObjectSource& source = info.source();
    const std::optional<QByteArray> windows = source.read(QStringLiteral("/#WINDOWS"));
    const std::optional<QByteArray> strings = source.read(QStringLiteral("/#STRINGS"));
    const std::optional<QByteArray> system = source.read(QStringLiteral("/#SYSTEM"));
    // The reader keeps a reference to its bytes, not a copy, so they need a named variable that
    // outlives it.
    const QByteArray systemBytes = system.value_or(QByteArray());
    const CHMSystemReader systemReader(systemBytes);

    // A name the platform does not know could decode nothing: the book's
    // own language decides then.
    const QString custom = customEncodingName.isEmpty() ? QString() : TextEncoding::canonicalName(customEncodingName);
    if (!custom.isEmpty()) {
        info.encodingName = custom;
        info.setCurrentEncoding(custom);
    } else {
        // The language entry decides the encoding of every string, also of
        // the window strings that are read before "/#SYSTEM" is walked.
        forEachSystemEntry(systemReader, [&](quint16 code, qsizetype offset, qsizetype length) {
            // The first language entry that yields a name wins; later ones are ignored.
            if (code != kSystemLanguage || !info.encodingName.isNull())
                return;
            // The entry holds three 32-bit fields; a short one gives what it has.
            if (length < 4)
                return;
            info.encodingName = chmEncodingNameForLanguageId(systemReader.u32(offset));
            info.setCurrentEncoding(info.encodingName);
            if (length >= 8)
                info.chmDBCSInUse = (systemReader.u32(offset + 4) & 0xFF) != 0;
            if (length >= 12)
                info.chmFullTextSearchOn = (systemReader.u32(offset + 8) & 0xFF) != 0;
        });
    }
    const QString encoding = info.currentEncoding();

    if (windows && strings) {
        const CHMSystemReader w(*windows);
        const CHMSystemReader s(*strings);
        const quint32 count = w.u32(0);
        // Held in 64 bits so that multiplying by the entry number below cannot wrap.
        const qint64 entrySize = w.u32(4);
        // Only entries that begin inside the object; a zero size names one.
        const qint64 room = std::max<qint64>(0, qint64(w.size()) - kWindowsHeader);
        // The division rounds up, so a last entry that is cut short still counts. With 400 bytes
        // after the header and a size of 196, (400 + 195) / 196 gives 3, even if the count says
        // 10. The third entry has only 8 bytes, so its fields fail the bounds check below.
        const qint64 entries = std::min<qint64>(
            {qint64(count), entrySize > 0 ? (room + entrySize - 1) / entrySize : 1, kMaxWindows});
        for (qint64 i = 0; i < entries; ++i) {
            const qint64 base = kWindowsHeader + i * entrySize;
            // A field outside the object leaves the target alone, while one inside overwrites it,
            // even with an empty string. With several windows, the last one that holds the field
            // decides.
            auto field = [&](qsizetype offset, QString& target) {
                if (!w.has(qsizetype(base) + offset, 4))
                    return;
                target = chmDecodeText(s.cString(w.u32(qsizetype(base) + offset)), encoding);
                if (target.isNull())
                    target = QStringLiteral("");
            };
            field(kWindowTitle, info.chmTitle);
            info.chmTitle = info.chmTitle.trimmed();
            field(kWindowToc, info.tocPath);
            field(kWindowIndex, info.indexPath);
            field(kWindowDefaultFile, info.chmDefaultFile);
            field(kWindowHomeFile, info.chmHomeFile);
        }
    }

    // Values from the windows are already stored at this point and stay, but none of the fallbacks
    // below are applied.
    if (!system)
        return false;
    info.chmVersion = systemReader.u32(0);
    forEachSystemEntry(systemReader, [&](quint16 code, qsizetype offset, qsizetype length) {
        switch (code) {
        case kSystemToc:
            info.chmTocFile_HHPOptions = entryString(systemReader, offset, length, encoding);
            break;
        case kSystemIndex:
            info.chmIndexFile_HHPOptions = entryString(systemReader, offset, length, encoding);
            break;
        case kSystemDefaultTopic:
            info.chmDefaultTopic_HHPOptions = entryString(systemReader, offset, length, encoding);
            break;
        case kSystemTitle:
            info.chmTitle_HHPOptions = entryString(systemReader, offset, length, encoding).trimmed();
            break;
        // Runs during the walk, so a path built from this name takes precedence over the system
        // entries' own paths, which are used only afterwards. The name "guide" gives "/guide.hhc"
        // and "/guide.hhk", each taken only if no path is set yet and the object exists.
        case kSystemCompiledName: {
            const QString name = entryString(systemReader, offset, length, encoding);
            if (name.isEmpty())
                break;
            const QString toc = QStringLiteral("/%1.hhc").arg(name);
            if (info.tocPath.isEmpty() && source.exists(toc))
                info.tocPath = toc;
            const QString index = QStringLiteral("/%1.hhk").arg(name);
            if (info.indexPath.isEmpty() && source.exists(index))
                info.indexPath = index;
            break;
        }
        default:
            break;
        }
    });

    if (isEmpty(info.chmTitle))
        info.chmTitle = info.chmTitle_HHPOptions;
    if (isEmpty(info.tocPath))
        info.tocPath = info.chmTocFile_HHPOptions;
    if (isEmpty(info.indexPath))
        info.indexPath = info.chmIndexFile_HHPOptions;
    if (isEmpty(info.chmDefaultFile))
        info.chmDefaultFile = info.chmDefaultTopic_HHPOptions;
    // Comes after the default page has received its system entry and before the folder lookup, so
    // a page found only by that lookup is stored as the default page alone.
    if (isEmpty(info.chmHomeFile))
        info.chmHomeFile = info.chmDefaultFile;
    if (isEmpty(info.chmDefaultFile))
        info.chmDefaultFile = chmDefaultPageInFolder(source, QStringLiteral("/"));
    return true;
}

} // namespace wf
