/*
 * Checks the string helpers by comparing their results with fixed expected values, from white
 * space and malformed UTF-16 through escaping, URLs and paths to digests and lossy conversions.
 * The tests share no state and can run in any order; they have in common only a small builder for
 * strings made of raw UTF-16 units. Checks are non-fatal, so one wrong result does not hide those
 * after it. A failed conversion is expected as a null string, which isNull() tells apart from a
 * merely empty one.
 */
#include "foundation/NSString_ZOdu.h"

#include <gtest/gtest.h>

using namespace wf;
using namespace wf::NSString_ZOdu;

namespace {

// Appends unit by unit without validation, so a lone surrogate such as 0xD800 gets into the
// string; a conversion from UTF-8 would replace it.
QString u16(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units)
        s += QChar(u);
    return s;
}

TEST(StringExtensions, CollapsingWhiteSpaceAndJoiningHyphenatedWords)
{
    struct Case {
        QString in, out;
    };
    // A hyphen joins two words only when a newline follows it directly: a space after it, or the
    // end of the text, leaves it alone. The no-break space and U+2028 count as white space, so the
    // two together shrink to one plain space.
    const Case cases[] = {
        {"  two \n\n  words  ", "two words"},
        {"hyph-\nenated", "hyphenated"},
        {"hyph-\r\nated", "hyphated"},  // the newline after the hyphen joins; the second is dropped
        {"dash- here", "dash- here"},
        {"\t \n", ""},
        {"", ""},
        {"a\u00A0\u2028b", "a b"},
        {"end -", "end -"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringByCollapsingWhitespaceAndNewlinesAndRemovingSurroundingWhitespaceAndNewlines(c.in), c.out)
            << c.in.toStdString();
    }
}

TEST(StringExtensions, RemovingPrivateUseAndBrokenSurrogates)
{
    const QString emoji = QString::fromUcs4(U"\U0001F600", 1);
    // U+F0000 is the well-formed pair DB80 DC00, yet it must go because it is for private use,
    // while the emoji's pair D83D DE00 stays.
    const QString plane15 = QString::fromUcs4(U"\U000F0000", 1);
    struct Case {
        QString in, out;
    };
    const Case cases[] = {
        {u16({'a', 0xDC00, 'b'}), "ab"},          // lone low surrogate
        {u16({'a', 0xD800}), "a"},                // high surrogate at the end
        {u16({0xD800, 'x'}), "x"},                // high surrogate not followed by a low one
        {u16({'a', 0xE000, 'b', 0xF8FF}), "ab"},  // private use area
        {"a" + plane15 + "b", "ab"},
        {"a" + emoji, "a" + emoji},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringByRemovingAliens(c.in), c.out);
    const QString clean = "nothing to remove";
    // Equal data pointers show that an unchanged string comes back sharing its buffer, not as a
    // rebuilt copy.
    EXPECT_EQ(stringByRemovingAliens(clean).constData(), clean.constData());  // the receiver itself
}

TEST(StringExtensions, BackslashEscaping)
{
    EXPECT_EQ(stringByEscapingParenthesis("a\\b(c)"), "a\\\\b\\(c\\)");
    EXPECT_EQ(stringByEscapingShellChars("$HOME \"x\" `y` \\"), "\\$HOME \\\"x\\\" \\`y\\` \\\\");
    EXPECT_EQ(stringByEscapingParenthesis("plain"), "plain");
    EXPECT_EQ(stringByBackslashEscapingCharactersFromSet(
                  "a-b", NSCharacterSet::characterSetWithCharactersInString("-")),
              "a\\-b");
}

TEST(StringExtensions, PercentEscapes)
{
    EXPECT_EQ(urlStringByAddingPercentEscapesUsingEncoding("a b/c?d=e&f#g%h[i]"),
              "a%20b%2Fc%3Fd%3De%26f%23g%25h%5Bi%5D");
    EXPECT_EQ(urlStringByAddingPercentEscapesUsingEncoding("!*'();:@&=+$,"), "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C");
    EXPECT_EQ(urlStringByAddingPercentEscapesUsingEncoding(QString::fromUtf8("é")), "%C3%A9");
    // The encoding decides the bytes: é is the two bytes C3 A9 in UTF-8 but the single byte E9 in
    // ISO-8859-1.
    EXPECT_EQ(urlStringByAddingPercentEscapesUsingEncoding(QString::fromUtf8("é"), "ISO-8859-1"), "%E9");
    EXPECT_TRUE(urlStringByAddingPercentEscapesUsingEncoding(QString::fromUtf8("日"), "ISO-8859-1").isNull());

    EXPECT_EQ(urlStringByReplacingPercentEscapesUsingEncoding("a%20b%C3%A9"), QString::fromUtf8("a bé"));
    EXPECT_EQ(urlStringByReplacingPercentEscapesUsingEncoding("%E9", "ISO-8859-1"), QString::fromUtf8("é"));
    EXPECT_TRUE(urlStringByReplacingPercentEscapesUsingEncoding("%E9").isNull());  // not UTF-8
    EXPECT_TRUE(urlStringByReplacingPercentEscapesUsingEncoding("%4").isNull());
    EXPECT_TRUE(urlStringByReplacingPercentEscapesUsingEncoding("%zz").isNull());

    EXPECT_TRUE(isPercentEscaped("a%20b"));
    // Text with nothing to escape counts as escaped already. The safe variant relies on this kind
    // of check to keep "a%20b" from becoming "a%2520b".
    EXPECT_TRUE(isPercentEscaped("abc"));
    EXPECT_FALSE(isPercentEscaped("a b"));
    EXPECT_EQ(stringByAddingPercentEscapesUsingEncodingSafely("a%20b"), "a%20b");
    EXPECT_EQ(stringByAddingPercentEscapesUsingEncodingSafely("a b"), "a%20b");
}

TEST(StringExtensions, SecurityScopeAndPaths)
{
    EXPECT_EQ(urlStringByRemovingSecurityScope("file:///a.pdf"), "file:///a.pdf");
    EXPECT_EQ(urlStringByRemovingSecurityScope("file:///a.pdf?applesecurityscope=123"), "file:///a.pdf");
    EXPECT_EQ(urlStringByRemovingSecurityScope("?applesecurityscope=1"), "");
    EXPECT_TRUE(sameWithByRemovingSecurityScope("file:///a?applesecurityscope=1", "file:///a"));
    EXPECT_FALSE(sameWithByRemovingSecurityScope("file:///a", "file:///b"));

    // One leading slash is ignored in the comparison, but not two.
    EXPECT_TRUE(isEqualToPath("/a/b", "a/b"));
    EXPECT_TRUE(isEqualToPath("a/b", "a/b"));
    EXPECT_FALSE(isEqualToPath("//a/b", "a/b"));

    EXPECT_EQ(pathFromUrl("file:///tmp/a%20b.pdf"), "/tmp/a b.pdf");
    EXPECT_EQ(fileUrlStringWithPath("/tmp/a b#1.pdf"), "file:///tmp/a%20b%231.pdf");
    EXPECT_TRUE(fileUrlStringWithPath("/tmp").endsWith("/tmp/"));  // an existing folder
}

TEST(StringExtensions, DigestQueryLabelsAndChinese)
{
    EXPECT_EQ(MD5StringDigest("abc"), "900150983CD24FB0D6963F7D28E17F72");
    // The digest stops at the first NUL, so this equals the digest of "abc".
    EXPECT_EQ(MD5StringDigest(QString("abc") + QChar(0) + "def"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(MD5StringDigest(""), "D41D8CD98F00B204E9800998ECF8427E");

    // The last of repeated keys wins, a pair splits at its first equals sign, and a part without
    // one is dropped.
    const QVariantMap q = queryDict("a=1&b=2=3&c&a=4&=x");
    EXPECT_EQ(q.value("a").toString(), "4");
    EXPECT_EQ(q.value("b").toString(), "2=3");
    EXPECT_FALSE(q.contains("c"));
    EXPECT_EQ(q.value("").toString(), "x");

    // CR and LF each turn into a space of their own, hence the two spaces after "a".
    EXPECT_EQ(cleanedLabel("  a\r\nb\nc \t"), "a  b c");

    EXPECT_FALSE(containZhChars(""));
    // Both ends of the range are exclusive: 0x4E00 and 0x9FFF do not count, their inner neighbours
    // do.
    EXPECT_FALSE(containZhChars(u16({0x4E00})));
    EXPECT_FALSE(containZhChars(u16({0x9FFF})));
    EXPECT_TRUE(containZhChars(u16({'a', 0x4E01})));
    EXPECT_TRUE(containZhChars(u16({0x9FFE})));
}

TEST(StringExtensions, LossyConversionsAndCharacterSets)
{
    EXPECT_EQ(lossyASCIIString(QString::fromUtf8("café ñ €")), "cafe n ?");
    // ő decomposes into o and an accent that can be dropped; ł has no decomposition, so it becomes
    // a question mark.
    EXPECT_EQ(lossyISOLatin1String(QString::fromUtf8("café ő ł €")), QString::fromUtf8("café o ? ?"));
    const NSCharacterSet& nonWhite = NSCharacterSet_ZOdu::nonWhitespaceAndNewlineCharacterSet();
    EXPECT_TRUE(nonWhite.characterIsMember('a'));
    EXPECT_FALSE(nonWhite.characterIsMember(' '));
    EXPECT_FALSE(nonWhite.characterIsMember('\n'));
    EXPECT_EQ(&nonWhite, &NSCharacterSet_ZOdu::nonWhitespaceAndNewlineCharacterSet());
}

} // namespace
