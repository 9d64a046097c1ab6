// The regular-expression operations: ICU syntax over QString ranges, the
// split/capture/dictionary/replace families, failures and threads.
#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <unicode/utypes.h>

#include "foundation/RegexKitLite.h"

using namespace wf;
namespace S = wf::NSString_ZOdu;
namespace M = wf::CFDFExtensions;

namespace {

const QString kRegexEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units

// Walks the units and accepts a high surrogate only with a low one right after it. The replace
// tests use it to catch a result that was cut or filled in between the two halves of a pair.
bool validUtf16(const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate()) {
            if (i + 1 >= s.size() || !s.at(i + 1).isLowSurrogate())
                return false;
            // Steps over the low half, so that the branch below meets a low surrogate only when it
            // has no partner.
            ++i;
        } else if (s.at(i).isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// Runs f and gives the reason of the RegexException it throws, or a null string if it throws
// nothing, which makes the callers' comparisons fail. Another kind of exception passes through.
// The name is written only on a throw, so a variable used for several calls keeps its old value
// when a later call does not throw.
template <typename F>
QString thrownReason(F f, QString* name = nullptr)
{
    try {
        f();
    } catch (const RegexException& e) {
        if (name)
            *name = e.name();
        return e.reason();
    }
    return QString();
}

} // namespace

TEST(RegexSplit, TableOfCases)
{
    struct Case {
        QString subject, regex;
        QStringList expected;
    };
    // The captures of a separator follow the piece before it, one entry for each group. So "a-b+c"
    // with two groups gives a, then "-" and "", then b, then "" and "+", then c: seven entries. In
    // "a1b2" the empty piece after the last separator is dropped, but the capture "2" stays.
    const std::vector<Case> cases = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {"a,b,,", ",", {"a", "b"}},                          // no trailing empty pieces
        {",a", ",", {"", "a"}},                              // a leading empty piece stays
        {",,,", ",", {}},                                    // all separators: nothing
        {"a,,b", ",", {"a", "", "b"}},                       // inner empty piece stays
        {"abc", ",", {"abc"}},                               // no separator: the whole text
        {"", ",", {}},                                       // empty subject
        {"a1b22c", "(\\d+)", {"a", "1", "b", "22", "c"}},    // captured separators between pieces
        {"a1b2", "(\\d)", {"a", "1", "b", "2"}},             // trailing separator keeps its capture
        {"a-b+c", "(-)|(\\+)", {"a", "-", "", "b", "", "+", "c"}},  // a group that took no part is ""
        {"abc", "", {"a", "b", "c"}},                        // empty separators split every character
        {"A x B X c", "\\s*x\\s*", {"A", "B X c"}},          // case matters without options
        {"a" + kRegexEmoji + "b", "", {"a", kRegexEmoji, "b"}},        // never between the halves of a pair
    };
    for (const Case& c : cases)
        EXPECT_EQ(S::componentsSeparatedByRegex(c.subject, c.regex), c.expected)
            << c.subject.toStdString() << " / " << c.regex.toStdString();

    // The range {2, 3} covers "a,b". The text outside it is neither split nor returned.
    EXPECT_EQ(S::componentsSeparatedByRegex("x,a,b,y", ",", NSRange{2, 3}), (QStringList{"a", "b"}));
    // The subject of the table's case-sensitive row again: with the option the capital X separates
    // too, so "B X c" falls into two pieces.
    EXPECT_EQ(S::componentsSeparatedByRegex("A x B X c", "\\s*x\\s*", RKLCaseless, NSWholeStringRange, nullptr),
              (QStringList{"A", "B", "c"}));
}

TEST(RegexCaptures, FirstMatchAndEveryMatch)
{
    const QString text = "k1=v1; k2=v2; k3=";
    // Entry 0 is the whole match and the groups follow in order, so a list has one entry more than
    // the pattern has groups.
    EXPECT_EQ(S::captureComponentsMatchedByRegex(text, "(\\w+)=(\\w*)"), (QStringList{"k1=v1", "k1", "v1"}));
    const QList<QStringList> all = S::arrayOfCaptureComponentsMatchedByRegex(text, "(\\w+)=(\\w*)");
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[1], (QStringList{"k2=v2", "k2", "v2"}));
    // The last match ends at the end of the text, where \w* matches nothing; its group still has
    // an entry.
    EXPECT_EQ(all[2], (QStringList{"k3=", "k3", ""}));

    // A capture that took no part gives "".
    EXPECT_EQ(S::captureComponentsMatchedByRegex("b", "(a)|(b)"), (QStringList{"b", "", "b"}));
    // Without a match the list has no entries at all, which keeps it apart from a match whose
    // captures are empty.
    EXPECT_TRUE(S::captureComponentsMatchedByRegex("zzz", "(a)").isEmpty());
    EXPECT_TRUE(S::arrayOfCaptureComponentsMatchedByRegex("zzz", "(a)").isEmpty());

    EXPECT_EQ(S::componentsMatchedByRegex(text, "\\w+="), (QStringList{"k1=", "k2=", "k3="}));
    // A capture number picks that group from each match. The empty third value is kept, so entries
    // stay in step with the matches.
    EXPECT_EQ(S::componentsMatchedByRegex(text, "(\\w+)=(\\w*)", 2), (QStringList{"v1", "v2", ""}));
    // The range {7, 6} covers "k2=v2;", which leaves one of the three matches.
    EXPECT_EQ(S::componentsMatchedByRegex(text, "\\w+=", NSRange{7, 6}), (QStringList{"k2="}));
    EXPECT_TRUE(S::componentsMatchedByRegex(text, "#").isEmpty());
}

TEST(RegexDictionary, KeysMapToCapturesOfTheFirstOrEveryMatch)
{
    // The first record has no digits after "age: ", so group 2 matches empty text and the optional
    // group 3 takes no part. The second record, with "7x", fills all three groups.
    const QString text = "name: Bob, age: ; name: Ann, age: 7x";
    const QString regex = "name: (\\w+), age: (\\d*)(x)?";
    // Capture 0 stands for the whole match, as in the lists of captures.
    const RKLKeysAndCaptures keys = {{"name", 1}, {"age", 2}, {"x", 3}, {"whole", 0}};

    const QMap<QString, QString> first = S::dictionaryByMatchingRegex(text, regex, keys);
    EXPECT_EQ(first.value("name"), "Bob");
    EXPECT_TRUE(first.contains("age"));  // matched empty text
    EXPECT_EQ(first.value("age"), "");
    EXPECT_FALSE(first.contains("x"));  // took no part
    EXPECT_EQ(first.value("whole"), "name: Bob, age: ");

    const QList<QMap<QString, QString>> every = S::arrayOfDictionariesByMatchingRegex(text, regex, keys);
    ASSERT_EQ(every.size(), 2);
    EXPECT_EQ(every[1].value("name"), "Ann");
    EXPECT_EQ(every[1].value("age"), "7");
    EXPECT_EQ(every[1].value("x"), "x");

    // A match where no key's capture took part still gives its (empty) map.
    const auto sparse = S::arrayOfDictionariesByMatchingRegex("a b", "(a)|b", {{"a", 1}});
    // Both matches of "a b" have an entry, though the second one is empty. In the list form an
    // empty map therefore means a match without captures, and an empty list means no match.
    ASSERT_EQ(sparse.size(), 2);
    EXPECT_TRUE(sparse[1].isEmpty());

    EXPECT_TRUE(S::dictionaryByMatchingRegex("nothing", regex, keys).isEmpty());
    EXPECT_TRUE(S::arrayOfDictionariesByMatchingRegex("nothing", regex, keys).isEmpty());

    // The parallel-list form reads only count pairs.
    const auto two = S::dictionaryByMatchingRegex(text, regex, RKLNoOptions, NSWholeStringRange, nullptr,
                                                  QStringList{"name", "age", "x"}, {1, 2, 3}, 1);
    // Three keys are passed with a count of 1, so the other two are ignored.
    EXPECT_EQ(two.keys(), QStringList{"name"});

    // The pattern has three groups, so capture 4 is refused by an exception, although the pair
    // before it is valid. The message counts pairs from 1: "bad" is the second of two.
    EXPECT_EQ(thrownReason([&] { S::dictionaryByMatchingRegex(text, regex, {{"name", 1}, {"bad", 4}}); }),
              "*** -[NSString dictionaryByMatchingRegex:options:range:error:withKeysAndCaptures:]: "
              "The capture argument 4 (capture 2 of 2) for key 'bad' is not valid.");
    EXPECT_TRUE(thrownReason([&] { S::dictionaryByMatchingRegex(text, regex, {{QString(), 1}}); })
                    .endsWith("The capture key (key 1 of 1) is NULL."));
    // A count of 2 with only one key asks for more than the list holds and is refused before any
    // matching result is given.
    EXPECT_TRUE(thrownReason([&] {
                    S::dictionaryByMatchingRegex(text, regex, RKLNoOptions, NSWholeStringRange, nullptr,
                                                 QStringList{"a"}, {1}, 2);
                }).endsWith("The keys argument is NULL."));
}

TEST(RegexReplace, TemplatesRangesAndOptions)
{
    struct Case {
        QString subject, regex, templ;
        RKLRegexOptions options;
        QString expected;
    };
    // In the first row $1 brings back the text between "<meta" and "charset", and group 2 swallows
    // iso-8859-1 up to the quote. The literal parts of a template are used as written, which is
    // why TITLE comes back as lower-case title. With x* an empty subject has one empty match, and
    // the three code points of the last row have four: one before each and one at the end.
    const std::vector<Case> cases = {
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">",
         "<meta([^>]*)charset[\\s]*=[\\s]*([^>^\"^\\s^;]+)", "<meta$1charset=UTF-8", RKLCaseless,
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"},
        {"<TITLE lang=en/>", "<title([^>]*)/>", "<title$1>opps</title>", RKLCaseless,
         "<title lang=en>opps</title>"},
        {"<TITLE/>", "<title([^>]*)/>", "x", RKLNoOptions, "<TITLE/>"},  // case matters without options
        {"a.b.c", "\\.", "\\$", RKLNoOptions, "a$b$c"},                  // an escaped dollar is literal
        {"2024-01-31", "(\\d+)-(\\d+)-(\\d+)", "$3/$2/$1", RKLNoOptions, "31/01/2024"},
        {"nothing here", "#", "x", RKLNoOptions, "nothing here"},
        {"", "x*", "-", RKLNoOptions, "-"},
        {"aaa", "a", "", RKLNoOptions, ""},
        {"a" + kRegexEmoji + "b", "x*", "-", RKLNoOptions, "-a-" + kRegexEmoji + "-b-"},  // whole code points only
    };
    for (const Case& c : cases) {
        const QString got = S::stringByReplacingOccurrencesOfRegex(c.subject, c.regex, c.templ, c.options,
                                                                   NSWholeStringRange, nullptr);
        EXPECT_EQ(got, c.expected) << c.subject.toStdString() << " / " << c.regex.toStdString();
        EXPECT_TRUE(validUtf16(got));
        // A null result means failure in these calls, so a success must give a non-null string
        // even when nothing is left, as in the row that deletes every "a".
        EXPECT_FALSE(got.isNull());
    }
    // Only the text of the range comes back, its matches replaced.
    EXPECT_EQ(S::stringByReplacingOccurrencesOfRegex("aXbXcXd", "X", "-", NSRange{1, 3}), "-b-");
    // Without a match the slice of the range comes back unchanged, not the whole subject.
    EXPECT_EQ(S::stringByReplacingOccurrencesOfRegex("aXbXcXd", "Q", "-", NSRange{1, 3}), "XbX");
    // Anchors see the range as the whole text.
    EXPECT_EQ(S::stringByReplacingOccurrencesOfRegex("abcabc", "^a", "-", NSRange{3, NSUIntegerMax}), "-bc");
}

TEST(RegexReplace, InPlace)
{
    QString text = "One <B>bold</B> and <b>more</b>";
    // The return value is the number of replacements: two opening and two closing tags, in either
    // case.
    EXPECT_EQ(M::replaceOccurrencesOfRegex(text, "</?b>", "", RKLCaseless, NSWholeStringRange, nullptr), 4);
    EXPECT_EQ(text, "One bold and more");

    QString untouched = "abc";
    // constData reads the address without detaching the string, so the comparison below measures
    // the replace call alone.
    const QChar* before = untouched.constData();
    EXPECT_EQ(M::replaceOccurrencesOfRegex(untouched, "x", "y"), 0);
    EXPECT_EQ(untouched, "abc");
    EXPECT_EQ(untouched.constData(), before);  // not even detached

    QString ranged = "x-x-x";
    // The range {1, 3} covers "-x-", so one x is replaced. Unlike the form that returns a string,
    // this one keeps the text around the range.
    EXPECT_EQ(M::replaceOccurrencesOfRegex(ranged, "x", "y", NSRange{1, 3}), 1);
    EXPECT_EQ(ranged, "x-y-x");

    // A template naming a group the pattern lacks fails as a whole.
    QString failing = "abc";
    RegexError error;
    // The pattern has only one group, so $2 cannot be filled in. The result -1 tells a failure
    // from 0, which means that nothing matched.
    EXPECT_EQ(M::replaceOccurrencesOfRegex(failing, "(b)", "$2", RKLNoOptions, NSWholeStringRange, &error), -1);
    EXPECT_EQ(failing, "abc");
    EXPECT_EQ(error.domain, RKLICURegexErrorDomain);
    EXPECT_EQ(error.code, U_INDEX_OUTOFBOUNDS_ERROR);
    EXPECT_TRUE(S::stringByReplacingOccurrencesOfRegex("abc", "(b)", "$2").isNull());
}

TEST(RegexRange, CapturesRangesAndBounds)
{
    // The text has 15 units: "hello" starts at 4, its o is at 8, "world" starts at 10 and its o is
    // at 11. The ranges below rest on these positions.
    const QString text = "say hello world";
    EXPECT_EQ(S::rangeOfRegex(text, "o\\s*w"), (NSRange{8, 3}));
    EXPECT_EQ(S::rangeOfRegex(text, "h(el+)o", 1), (NSRange{5, 3}));
    EXPECT_EQ(S::rangeOfRegex(text, "(x)|(w)", 1), NSNotFoundRange);  // the group took no part
    EXPECT_EQ(S::rangeOfRegex(text, "zz"), NSNotFoundRange);
    // A length of NSUIntegerMax means up to the end of the text, from any valid start.
    EXPECT_EQ(S::rangeOfRegex(text, "o", NSRange{5, NSUIntegerMax}), (NSRange{8, 1}));
    // The range covers units 9 to 11. The location found counts from the start of the text, not of
    // the range; otherwise it would be 2.
    EXPECT_EQ(S::rangeOfRegex(text, "o", NSRange{9, 3}), (NSRange{11, 1}));
    EXPECT_EQ(S::rangeOfRegex(text, "^h", NSRange{4, 5}), (NSRange{4, 1}));
    // The range ends after "wor", and $ matches there, so three units are found and not five.
    EXPECT_EQ(S::rangeOfRegex(text, "w.*$", NSRange{0, 13}), (NSRange{10, 3}));
    // A range may start at the very end of the text if its length is 0. Start 16, one further, is
    // refused below even with an open length.
    EXPECT_EQ(S::rangeOfRegex(text, "", NSRange{15, 0}), (NSRange{15, 0}));
    EXPECT_TRUE(S::isMatchedByRegex(text, "WORLD", RKLCaseless, NSWholeStringRange, nullptr));
    EXPECT_FALSE(S::isMatchedByRegex(text, "WORLD"));
    EXPECT_EQ(S::stringByMatching(text, "h(el+)o", 1), "ell");
    // Null stands for no match. An empty match, as of x* below, gives an empty string that is not
    // null, so callers can tell the two apart.
    EXPECT_TRUE(S::stringByMatching(text, "zz").isNull());
    EXPECT_EQ(S::stringByMatching(text, "x*"), "");
    EXPECT_FALSE(S::stringByMatching(text, "x*").isNull());

    QString name;
    // Wrong arguments throw, whereas a pattern that does not compile is reported through the error
    // parameter. Here the pattern has one group, so capture 2 does not exist.
    EXPECT_EQ(thrownReason([&] { S::rangeOfRegex(text, "h(el+)o", 2); }, &name),
              "*** -[NSString rangeOfRegex:options:inRange:capture:error:]: The capture argument is not valid.");
    EXPECT_EQ(name, NSInvalidArgumentException);
    // 10 + 6 is 16, one past the end of the 15 units. A range that reaches too far is refused, not
    // shortened.
    EXPECT_EQ(thrownReason([&] { S::rangeOfRegex(text, "o", NSRange{10, 6}); }, &name),
              "*** -[NSString rangeOfRegex:options:inRange:capture:error:]: Range or index out of bounds.");
    EXPECT_EQ(name, NSRangeException);
    EXPECT_FALSE(thrownReason([&] { S::rangeOfRegex(text, "o", NSRange{16, NSUIntegerMax}); }).isEmpty());
    EXPECT_FALSE(thrownReason([&] { S::rangeOfRegex(text, "o", NSRange{-1, 2}); }).isEmpty());
    // A null pattern throws, while the empty pattern above is valid and matches empty text.
    EXPECT_EQ(thrownReason([&] { S::rangeOfRegex(text, QString()); }, &name),
              "*** -[NSString rangeOfRegex:options:inRange:capture:error:]: The regular expression argument is "
              "NULL.");
    EXPECT_TRUE(thrownReason([&] {
                    QString s = "a";
                    M::replaceOccurrencesOfRegex(s, "a", QString());
                }).endsWith("The replacement string argument is NULL."));
    // A null subject is an empty one.
    EXPECT_EQ(S::rangeOfRegex(QString(), "^$"), (NSRange{0, 0}));
}

TEST(RegexErrors, BadPatternReportsCodeLineOffsetAndContext)
{
    RegexError error;
    // A stale value, which the failing call has to replace by its own code.
    error.code = 99;
    EXPECT_EQ(S::rangeOfRegex("abc", "ab(c", RKLNoOptions, NSWholeStringRange, 0, &error), NSNotFoundRange);
    EXPECT_EQ(error.domain, RKLICURegexErrorDomain);
    EXPECT_EQ(error.code, U_REGEX_MISMATCHED_PAREN);
    EXPECT_EQ(error.reason, "There was an error compiling the regular expression.");
    EXPECT_EQ(error.userInfo.value(RKLICURegexRegexErrorKey).toString(), "ab(c");
    EXPECT_EQ(error.userInfo.value(RKLICURegexErrorNameErrorKey).toString(), "U_REGEX_MISMATCHED_PAREN");
    EXPECT_EQ(error.userInfo.value(RKLICURegexSubjectStringErrorKey).toString(), "abc");
    EXPECT_EQ(error.line(), 1);
    // The column counts from 1 and names the character the fault is reported at, here the fourth,
    // "c". The context is split just before it, which gives "ab(" and "c".
    EXPECT_EQ(error.offset(), 4);
    EXPECT_EQ(error.preContext(), "ab(");
    EXPECT_EQ(error.postContext(), "c");
    EXPECT_EQ(error.failureReason(),
              "The error U_REGEX_MISMATCHED_PAREN occurred at line 1, column 4: ab(<<HERE>>c");

    // The error out-parameter is cleared at the start of every call.
    EXPECT_EQ(S::rangeOfRegex("abc", "b", RKLNoOptions, NSWholeStringRange, 0, &error), (NSRange{1, 1}));
    // A success leaves nothing of the error before it, so one RegexError can serve many calls.
    EXPECT_FALSE(error.isSet());

    // Line and column count within the pattern's lines; the context is the
    // text of that line around the fault.
    EXPECT_EQ(S::captureCountForRegex("(?x) first\n0123456789abcdefghij)tail", RKLNoOptions, &error), -1);
    EXPECT_EQ(error.code, U_REGEX_MISMATCHED_PAREN);
    EXPECT_EQ(error.line(), 2);
    // The closing parenthesis without a partner is the 21st character of the second line: ten
    // digits and ten letters come before it. The line break is not counted.
    EXPECT_EQ(error.offset(), 21);
    EXPECT_EQ(error.preContext(), "56789abcdefghij");  // at most 15 units each side
    EXPECT_EQ(error.postContext(), ")tail");
    // The first context stops 15 units before the fault, in the middle of the alphabet.
    EXPECT_EQ(S::captureCountForRegex("abc\ndefghijklmnopqrstuvwxyz0123456789)\nnext", RKLNoOptions, &error), -1);
    EXPECT_EQ(error.line(), 2);
    EXPECT_EQ(error.preContext(), "vwxyz0123456789");
    // The context after the fault runs on over the line break into the next line.
    EXPECT_EQ(error.postContext(), ")\nnext");

    // Without an out-parameter every form fails quietly with its empty answer.
    EXPECT_TRUE(S::componentsSeparatedByRegex("a,b", "[").isEmpty());
    EXPECT_TRUE(S::componentsMatchedByRegex("a,b", "[").isEmpty());
    EXPECT_TRUE(S::stringByReplacingOccurrencesOfRegex("a,b", "[", "x").isNull());
    EXPECT_TRUE(S::dictionaryByMatchingRegex("a,b", "[", {{"k", 0}}).isEmpty());
    QString s = "a,b";
    // The answer is -1 even without an error parameter, so this form still tells a bad pattern
    // from no match.
    EXPECT_EQ(M::replaceOccurrencesOfRegex(s, "[", "x"), -1);
    EXPECT_EQ(s, "a,b");
    EXPECT_FALSE(S::isRegexValid("["));
    EXPECT_TRUE(S::isRegexValid("(a)(?:b)(c)"));
    // The group (?:b) does not capture and is not counted.
    EXPECT_EQ(S::captureCount("(a)(?:b)(c)"), 2);
    // Options are ICU's flags: an unknown flag does not compile.
    EXPECT_FALSE(S::isRegexValidWithOptions("a", 0x40000000, nullptr));
}

TEST(RegexErrors, ExceptionReasonsNameClassAndInstanceMethods)
{
    QString name;
    // The pattern is an argument of the class method, the receiver of the
    // instance methods.
    const struct {
        // Each call leaves out or spoils one argument. The reason names the longest form of the
        // method, whichever short form was called: captureCount reports
        // captureCountWithOptions:error:. The sign before the bracket is + for a class method and
        // - for an instance method.
        std::function<void()> call;
        QString reason;
    } cases[] = {
        {[] { S::captureCountForRegex(QString()); },
         "*** +[NSString captureCountForRegex:options:error:]: The regular expression argument is NULL."},
        {[] { S::captureCountForRegex(QString(), RKLNoOptions, nullptr); },
         "*** +[NSString captureCountForRegex:options:error:]: The regular expression argument is NULL."},
        {[] { S::captureCount(QString()); },
         "*** -[NSString captureCountWithOptions:error:]: The regular expression argument is NULL."},
        {[] { S::isRegexValidWithOptions(QString(), RKLNoOptions, nullptr); },
         "*** -[NSString isRegexValidWithOptions:error:]: The regular expression argument is NULL."},
        {[] { S::componentsSeparatedByRegex("abc", QString()); },
         "*** -[NSString componentsSeparatedByRegex:options:range:error:]: The regular expression argument is "
         "NULL."},
        {[] {
             QString s = "abc";
             // The text has three units, and the range would end at 7.
             M::replaceOccurrencesOfRegex(s, "b", "x", NSRange{2, 5});
         },
         "*** -[NSMutableString replaceOccurrencesOfRegex:withString:options:range:error:]: Range or index out of "
         "bounds."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thrownReason(c.call, &name), c.reason);
        EXPECT_FALSE(name.isEmpty());
    }
}

TEST(RegexErrors, ReplaceErrorsCarryTheReplacementAndTheReplacedText)
{
    RegexError error;
    // A pattern that does not compile: nothing was replaced yet.
    EXPECT_TRUE(S::stringByReplacingOccurrencesOfRegex("a,b", "(", "<$0>", RKLNoOptions, NSWholeStringRange,
                                                       &error)
                    .isNull());
    ASSERT_TRUE(error.isSet());
    EXPECT_EQ(error.userInfo.value(RKLICURegexReplacementStringErrorKey).toString(), "<$0>");
    // A missing key would also read as an empty string, so its presence is checked before its
    // value.
    ASSERT_TRUE(error.userInfo.contains(RKLICURegexReplacedStringErrorKey));
    EXPECT_EQ(error.userInfo.value(RKLICURegexReplacedStringErrorKey).toString(), "");
    // The count is -1, the same as the failing in-place call returns; a missing entry would read
    // as 0.
    EXPECT_EQ(error.userInfo.value(RKLICURegexReplacedCountErrorKey).toInt(), -1);

    // ICU gives up after the first match: the text replaced so far travels
    // with the error, and the receiver of the in-place form is untouched.
    const QString runaway = "ab" + QString(40, u'x');
    // The first branch matches "ab" at once. After it, the nested repeats of the second branch can
    // divide the 40 x in a huge number of ways, and no y ever ends the match, so ICU stops at its
    // limit. That gives one finished replacement before the failure.
    const QString pattern = "ab|(x+x+)+y";
    EXPECT_TRUE(S::stringByReplacingOccurrencesOfRegex(runaway, pattern, "Z", RKLNoOptions, NSWholeStringRange,
                                                       &error)
                    .isNull());
    EXPECT_EQ(error.code, U_REGEX_TIME_OUT);
    EXPECT_EQ(error.userInfo.value(RKLICURegexReplacedStringErrorKey).toString(), "Z");
    EXPECT_EQ(error.userInfo.value(RKLICURegexReplacementStringErrorKey).toString(), "Z");
    QString inPlace = runaway;
    EXPECT_EQ(M::replaceOccurrencesOfRegex(inPlace, pattern, "Z", RKLNoOptions, NSWholeStringRange, &error), -1);
    EXPECT_EQ(error.userInfo.value(RKLICURegexReplacedStringErrorKey).toString(), "Z");
    // The in-place form changes its text only after the whole replace has succeeded.
    EXPECT_EQ(inPlace, runaway);

    // The block form likewise, with the text the block gave so far.
    EXPECT_TRUE(S::stringByReplacingOccurrencesOfRegex(
                    "-" + runaway, pattern, RKLNoOptions, NSWholeStringRange, &error, RKLRegexEnumerationNoOptions,
                    [](qsizetype, const QString*, const NSRange*, bool*) { return QString("B"); })
                    .isNull());
    EXPECT_EQ(error.code, U_REGEX_TIME_OUT);
    // The replaced text includes what stood before the first match, here "-", followed by the
    // block's "B".
    EXPECT_EQ(error.userInfo.value(RKLICURegexReplacedStringErrorKey).toString(), "-B");
    // The block form has no template, so the key is left out and not set to an empty string.
    EXPECT_FALSE(error.userInfo.contains(RKLICURegexReplacementStringErrorKey));

    // A match or a split is no replace.
    EXPECT_EQ(S::rangeOfRegex("abc", "(", RKLNoOptions, NSWholeStringRange, 0, &error), NSNotFoundRange);
    // The same variable held these entries after the calls above, so this also shows that they do
    // not linger in it.
    EXPECT_FALSE(error.userInfo.contains(RKLICURegexReplacedStringErrorKey));
    EXPECT_FALSE(error.userInfo.contains(RKLICURegexReplacedCountErrorKey));
}

TEST(RegexCache, ManyPatternsStayCorrectAcrossEvictionAndClearing)
{
    // The second round meets a cleared cache and has to compile its patterns again.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 300; ++i) {
            // Each pattern fits only its own subject: "x(7)y" does not match "x8y". A cache that
            // handed out the wrong pattern would give a null string here.
            const QString subject = QStringLiteral("x%1y").arg(i);
            ASSERT_EQ(S::stringByMatching(subject, QStringLiteral("x(%1)y").arg(i), 1), QString::number(i));
        }
        S::clearStringCache();
    }
    // The same text with different options is a different pattern.
    EXPECT_TRUE(S::isMatchedByRegex("ABC", "abc", RKLCaseless, NSWholeStringRange, nullptr));
    EXPECT_FALSE(S::isMatchedByRegex("ABC", "abc"));
}

TEST(RegexEnumeration, MatchesPiecesAndStop)
{
    QStringList seen;
    std::vector<NSRange> ranges;
    EXPECT_TRUE(S::enumerateStringsMatchedByRegex(
        "a1 b22 c", "([a-z])(\\d*)", [&](qsizetype count, const QString* strings, const NSRange* r, bool*) {
            // The count is the number of entries in both arrays: the whole match and two groups.
            EXPECT_EQ(count, 3);
            seen << strings[0] + "|" + strings[1] + "|" + strings[2];
            ranges.push_back(r[2]);
        }));
    EXPECT_EQ(seen, (QStringList{"a1|a|1", "b22|b|22", "c|c|"}));
    // In "a1 b22 c" the digits 22 start at unit 4. Ranges count from the start of the subject, not
    // of the match.
    EXPECT_EQ(ranges[1], (NSRange{4, 2}));

    seen.clear();
    EXPECT_TRUE(S::enumerateStringsSeparatedByRegex(
        "a1b2c", "(\\d)", [&](qsizetype count, const QString* strings, const NSRange* r, bool*) {
            // Entry 0 is the piece and entry 1 the capture of the separator after it. The last
            // piece has no separator, so its capture has an empty string and the location
            // NSNotFound.
            seen << strings[0] + "|" + strings[1] + (r[1].location == NSNotFound ? "|none" : "");
        }));
    EXPECT_EQ(seen, (QStringList{"a|1", "b|2", "c||none"}));

    int calls = 0;
    EXPECT_TRUE(S::enumerateStringsMatchedByRegex("aaaa", "a", [&](qsizetype, const QString*, const NSRange*,
                                                                   bool* stop) { *stop = ++calls == 2; }));
    // Setting stop ends the walk after the current call, so two of the four matches are seen. The
    // enumeration still returns true: a stop is no failure.
    EXPECT_EQ(calls, 2);

    // Strings not required: the block gets ranges only.
    EXPECT_TRUE(S::enumerateStringsMatchedByRegex(
        "ab", "b", RKLNoOptions, NSWholeStringRange, nullptr, RKLRegexEnumerationCapturedStringsNotRequired,
        [&](qsizetype, const QString* strings, const NSRange* r, bool*) {
            // The array itself is still passed and can be indexed, but its strings are null.
            EXPECT_TRUE(strings[0].isNull());
            EXPECT_EQ(r[0], (NSRange{1, 1}));
        }));
    // Contradicting string options yield nothing; unknown bits are refused.
    calls = 0;
    // Two known flags that exclude each other give false without a call of the block. An unknown
    // bit, as in the last check, throws instead.
    EXPECT_FALSE(S::enumerateStringsMatchedByRegex(
        "ab", "b", RKLNoOptions, NSWholeStringRange, nullptr,
        RKLRegexEnumerationCapturedStringsNotRequired | RKLRegexEnumerationFastCapturedStringsXXX,
        [&](qsizetype, const QString*, const NSRange*, bool*) { ++calls; }));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(thrownReason([&] {
                    S::enumerateStringsMatchedByRegex("ab", "b", RKLNoOptions, NSWholeStringRange, nullptr, 0x1,
                                                      [](qsizetype, const QString*, const NSRange*, bool*) {});
                }).endsWith("The RKLRegexEnumerationOptions argument is not valid."));
}

TEST(RegexEnumeration, BlockReplaceAndNestedCalls)
{
    // The block calls the engine again, replace included: nothing is held.
    const QString out = S::stringByReplacingOccurrencesOfRegex(
        "<a href=\"X.html\">x</a> <a href=\"y.HTML\">y</a> <a href=\"drop\">", "href=\"([^\"]*)\"",
        [](qsizetype, const QString* strings, const NSRange*, bool*) -> QString {
            // Entry 1 is the value of href. A null string from the block removes the match
            // altogether, which is how the third link ends as "<a >".
            if (!S::isMatchedByRegex(strings[1], "\\.html$", RKLCaseless, NSWholeStringRange, nullptr))
                return QString();  // dropped
            // The block's strings are const, so the in-place replace needs a copy. "X.html"
            // becomes "X" and then "_", while "y.HTML" becomes "y" and has no capital left to
            // replace.
            QString target = strings[1];
            M::replaceOccurrencesOfRegex(target, "\\.html$", "", RKLCaseless, NSWholeStringRange, nullptr);
            return "href=\"#" + S::stringByReplacingOccurrencesOfRegex(target, "[A-Z]", "_") + "\"";
        });
    EXPECT_EQ(out, "<a href=\"#_\">x</a> <a href=\"#y\">y</a> <a >");

    QString text = "one two three";
    EXPECT_EQ(M::replaceOccurrencesOfRegex(text, "\\w+",
                                           [](qsizetype, const QString* s, const NSRange*, bool* stop) {
                                               *stop = s[0] == "two";
                                               // The text returned along with a stop is still used.
                                               // "two" becomes "TWO" and is counted, and "three" is
                                               // copied as it is.
                                               return s[0].toUpper();
                                           }),
              2);
    EXPECT_EQ(text, "ONE TWO three");

    QString none = "abc";
    // With no match the result is 0, not -1, and the block's text appears nowhere.
    EXPECT_EQ(M::replaceOccurrencesOfRegex(none, "x", [](qsizetype, const QString*, const NSRange*, bool*) {
                  return QString("y");
              }),
              0);
    EXPECT_EQ(none, "abc");
}

TEST(RegexEnumeration, EmptyMatchesMoveOnByWholeCodePoints)
{
    // Every family walks past an empty match by one code point, never by
    // one UTF-16 unit into the middle of a surrogate pair.
    const QString text = kRegexEmoji + "a" + kRegexEmoji;
    std::vector<NSRange> seen;
    EXPECT_TRUE(S::enumerateStringsMatchedByRegex(text, "x*", [&](qsizetype, const QString*, const NSRange* r, bool*) {
        seen.push_back(r[0]);
    }));
    // The text has five units: a pair at 0 and 1, "a" at 2 and a pair at 3 and 4. Empty matches
    // stand before each code point and at the end, but not at 1 or 4, which lie inside the pairs.
    EXPECT_EQ(seen, (std::vector<NSRange>{{0, 0}, {2, 0}, {3, 0}, {5, 0}}));
    EXPECT_EQ(S::componentsMatchedByRegex(text, "\\b|x*").size(), 4);
    EXPECT_EQ(S::arrayOfCaptureComponentsMatchedByRegex(text, "(x*)").size(), 4);

    const QString replaced = S::stringByReplacingOccurrencesOfRegex(
        text, "x*", [](qsizetype, const QString*, const NSRange*, bool*) { return QString("|"); });
    EXPECT_EQ(replaced, "|" + kRegexEmoji + "|a|" + kRegexEmoji + "|");
    QString inPlace = text;
    // The lookahead needs a character after it, so the end of the text does not match and there
    // are three insertions where x* has four.
    EXPECT_EQ(M::replaceOccurrencesOfRegex(inPlace, "(?=.)", "^"), 3);
    EXPECT_EQ(inPlace, "^" + kRegexEmoji + "^a^" + kRegexEmoji);
    EXPECT_TRUE(validUtf16(inPlace));
}

TEST(RegexThreads, EightThreadsReplacingAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    // The threads only count their failures; the one check is made after all of them have ended.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied, since the loop changes t while the threads run. The counter
        // may be taken by reference because every thread is joined before it goes out of scope.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                // Shared patterns and patterns of this thread only, so the cache
                // is read, filled and evicted from all threads at once.
                QString page = QStringLiteral("<P CLASS=\"c%1\">text %2</P><img src=\"a.png\"/>").arg(t).arg(i);
                // This pattern is the same in all threads. It fits the opening tag only, as "</P>"
                // has a slash after the bracket, so the count must be 1.
                const qsizetype n = CFDFExtensions::replaceOccurrencesOfRegex(
                    page, "<p([^>]*)>", "<div$1>", RKLCaseless, NSWholeStringRange, nullptr);
                // The number in this pattern equals the page's own only when i % 30 is 0. Thread 3
                // looks for c3" in round 30 and replaces it, but in round 31 it looks for c103"
                // and finds nothing. The patterns of different threads never coincide, as t stays
                // below 100.
                CFDFExtensions::replaceOccurrencesOfRegex(page, QStringLiteral("c%1\"").arg(t + 100 * (i % 30)),
                                                          "hit\"");
                const QString expected =
                    QStringLiteral("<div CLASS=\"%1\">text %2</P><img src=\"a.png\"/>")
                        .arg(i % 30 == 0 ? QStringLiteral("hit") : QStringLiteral("c%1").arg(t))
                        .arg(i);
                if (n != 1 || page != expected)
                    failures.fetch_add(1);
                // Clears the cache while other threads may be in the middle of a match, which must
                // not disturb their results.
                if (i % 50 == 0)
                    NSString_ZOdu::clearStringCache();
            }
        });
    }
    // The counter and the check on it rely on every thread having ended here.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(RegexTiming, CountsOuterCallsOnlyWhileEnabled)
{
    // The totals outlive a single call, so they are set to zero before counting and again at the
    // end.
    RKLTiming::reset();
    S::rangeOfRegex("abc", "b");
    EXPECT_EQ(RKLTiming::totals().calls, 0u);  // off by default

    RKLTiming::setEnabled(true);
    S::rangeOfRegex("abc", "b");
    QString s = "a-b-c";
    M::replaceOccurrencesOfRegex(s, "-", [](qsizetype, const QString*, const NSRange*, bool*) {
        return S::stringByReplacingOccurrencesOfRegex("-", "-", "+");  // nested: inside the outer call
    });
    // Switched off before the totals are read, so that later tests run without timing, as by
    // default.
    RKLTiming::setEnabled(false);
    const RKLTiming::Totals t = RKLTiming::totals();
    // The two calls are the range search and the outer replace. The block runs a nested replace
    // for each of the two hyphens, and neither of them is counted.
    EXPECT_EQ(t.calls, 2u);
    EXPECT_GT(t.nanoseconds, 0u);
    EXPECT_EQ(s, "a+b+c");
    RKLTiming::reset();
    EXPECT_EQ(RKLTiming::totals().calls, 0u);
}

TEST(RegexHostileText, RunawayBacktrackingFailsInsteadOfHanging)
{
    // An unclosed tag with a long run of spaces makes this pattern try every
    // split of the run: quadratic work that would take many seconds.
    const QString pattern = "<([^>]*[\\s]+)id=\"([^>^\"]+)\"([^>]*)(?![\\s]name=)([^>]*)>";
    // Both [^>]* and [\s]+ can take the spaces, so each split between them is tried, and no id
    // ever follows to end the search.
    QString page = "<p>ok</p><a" + QString(50000, u' ') + "x";
    const QString before = page;
    RegexError error;
    EXPECT_EQ(M::replaceOccurrencesOfRegex(page, pattern, "<$1id=\"A$2\"$3$4>", RKLCaseless, NSWholeStringRange,
                                           &error),
              -1);
    EXPECT_EQ(error.code, U_REGEX_TIME_OUT);
    EXPECT_EQ(page, before);

    // The same pattern over ordinary pages of any size still works.
    QString book;
    // Both %1 in the text are filled by the one argument.
    for (int i = 0; i < 20000; ++i)
        book += QStringLiteral("<p id=\"p%1\" class=\"c\">Some text of paragraph %1.</p>\n").arg(i);
    // The limit must stop a runaway match without stopping a long book: 20000 ordinary matches in
    // one call have to pass. Each tag closes soon, so a single match takes little work.
    EXPECT_EQ(M::replaceOccurrencesOfRegex(book, pattern, "<$1id=\"A$2\"$3$4>", RKLCaseless, NSWholeStringRange,
                                           &error),
              20000);
    EXPECT_FALSE(error.isSet());
    // For the first tag $1 is "p " and $2 is "p0", so the id becomes "Ap0", and $3 brings back the
    // class.
    EXPECT_TRUE(book.startsWith("<p id=\"Ap0\" class=\"c\">"));
}
