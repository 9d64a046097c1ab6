/*
 * Checks encoding names, strict and lossy conversion, and the numbers that stand for encodings.
 * Failure has a different form in each group: strict conversions return an empty optional, name
 * lookups a null string, and the lookup of a system constant kInvalidSystemEncoding.
 */
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

using namespace wf;

TEST(TextEncoding, NamesAndAliases)
{
    EXPECT_TRUE(TextEncoding::isKnown("windows-1251"));
    EXPECT_TRUE(TextEncoding::isKnown("KOI8-R"));
    EXPECT_FALSE(TextEncoding::isKnown("no-such-encoding"));
    EXPECT_FALSE(TextEncoding::isKnown(""));
    EXPECT_EQ(TextEncoding::canonicalName("cp1251"), "windows-1251");
    EXPECT_EQ(TextEncoding::canonicalName("utf8"), "UTF-8");
    EXPECT_TRUE(TextEncoding::canonicalName("nonsense").isNull());
}

TEST(TextEncoding, StrictAndLossyDecoding)
{
    // Six single-byte letters. As UTF-8 they fail at once: 0xCF opens a two-byte sequence, but
    // 0xF0 is no continuation byte.
    const QByteArray cyrillic("\xcf\xf0\xe8\xe2\xe5\xf2", 6);  // "Привет" in windows-1251
    EXPECT_EQ(TextEncoding::decodeStrict(cyrillic, "windows-1251").value(), QString::fromUtf8("Привет"));
    EXPECT_FALSE(TextEncoding::decodeStrict(cyrillic, "UTF-8").has_value());
    EXPECT_FALSE(TextEncoding::decodeStrict("abc", "no-such").has_value());
    EXPECT_EQ(TextEncoding::decodeStrict("", "UTF-8").value(), QString());

    // A bad byte costs that character, never the text.
    const QString lossy = TextEncoding::decodeLossy(QByteArray("ab\xff" "cd"), "UTF-8");
    // EF BF BD is U+FFFD, the replacement character. The literals are split because a hex escape
    // would otherwise take in the following c and d.
    EXPECT_EQ(lossy, QString::fromUtf8("ab\xef\xbf\xbd" "cd"));
    // An unknown name reads as UTF-8.
    EXPECT_EQ(TextEncoding::decodeLossy(QByteArray("h\xc3\xa9"), "no-such"), QString::fromUtf8("hé"));
    // Longer than one conversion piece.
    const QByteArray big(300 * 1024, 'x');
    // One byte is one character in ISO-8859-1, so 307200 bytes must give 307200 characters; a
    // piece lost or repeated at a boundary would change the size.
    EXPECT_EQ(TextEncoding::decodeLossy(big, "ISO-8859-1").size(), big.size());
}

TEST(TextEncoding, StrictEncoding)
{
    EXPECT_EQ(TextEncoding::encodeStrict(QString::fromUtf8("Привет"), "KOI8-R").value(),
              QByteArray("\xf0\xd2\xc9\xd7\xc5\xd4"));
    EXPECT_FALSE(TextEncoding::encodeStrict(QString::fromUtf8("日本"), "ISO-8859-1").has_value());
}

TEST(TextEncoding, SystemConstantsAndCodePages)
{
    // Each pair is checked in both directions, so the names must be the canonical ones; aliases
    // work only from name to constant, as cp1251 does below.
    struct Case {
        quint32 constant;
        const char* name;
    } cases[] = {{0x08000100, "UTF-8"}, {0x0502, "windows-1251"}, {0x0A02, "KOI8-R"}, {0x0632, "GB18030"}};
    for (const Case& c : cases) {
        EXPECT_EQ(TextEncoding::ianaNameForSystemEncoding(c.constant), c.name);
        EXPECT_EQ(TextEncoding::systemEncodingForIanaName(c.name), c.constant);
    }
    EXPECT_EQ(TextEncoding::systemEncodingForIanaName("cp1251"), 0x0502u);
    EXPECT_EQ(TextEncoding::systemEncodingForIanaName("nonsense"), TextEncoding::kInvalidSystemEncoding);
    EXPECT_TRUE(TextEncoding::ianaNameForSystemEncoding(0xDEAD).isNull());

    EXPECT_EQ(TextEncoding::ianaNameForWindowsCodePage(1251), "windows-1251");
    EXPECT_EQ(TextEncoding::ianaNameForWindowsCodePage(936), "GBK");
    EXPECT_EQ(TextEncoding::ianaNameForWindowsCodePage(65001), "UTF-8");
    EXPECT_TRUE(TextEncoding::ianaNameForWindowsCodePage(0).isNull());
}
