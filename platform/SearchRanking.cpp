/*
 * Scores full-text hits inside SQLite's FTS5 along two paths that share inverseFrequency,
 * lengthNorm and phraseScore, so a change to one of these moves both. rank answers row by row and
 * keeps its QueryWeights in FTS5's auxiliary data between the rows of a query. collect only passes
 * each row to Collector::Access::add, which appends raw counts to the Collector. Collector::scores
 * later turns those counts into scores without touching FTS5 again. registerOn must have run on
 * the connection before a statement can name either function.
 */
#include "platform/SearchRanking.h"

#include "platform/SearchTokenizer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace wf::SearchRanking {

namespace {

constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

// Adding 1 to both counts avoids a division by zero and, as holding never exceeds rows, keeps the
// logarithm at zero or above. With 99 rows, a phrase in 9 of them gets ln(100 / 10) + 1, about
// 3.30, and one in all 99 gets exactly 1.
double inverseFrequency(double rows, double holding)
{
    return std::log((1.0 + rows) / (1.0 + holding)) + 1.0;
}

// The length part of a hit's score.
double lengthNorm(int length, double averageLength)
{
    // A page of average length gives 1.2 and one twice as long gives 1.2 * (0.25 + 1.5) = 2.1.
    // averageLength must not be 0, which is why both of its holders start it at 1.0.
    return kK1 * (1.0 - kB + kB * double(length) / averageLength);
}

// Repeats count for less and less: with norm 1.2 one occurrence gives the weight itself, three
// give 3 * 2.2 / 4.2, about 1.57 times it, and no frequency reaches 2.2 times it. A larger norm,
// from a longer page, lowers the score.
double phraseScore(double weight, int frequency, double norm)
{
    return weight * double(frequency) * (kK1 + 1.0) / (double(frequency) + norm);
}

// What one query's hits share: the weight of each phrase and the mean
// page length, worked out at the first hit.
struct QueryWeights {
    std::vector<double> idf;
    double averageLength = 1.0;
};

// xQueryPhrase calls this once for each row that holds the phrase, so the calls themselves are the
// count. Anything but SQLITE_OK would end the walk early.
int countRow(const Fts5ExtensionApi*, Fts5Context*, void* count)
{
    ++*static_cast<sqlite3_int64*>(count);
    return SQLITE_OK;
}

// Returns null only with an error in rc. The weights belong to FTS5 once they are set as auxiliary
// data, so callers must not delete them.
QueryWeights* weightsOf(const Fts5ExtensionApi* api, Fts5Context* fts, int* rc)
{
    // The 0 leaves the data in place for the next row; any other value would clear it and hand its
    // ownership to us.
    if (auto* cached = static_cast<QueryWeights*>(api->xGetAuxdata(fts, 0)))
        return cached;
    auto* weights = new QueryWeights;
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    *rc = api->xRowCount(fts, &rows);
    if (*rc == SQLITE_OK)
        *rc = api->xColumnTotalSize(fts, -1, &tokens);
    // The -1 above asked for the tokens of all columns together, which matches the whole-row
    // length that rank uses.
    if (rows > 0 && tokens > 0)
        weights->averageLength = double(tokens) / double(rows);
    const int phrases = api->xPhraseCount(fts);
    weights->idf.assign(size_t(std::max(phrases, 0)), 1.0);
    for (int i = 0; i < phrases && *rc == SQLITE_OK; ++i) {
        sqlite3_int64 holding = 0;
        *rc = api->xQueryPhrase(fts, i, &holding, countRow);
        weights->idf[size_t(i)] = inverseFrequency(double(rows), double(holding));
    }
    if (*rc != SQLITE_OK) {
        delete weights;
        return nullptr;
    }
    *rc = api->xSetAuxdata(fts, weights, [](void* p) { delete static_cast<QueryWeights*>(p); });
    // No delete on failure: FTS5 has then already run the deleter it was given.
    return *rc == SQLITE_OK ? weights : nullptr;
}

// The document's length in tokens from its row of the FTS table's size
// table (a varint per column, summed, as xColumnSize(-1) gives it); false
// when the value is no such row.
bool lengthFromSizes(sqlite3_value* sizes, int* length)
{
    if (!sizes || sqlite3_value_type(sizes) != SQLITE_BLOB)
        return false;
    const auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(sizes));
    const int size = sqlite3_value_bytes(sizes);
    if (!p || size <= 0)
        return false;
    sqlite3_int64 total = 0;
    int at = 0;
    // Each turn reads one column's varint. The bytes 0x81 0x02 give (1 << 7) | 2 = 130, and a
    // following 0x05 is a second column that makes the total 135.
    while (at < size) {
        // SQLite's varint: big-endian, seven bits a byte while the top bit
        // is set, all eight in a ninth.
        sqlite3_uint64 value = 0;
        for (int i = 0;; ++i) {
            // The blob ends inside a varint: the whole value is refused, and length is left as it
            // was because it is written only after the last column.
            if (at >= size)
                return false;
            const unsigned char byte = p[at++];
            if (i == 8) {
                value = (value << 8) | byte;
                break;
            }
            value = (value << 7) | (byte & 0x7f);
            if (!(byte & 0x80))
                break;
        }
        total += sqlite3_int64(value);
    }
    *length = int(total);
    return true;
}

void rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argCount,
          sqlite3_value** args)
{
    int rc = SQLITE_OK;
    QueryWeights* weights = weightsOf(api, fts, &rc);
    if (!weights) {
        sqlite3_result_error_code(context, rc == SQLITE_OK ? SQLITE_ERROR : rc);
        return;
    }
    // One counter for each phrase, in FTS5's numbering, so that index i here and in idf mean the
    // same phrase.
    std::vector<int> frequency(weights->idf.size(), 0);
    int instances = 0;
    rc = api->xInstCount(fts, &instances);
    for (int i = 0; i < instances && rc == SQLITE_OK; ++i) {
        int phrase = 0;
        int column = 0;
        int offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK && phrase >= 0 && size_t(phrase) < frequency.size())
            ++frequency[size_t(phrase)];
    }
    int length = 0;
    // FTS5 is asked for the length both when no sizes argument was given and when it could not be
    // read.
    if (rc == SQLITE_OK && !(argCount > 0 && lengthFromSizes(args[0], &length)))
        rc = api->xColumnSize(fts, -1, &length);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    const double norm = lengthNorm(length, weights->averageLength);
    double score = 0.0;
    for (size_t i = 0; i < frequency.size(); ++i) {
        if (frequency[i] > 0)
            score += phraseScore(weights->idf[i], frequency[i], norm);
    }
    sqlite3_result_double(context, score);
}

} // namespace

// A nested type, so that the callbacks can reach the private members of Collector while the header
// needs no FTS5 types.
struct Collector::Access {
    // Appends one entry to m_rowids, m_lengths and m_firstCount, which share the hit's index, then
    // the hit's pairs to m_counts. An error code returned here becomes the error of the statement.
    static int add(Collector& c, const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_value* sizes)
    {
        if (!c.m_started && !start(c, api, fts))
            return SQLITE_ERROR;
        int length = 0;
        if (!lengthFromSizes(sizes, &length)) {
            if (const int rc = api->xColumnSize(fts, -1, &length); rc != SQLITE_OK)
                return rc;
        }
        c.m_rowids.push_back(api->xRowid(fts));
        c.m_lengths.push_back(length);
        // Taken before any pair is added. If the first hit holds two phrases and the second one,
        // m_firstCount is 0, 2 and m_counts ends at 3; a hit's pairs stop where the next hit's
        // start.
        c.m_firstCount.push_back(c.m_counts.size());
        // Each phrase's own positions: what xInst gives too, without
        // merging every phrase's positions into one order first.
        for (int i = 0; i < int(c.m_phrases.size()); ++i) {
            Fts5PhraseIter iter;
            int column = -1;
            int offset = 0;
            if (const int rc = api->xPhraseFirst(fts, i, &iter, &column, &offset); rc != SQLITE_OK)
                return rc;
            int frequency = 0;
            // FTS5 sets column to -1 past the last position, and at once when the row does not
            // hold the phrase.
            for (; column >= 0; api->xPhraseNext(fts, &iter, &column, &offset))
                ++frequency;
            if (frequency == 0)
                continue;
            c.m_counts.emplace_back(i, frequency);
            ++c.m_hitsHolding[size_t(i)];
            const PhraseCount& known = c.m_phrases[size_t(i)];
            // The query runs at most once for a phrase: a count of 0 or more in m_queried blocks
            // it at later hits.
            if (!known.coversHits && known.documents < 0 && c.m_queried[size_t(i)] < 0) {
                sqlite3_int64 holding = 0;
                if (const int rc = api->xQueryPhrase(fts, i, &holding, countRow); rc != SQLITE_OK)
                    return rc;
                c.m_queried[size_t(i)] = holding;
            }
        }
        return SQLITE_OK;
    }

    // Runs at the first hit, because the phrase count and table totals can only be read through
    // the API of a running query. m_phrases must have its final size before the two vectors below
    // are sized from it.
    static bool start(Collector& c, const Fts5ExtensionApi* api, Fts5Context* fts)
    {
        c.m_started = true;
        const int phrases = api->xPhraseCount(fts);
        // Not the expression the phrases were told of: nothing is known.
        if (phrases < 0 || size_t(phrases) != c.m_phrases.size())
            c.m_phrases.assign(size_t(std::max(phrases, 0)), PhraseCount{});
        c.m_queried.assign(c.m_phrases.size(), -1);
        c.m_hitsHolding.assign(c.m_phrases.size(), 0);
        sqlite3_int64 rows = 0;
        sqlite3_int64 tokens = 0;
        if (api->xRowCount(fts, &rows) != SQLITE_OK || api->xColumnTotalSize(fts, -1, &tokens) != SQLITE_OK) {
            // Makes scores() return an empty list.
            c.m_failed = true;
            return false;
        }
        c.m_rows = double(rows);
        if (rows > 0 && tokens > 0)
            c.m_averageLength = double(tokens) / double(rows);
        return true;
    }
};

namespace {

void collect(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argCount,
             sqlite3_value** args)
{
    auto* collector =
        argCount >= 2 ? static_cast<Collector*>(sqlite3_value_pointer(args[1], kCollectorType)) : nullptr;
    // sqlite3_value_pointer gives null unless the value was bound under the same type name, so an
    // ordinary SQL value ends here too.
    if (!collector) {
        sqlite3_result_error(context, "wf_hit needs a collector", -1);
        return;
    }
    const int rc = Collector::Access::add(*collector, api, fts, args[0]);
    if (rc != SQLITE_OK)
        sqlite3_result_error_code(context, rc);
}

} // namespace

Collector::Collector(std::vector<PhraseCount> phrases) : m_phrases(std::move(phrases)) {}

// The weights are worked out afresh in each call, since m_hitsHolding still grows while hits
// arrive. A range that is empty or starts past the last hit gives an empty list, and an end that
// is too large is cut to the hit count.
std::vector<Collector::Scored> Collector::scores(size_t first, size_t end) const
{
    std::vector<Scored> scored;
    end = std::min(end, m_rowids.size());
    if (m_failed || first >= end)
        return scored;
    std::vector<double> weights(m_phrases.size(), 0.0);
    for (size_t i = 0; i < m_phrases.size(); ++i) {
        const PhraseCount& known = m_phrases[i];
        // Covering hits come first, even before a count known beforehand. With m_rows 99 and 9
        // hits holding a covering phrase, holding is 9.
        const qint64 holding = known.coversHits ? m_hitsHolding[i] : known.documents >= 0 ? known.documents
                                                                                           : m_queried[i];
        // (A phrase of unknown count is in no hit.)
        if (holding >= 0)
            weights[i] = inverseFrequency(m_rows, double(holding));
    }
    scored.reserve(end - first);
    for (size_t hit = first; hit < end; ++hit) {
        const double norm = lengthNorm(m_lengths[hit], m_averageLength);
        // This end bounds the hit's pairs in m_counts and hides the parameter inside the body; the
        // loop's own condition still tests the parameter.
        const size_t end = hit + 1 < m_rowids.size() ? m_firstCount[hit + 1] : m_counts.size();
        double score = 0.0;
        for (size_t k = m_firstCount[hit]; k < end; ++k)
            score += phraseScore(weights[size_t(m_counts[k].first)], m_counts[k].second, norm);
        scored.push_back({score, m_rowids[hit]});
    }
    return scored;
}

// The second function is registered only if the first one was.
bool registerOn(sqlite3* db)
{
    fts5_api* api = SearchTokenizer::fts5Api(db);
    return api && api->xCreateFunction(api, kFunctionName, nullptr, rank, nullptr) == SQLITE_OK
        && api->xCreateFunction(api, kCollectFunctionName, nullptr, collect, nullptr) == SQLITE_OK;
}

} // namespace wf::SearchRanking
