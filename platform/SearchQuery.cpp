/*
 * Turns what the user typed into an FTS5 expression in two separate stages. First the text is cut
 * into tokens, and a recursive descent parser builds a tree of terms, phrases, ANDs and ORs from
 * them, tolerating unbalanced or misplaced operators instead of reporting errors. Then the tree is
 * compiled bottom up, a callback deciding what each term becomes, while the quoted phrases are
 * gathered in the order they stand in the expression. The tree owns its text, so it does not
 * depend on the query string once parsed. Nothing here keeps state between calls.
 */
#include "platform/SearchQuery.h"

#include <iterator>

namespace wf::SearchQuery {

bool isSyntaxCharacter(QChar c)
{
    switch (c.unicode()) {
    case '"':
    case '*':
    case '|':
    case '!':
    case '&':
    case '(':
    case ')':
        return true;
    default:
        return false;
    }
}

namespace {

// One lexical unit. Stars are kept as flags instead of tokens, because their meaning depends on
// which side of a word they touch.
struct Token {
    enum class Kind { Word, Phrase, And, Or, Not, Open, Close, End };
    explicit Token(Kind k, QString t = {}) : kind(k), text(std::move(t)) {}
    Kind kind = Kind::End;
    QString text;
    bool leadingStar = false;
    bool trailingStar = false;
};

// Splits the query in one pass and ends the list with an End token, which the parser relies on to
// stop. For example, *ab* OR c gives the word ab with both stars, an Or, the word c and End.
std::vector<Token> lex(QStringView q)
{
    std::vector<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = q.size();
    bool pendingStar = false;  // a "*" right before the next word
    while (i < n) {
        const QChar c = q.at(i);
        if (c.isSpace()) {
            // A star separated from the next word by a space has no effect: "* ab" searches for
            // the whole word ab.
            pendingStar = false;
            ++i;
            continue;
        }
        switch (c.unicode()) {
        case '"': {
            // Everything up to the next quote is taken literally, operators included. Without a
            // closing quote the phrase runs to the end of the query.
            qsizetype end = i + 1;
            while (end < n && q.at(end) != QLatin1Char('"'))
                ++end;
            Token t(Token::Kind::Phrase, q.mid(i + 1, end - i - 1).toString());
            i = end < n ? end + 1 : n;
            if (i < n && q.at(i) == QLatin1Char('*')) {
                t.trailingStar = true;
                ++i;
            }
            tokens.push_back(std::move(t));
            // A star in front of a phrase is dropped; only one right after the closing quote
            // counts.
            pendingStar = false;
            continue;
        }
        case '*':
            pendingStar = true;
            ++i;
            continue;
        case '|':
            tokens.emplace_back(Token::Kind::Or);
            break;
        case '&':
            tokens.emplace_back(Token::Kind::And);
            break;
        case '!':
            tokens.emplace_back(Token::Kind::Not);
            break;
        case '(':
            tokens.emplace_back(Token::Kind::Open);
            break;
        case ')':
            tokens.emplace_back(Token::Kind::Close);
            break;
        default: {
            // A word ends at a space or a syntax character, so "a|b" needs no spaces to be read as
            // three tokens.
            qsizetype end = i;
            while (end < n && !q.at(end).isSpace() && !isSyntaxCharacter(q.at(end)))
                ++end;
            Token t(Token::Kind::Word, q.mid(i, end - i).toString());
            t.leadingStar = pendingStar;
            // The star is consumed with the word before it, so "foo*bar" is the prefix foo
            // followed by the plain word bar, not one pattern with a gap.
            if (end < n && q.at(end) == QLatin1Char('*')) {
                t.trailingStar = true;
                ++end;
            }
            // The operator words count only as they are, without stars.
            if (!t.leadingStar && !t.trailingStar) {
                if (t.text == QLatin1String("AND"))
                    t.kind = Token::Kind::And;
                else if (t.text == QLatin1String("OR"))
                    t.kind = Token::Kind::Or;
                else if (t.text == QLatin1String("NOT"))
                    t.kind = Token::Kind::Not;
            }
            tokens.push_back(std::move(t));
            pendingStar = false;
            // The index already stands past the word, so the shared step below, meant for
            // one-character operators, must be skipped.
            i = end;
            continue;
        }
        }
        pendingStar = false;
        ++i;
    }
    tokens.emplace_back(Token::Kind::End);
    return tokens;
}

// Recursive descent over the token list: OR binds loosest, then AND, then NOT. "a b | c" thus
// becomes OR(AND(a, b), c). Used once per query, since the position and the term count are never
// reset.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    std::unique_ptr<Node> parseQuery()
    {
        auto root = std::make_unique<Node>();
        root->kind = Node::Kind::Or;
        // Each pass stops at a ")" or at End. What follows a stray ")" is added to the same root,
        // so "a ) b" reads as a OR b.
        for (;;) {
            addAlternatives(root.get(), 0);
            // A stray ")" at the top ends nothing: skip it and go on.
            if (peek().kind == Token::Kind::Close) {
                ++m_pos;
                continue;
            }
            break;
        }
        return simplify(std::move(root));
    }

private:
    // Always in range: the list ends with End, and no path moves the position past it.
    const Token& peek() const { return m_tokens[m_pos]; }

    static bool startsOperand(Token::Kind k)
    {
        return k == Token::Kind::Word || k == Token::Kind::Phrase || k == Token::Kind::Open
            || k == Token::Kind::Not;
    }

    // or := and (OR and)*
    void addAlternatives(Node* orNode, int depth)
    {
        for (;;) {
            auto alternative = parseAnd(depth);
            // An empty side of an OR is dropped, so "a |" and "| a" both mean a.
            if (alternative)
                orNode->children.push_back(std::move(alternative));
            if (peek().kind != Token::Kind::Or)
                return;
            ++m_pos;
        }
    }

    // and := factor ((AND)? factor)*; factor := (NOT)* primary
    std::unique_ptr<Node> parseAnd(int depth)
    {
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::And;
        for (;;) {
            const Token::Kind k = peek().kind;
            // AND is only a separator, since operands standing side by side are joined anyway;
            // leading, trailing and repeated ones do no harm.
            if (k == Token::Kind::And) {
                ++m_pos;
                continue;
            }
            if (!startsOperand(k))
                break;
            // An even number of NOTs cancels out: "!!a" is a, "!!!a" excludes it.
            bool negated = false;
            while (peek().kind == Token::Kind::Not) {
                negated = !negated;
                ++m_pos;
            }
            auto operand = parsePrimary(depth);
            // No operand came back, as with a dropped term or an empty group. The loop still ends,
            // because the position has either advanced or stands at a ")" or End, which breaks out
            // on the next pass.
            if (!operand)
                continue;
            (negated ? node->excluded : node->children).push_back(std::move(operand));
        }
        if (node->children.empty() && node->excluded.empty())
            return nullptr;
        return node;
    }

    // Reads one term, phrase or parenthesized group. Null means there is nothing to add, which
    // callers treat as an omission, not as a failure.
    std::unique_ptr<Node> parsePrimary(int depth)
    {
        const Token& t = peek();
        switch (t.kind) {
        case Token::Kind::Word:
        case Token::Kind::Phrase: {
            // The token is consumed before the limit is checked. Terms past kMaxTerms are thus
            // read and discarded, and parsing goes on to the end.
            ++m_pos;
            if (++m_terms > kMaxTerms)
                return nullptr;
            auto node = std::make_unique<Node>();
            node->kind = t.kind == Token::Kind::Word ? Node::Kind::Term : Node::Kind::Phrase;
            node->text = t.text;
            if (t.kind == Token::Kind::Phrase)
                node->match = t.trailingStar ? Match::Prefix : Match::Word;
            else if (t.leadingStar && t.trailingStar)
                node->match = Match::Substring;
            else if (t.leadingStar)
                node->match = Match::Suffix;
            else if (t.trailingStar)
                node->match = Match::Prefix;
            return node;
        }
        case Token::Kind::Open: {
            ++m_pos;
            // Too deep: the parenthesis is passed over, and what follows
            // joins the enclosing group.
            if (depth >= kMaxGroupDepth)
                return nullptr;
            auto group = std::make_unique<Node>();
            group->kind = Node::Kind::Or;
            // The recursion depth is bounded by the check above, which keeps a long run of "("
            // from exhausting the stack.
            addAlternatives(group.get(), depth + 1);
            // A missing ")" is accepted: the group then ends with the query.
            if (peek().kind == Token::Kind::Close)
                ++m_pos;
            if (group->children.empty())
                return nullptr;
            return group;
        }
        case Token::Kind::Close:
        case Token::Kind::End:
            return nullptr;  // left for the group (or the query) that ends here
        default:
            ++m_pos;
            return nullptr;
        }
    }

    // One-child groups are their child.
    static std::unique_ptr<Node> simplify(std::unique_ptr<Node> node)
    {
        if (!node)
            return nullptr;
        // Children go first, so that nested wrappers collapse in one call: "((a))" parses into
        // alternating ORs and ANDs of one child each and comes out as the bare term a.
        for (auto& child : node->children)
            child = simplify(std::move(child));
        for (auto& child : node->excluded)
            child = simplify(std::move(child));
        // A node with excluded operands is kept even if it has just one child or none, since
        // replacing it by its child would lose the NOT.
        if ((node->kind == Node::Kind::And || node->kind == Node::Kind::Or) && node->excluded.empty()) {
            if (node->children.empty())
                return nullptr;
            if (node->children.size() == 1)
                return std::move(node->children.front());
        }
        return node;
    }

    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    int m_terms = 0;
};

// Compiles the children before their parent and combines the three outcomes: Neutral parts vanish,
// Nothing parts decide by operator, Expr parts are joined. If each word compiles to its quoted
// self, red (green | blue) !dark gives (("red" AND ("green" OR "blue")) NOT ("dark")).
Compiled compile(const Node& node, const TermCompiler& compileTerm)
{
    switch (node.kind) {
    case Node::Kind::Term:
    case Node::Kind::Phrase:
        return compileTerm ? compileTerm(node) : Compiled::neutral();
    case Node::Kind::And: {
        QStringList included;
        std::vector<Phrase> phrases;
        bool anyNothing = false;
        for (const auto& child : node.children) {
            Compiled c = compile(*child, compileTerm);
            if (c.kind == Compiled::Kind::Nothing) {
                anyNothing = true;
            } else if (c.kind == Compiled::Kind::Expr) {
                included << c.expr;
                std::move(c.phrases.begin(), c.phrases.end(), std::back_inserter(phrases));
            }
        }
        // One required part that no document can match empties the whole AND, whatever the others
        // are.
        if (anyNothing)
            return Compiled::nothing();
        // Excluded parts are compiled after the included ones because their phrases also stand
        // later in the expression, and the phrase list must keep FTS5's numbering.
        QStringList excluded;
        for (const auto& child : node.excluded) {
            Compiled c = compile(*child, compileTerm);
            // An excluded part that can match nothing removes no document, so it is dropped like a
            // neutral one.
            if (c.kind == Compiled::Kind::Expr) {
                excluded << c.expr;
                std::move(c.phrases.begin(), c.phrases.end(), std::back_inserter(phrases));
            }
        }
        // A document holding one of the parts need not match them all
        // (nor escape what is excluded).
        if (included.size() > 1 || !excluded.isEmpty()) {
            // The flag is only ever cleared, so a phrase under an AND at one level stays unmarked
            // through the ORs above it. Parts left out do not count: with a neutral second term,
            // the first still covers the hits.
            for (Phrase& phrase : phrases)
                phrase.coversHits = false;
        }
        if (included.isEmpty()) {
            // "NOT a" alone would be every document but those: the index
            // answers no such question, so it finds nothing.
            return excluded.isEmpty() ? Compiled::neutral() : Compiled::nothing();
        }
        // Each joined group gets its own parentheses, so the result does not depend on FTS5's
        // operator precedence.
        QString expr = included.size() == 1 ? included.front()
                                            : QLatin1Char('(') + included.join(QLatin1String(" AND ")) + QLatin1Char(')');
        if (!excluded.isEmpty())
            expr = QLatin1Char('(') + expr + QLatin1String(" NOT (") + excluded.join(QLatin1String(" OR "))
                 + QLatin1String("))");
        return Compiled::expression(expr, std::move(phrases));
    }
    case Node::Kind::Or: {
        QStringList alternatives;
        std::vector<Phrase> phrases;
        bool anyNothing = false;
        for (const auto& child : node.children) {
            Compiled c = compile(*child, compileTerm);
            if (c.kind == Compiled::Kind::Nothing) {
                anyNothing = true;
            } else if (c.kind == Compiled::Kind::Expr) {
                // Alternatives that match nothing are left out, and the remaining ones decide the
                // result.
                alternatives << c.expr;
                std::move(c.phrases.begin(), c.phrases.end(), std::back_inserter(phrases));
            }
        }
        // Nothing outweighs Neutral here: if one alternative can match no document and the rest
        // are neutral, the OR matches nothing.
        if (alternatives.isEmpty())
            return anyNothing ? Compiled::nothing() : Compiled::neutral();
        if (alternatives.size() == 1)
            return Compiled::expression(alternatives.front(), std::move(phrases));
        return Compiled::expression(QLatin1Char('(') + alternatives.join(QLatin1String(" OR ")) + QLatin1Char(')'),
                                    std::move(phrases));
    }
    }
    return Compiled::neutral();
}

QString matchName(Match m)
{
    switch (m) {
    case Match::Word:
        return QStringLiteral("word");
    case Match::Prefix:
        return QStringLiteral("prefix");
    case Match::Suffix:
        return QStringLiteral("suffix");
    case Match::Substring:
        return QStringLiteral("substring");
    }
    return {};
}

} // namespace

std::unique_ptr<Node> parse(const QString& query)
{
    // The length is cut before lexing, so it bounds the work of everything after it. A cut inside
    // a word or a phrase leaves its beginning as the last token.
    return Parser(lex(QStringView(query).left(kMaxQueryLength))).parseQuery();
}

std::optional<QString> toFts5(const Node& root, const TermCompiler& compileTerm, std::vector<Phrase>* phrases)
{
    Compiled c = compile(root, compileTerm);
    // Neutral and Nothing become the same nullopt here, and phrases is then left untouched.
    if (c.kind != Compiled::Kind::Expr || c.expr.isEmpty())
        return std::nullopt;
    if (phrases)
        *phrases = std::move(c.phrases);
    return c.expr;
}

QString quoted(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        // Doubling is how FTS5 escapes a quote inside a string: a"b becomes "a""b". Without it,
        // the text could end the literal and be read as syntax.
        if (c == QLatin1Char('"'))
            out += QLatin1String("\"\"");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QLatin1Char(' ');
        else
            out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString describe(const Node& node)
{
    switch (node.kind) {
    case Node::Kind::Term:
        return matchName(node.match) + QLatin1Char(':') + node.text;
    case Node::Kind::Phrase:
        return (node.match == Match::Prefix ? QStringLiteral("phrase*:") : QStringLiteral("phrase:")) + node.text;
    case Node::Kind::And:
    case Node::Kind::Or: {
        QStringList parts;
        // Included operands are listed before excluded ones, whatever their order in the query:
        // "!b a" gives AND(word:a, NOT word:b).
        for (const auto& child : node.children)
            parts << describe(*child);
        for (const auto& child : node.excluded)
            parts << QStringLiteral("NOT ") + describe(*child);
        return (node.kind == Node::Kind::And ? QStringLiteral("AND(") : QStringLiteral("OR("))
             + parts.join(QLatin1String(", ")) + QLatin1Char(')');
    }
    }
    return {};
}

} // namespace wf::SearchQuery
