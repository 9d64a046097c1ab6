#include "platform/SearchQuery.h"

#include <gtest/gtest.h>

namespace Q = wf::SearchQuery;

namespace {

QString tree(const QString& query)
{
    const auto root = Q::parse(query);
    return root ? Q::describe(*root) : QStringLiteral("<none>");
}

// Each term as its quoted text; "zz" is a word no document holds, one
// character a term too short.
Q::Compiled plainTerms(const Q::Node& term)
{
    if (term.text.size() < Q::kMinTermLength)
        return Q::Compiled::neutral();
    if (term.text == QLatin1String("zz"))
        return Q::Compiled::nothing();
    return Q::Compiled::expression(Q::quoted(term.text));
}

QString fts(const QString& query)
{
    const auto root = Q::parse(query);
    if (!root)
        return QStringLiteral("<none>");
    const auto expr = Q::toFts5(*root, plainTerms);
    return expr ? *expr : QStringLiteral("<nothing>");
}

} // namespace

TEST(SearchQuery, ParsesOperatorsStarsPhrasesAndGroups)
{
    const struct {
        const char* query;
        const char* tree;
    } cases[] = {
        {"cat dog", "AND(word:cat, word:dog)"},
        {"cat AND dog", "AND(word:cat, word:dog)"},
        {"cat & dog", "AND(word:cat, word:dog)"},
        {"*cat* OR dog*", "OR(substring:cat, prefix:dog)"},
        {"*cat*|*dog", "OR(substring:cat, suffix:dog)"},
        {"\"black cat\" !dog", "AND(phrase:black cat, NOT word:dog)"},
        {"cat AND NOT dog", "AND(word:cat, NOT word:dog)"},
        {"cat NOT NOT dog", "AND(word:cat, word:dog)"},
        {"a & (b | c)", "AND(word:a, OR(word:b, word:c))"},
        // Only upper-case operator words are operators.
        {"and or not", "AND(word:and, word:or, word:not)"},
        {"AND* *OR", "AND(prefix:AND, suffix:OR)"},
        {"\"ab\"* x", "AND(phrase*:ab, word:x)"},
        {"\"unclosed phrase", "phrase:unclosed phrase"},
        {"abc\"def\"", "AND(word:abc, phrase:def)"},
        // Punctuation inside a word stays in the word: the index makes it a phrase.
        {"e-mail a:b body:x", "AND(word:e-mail, word:a:b, word:body:x)"},
        {")cat(", "word:cat"},
        {"((cat", "word:cat"},
        {"", "<none>"},
        {"  * ** |& ()", "<none>"},
        {"AND OR NOT", "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tree(QString::fromUtf8(c.query)), QString::fromUtf8(c.tree)) << c.query;
}

TEST(SearchQuery, CompilesTermsQuotedAndLeavesOutWhatCannotMatch)
{
    const struct {
        const char* query;
        const char* fts;
    } cases[] = {
        {"cat dog", "(\"cat\" AND \"dog\")"},
        {"cat OR dog", "(\"cat\" OR \"dog\")"},
        {"cat !dog", "(\"cat\" NOT (\"dog\"))"},
        {"cat !dog !eel", "(\"cat\" NOT (\"dog\" OR \"eel\"))"},
        // Too short: left out, as the index leaves it out.
        {"a cat", "\"cat\""},
        {"a", "<nothing>"},
        // A word no document holds: AND finds nothing, OR finds the rest.
        {"cat zz", "<nothing>"},
        {"cat OR zz", "\"cat\""},
        {"cat !zz", "\"cat\""},
        // Every document but some is no question an index answers.
        {"NOT cat", "<nothing>"},
        {"cat OR (NOT dog)", "\"cat\""},
        // Column filters, NEAR and carets are only text inside quotes.
        {"title:x NEAR(yy) ^z", "(\"title:x\" AND \"NEAR\" AND \"yy\" AND \"^z\")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fts(QString::fromUtf8(c.query)), QString::fromUtf8(c.fts)) << c.query;
}

TEST(SearchQuery, QuotingDoublesQuotesAndBlanksControlCharacters)
{
    EXPECT_EQ(Q::quoted(QStringLiteral("say \"hi\"")), QStringLiteral("\"say \"\"hi\"\"\""));
    EXPECT_EQ(Q::quoted(QString::fromUtf16(u"a\u0000b\nc", 5)), QStringLiteral("\"a b c\""));
}

TEST(SearchQuery, HostileQueriesStaySmall)
{
    // Deep nesting is flattened, not recursed into without end.
    const QString deep = QString(3000, QLatin1Char('(')) + QStringLiteral("cat") + QString(3000, QLatin1Char(')'));
    EXPECT_EQ(tree(deep), QStringLiteral("word:cat"));

    // Terms past the limit are dropped; the query is cut at its limit.
    QStringList many;
    for (int i = 0; i < 1000; ++i)
        many << QStringLiteral("w%1").arg(i);
    const auto root = Q::parse(many.join(QLatin1Char(' ')));
    ASSERT_TRUE(root);
    EXPECT_EQ(int(root->children.size()), Q::kMaxTerms);
    EXPECT_LE(tree(QString(50000, QLatin1Char('x'))).size(), Q::kMaxQueryLength + 10);
}
