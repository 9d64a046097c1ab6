// Text and HTML helpers: entities, HTML to plain text, white space, URL paths.
#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "foundation/TextHelpers.h"

using namespace wf;
namespace T = wf::NSString_ZOdu;

namespace {

const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600
const QChar kFFFD(0xFFFD);

struct Pair {
    QString in, out;
};

} // namespace

TEST(TextEntities, MapEntityToString)
{
    const std::vector<Pair> cases = {
        {"#65", "A"},
        {"#x41", "A"},
        {"#X41", "A"},
        {"#10", " "},  // 32 or less reads as a space
        {"#32", " "},
        {"#0", " "},
        {"#33", "!"},
        {"#233", QString(QChar(233))},
        {"#x1F600", kEmoji},   // beyond U+FFFF: a surrogate pair
        {"#128512", kEmoji},
        {"#xD800", kFFFD},     // surrogates are no characters
        {"#x110000", kFFFD},   // beyond Unicode
        {"#99999999999999999999", kFFFD},
        {"#x100000041", kFFFD},  // no wrapping back into range
        {"lt", "<"},
        {"gt", ">"},
        {"quot", "\""},
        {"amp", "&"},
        {"rsquo", "'"},
        {"lsquo", "'"},
        {"apos", "'"},
        {"hellip", "..."},
        {"nbsp", " "},
        {"iexcl", QString(QChar(161))},
        {"not", QString(QChar(172))},
        {"reg", QString(QChar(174))},
        {"Aacute", QString(QChar(193))},
        {"Atilde", QString(QChar(195))},
        {"times", QString(QChar(215))},
        {"szlig", QString(QChar(223))},
        {"acirc", QString(QChar(226))},
        {"divide", QString(QChar(247))},
        {"thorn", QString(QChar(254))},
        {"sigma", QString(QChar(0x03C3))},
        {"Sigma", QString(QChar(0x03A3))},
        {"bull", QString(QChar(0x2022))},
        {"euro", QString(QChar(0x20AC))},
        {"shy", "&shy;"},      // not in the table: stays as written
        {"Acirc", "&Acirc;"},
        {"unknown", "&unknown;"},
        {"#", "&#;"},
    };
    for (const Pair& c : cases)
        EXPECT_EQ(T::mapEntityToString(c.in), c.out) << c.in.toStdString();
}

TEST(TextEntities, UnescapingEndsEachEntityWhereItMustEnd)
{
    const std::vector<Pair> cases = {
        {"caf&eacute; &amp; cr&egrave;me", QString::fromUtf8("café & crème")},
        {"&#65;&#x42;C", "ABC"},
        {"&#65 and more;", "A and more;"},  // the entity ends at the space
        {"x &#65abc", "x Aabc"},
        {"fish &chips; &chips and more;", "fish &chips; &chips and more;"},
        {"a & b", "a & b"},
        {"AT&T;", "AT&T;"},                // unknown names stay
        {"&amp;lt;", "&lt;"},              // decoded once only
        {"&#;&#x;", "&#;&#x;"},
        {"&#x1F600;!", kEmoji + "!"},
        {"&#55357;&#56832;", kEmoji},      // a pair written unit by unit
        {"&#55357;x", QString(kFFFD) + "x"},  // a lone half
        {"&#56832;", QString(kFFFD)},
        {"  &nbsp;padded&#32;  ", "padded"},  // trimmed
        {"trailing &", "trailing &"},
    };
    for (const Pair& c : cases)
        EXPECT_EQ(T::stringByUnescapingExtendedCharacters(c.in), c.out) << c.in.toStdString();

    const QString mixed = QString::fromUtf8("é and ") + kEmoji;
    EXPECT_EQ(T::stringByEscapingExtendedCharacters(mixed), "&#233; and &#128512;");
    EXPECT_EQ(T::stringByUnescapingExtendedCharacters(T::stringByEscapingExtendedCharacters(mixed)), mixed);
}

TEST(TextHTML, RemovingTagsCutsAndDecodes)
{
    const std::vector<Pair> cases = {
        {"A<br>B", "A\nB"},
        {"A<BR/>B", "A\nB"},
        {"<p>One</p><div>Two</div>", "One\nTwo"},
        {"<p class=x>One</p>", "One"},  // only a bare <p> breaks the line
        {"plain <b>bold</b> text", "plain bold text"},
        {"say \"hi <b>there", "say \"hi <b>there"},  // an open quote keeps the tag
        {"<a href=\"x>y\">link</a>", "link"},          // a quoted ">" does not end the tag
        {"a <> b", "a <> b"},
        {"x &lt;tag&gt; &amp; more", "x <tag> & more"},
        {"<p>  </p>  spaced  ", "spaced"},
    };
    for (const Pair& c : cases)
        EXPECT_EQ(T::stringByRemovingHTML(c.in), c.out) << c.in.toStdString();

    EXPECT_EQ(T::stringByRemovingHTML(QString(1000, u'x')), QString(600, u'x'));
    // Tags ahead of the cut do not count against it.
    EXPECT_EQ(T::stringByRemovingHTML("<b>" + QString(700, u'y') + "</b>"), QString(600, u'y'));
    // The cut never leaves half a character behind.
    const QString cut = T::stringByRemovingHTML(QString(599, u'z') + kEmoji + "tail");
    EXPECT_EQ(cut, QString(599, u'z'));

    EXPECT_EQ(T::summaryTextFromHTML("<h1>Title</h1>\n\t<p>Some   text</p>"), "Title Some text");
    EXPECT_EQ(T::titleTextFromHTML("<p>   </p><h1> The  Title </h1><br>rest"), "The  Title");
}

TEST(TextWhiteSpace, NormalisedLinesWordsAndTrim)
{
    EXPECT_EQ(T::normalised("  a\t\tb\r\nc  "), "a b c ");
    EXPECT_EQ(T::normalised(""), "");
    EXPECT_EQ(T::firstNonBlankLine(" \t\n\r  \n\t first line \t\nsecond"), "first line");
    EXPECT_EQ(T::firstNonBlankLine("\n \t \r"), "");
    EXPECT_EQ(T::firstNonBlankLine("only"), "only");
    EXPECT_EQ(T::firstWord("  hello big world "), "hello");
    EXPECT_EQ(T::firstWord(" single\n"), "single");
    EXPECT_EQ(T::trim("\n\t x y \r\n"), "x y");
    EXPECT_TRUE(T::isBlank(" \t\n"));
    EXPECT_TRUE(T::isBlank(""));
    EXPECT_FALSE(T::isBlank(" . "));
}

TEST(TextSmall, HexCharactersAndPaths)
{
    EXPECT_EQ(T::hexValue("1aG2"), 0x1Au);  // stops at the first non-hexadecimal character
    EXPECT_EQ(T::hexValue("FFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(T::hexValue("100000001"), 1u);  // wraps
    EXPECT_EQ(T::hexValue(""), 0u);
    EXPECT_EQ(T::hexValue("x1"), 0u);

    EXPECT_EQ(T::indexOfCharacterInString("abcabc", 'c', 0), 2);
    EXPECT_EQ(T::indexOfCharacterInString("abcabc", 'c', 3), 5);
    EXPECT_EQ(T::indexOfCharacterInString("abcabc", 'c', 5), 5);  // the last index can be found
    EXPECT_EQ(T::indexOfCharacterInString("abcabc", 'c', 6), NSNotFound);
    EXPECT_EQ(T::indexOfCharacterInString("abc", 'z', 0), NSNotFound);
    EXPECT_EQ(T::indexOfCharacterInString(QString(QChar(0xE9)), char(0xE9), 0), NSNotFound);  // ASCII only
    EXPECT_TRUE(T::hasCharacter("a", 'a'));
    EXPECT_FALSE(T::hasCharacter("", 'a'));

    // The unit's byte is looked for among the text's bytes: the same byte
    // as the high or the low half of another unit is no match.
    const QString mixed = QString(QChar(0x3C00)) + QChar(0x413C) + QStringLiteral("a<") + QChar(0x3C3C)
        + QStringLiteral("<") + QString(40, u'x') + QStringLiteral("<");
    struct Find {
        qsizetype from;
        qsizetype at;
    };
    for (const Find f : {Find{0, 3}, Find{3, 3}, Find{4, 5}, Find{6, 46}, Find{47, -1}, Find{-1, -1}, Find{99, -1}})
        EXPECT_EQ(indexOfAscii(mixed, '<', f.from), f.at) << f.from;
    EXPECT_EQ(indexOfAscii(QStringView(mixed).first(5), '<', 4), -1);  // a view ends where it ends
    EXPECT_EQ(indexOfAscii(QString(QChar(0xE9)), char(0xE9)), -1);   // ASCII only
    EXPECT_EQ(indexOfAscii(QString(), '<'), -1);

    const std::vector<Pair> deleting = {
        {"http://host/a", "http://host"},
        {"http://host/a/", "http://host"},
        {"http://host", "http://host"},
        {"http://host/", "http://host/"},  // nothing to cut after the prefix
        {"https://h/x/y.html", "https://h/x"},
        {"dir/sub/file.html", "dir/sub"},
        {"file.html", "file.html"},
        {"/top", ""},
    };
    for (const Pair& c : deleting)
        EXPECT_EQ(T::stringByDeletingLastURLComponent(c.in), c.out) << c.in.toStdString();

    EXPECT_EQ(T::stringByAppendingURLComponent("a", "/b"), "a/b");
    EXPECT_EQ(T::stringByAppendingURLComponent("a/", "b"), "a/b");
    EXPECT_EQ(T::stringByAppendingURLComponent("", "/b"), "b");
    EXPECT_EQ(T::stringByAppendingURLComponent("a", "//b"), "a//b");

    EXPECT_EQ(T::convertStringToValidPath("a.b/c?d*e"), "a_b_c_d_e");
    EXPECT_EQ(T::baseURL("http://example.org/path?q=1"), "example.org");
    EXPECT_EQ(T::baseURL("relative/path"), "relative/path");
    EXPECT_EQ(T::baseURL("not a url at all%"), "not a url at all%");
}

TEST(TextSmall, NumericCompareAndArrays)
{
    EXPECT_EQ(T::numericCompare("file2", "file10"), -1);
    EXPECT_EQ(T::numericCompare("File10", "file2"), 1);
    EXPECT_EQ(T::numericCompare("ABC", "abc"), 0);
    EXPECT_EQ(T::numericCompare("a007", "a7"), 0);
    EXPECT_EQ(T::numericCompare("a7b", "a7"), 1);
    EXPECT_EQ(T::numericCompare("", "a"), -1);
    EXPECT_EQ(T::numericCompare("chapter 9 part 2", "chapter 9 part 11"), -1);

    EXPECT_EQ(NSArray_ZOdu::indexOfStringInArray({"a", "b", "b"}, "b"), 1);
    EXPECT_EQ(NSArray_ZOdu::indexOfStringInArray({"a"}, "z"), NSNotFound);

    const QVariantList expanded = NSArray_ZOdu::arrayByExpandingAllArrayObjects(
        {QVariant(QVariantList{1, 2}), QVariant(3), QVariant(QVariantList{4, 5}), QVariant(QStringList{"s"})});
    ASSERT_EQ(expanded.size(), 5);
    EXPECT_EQ(expanded[0].toList(), (QVariantList{1, 2}));  // the first object stays as it is
    EXPECT_EQ(expanded[1].toInt(), 3);
    EXPECT_EQ(expanded[3].toInt(), 5);
    EXPECT_EQ(expanded[4].toString(), "s");
}
