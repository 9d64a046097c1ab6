#include "platform/SearchRanking.h"

#include "platform/SearchTokenizer.h"

#include <sqlite3.h>

#include <cmath>
#include <vector>

namespace wf::SearchRanking {

namespace {

constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

// What one query's hits share: the weight of each phrase and the mean
// page length, worked out at the first hit.
struct QueryWeights {
    std::vector<double> idf;
    double averageLength = 1.0;
};

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* count)
{
    ++*static_cast<sqlite3_int64*>(count);
    return SQLITE_OK;
}

QueryWeights* weightsOf(const Fts5ExtensionApi* api, Fts5Context* fts, int* rc)
{
    if (auto* cached = static_cast<QueryWeights*>(api->xGetAuxdata(fts, 0)))
        return cached;
    auto* weights = new QueryWeights;
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    *rc = api->xRowCount(fts, &rows);
    if (*rc == SQLITE_OK)
        *rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rows > 0 && tokens > 0)
        weights->averageLength = double(tokens) / double(rows);
    const int phrases = api->xPhraseCount(fts);
    weights->idf.assign(size_t(std::max(phrases, 0)), 1.0);
    for (int i = 0; i < phrases && *rc == SQLITE_OK; ++i) {
        sqlite3_int64 holding = 0;
        *rc = api->xQueryPhrase(fts, i, &holding, countRow);
        weights->idf[size_t(i)] = std::log((1.0 + double(rows)) / (1.0 + double(holding))) + 1.0;
    }
    if (*rc != SQLITE_OK) {
        delete weights;
        return nullptr;
    }
    *rc = api->xSetAuxdata(fts, weights, [](void* p) { delete static_cast<QueryWeights*>(p); });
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
    while (at < size) {
        // SQLite's varint: big-endian, seven bits a byte while the top bit
        // is set, all eight in a ninth.
        sqlite3_uint64 value = 0;
        for (int i = 0;; ++i) {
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
    if (rc == SQLITE_OK && !(argCount > 0 && lengthFromSizes(args[0], &length)))
        rc = api->xColumnSize(fts, -1, &length);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    const double norm = kK1 * (1.0 - kB + kB * double(length) / weights->averageLength);
    double score = 0.0;
    for (size_t i = 0; i < frequency.size(); ++i) {
        if (frequency[i] > 0)
            score += weights->idf[i] * double(frequency[i]) * (kK1 + 1.0) / (double(frequency[i]) + norm);
    }
    sqlite3_result_double(context, score);
}

} // namespace

bool registerOn(sqlite3* db)
{
    fts5_api* api = SearchTokenizer::fts5Api(db);
    return api && api->xCreateFunction(api, kFunctionName, nullptr, rank, nullptr) == SQLITE_OK;
}

} // namespace wf::SearchRanking
