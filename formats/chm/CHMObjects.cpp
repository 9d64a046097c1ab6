/*
 * Reads named objects out of a CHM file through CHMLib, turns their bytes into text, and maps
 * language ids and topic paths to the forms used for decoding and for links. Calls on the CHMLib
 * handle are confined to CHMLibFile, whose mutex covers each lookup and read; the free functions
 * reach objects only through the CHMObjectSource interface. A request for text goes from
 * chmCopyObjectString through chmRetrieveObjectAtPath to read(), and the bytes then go to
 * chmDecodeText. Those two take the path literally, while chmObjectData puts it through
 * chmNormalizePath first.
 */
#include "formats/chm/CHMObjects.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <chm_lib.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "formats/MergedBookPage.h"
#include "formats/chm/CHMLibCheck.h"
#include "foundation/NSString_ZOdu.h"
#include "platform/TextEncoding.h"

namespace wf {

namespace {

// Objects are read in steps of this size, so that memory follows what the
// file really holds rather than what its directory claims.
constexpr qint64 kReadStep = qint64(4) << 20;

bool isUTF8Name(const QString& name)
{
    return name.isEmpty() || name.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("utf8"), Qt::CaseInsensitive) == 0;
}

// The ranges are spelled out because QChar::isLetter would also accept letters such as "é", which
// must be percent-escaped in an anchor.
bool isUnreserved(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
        || u == '_' || u == '~';
}

bool chmBytesAreAscii(const QByteArray& bytes)
{
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    // Tests eight bytes at once for a set top bit; the mask is the same in each byte, so byte
    // order does not matter. With 19 bytes this loop covers 0 to 15 and the next one 16 to 18.
    for (; i + 8 <= n; i += 8) {
        quint64 v;
        // memcpy because p + i need not be aligned for a quint64.
        std::memcpy(&v, p + i, 8);
        if (v & 0x8080808080808080ULL)
            return false;
    }
    for (; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) & 0x80)
            return false;
    }
    return true;
}

// The lists do not own their ids. The arrays behind them live as long as kLanguages because it is
// brace-initialised at namespace scope; an entry assigned from a temporary list would dangle.
struct LanguageTable {
    int codePage;
    std::initializer_list<quint16> ids;
};

// Language ids (LCID) of the compiled help files to the code page their
// text is written in.
const LanguageTable kLanguages[] = {
    {1256, {0x0401, 0x0420, 0x0429, 0x0801, 0x0C01, 0x1001, 0x1401, 0x1801, 0x1C01, 0x2001, 0x2401, 0x2801,
            0x2C01, 0x3001, 0x3401, 0x3801, 0x3C01, 0x4001}},
    {1251, {0x0402, 0x0419, 0x0422, 0x0423, 0x042E, 0x043D, 0x043E, 0x0444, 0x082C, 0x0843, 0x0C1A}},
    {1252, {0x0403, 0x0406, 0x0407, 0x0409, 0x040B, 0x040C, 0x040F, 0x0410, 0x0413, 0x0414, 0x0416, 0x041D,
            0x0421, 0x042D, 0x0436, 0x0438, 0x0439, 0x043C, 0x0441, 0x0807, 0x0809, 0x080A, 0x080C, 0x0810,
            0x0813, 0x0814, 0x0816, 0x081D, 0x083E, 0x0C07, 0x0C09, 0x0C0A, 0x0C0C, 0x1007, 0x1009, 0x100A,
            0x100C, 0x1407, 0x1409, 0x140A, 0x140C, 0x1809, 0x180A, 0x1C09, 0x1C0A, 0x2009, 0x200A, 0x2409,
            0x240A, 0x2809, 0x280A, 0x2C09, 0x2C0A, 0x300A, 0x3409, 0x340A, 0x380A, 0x3C0A, 0x400A, 0x440A,
            0x480A, 0x4C0A, 0x500A}},
    {1250, {0x0405, 0x040E, 0x0415, 0x0418, 0x041A, 0x041B, 0x041C, 0x0424, 0x081A}},
    {1253, {0x0408}},
    {1255, {0x040D}},
    {932, {0x0411}},
    {949, {0x0412}},
    {874, {0x041E}},
    {1254, {0x041F, 0x042C, 0x0443}},
    {1257, {0x0425, 0x0426, 0x0427}},
    {1258, {0x042A}},
    {950, {0x0404, 0x0C04, 0x1404}},
    {936, {0x0804, 0x1004}},
};

} // namespace

// ---- the file through CHMLib --------------------------------------------------------

CHMLibFile::CHMLibFile(chmFile* handle, QString path, qint64 fileSize)
    : m_handle(handle), m_path(std::move(path)), m_fileSize(fileSize)
{
}

CHMLibFile::~CHMLibFile()
{
    // No lock is taken here, so the owner must make sure that no other thread is still in a call
    // or using the borrowed handle().
    if (m_handle)
        chm_close(m_handle);
}

std::unique_ptr<CHMLibFile> CHMLibFile::open(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return nullptr;
    // Files that would take CHMLib (and the process) down are no CHM files.
    if (!chmLibMayOpen(path)) {
        qWarning("%s is not opened: its CHM directory is damaged", qPrintable(path));
        return nullptr;
    }
    // The encoded name is a temporary that lasts until the end of this statement, long enough for
    // the call.
    chmFile* handle = chm_open(QFile::encodeName(path).constData());
    if (!handle)
        return nullptr;
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<CHMLibFile>(new CHMLibFile(handle, path, info.size()));
}

bool CHMLibFile::exists(const QString& path) const
{
    if (!m_handle || path.isEmpty() || path.contains(QChar(0)))
        return false;
    const QByteArray name = path.toUtf8();
    chmUnitInfo ui;
    // The mutex is not recursive: a caller that already holds lock() would deadlock by calling
    // exists() or read().
    std::lock_guard lock(m_mutex);
    return chm_resolve_object(m_handle, name.constData(), &ui) == CHM_RESOLVE_SUCCESS;
}

// Fetches the object in steps: 10 MiB comes as 4, 4 and 2. If CHMLib stops early, what arrived so
// far is returned, and an object above the cap is cut rather than refused, so a result may be
// shorter than its entry says. An object of length zero gives nullopt, just like an absent one.
std::optional<QByteArray> CHMLibFile::read(const QString& path) const
{
    if (!m_handle || path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    const QByteArray name = path.toUtf8();
    chmUnitInfo ui;
    // Held for the whole loop, so a large object keeps other readers of this handle waiting;
    // openAnother() gives a thread its own handle.
    std::lock_guard lock(m_mutex);
    if (chm_resolve_object(m_handle, name.constData(), &ui) != CHM_RESOLVE_SUCCESS)
        return std::nullopt;
    // An uncompressed object lies in the file as it is: it can't be larger.
    qint64 wanted = qint64(std::min<quint64>(ui.length, quint64(kMaxObjectBytes)));
    if (ui.space == CHM_UNCOMPRESSED)
        wanted = std::min(wanted, m_fileSize);
    QByteArray data;
    qint64 have = 0;
    while (have < wanted) {
        const qint64 step = std::min(kReadStep, wanted - have);
        // Resizing may move the buffer, so data.data() has to be taken afresh after it in each
        // round.
        data.resize(have + step);
        const LONGINT64 got = chm_retrieve_object(m_handle, &ui, reinterpret_cast<unsigned char*>(data.data()) + have,
                                                  LONGUINT64(have), LONGINT64(step));
        if (got <= 0)
            break;
        // Capped at step so that have can never pass the end of the buffer.
        have += std::min<qint64>(got, step);
        if (got < step)
            break;
    }
    // Drops the part of the last step that was not filled; resize() leaves such bytes
    // uninitialised.
    data.truncate(have);
    if (have == 0)
        return std::nullopt;
    return data;
}

// ---- object access ---------------------------------------------------------------------

QString chmNormalizePath(const QString& path)
{
    if (!path.startsWith(u'/'))
        return u'/' + path;
    // "///a.htm" becomes "/a.htm", while "//a.htm" stays as it is.
    if (path.startsWith(QLatin1String("///")))
        return path.mid(2);
    return path;
}

std::optional<QByteArray> chmRetrieveObjectAtPath(const CHMObjectSource& source, const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // The literal name goes first, so an object whose real name contains "%20" is still found.
    if (std::optional<QByteArray> data = source.read(path))
        return data;
    if (!path.contains(u'%'))
        return std::nullopt;
    const QString unescaped = NSString_ZOdu::urlStringByReplacingPercentEscapesUsingEncoding(path);
    // The same text would only repeat the lookup that has just failed.
    if (unescaped.isNull() || unescaped == path)
        return std::nullopt;
    return source.read(unescaped);
}

std::optional<QByteArray> chmObjectData(const CHMObjectSource& source, const QString& path)
{
    // Only a null path is refused; an empty one that is not null is normalised to "/" and looked
    // up.
    if (path.isNull())
        return std::nullopt;
    return chmRetrieveObjectAtPath(source, chmNormalizePath(path));
}

QString chmDecodeText(const QByteArray& bytes, const QString& encoding)
{
    if (bytes.isEmpty())
        return QString();
    // Most help files are plain ASCII: in an encoding that keeps ASCII as
    // it is, strictly or not, each byte is its character.
    if (chmEncodingKeepsAscii(encoding) && chmBytesAreAscii(bytes))
        return QString::fromLatin1(bytes);
    // UTF-8 is left out here because the next step tries it in any case.
    if (!isUTF8Name(encoding)) {
        if (std::optional<QString> text = TextEncoding::decodeStrict(bytes, encoding))
            return *text;
    }
    if (std::optional<QString> text = TextEncoding::decodeStrict(bytes, QStringLiteral("UTF-8")))
        return *text;
    // Latin-1 has a character for each byte, so this cannot fail. An encoding that TextEncoding
    // does not know ends here too, as there is nothing to decode it with.
    if (isUTF8Name(encoding) || !TextEncoding::isKnown(encoding))
        return QString::fromLatin1(bytes);
    return TextEncoding::decodeLossy(bytes, encoding);
}

QString chmCopyObjectString(const CHMObjectSource& source, const QString& path, const QString& encoding)
{
    const std::optional<QByteArray> data = chmRetrieveObjectAtPath(source, path);
    if (!data || data->isEmpty())
        return QString();
    return chmDecodeText(*data, encoding);
}

QString chmDefaultPageInFolder(const CHMObjectSource& source, const QString& folder)
{
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    // The order is the precedence: a folder with both default.htm and index.html gives
    // default.htm, as index.html is only the fallback.
    for (const char* name : {"index.htm", "default.html", "default.htm"}) {
        const QString candidate = base + QLatin1String(name);
        if (source.exists(candidate))
            return candidate;
    }
    return base + QStringLiteral("index.html");
}

// ---- text encodings ------------------------------------------------------------------------

bool chmEncodingKeepsAscii(const QString& encoding)
{
    if (isUTF8Name(encoding))
        return true;
    // The code pages of the language table that are one byte a character,
    // and their ISO and KOI8 relatives; not the East Asian ones, whose
    // tables may give a backslash another character.
    static const QStringList keeping = [] {
        // Built once, on the first call. An encoding missing here still decodes correctly through
        // the converter, only more slowly; one added wrongly would give wrong characters.
        QStringList names{QStringLiteral("US-ASCII"), QStringLiteral("windows-874"), QStringLiteral("KOI8-R"),
                          QStringLiteral("KOI8-U")};
        for (int page = 1250; page <= 1258; ++page)
            names << QStringLiteral("windows-%1").arg(page);
        for (int part : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16})
            names << QStringLiteral("ISO-8859-%1").arg(part);
        return names;
    }();
    return keeping.contains(encoding, Qt::CaseInsensitive);
}

int chmCodePageForLanguageId(quint32 languageId)
{
    for (const LanguageTable& entry : kLanguages) {
        // The id is compared at its full 32 bits, so 0x10419 does not match 0x0419.
        if (std::find(entry.ids.begin(), entry.ids.end(), languageId) != entry.ids.end())
            return entry.codePage;
    }
    return 0;
}

QString chmEncodingNameForLanguageId(quint32 languageId)
{
    const int codePage = chmCodePageForLanguageId(languageId);
    // The null name for an unlisted id later counts as UTF-8, because isUTF8Name accepts an empty
    // name.
    return codePage ? TextEncoding::ianaNameForWindowsCodePage(codePage) : QString();
}

// ---- topic paths ----------------------------------------------------------------------------

bool chmIsImagePath(const QString& path)
{
    // Only the very end is tested, so "a.png#x" is not a picture.
    const QString lower = path.toLower();
    for (const char* ext : {".jpg", ".gif", ".png", ".jpeg"}) {
        if (lower.endsWith(QLatin1String(ext)))
            return true;
    }
    return false;
}

// The shortcut may only let through paths that the full pass would leave unchanged; it can be too
// strict, as "a..b.htm" takes the long way and comes out the same. In the full pass
// "/a/./b//../c.htm" keeps a, drops ".", keeps b, drops the empty segment, removes b at ".." and
// ends as "a/c.htm".
QString chmBookTopicPath(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return QString();
    // Most paths are plain already: no dot segments, no doubled or back
    // slashes, nothing that could be a scheme.
    if (!path.startsWith(u'/') && !path.contains(u':') && !path.contains(u'\\') && !path.contains(QLatin1String("//"))
        && !path.startsWith(QLatin1String("./")) && !path.contains(QLatin1String("/./"))
        && !path.contains(QLatin1String("..")) && path != QLatin1String(".") && !path.endsWith(QLatin1String("/.")))
        return path;
    QString p = path;
    // Must come before the slash skipping and the split, which look for "/" only.
    p.replace(u'\\', u'/');
    qsizetype start = 0;
    while (start < p.size() && p.at(start) == u'/')
        ++start;
    // Tested after the leading slashes, so "/http:x" is refused as well.
    if (MergedBookPage::startsWithScheme(QStringView(p).mid(start)))
        return QString();
    QStringList kept;
    const QStringList segments = p.mid(start).split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& segment = segments.at(i);
        if (segment == QLatin1String("."))
            continue;
        // An empty last segment is kept, so "a/b/" keeps its closing slash.
        if (segment.isEmpty() && i + 1 < segments.size())
            continue;  // "a//b" is "a/b"
        if (segment == QLatin1String("..")) {
            // At the root there is nothing to remove, so "../../a.htm" becomes "a.htm".
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(segment);
    }
    const QString joined = kept.join(u'/');
    // A path that cancels itself out, such as "a/..", gives null and not merely an empty string.
    return joined.isEmpty() ? QString() : joined;
}

QString chmFileKey(const QString& path)
{
    // Help files name their topics without regard to case ("Intro.htm" is
    // linked as "intro.htm"), so the anchors don't either.
    QString bare = (path.startsWith(u'/') ? path.mid(1) : path).toLower();
    bare.remove(u'/');
    // A key made only of unreserved characters is its own escaped form: "/Html/Intro.htm" gives
    // "htmlintro.htm" directly. A space, a "%" or a non-ASCII letter sends it to
    // anchorNameForPath.
    if (std::all_of(bare.cbegin(), bare.cend(), isUnreserved))
        return bare;
    return BookPage::anchorNameForPath(bare);
}

} // namespace wf
