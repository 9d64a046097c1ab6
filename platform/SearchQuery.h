#pragma once
// The query language of our full-text indexes, read by our own parser and
// rebuilt as an SQLite FTS5 expression in which every term is quoted.
//
//   word      the whole word
//   word*     words that begin with it
//   *word     words that end with it
//   *word*    words that hold it anywhere
//   "a b c"   the words one after another (a phrase; "a b"* = last word a prefix)
//   a b       both (a space means AND, as "a AND b" and "a & b" do)
//   a OR b    either ("a | b")
//   a NOT b   a but not b ("a !b", "a AND NOT b")
//   ( )       grouping
//
// Operators are the upper-case words AND, OR, NOT and the characters
// & | ! ( ); anything else is text. Query text is untrusted (it is what the
// user typed): it never reaches MATCH as it is, so a word like "e-mail" or
// "a:b" is a phrase of its parts, never a column filter or a syntax error.
// Terms shorter than kMinTermLength characters are left out, as an index of
// that minimum term length would leave them out. Pure functions; any thread.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace wf::SearchQuery {

constexpr int kMinTermLength = 2;
// Hostile input stays small: longer queries are cut, deeper groups are
// flattened, terms past the limit are dropped.
constexpr int kMaxQueryLength = 4096;
constexpr int kMaxGroupDepth = 32;
constexpr int kMaxTerms = 32;

enum class Match { Word, Prefix, Suffix, Substring };

// Whether the character is one of the language's own (" * | ! & ( )),
// never part of a word.
bool isSyntaxCharacter(QChar c);

struct Node {
    enum class Kind { Term, Phrase, And, Or };
    Kind kind = Kind::Term;
    QString text;                            // Term and Phrase
    Match match = Match::Word;               // Term; Phrase: Word or Prefix
    std::vector<std::unique_ptr<Node>> children;  // And, Or
    std::vector<std::unique_ptr<Node>> excluded;  // And: the NOT operands
};

// The query as a tree; null when it holds nothing to look for.
std::unique_ptr<Node> parse(const QString& query);

// One quoted string of an FTS5 expression (FTS5 numbers them from 0 in the
// order they stand in it), as its ranking sees it.
struct Phrase {
    // The index's token when the phrase is that one whole word (its count
    // of documents may then be known from the vocabulary); else null.
    QString word;
    // Every document that holds the phrase matches the whole expression
    // (it stands under ORs alone): its count of documents is its count of
    // hits.
    bool coversHits = true;
};

// What a term contributes to an FTS5 expression.
struct Compiled {
    enum class Kind {
        Neutral,  // nothing to look for (a term too short, punctuation): left out
        Nothing,  // can match nothing (a word no document holds)
        Expr,
    };
    Kind kind = Kind::Neutral;
    QString expr;
    // Each quoted string of expr, in order.
    std::vector<Phrase> phrases;

    static Compiled neutral() { return {}; }
    static Compiled nothing() { return {Kind::Nothing, {}, {}}; }
    static Compiled expression(QString e, std::vector<Phrase> p = {}) { return {Kind::Expr, std::move(e), std::move(p)}; }
};

// Turns one Term or Phrase node into an FTS5 expression (the index's
// vocabulary and tokenizer decide).
using TermCompiler = std::function<Compiled(const Node& term)>;

// The FTS5 expression of the tree; nullopt when nothing can match. Its
// phrases, in order, go to phrases when given.
std::optional<QString> toFts5(const Node& root, const TermCompiler& compileTerm,
                              std::vector<Phrase>* phrases = nullptr);

// A string literal of an FTS5 expression: the text in double quotes, inner
// quotes doubled, control characters (NUL among them) made spaces.
QString quoted(const QString& text);

// For tests and logs: the tree in a compact form, "AND(word:a, NOT prefix:b)".
QString describe(const Node& node);

} // namespace wf::SearchQuery
