// The metadata of a CHM file's system objects ("/#WINDOWS", "/#STRINGS",
// "/#SYSTEM"), read from objects served from memory: well-formed books,
// their fall-backs and encodings, and malformed or cut objects that must
// give less metadata, never a read outside them. Then the object access
// over real files, and the topic paths the readers hand out.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "chm_fixtures.h"
#include "formats/chm/CHMFileInfo.h"
#include "formats/chm/CHMQuickLook.h"
#include "platform/TextEncoding.h"

using namespace wf;
using namespace chmtest;

namespace {

// Offsets into kStrings.
const QByteArray kStrings = QByteArray("\0Window Title \r\n\0toc.hhc\0idx.hhk\0index.htm\0home.htm\0", 51);
constexpr quint32 kTitle = 1, kToc = 17, kIndex = 25, kDefault = 33, kHome = 43;

QByteArray oneWindow(quint32 entrySize = 0xC4)
{
    return windowsObject(1, entrySize, {{0x14, kTitle}, {0x60, kToc}, {0x64, kIndex}, {0x68, kDefault}, {0x6C, kHome}});
}

struct Loaded {
    bool ok = false;
    std::unique_ptr<CHMFileInfo> info;
};

Loaded load(std::unique_ptr<MapSource> source, const QString& custom = QString())
{
    Loaded l;
    l.info = std::make_unique<CHMFileInfo>(std::move(source));
    l.ok = chmLoadFileInfo(*l.info, custom);
    return l;
}

} // namespace

TEST(CHMSystemObjects, WindowValuesComeFirstAndSystemEntriesFillTheRest)
{
    auto source = std::make_unique<MapSource>();
    source->insert("/#WINDOWS", oneWindow());
    source->insert("/#STRINGS", kStrings);
    source->insert("/#SYSTEM", systemObject(systemEntry(0, cstr("sys.hhc")) + systemEntry(3, cstr("  Sys Title\n"))
                                            + systemEntry(2, cstr("sys.htm"))));
    const Loaded l = load(std::move(source));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.info->chmVersion, 3u);
    EXPECT_EQ(l.info->chmTitle, QStringLiteral("Window Title"));  // trimmed
    EXPECT_EQ(l.info->tocPath, QStringLiteral("toc.hhc"));
    EXPECT_EQ(l.info->indexPath, QStringLiteral("idx.hhk"));
    EXPECT_EQ(l.info->chmDefaultFile, QStringLiteral("index.htm"));
    EXPECT_EQ(l.info->chmHomeFile, QStringLiteral("home.htm"));
    EXPECT_EQ(l.info->chmTocFile_HHPOptions, QStringLiteral("sys.hhc"));
    EXPECT_EQ(l.info->chmTitle_HHPOptions, QStringLiteral("Sys Title"));
    EXPECT_TRUE(l.info->encodingName.isNull());
    EXPECT_EQ(l.info->currentEncoding(), QStringLiteral("UTF-8"));
}

TEST(CHMSystemObjects, FallBacksWithoutWindows)
{
    struct Case {
        const char* name;
        QByteArray system;
        QStringList present;
        const char* defaultFile;
        const char* homeFile;
        const char* toc;
    };
    const Case cases[] = {
        {"system values", systemObject(systemEntry(0, cstr("a.hhc")) + systemEntry(2, cstr("start.htm"))), {},
         "start.htm", "start.htm", "a.hhc"},
        // No default topic anywhere: the first present of the usual names,
        // else index.html unchecked; the home page stays empty.
        {"default.html present", systemObject(systemEntry(3, cstr("T"))), {"/default.html", "/default.htm"},
         "/default.html", "", ""},
        {"nothing present", systemObject(systemEntry(3, cstr("T"))), {}, "/index.html", "", ""},
        // The compiled file's name gives the contents and index when they exist.
        {"compiled name", systemObject(systemEntry(6, cstr("book"))), {"/book.hhc"}, "/index.html", "",
         "/book.hhc"},
        // Shorter than 5 bytes: no entries, only the defaults.
        {"short system", le32(3), {"/index.htm"}, "/index.htm", "", ""},
    };
    for (const Case& c : cases) {
        auto source = std::make_unique<MapSource>();
        source->insert("/#SYSTEM", c.system);
        for (const QString& p : c.present)
            source->insert(p, "x");
        const Loaded l = load(std::move(source));
        EXPECT_TRUE(l.ok) << c.name;
        EXPECT_EQ(l.info->chmDefaultFile, QString::fromUtf8(c.defaultFile)) << c.name;
        EXPECT_EQ(l.info->chmHomeFile, QString::fromUtf8(c.homeFile)) << c.name;
        EXPECT_EQ(l.info->tocPath, QString::fromUtf8(c.toc)) << c.name;
        EXPECT_TRUE(l.info->indexPath.isEmpty()) << c.name;
    }
}

TEST(CHMSystemObjects, WithoutSystemTheWindowValuesStay)
{
    auto source = std::make_unique<MapSource>();
    source->insert("/#WINDOWS", oneWindow());
    source->insert("/#STRINGS", kStrings);
    const Loaded l = load(std::move(source));
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.info->chmTitle, QStringLiteral("Window Title"));
    EXPECT_EQ(l.info->chmDefaultFile, QStringLiteral("index.htm"));
}

TEST(CHMSystemObjects, LanguageIdDecidesTheEncodingOfEveryString)
{
    const QByteArray title = QByteArray("\xca\xed\xe8\xe3\xe0");  // "Книга" in Windows-1251
    const QByteArray strings = QByteArray(1, '\0') + cstr(title);
    const QByteArray windows = windowsObject(1, 0xC4, {{0x14, 1}});
    const QByteArray entries = systemEntry(3, cstr(title)) + languageEntry(0x0419) + systemEntry(2, cstr(title + ".htm"));

    auto source = std::make_unique<MapSource>();
    source->insert("/#WINDOWS", windows);
    source->insert("/#STRINGS", strings);
    source->insert("/#SYSTEM", systemObject(entries));
    const Loaded l = load(std::move(source));
    EXPECT_EQ(l.info->encodingName, QStringLiteral("windows-1251"));
    EXPECT_EQ(l.info->currentEncoding(), QStringLiteral("windows-1251"));
    // Window strings are read before "/#SYSTEM" is walked, and entries may
    // precede the language entry: all are read in its code page.
    EXPECT_EQ(l.info->chmTitle, QStringLiteral("Книга"));
    EXPECT_EQ(l.info->chmTitle_HHPOptions, QStringLiteral("Книга"));
    EXPECT_EQ(l.info->chmDefaultFile, QStringLiteral("Книга.htm"));
    EXPECT_TRUE(l.info->chmFullTextSearchOn);
    EXPECT_FALSE(l.info->chmDBCSInUse);

    // A custom encoding wins over the language id; one the platform does
    // not know is no encoding, and the language id decides again.
    for (const auto& [custom, expected] : {std::pair{QStringLiteral("KOI8-R"), QStringLiteral("KOI8-R")},
                                           std::pair{QStringLiteral("no-such-encoding"), QStringLiteral("windows-1251")}}) {
        auto again = std::make_unique<MapSource>();
        again->insert("/#SYSTEM", systemObject(entries));
        const Loaded c = load(std::move(again), custom);
        EXPECT_EQ(c.info->encodingName, expected) << custom.toStdString();
    }

    // A language id without a code page reads as UTF-8 (then Latin-1).
    auto unknown = std::make_unique<MapSource>();
    unknown->insert("/#SYSTEM", systemObject(languageEntry(0x0417) + systemEntry(3, cstr("caf\xe9"))));
    const Loaded u = load(std::move(unknown));
    EXPECT_TRUE(u.info->encodingName.isNull());
    EXPECT_EQ(u.info->chmTitle, QStringLiteral("café"));
}

TEST(CHMSystemObjects, MalformedObjectsGiveLessMetadataNeverAReadOutside)
{
    struct Case {
        const char* name;
        QByteArray windows;
        QByteArray strings;
        QByteArray system;
        const char* title;
        bool ok;
    };
    const QByteArray goodSystem = systemObject(systemEntry(3, cstr("Sys")));
    const Case cases[] = {
        // "/#WINDOWS": a count far beyond the entries present, a zero entry
        // size, an entry too short for its fields, an object cut in its header.
        {"huge count", windowsObject(0xFFFFFFFF, 0x20, {{0x14, kTitle}}), kStrings, goodSystem, "Window Title", true},
        {"zero entry size", windowsObject(0x7FFFFFFF, 0, {}) + QByteArray(0xC4, '\0'), kStrings, goodSystem, "Sys", true},
        {"short entry", oneWindow(0x18), kStrings, goodSystem, "Window Title", true},
        {"cut header", QByteArray("\x01\x00", 2), kStrings, goodSystem, "Sys", true},
        // "/#STRINGS": offsets past its end, and a last string without NUL.
        {"offset past strings", windowsObject(1, 0xC4, {{0x14, 0xFFFFFF00}}), kStrings, goodSystem, "Sys", true},
        {"unterminated string", windowsObject(1, 0xC4, {{0x14, 1}}), QByteArray("\0Unended", 8), goodSystem, "Unended",
         true},
        // "/#SYSTEM": an entry longer than the object, a language entry of
        // 2 bytes (it needs 12), a header cut after its code.
        {"entry past end", {}, {}, systemObject(systemEntry(3, "Cut off title", 400)), "Cut off title", true},
        {"short language entry", {}, {}, systemObject(systemEntry(4, "\x19\x04", 2) + systemEntry(3, cstr("T"))), "T",
         true},
        {"cut entry header", {}, {}, systemObject(systemEntry(3, cstr("T")) + QByteArray("\x03\x00", 2)), "T", true},
        {"empty system", {}, {}, QByteArray(), "", false},
    };
    for (const Case& c : cases) {
        auto source = std::make_unique<MapSource>();
        if (!c.windows.isNull())
            source->insert("/#WINDOWS", c.windows);
        if (!c.strings.isNull())
            source->insert("/#STRINGS", c.strings);
        source->insert("/#SYSTEM", c.system);
        const Loaded l = load(std::move(source));
        EXPECT_EQ(l.ok, c.ok) << c.name;
        EXPECT_EQ(l.info->chmTitle, QString::fromUtf8(c.title)) << c.name;
    }
}

TEST(CHMSystemObjects, LanguageTable)
{
    const std::pair<quint32, const char*> cases[] = {
        {0x0419, "windows-1251"}, {0x0409, "windows-1252"}, {0x0405, "windows-1250"}, {0x0401, "windows-1256"},
        {0x0411, "Shift_JIS"},    {0x0804, "GBK"},          {0x0404, "Big5"},         {0x041F, "windows-1254"},
        {0x040A, nullptr},        {0x0417, nullptr},        {0xFFFFFFFF, nullptr},
    };
    for (const auto& [id, name] : cases) {
        if (name)
            EXPECT_EQ(chmEncodingNameForLanguageId(id), QString::fromLatin1(name)) << std::hex << id;
        else
            EXPECT_TRUE(chmEncodingNameForLanguageId(id).isNull()) << std::hex << id;
    }
}

TEST(CHMObjectAccess, PathsLookupsAndEscapes)
{
    EXPECT_EQ(chmNormalizePath("a.htm"), QStringLiteral("/a.htm"));
    EXPECT_EQ(chmNormalizePath("/a.htm"), QStringLiteral("/a.htm"));
    EXPECT_EQ(chmNormalizePath("///a.htm"), QStringLiteral("/a.htm"));

    MapSource source{{"/my file.htm", "spaced"}, {"/b%20c.htm", "literal"}};
    // An escaped name that does not resolve is tried once unescaped.
    EXPECT_EQ(chmObjectData(source, "my%20file.htm").value_or(""), QByteArray("spaced"));
    EXPECT_EQ(chmObjectData(source, "/b%20c.htm").value_or(""), QByteArray("literal"));
    EXPECT_FALSE(chmObjectData(source, "missing%20.htm"));

    // Decoding: strict in the encoding, else UTF-8, else Latin-1 (or lossy).
    EXPECT_EQ(chmDecodeText("caf\xc3\xa9", "windows-1252"), QStringLiteral("cafÃ©"));
    EXPECT_EQ(chmDecodeText("caf\xc3\xa9", ""), QStringLiteral("café"));
    EXPECT_EQ(chmDecodeText("caf\xe9", ""), QStringLiteral("café"));
    EXPECT_TRUE(chmDecodeText("", "UTF-8").isNull());
}

// Plain ASCII text is taken without a converter only in encodings that the
// converter too reads byte for byte as ASCII (control characters
// included); in the others it still goes through the converter.
TEST(CHMObjectAccess, AsciiTextReadsAsTheConverterReadsIt)
{
    QByteArray ascii;
    for (int c = 0; c < 0x80; ++c)
        ascii += char(c);
    const char* keeping[] = {"UTF-8", "", "windows-874", "windows-1250", "windows-1251", "windows-1252",
                             "windows-1253", "windows-1254", "windows-1255", "windows-1256", "windows-1257",
                             "windows-1258", "ISO-8859-1", "ISO-8859-5", "ISO-8859-15", "KOI8-R", "KOI8-U", "US-ASCII"};
    for (const char* name : keeping) {
        EXPECT_TRUE(chmEncodingKeepsAscii(QString::fromLatin1(name))) << name;
        const QString strict = TextEncoding::decodeStrict(ascii, QString::fromLatin1(*name ? name : "UTF-8"))
                                   .value_or(QStringLiteral("(failed)"));
        EXPECT_EQ(strict, QString::fromLatin1(ascii)) << name;
        EXPECT_EQ(chmDecodeText(ascii, QString::fromLatin1(name)), strict) << name;
    }
    for (const char* name : {"UTF-16LE", "UTF-7", "Shift_JIS", "GBK", "Big5", "EUC-KR", "IBM037", "ISO-2022-JP"})
        EXPECT_FALSE(chmEncodingKeepsAscii(QString::fromLatin1(name))) << name;
    // Text read in those goes through the converter as before.
    EXPECT_EQ(chmDecodeText("a+AOk-b", "UTF-7"), QStringLiteral("a\u00e9b"));
}

TEST(CHMObjectAccess, TopicPathsStayInsideTheBook)
{
    const std::pair<const char*, const char*> cases[] = {
        {"html/a.htm", "html/a.htm"},
        {"/html/./a.htm", "html/a.htm"},
        {"html\\sub\\a.htm", "html/sub/a.htm"},
        {"html/../other/b.htm", "other/b.htm"},
        {"../../../etc/passwd", "etc/passwd"},
        {"html//a.htm", "html/a.htm"},
        {"http://example.com/a.htm", nullptr},
        {"ms-its:other.chm::/a.htm", nullptr},
        {"C:\\help\\a.htm", nullptr},
        {"", nullptr},
        {"..", nullptr},
    };
    for (const auto& [path, expected] : cases) {
        const QString topic = chmBookTopicPath(QString::fromUtf8(path));
        if (expected)
            EXPECT_EQ(topic, QString::fromUtf8(expected)) << path;
        else
            EXPECT_TRUE(topic.isNull()) << path;
    }
    EXPECT_TRUE(chmBookTopicPath(QStringLiteral("a") + QChar(0) + QStringLiteral(".htm")).isNull());
    // Anchors of the merged page: folders run together, case folded, escaped.
    EXPECT_EQ(chmFileKey("html/Sub/A.htm"), QStringLiteral("htmlsuba.htm"));
    EXPECT_EQ(chmFileKey("/my file.htm"), QStringLiteral("my%20file.htm"));
    EXPECT_EQ(chmFileKey("my%20file.htm"), QStringLiteral("my%20file.htm"));
}

TEST(CHMObjectAccess, RealFiles)
{
    EXPECT_FALSE(CHMLibFile::open(chmtest::fixture("missing.chm")));
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.chm");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    EXPECT_FALSE(CHMLibFile::open(junk));

    std::unique_ptr<CHMFileInfo> info = CHMFileInfo::initWithFile(chmtest::fixture("merged.chm"));
    ASSERT_TRUE(info);
    ASSERT_TRUE(chmLoadFileInfo(*info, QString()));
    EXPECT_EQ(info->chmTitle, QStringLiteral("Merged Book"));
    EXPECT_EQ(info->chmDefaultFile, QStringLiteral("index.htm"));
    EXPECT_EQ(info->indexPath, QStringLiteral("index.hhk"));
    EXPECT_TRUE(info->source().exists("/html/Chapter01.htm"));
    EXPECT_FALSE(info->source().exists("html/Chapter01.htm"));  // as given: no "/"
    const std::optional<QByteArray> png = chmObjectData(info->source(), "images/cover.png");
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    EXPECT_FALSE(info->source().read(QStringLiteral("/index.htm") + QChar(0) + QStringLiteral("x")));

    std::unique_ptr<CHMFileInfo> russian = CHMFileInfo::initWithFile(chmtest::fixture("cp1251.chm"));
    ASSERT_TRUE(russian);
    ASSERT_TRUE(chmLoadFileInfo(*russian, QString()));
    EXPECT_EQ(russian->chmTitle, QStringLiteral("Книга"));
    EXPECT_EQ(russian->encodingName, QStringLiteral("windows-1251"));
    CHMSystemInfo quick;
    ASSERT_TRUE(chmReadSystemInfo(russian->source(), quick));
    EXPECT_EQ(quick.title, QStringLiteral("Книга"));
    EXPECT_EQ(quick.homePage, QStringLiteral("p01.htm"));
    EXPECT_EQ(quick.tocPath, QStringLiteral("toc.hhc"));
    EXPECT_EQ(quick.encodingName, QStringLiteral("windows-1251"));
}
