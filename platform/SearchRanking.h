#pragma once
// The relevance of a hit in our search indexes. It is BM25 (k1 1.2,
// b 0.75) with the smoothed inverse document frequency
// ln((1 + N) / (1 + n)) + 1, always positive: FTS5's own bm25() floors the
// frequency weight of a word that more than half the pages hold to next to
// nothing, so a search for a common word would rank and score every hit as
// nothing. Higher is better.
//
// Two SQL functions, registered on every connection that searches one:
//
// wf_bm25(fts [, sizes]) scores the current hit, counting the documents of
// each phrase with a query of its own at the first hit. sizes is the hit's
// row of the FTS table's size table ("<table>_docsize".sz) joined in by the
// query: FTS5 would otherwise look each hit's length up with a statement of
// its own. Without it (or when it is null) FTS5 is asked.
//
// wf_hit(fts, sizes, collector) gives the same scores for a whole search
// at lower cost: it only notes each hit's row, length and phrase counts in
// a Collector (bound with sqlite3_bind_pointer under kCollectorType), and
// the Collector scores them once every hit is there. Each phrase's count of
// documents is then the one the search knew already, else its count of
// hits where every document holding it is a hit, else a query of its own,
// made at the first hit that holds it (a phrase in no hit needs none): a
// search for a part of a word, some forty words in one OR, would otherwise
// walk every list of documents twice. The phrases' counts come one by one
// from their own positions, not from xInst, which first merges every
// phrase's positions into one order.
#include <QtGlobal>

#include <vector>

struct sqlite3;

namespace wf::SearchRanking {

inline constexpr const char* kFunctionName = "wf_bm25";
inline constexpr const char* kCollectFunctionName = "wf_hit";
inline constexpr const char* kCollectorType = "wf_hit_collector";

// What a search knows of one phrase of its expression before it runs.
struct PhraseCount {
    // How many documents hold it; -1 when not known.
    qint64 documents = -1;
    // Every document that holds it is a hit.
    bool coversHits = false;
};

// The hits of one statement, in the order they were found.
class Collector {
public:
    // phrases: one for each phrase of the expression, in order (FTS5's
    // numbering); a statement whose expression has another number of
    // phrases counts each with a query.
    explicit Collector(std::vector<PhraseCount> phrases);

    struct Scored {
        double score;
        qint64 rowid;
    };
    // Every hit with its score, as wf_bm25 gives it (0 where the
    // statement failed to count a phrase).
    std::vector<Scored> scores() const { return scores(0, hitCount()); }
    // Those of the hits from first up to (not with) end: the same scores
    // while every phrase they hold was counted when they were found (by
    // the phrase's own query, not from the hits).
    std::vector<Scored> scores(size_t first, size_t end) const;
    size_t hitCount() const { return m_rowids.size(); }

    // Called by wf_hit.
    struct Access;

private:
    friend struct Access;
    std::vector<PhraseCount> m_phrases;
    bool m_started = false;
    bool m_failed = false;
    double m_rows = 0;
    double m_averageLength = 1.0;
    // The counts of documents made by queries, and those of hits.
    std::vector<qint64> m_queried;
    std::vector<qint64> m_hitsHolding;
    // Each hit: its row, its length and where its phrase counts start in
    // m_counts (phrase, count pairs of the phrases it holds).
    std::vector<qint64> m_rowids;
    std::vector<int> m_lengths;
    std::vector<size_t> m_firstCount;
    std::vector<std::pair<int, int>> m_counts;
};

// false when FTS5 is missing.
bool registerOn(sqlite3* db);

} // namespace wf::SearchRanking
