// The index's reading connections and its vocabulary, which its writing
// and its searching (SearchIndex.cpp, SearchIndexSearch.cpp) both use.
#pragma once

#include "platform/SearchIndex.h"
#include "platform/SearchIndexStatements.h"
#include "platform/SearchTokenizer.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wf {

struct SearchIndex::Reader {
    sqlite3* db = nullptr;
    bool hasVocabularyTable = false;
    // Made at a query's first use and kept for the next one: a query per
    // keystroke would otherwise spend a good part of its time preparing.
    std::unique_ptr<SearchTokenizer::Tokenizer> madeTokenizer;
    searchindex::Stmt search;
    searchindex::Stmt searchInParent;
    searchindex::Stmt searchAsAdded;
    searchindex::Stmt searchAsAddedInParent;
    searchindex::Stmt document;
    searchindex::Stmt documentByKey;
    searchindex::Stmt structure;

    ~Reader()
    {
        // Everything made on the connection goes before it closes.
        search = searchindex::Stmt();
        searchInParent = searchindex::Stmt();
        searchAsAdded = searchindex::Stmt();
        searchAsAddedInParent = searchindex::Stmt();
        document = searchindex::Stmt();
        documentByKey = searchindex::Stmt();
        structure = searchindex::Stmt();
        madeTokenizer.reset();
        sqlite3_close(db);
    }
    const SearchTokenizer::Tokenizer& tokenizer()
    {
        if (!madeTokenizer)
            madeTokenizer = std::make_unique<SearchTokenizer::Tokenizer>(db);
        return *madeTokenizer;
    }
    // Every hit noted in the collector bound to ?2 (see SearchRanking.h),
    // to be scored and ordered once all are there; the documents are read
    // apart. In the order of their rows (asAdded), as far as asked: FTS5
    // gives them so by itself, and stops where the reading stops.
    searchindex::Stmt& searchStatement(bool inParent, bool asAdded = false)
    {
        searchindex::Stmt& stmt = asAdded ? (inParent ? searchAsAddedInParent : searchAsAdded)
                             : (inParent ? searchInParent : search);
        if (!stmt) {
            // Each hit's length comes with its row.
            QByteArray sql = inParent ? "SELECT wf_hit(fts, fts_docsize.sz, ?2)"
                                        " FROM fts JOIN docs ON docs.id = fts.rowid"
                                        " LEFT JOIN fts_docsize ON fts_docsize.id = fts.rowid"
                                        " WHERE fts MATCH ?1 AND docs.parent = ?3"
                                      : "SELECT wf_hit(fts, fts_docsize.sz, ?2) FROM fts"
                                        " LEFT JOIN fts_docsize ON fts_docsize.id = fts.rowid"
                                        " WHERE fts MATCH ?1";
            if (asAdded)
                sql += " ORDER BY fts.rowid";
            stmt = searchindex::Stmt(db, sql.constData());
        }
        return stmt;
    }
    // FTS5's structure record: the list of the index's segments, which
    // every change rewrites.
    searchindex::Stmt& structureStatement()
    {
        if (!structure)
            structure = searchindex::Stmt(db, "SELECT block FROM fts_data WHERE id = 10");
        return structure;
    }
    searchindex::Stmt& documentStatement()
    {
        if (!document)
            document = searchindex::Stmt(db, "SELECT key, parent, properties FROM docs WHERE id = ?1");
        return document;
    }
    searchindex::Stmt& documentByKeyStatement()
    {
        if (!documentByKey)
            documentByKey = searchindex::Stmt(db, "SELECT key, parent, properties FROM docs WHERE key = ?1");
        return documentByKey;
    }
};

// Every word of the index, one after another with a NUL between: a search
// for a part of a word is one memory scan.
struct SearchIndex::Vocabulary {
    quint64 generation = 0;
    std::string blob;
    std::vector<uint32_t> starts;
    // How many documents hold each word, as of the index whose FTS5
    // structure record (the list of its segments, rewritten at each change)
    // is structure; none when the words came out of order.
    std::vector<qint64> documents;
    QByteArray structure;

    // The count of documents of the index's word, when known.
    std::optional<qint64> documentsOf(const QString& word) const
    {
        if (documents.size() != starts.size())
            return std::nullopt;
        const QByteArray utf8 = word.toUtf8();
        const std::string_view wanted(utf8.constData(), size_t(utf8.size()));
        // The words come in the index's order, that of their bytes.
        size_t low = 0;
        size_t high = starts.size();
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (wordAt(middle) < wanted)
                low = middle + 1;
            else
                high = middle;
        }
        if (low == starts.size() || wordAt(low) != wanted)
            return std::nullopt;
        return documents[low];
    }
    std::string_view wordAt(size_t term) const
    {
        return std::string_view(blob.data() + starts[term], endOf(term) - starts[term]);
    }

    uint32_t endOf(size_t term) const
    {
        return term + 1 < starts.size() ? starts[term + 1] - 1 : uint32_t(blob.size());
    }
    // The terms that hold part (ending with it, for suffixes), skipping the
    // ones that begin with it when asked.
    std::vector<size_t> containing(const std::string& part, bool suffixOnly, bool skipPrefixed) const
    {
        std::vector<size_t> found;
        if (part.empty() || blob.empty())
            return found;
        const char* base = blob.data();
        const size_t size = blob.size();
        size_t from = 0;
        while (from < size) {
            const void* hit = memmem(base + from, size - from, part.data(), part.size());
            if (!hit)
                break;
            const size_t at = size_t(static_cast<const char*>(hit) - base);
            const auto it = std::upper_bound(starts.begin(), starts.end(), uint32_t(at));
            const size_t term = size_t(it - starts.begin()) - 1;
            const uint32_t termEnd = endOf(term);
            const bool inside = at + part.size() <= termEnd;
            const bool atStart = at == starts[term];
            const bool atEnd = at + part.size() == termEnd;
            if (inside && (!suffixOnly || atEnd) && !(skipPrefixed && atStart))
                found.push_back(term);
            if (inside && (!suffixOnly || atEnd)) {
                from = termEnd + 1;  // one mention per term
            } else {
                from = at + 1;
            }
        }
        return found;
    }
    QString termAt(size_t term) const
    {
        return QString::fromUtf8(blob.data() + starts[term], qsizetype(endOf(term) - starts[term]));
    }
};

} // namespace wf
