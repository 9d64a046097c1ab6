#pragma once
// The relevance of a hit in our search indexes: the SQL function
// wf_bm25(fts), registered on every connection that searches one. It is
// BM25 (k1 1.2, b 0.75) with the smoothed inverse document frequency
// ln((1 + N) / (1 + n)) + 1, always positive: FTS5's own bm25() floors the
// frequency weight of a word that more than half the pages hold to next to
// nothing, so a search for a common word would rank and score every hit as
// nothing. Higher is better.
//
// wf_bm25(fts, sizes) takes the hit's row of the FTS table's size table
// ("<table>_docsize".sz) joined in by the query: FTS5 would otherwise look
// each hit's length up with a statement of its own, a good part of a large
// search. Without it (or when it is null) FTS5 is asked.
struct sqlite3;

namespace wf::SearchRanking {

inline constexpr const char* kFunctionName = "wf_bm25";

// false when FTS5 is missing.
bool registerOn(sqlite3* db);

} // namespace wf::SearchRanking
