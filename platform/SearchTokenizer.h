#pragma once
// The FTS5 tokenizer "wf" of our search indexes, registered on every
// connection that opens one. It runs SQLite's unicode61 tokenizer
// (remove_diacritics 2) and refines what that gives for text beyond ASCII:
// - compatibility forms are folded (NFKC with case folding), so that "ﬁ"
//   is "fi" and full-width letters are plain ones;
// - a run of Han, Hiragana, Katakana or Hangul characters, which unicode61
//   would keep as one token for a whole clause, becomes its overlapping
//   character pairs ("東京都" → "東京", "京都"), a lone character itself.
// Plain ASCII tokens pass through untouched, so Latin text costs one scan
// per token. Documents and queries go through the same code, so a query
// phrase of pairs meets the pairs of the text.
#include <QStringList>

struct sqlite3;
struct fts5_api;

namespace wf::SearchTokenizer {

inline constexpr const char* kName = "wf";

// Registers "wf" on the connection; false when FTS5 is missing.
bool registerOn(sqlite3* db);

// The tokens of text as the index keeps them (the connection must have "wf").
QStringList tokenize(sqlite3* db, const QString& text);

// The same, with the connection's "wf" found and made once for many texts
// (the terms of every query a reading connection runs): finding it costs a
// statement. Ends before its connection closes; one thread at a time.
class Tokenizer {
public:
    explicit Tokenizer(sqlite3* db);
    ~Tokenizer();
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    QStringList tokenize(const QString& text) const;

private:
    struct Made;
    Made* m_made = nullptr;  // null when the connection has no "wf"
};

// FTS5's extension interface of the connection, where the tokenizer and the
// ranking function register; null without FTS5.
fts5_api* fts5Api(sqlite3* db);

} // namespace wf::SearchTokenizer
