// Destinations and selections: the "opeb" addresses they compose, checked
// with strict URL rules (a space, a character outside ASCII or a broken
// escape never makes a valid address as it stands).
#include <gtest/gtest.h>

#include "formats/CDestination.h"

using namespace wf;

namespace {

// One row of the table. A default-constructed QString is null, so a row ending in QString()
// expects a refusal, while an empty but non-null text would count as an address.
struct ComposeCase {
    const char* name;
    QString path;
    QString domain;
    QString expected;  // null: no address
};

class ComposeURL : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeURL, ComposesOrRefuses)
{
    const ComposeCase& c = GetParam();
    const QString text = CDestination::composeURLString(c.path, c.domain);
    EXPECT_EQ(text, c.expected) << c.name;
    // QString's == takes a null and an empty text as equal, so the null state is compared on its
    // own. Without this line an empty text could pass for a refusal.
    EXPECT_EQ(text.isNull(), c.expected.isNull()) << c.name;
    const QUrl url = CDestination::composeURL(c.path, c.domain);
    // The text form and the QUrl form must agree: where no text is composed, the QUrl has to be
    // invalid as well.
    EXPECT_EQ(url.isValid(), !c.expected.isNull()) << c.name;
}

// Half of a surrogate pair is not valid UTF-16 and has no UTF-8 bytes to percent-encode, so the
// row that uses it expects no address.
const QChar loneSurrogate(char16_t(0xD800));

// With a hash in the path, the part after the first hash is escaped and the part before it must
// already be valid, so "/my book.html#a" is refused. Without a hash, a path that is valid as it
// stands is kept, and otherwise everything after the leading slash is escaped, which turns inner
// slashes into %2F. A null domain becomes localhost. Row names contain spaces, which gtest does
// not accept in test names, so the index is used instead.
INSTANTIATE_TEST_SUITE_P(
    Paths, ComposeURL,
    ::testing::Values(
        ComposeCase{"home page of a chm book", "/chmbook.html#wf_bookcover", QString(),
                    "opeb://localhost/chmbook.html#wf_bookcover"},
        ComposeCase{"only one leading slash dropped", "//x.html", "fp", "opeb://fp//x.html"},
        ComposeCase{"space in the anchor escaped after the hash only", "/book.html#sec one", "fp",
                    "opeb://fp/book.html#sec%20one"},
        ComposeCase{"space before the hash", "/my book.html#a", "fp", QString()},
        ComposeCase{"no hash: the whole path escaped, slashes too", "/dir/my book.html", "fp",
                    "opeb://fp/dir%2Fmy%20book.html"},
        ComposeCase{"non-ASCII without hash", "/dir/\u00e9.html", "fp", "opeb://fp/dir%2F%C3%A9.html"},
        ComposeCase{"non-ASCII anchor", "/a.html#\u00e9t\u00e9", "fp", "opeb://fp/a.html#%C3%A9t%C3%A9"},
        ComposeCase{"good escape stays", "/a%41.html", "fp", "opeb://fp/a%41.html"},
        ComposeCase{"broken escape in the anchor", "/a.html#100%", "fp", "opeb://fp/a.html#100%25"},
        ComposeCase{"broken escape without hash", "/a%zz.html", "fp", "opeb://fp/a%25zz.html"},
        ComposeCase{"second hash belongs to the anchor", "/a.html#x#y", "fp", "opeb://fp/a.html#x%23y"},
        ComposeCase{"brackets are not taken as they stand", "/a[1].html", "fp", "opeb://fp/a%5B1%5D.html"},
        ComposeCase{"text without UTF-8 form", QStringLiteral("/a.html#") + loneSurrogate, "fp", QString()},
        ComposeCase{"numeric host kept as written", "/jfrag_wf_page-1", "42", "opeb://42/jfrag_wf_page-1"},
        ComposeCase{"empty path", "", "fp", "opeb://fp/"}),
    [](const ::testing::TestParamInfo<ComposeCase>& info) { return std::to_string(info.index); });

TEST(ComposeURLParts, HomePageSplitsIntoHostPathAndFragment)
{
    const QUrl url = CDestination::composeURL(QStringLiteral("/chmbook.html#wf_bookcover"), QString());
    EXPECT_EQ(url.scheme(), QStringLiteral("opeb"));
    EXPECT_EQ(url.host(), QStringLiteral("localhost"));
    EXPECT_EQ(url.path(), QStringLiteral("/chmbook.html"));
    EXPECT_EQ(url.fragment(), QStringLiteral("wf_bookcover"));
}

TEST(ComposeURLParts, EscapedPathDecodesBackToTheInnerFile)
{
    const QUrl url = CDestination::composeURL(QStringLiteral("/OEBPS/my chapter.html"), QStringLiteral("fp"));
    ASSERT_TRUE(url.isValid());
    // The composed text holds OEBPS%2Fmy%20chapter.html. Full decoding is what brings back both
    // the slash and the space, so code that looks up the inner file has to ask for that form.
    EXPECT_EQ(url.path(QUrl::FullyDecoded), QStringLiteral("/OEBPS/my chapter.html"));
}

TEST(ComposeURLParts, StrictParsingRefusesWhatQUrlWouldMend)
{
    // The texts hold, in order, a raw space, raw UTF-8 bytes, an escape that is not hex, a cut-off
    // escape, a second hash, a bar, braces, and nothing at all. QUrl's default tolerant mode would
    // repair input such as the raw space.
    for (const char* text : {"opeb://fp/a b", "opeb://fp/\xc3\xa9", "opeb://fp/a%zz", "opeb://fp/a%4",
                             "opeb://fp/a#b#c", "opeb://fp/a|b", "opeb://fp/a{b}", ""}) {
        EXPECT_FALSE(CDestination::strictURL(QString::fromUtf8(text)).isValid()) << text;
    }
    EXPECT_TRUE(CDestination::strictURL(QStringLiteral("opeb://fp/a%20b#c")).isValid());
}

TEST(ComposeURLParts, OtherComposers)
{
    // This composer does no escaping: the space comes through, so the result is not a strict
    // address.
    EXPECT_EQ(CDestination::composeEbookPath(QStringLiteral("/a b.html"), QString()),
              QStringLiteral("opeb://localhost/a b.html"));
    // A page address has an empty path and carries the page in the fragment. The index is written
    // unchanged, so 3 gives _wf_page-3.
    EXPECT_EQ(CDestination::composeURStringLWithPageIndex(3, QStringLiteral("fp")),
              QStringLiteral("opeb://fp/#_wf_page-3"));
    EXPECT_EQ(CDestination::composeURLWithPageIndex(3, QStringLiteral("fp")).fragment(),
              QStringLiteral("_wf_page-3"));
    EXPECT_EQ(CDestination::composeURLWithFullPath(QStringLiteral("opeb://fp/a.html")).toString(),
              QStringLiteral("opeb://fp/a.html"));
    // Invalid as it stands: the whole text is escaped, and what is left is
    // a relative address.
    const QUrl escaped = CDestination::composeURLWithFullPath(QStringLiteral("opeb://fp/a b"));
    EXPECT_TRUE(escaped.isValid());
    EXPECT_EQ(escaped.toString(QUrl::FullyEncoded), QStringLiteral("opeb%3A%2F%2Ffp%2Fa%20b"));
}

TEST(Destination, AddressByPathThenSelection)
{
    CDestination byPath(QStringLiteral("/epubbook.html#ch2"));
    EXPECT_EQ(byPath.getURLWithDomain(QStringLiteral("fp")).toString(), QStringLiteral("opeb://fp/epubbook.html#ch2"));

    // Page -1 means that no place is known, and without an address of its own such a selection
    // yields nothing to open.
    auto noPlace = CDocSelection::initWithPageIdx(-1, QStringLiteral("w"), 1.0f);
    EXPECT_FALSE(CDestination(noPlace).getURLWithDomain(QStringLiteral("fp")).isValid());

    auto onPage3 = CDocSelection::initWithPageIdx(3, QStringLiteral("w"), 1.0f);
    EXPECT_EQ(CDestination(onPage3).getURLWithDomain(QStringLiteral("fp")).toString(),
              QStringLiteral("opeb://fp/#_wf_page-3"));

    // An address held by the selection is returned whole. Neither the domain "fp" nor page 3
    // changes it.
    const QUrl own(QStringLiteral("opeb://other/#_wf_page-9"));
    auto withURL = CDocSelection::initWithURL(own, 3, QStringLiteral("w"), 1.0f);
    EXPECT_EQ(CDestination(withURL).getURLWithDomain(QStringLiteral("fp")), own);

    // A path wins over a selection.
    CDestination both(QStringLiteral("a.html"));
    both.setSelection(onPage3);
    EXPECT_EQ(both.getURLWithDomain(QStringLiteral("fp")).toString(), QStringLiteral("opeb://fp/a.html"));

    EXPECT_FALSE(CDestination().getURLWithDomain(QStringLiteral("fp")).isValid());
}

TEST(Destination, ExtraSelections)
{
    CDestination d(QStringLiteral("a.html"));
    EXPECT_TRUE(d.selections().isEmpty());
    auto a = CDocSelection::initWithPageIdx(1, QString(), 0);
    auto b = CDocSelection::initWithPageIdx(2, QString(), 0);
    d.addSelection(a);
    // A null selection is dropped, while a repeated one is kept: a, then b and a, make three
    // entries.
    d.addSelection(nullptr);
    d.addSelections({b, a});
    ASSERT_EQ(d.selections().size(), 3);
    EXPECT_EQ(d.selections().at(1), b);
}

TEST(DocSelection, PageIndexWordsAndDefaults)
{
    // The page is not read out of the address: the fragment names page 1, yet pageIdx stays -1.
    CDocSelection plain(QUrl(QStringLiteral("opeb://fp/#_wf_page-1")), 2.5f);
    EXPECT_EQ(plain.pageIdx(), -1);
    EXPECT_FLOAT_EQ(plain.score(), 2.5f);
    EXPECT_TRUE(plain.pages().isEmpty());
    EXPECT_EQ(plain.wordsString(), QString());

    // The not-found index is turned into -1, so callers have one value to test for an unknown
    // page.
    CDocSelection notFound(QUrl(), CDocSelection::NSNotFoundIndex, QStringLiteral("word"), 1.0f);
    EXPECT_EQ(notFound.pageIdx(), -1);
    EXPECT_EQ(notFound.string(), QStringLiteral("word"));

    auto query = CDocSelection::initWithPageIdx(4, QStringLiteral("red \"blue sky\""),
                                                {QStringLiteral("red"), QStringLiteral("blue sky")}, 1.0f);
    EXPECT_EQ(query->pageIdx(), 4);
    EXPECT_EQ(query->string(), QStringLiteral("red \"blue sky\""));
    // The words are joined with "^^", which keeps the phrase "blue sky" in one piece. The query
    // text above keeps its quotes.
    EXPECT_EQ(query->wordsString(), QStringLiteral("red^^blue sky"));
    EXPECT_FALSE(query->url().isValid());

    CDocSelection one(QUrl(), 0, QStringLiteral("x"), {QStringLiteral("alone")}, 1.0f);
    EXPECT_EQ(one.wordsString(), QStringLiteral("alone"));
}

} // namespace
