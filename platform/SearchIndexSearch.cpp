// Searching an index: a query compiled against the index's vocabulary,
// read ranked or in the order the documents were added.
#include "platform/SearchIndex.h"
#include "platform/SearchIndexReading.h"
#include "platform/SearchIndexStatements.h"

#include "platform/SearchQuery.h"
#include "platform/SearchRanking.h"

#include <algorithm>

namespace wf {

using namespace searchindex;

std::unique_ptr<SearchIndex::Search> SearchIndex::createSearch(const QString& query, const QString& parent,
                                                              Order order)
{
    return std::unique_ptr<Search>(new Search(shared_from_this(), query, parent, order));
}

SearchIndex::Search::Search(std::shared_ptr<SearchIndex> index, QString query, QString parent, Order order)
    : m_index(std::move(index)), m_query(std::move(query)), m_parent(std::move(parent)), m_order(order)
{
}

SearchIndex::Search::~Search()
{
    finishReading();
}

void SearchIndex::Search::finishReading()
{
    if (m_reading) {
        sqlite3_reset(m_reading);
        sqlite3_clear_bindings(m_reading);
        m_reading = nullptr;
    }
    if (!m_reader)
        return;
    exec(m_reader->db, "COMMIT;");
    m_index->releaseReader(std::move(m_reader));
}

bool SearchIndex::Search::run()
{
    m_ran = true;
    m_overran = false;
    // Only the ranking keeps to the deadline: reading as added goes a batch
    // at a time anyway.
    const Stop stop{&m_cancelled, m_order == Order::BestFirst ? m_deadline : std::nullopt, &m_overran};
    auto reader = m_index->acquireReader();
    if (!reader)
        return false;
    // One read transaction: the words the query is made of are those of
    // the index it reads, the hits are ranked together, and their documents
    // read later are those that were ranked.
    if (!exec(reader->db, "BEGIN;")) {
        m_index->releaseReader(std::move(reader));
        return false;
    }
    m_reader = std::move(reader);
    std::vector<SearchQuery::Phrase> phrases;
    std::shared_ptr<const Vocabulary> words;
    const std::optional<QString> expression =
        m_index->compileQuery(*m_reader, m_query, &stop, &phrases, &words);
    if (!expression || m_cancelled || m_overran) {
        finishReading();
        // Out of time: as if it had not run.
        if (m_overran)
            m_ran = false;
        return false;
    }
    m_expression = *expression;
    // The vocabulary's counts of documents hold while the index is the one
    // they were read from.
    if (words && !words->documents.empty()) {
        Stmt& structure = m_reader->structureStatement();
        if (!structure) {
            words.reset();
        } else {
            StmtUse use(structure);
            if (structure.step() != SQLITE_ROW || structure.blobAt(0) != words->structure)
                words.reset();
        }
    }
    // Kept to one parent, the hits are not every document that holds a
    // phrase.
    // Read in the order of the rows, the hits are scored before they are
    // all seen: a phrase's documents are then counted with a query of its
    // own, which gives what the count of its hits would.
    const bool asAdded = m_order == Order::AsAdded;
    std::vector<SearchRanking::PhraseCount> counts;
    counts.reserve(phrases.size());
    for (const SearchQuery::Phrase& phrase : phrases) {
        const std::optional<qint64> known =
            words && !phrase.word.isEmpty() ? words->documentsOf(phrase.word) : std::nullopt;
        counts.push_back({known.value_or(-1), phrase.coversHits && m_parent.isEmpty() && !asAdded});
    }
    if (asAdded) {
        m_collector = std::make_unique<SearchRanking::Collector>(std::move(counts));
        Stmt& query = m_reader->searchStatement(!m_parent.isEmpty(), true);
        if (!query) {
            finishReading();
            return false;
        }
        query.bindText(1, m_expression);
        sqlite3_bind_pointer(query.get(), 2, m_collector.get(), SearchRanking::kCollectorType, nullptr);
        if (!m_parent.isEmpty())
            query.bindText(3, m_parent);
        m_reading = query.get();
        return true;
    }
    SearchRanking::Collector collector(std::move(counts));
    {
        CancelScope scope(m_reader->db, &stop);
        Stmt& query = m_reader->searchStatement(!m_parent.isEmpty());
        if (query) {
            StmtUse use(query);
            query.bindText(1, m_expression);
            sqlite3_bind_pointer(query.get(), 2, &collector, SearchRanking::kCollectorType, nullptr);
            if (!m_parent.isEmpty())
                query.bindText(3, m_parent);
            int rc = SQLITE_OK;
            while ((rc = query.step()) == SQLITE_ROW) {
            }
            if (rc == SQLITE_DONE) {
                std::vector<SearchRanking::Collector::Scored> scored = collector.scores();
                // Best first; equal scores in the order they were found.
                std::stable_sort(scored.begin(), scored.end(),
                                 [](const auto& a, const auto& b) { return a.score > b.score; });
                m_ranked.reserve(scored.size());
                for (const auto& hit : scored)
                    m_ranked.push_back({float(std::max(0.0, hit.score * kScoreScale)), hit.rowid});
            } else if (!m_cancelled && !m_overran) {
                qCWarning(lcSearchIndex) << "search failed:" << sqlite3_errmsg(m_reader->db);
            }
        }
    }
    if (m_overran) {
        m_ranked.clear();
        finishReading();
        m_ran = false;
        return false;
    }
    if (m_ranked.empty() || m_cancelled)
        finishReading();
    return !m_cancelled;
}

bool SearchIndex::Search::readAsAdded(size_t count, std::vector<Hit>* hits)
{
    // One hit more than asked for tells whether more remain.
    const size_t want = m_next + count + 1;
    if (m_reading) {
        CancelScope scope(m_reader->db, &m_cancelled);
        int rc = SQLITE_ROW;
        while (m_collector->hitCount() < want && (rc = sqlite3_step(m_reading)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_ROW) {
            if (rc != SQLITE_DONE && !m_cancelled)
                qCWarning(lcSearchIndex) << "search failed:" << sqlite3_errmsg(m_reader->db);
            // The end of the hits (a failure ends them too).
            sqlite3_reset(m_reading);
            sqlite3_clear_bindings(m_reading);
            m_reading = nullptr;
        }
    }
    if (m_cancelled) {
        finishReading();
        return false;
    }
    const size_t end = std::min(m_collector->hitCount(), m_next + count);
    const std::vector<SearchRanking::Collector::Scored> scored = m_collector->scores(m_next, end);
    if (hits && m_reader) {
        CancelScope scope(m_reader->db, &m_cancelled);
        Stmt& document = m_reader->documentStatement();
        for (size_t i = 0; i < scored.size() && document && !m_cancelled; ++i) {
            StmtUse use(document);
            document.bindInt(1, scored[i].rowid);
            if (document.step() == SQLITE_ROW)
                hits->push_back(Hit{document.textAt(0), document.textAt(1), propertiesFromText(document.textAt(2)),
                                    float(std::max(0.0, scored[i].score * kScoreScale))});
        }
    }
    m_next = end;
    const bool more = m_next < m_collector->hitCount();
    if (!more || m_cancelled)
        finishReading();
    return !m_cancelled && more;
}

std::optional<SearchIndex::Document> SearchIndex::Search::document(const QString& key)
{
    std::unique_ptr<Reader> borrowed;
    Reader* reader = m_reader.get();
    if (!reader) {
        borrowed = m_index->acquireReader();
        reader = borrowed.get();
    }
    std::optional<Document> found;
    if (reader) {
        if (Stmt& find = reader->documentByKeyStatement()) {
            StmtUse use(find);
            find.bindText(1, key);
            if (find.step() == SQLITE_ROW)
                found = Document{find.textAt(0), find.textAt(1), propertiesFromText(find.textAt(2))};
        }
    }
    m_index->releaseReader(std::move(borrowed));
    return found;
}

bool SearchIndex::Search::findMatches(int maxCount, std::vector<Hit>* hits)
{
    if (m_cancelled) {
        finishReading();
        return false;
    }
    if (!m_ran && !run())
        return false;
    if (m_collector)
        return readAsAdded(size_t(std::max(0, maxCount)), hits);
    const size_t end = std::min(m_ranked.size(), m_next + size_t(std::max(0, maxCount)));
    if (hits && m_next < end && m_reader) {
        CancelScope scope(m_reader->db, &m_cancelled);
        Stmt& document = m_reader->documentStatement();
        for (size_t i = m_next; i < end && document && !m_cancelled; ++i) {
            StmtUse use(document);
            document.bindInt(1, m_ranked[i].id);
            if (document.step() == SQLITE_ROW)
                hits->push_back(Hit{document.textAt(0), document.textAt(1), propertiesFromText(document.textAt(2)),
                                    m_ranked[i].score});
        }
    }
    m_next = end;
    if (m_next >= m_ranked.size() || m_cancelled)
        finishReading();
    return !m_cancelled && m_next < m_ranked.size();
}

} // namespace wf
