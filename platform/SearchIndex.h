#pragma once
// A full-text index in one SQLite file: what the book search keeps each
// book's pages in ("%@-xml.wfidx3", "%@-pdf.wfidx3"), and what the library
// keeps its name index and its library-wide content index ("contents.wfidx3")
// in. Every full-text search of the program goes through it.
//
// The file: a table "docs" of documents (a unique key, an optional parent
// key, properties as JSON, the text) and an FTS5 table over their text with
// our tokenizer "wf" (unicode61 with remove_diacritics 2; compatibility forms
// such as ligatures and full-width letters folded; runs of Chinese, Japanese
// and Korean characters, which carry no spaces, indexed as overlapping
// character pairs so that any part of them can be found). WAL journal, so a
// search reads while a book is being indexed.
//
// Queries use the language of SearchQuery.h. A bare word is the whole word,
// "*w*" any word that holds w: such terms are expanded through the index's
// own vocabulary (read once through fts5vocab and kept until the index
// changes), at most kMaxExpansion words each, shortest first. Scores are
// positive, higher is better: BM25 (SearchRanking.h) times kScoreScale, so
// that a page with the word once scores about 5 and a clear hit of a rare
// word in the tens: the relevance bars (a unit per point, up to 27) and the
// division of a lone result batch by its weakest score above 10 both read
// them as they are.
//
// Ownership and threads: one instance per file per process (open and create
// hand out the instance that is already open). Any thread may write; writes
// go through one connection behind a mutex and become visible to searches
// at flush(), or once kCommitEvery documents are pending and kCommitSeconds
// have passed since the last commit (at kCommitMost documents at the
// latest): a long build commits a few times a second, not once per thousand
// names, each commit costing about what the thousand names do. Each search
// reads on a connection of its own and can be cancelled from any thread. An
// index that is open is emptied in place (reset), never deleted under its
// readers.
//
// Untrusted: document text is whatever a book holds; query text is what the
// user typed and never reaches MATCH as it is.
#include <QElapsedTimer>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace wf {

namespace SearchQuery {
struct Phrase;
}
namespace SearchRanking {
class Collector;
}
namespace searchindex {
struct Stop;
}

class SearchIndex : public std::enable_shared_from_this<SearchIndex> {
    // A reading connection (a search holds one while it reads its hits).
    struct Reader;

public:
    static constexpr int kMaxExpansion = 40;
    static constexpr double kScoreScale = 5.0;
    static constexpr int kCommitEvery = 1000;
    static constexpr int kCommitMost = 50000;
    static constexpr double kCommitSeconds = 0.25;

    struct Document {
        QString key;
        QString parent;
        QVariantMap properties;
    };
    struct Hit {
        QString key;
        QString parent;
        QVariantMap properties;
        float score = 0.0f;
    };

    // Whether an index keeps its documents' parents indexed, so that a
    // parent's children are found without reading every document
    // (removeChildren, a search kept to one parent). Every insert maintains
    // that index: an index that never asks for children (the library's
    // names, children of a few folders each) is built faster without. Either
    // way every call answers the same.
    enum class Children { Indexed, NotIndexed };
    // Whether the index keeps the words' prefixes of two and three letters
    // as well, so that a search for a short prefix (and every search for a
    // part of a word asks for one) reads one list, as far as it needs,
    // instead of merging those of every word that begins so. The build
    // takes longer and the file grows by about a quarter: for a book's
    // pages, searched as the reader types.
    enum class Prefixes { Indexed, NotIndexed };

    // An existing index file; null (and the reason) when there is none or
    // the file is no index of ours.
    static std::shared_ptr<SearchIndex> open(const QString& path, Error* error = nullptr);
    // An empty index: the open instance of this process emptied in place,
    // else the file emptied, else a new file (a file that is no index of
    // ours is replaced); its parents indexed as children says, its short
    // prefixes as prefixes says.
    static std::shared_ptr<SearchIndex> create(const QString& path, Error* error = nullptr,
                                               Children children = Children::Indexed,
                                               Prefixes prefixes = Prefixes::NotIndexed);
    // The existing index (as it is), else a new one.
    static std::shared_ptr<SearchIndex> openOrCreate(const QString& path, Error* error = nullptr,
                                                     Children children = Children::Indexed,
                                                     Prefixes prefixes = Prefixes::NotIndexed);

    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    QString path() const { return m_path; }

    // ---- writing ----
    // Adds a document, or with canReplace replaces the one of that key
    // (text, parent and properties); false when the key exists and may not
    // be replaced, or on failure.
    bool addDocument(const QString& key, const QString& text, bool canReplace, const QString& parent = {},
                     const QVariantMap& properties = {});
    // Adds a document unless one of that key is there already, and says
    // which: a walk over a folder then asks the index once per file.
    enum class Added { New, Existed, Failed };
    Added addNewDocument(const QString& key, const QString& text, const QString& parent = {},
                         const QVariantMap& properties = {});
    // A document for addNewDocuments, its texts made UTF-8 already (by the
    // thread that found it, not under the writer's lock); a null parent is
    // none.
    struct NewDocument {
        QByteArray key;
        QByteArray text;
        QByteArray parent;
        QVariantMap properties;
    };
    // addNewDocument for each in turn, under one lock; how many were new.
    int addNewDocuments(const std::vector<NewDocument>& documents);
    bool setProperties(const QString& key, const QVariantMap& properties);
    bool removeDocument(const QString& key);
    // Removes a parent's children (not the parent); answers how many.
    int removeChildren(const QString& parent);
    // Makes what was added visible to searches.
    bool flush();
    // True when searches see all that was added, without waiting for it:
    // false while a writer is at work or what it added waits for a commit
    // (flush() then commits it).
    bool flushedAlready() const;
    // While held, what is added is committed at flush() (or at kCommitMost
    // documents), not every kCommitSeconds: for a build that nobody searches
    // before it ends (a book's pages). Each commit writes to the log again
    // the index pages the next one merges; one commit writes them once.
    void holdCommits(bool hold);
    // Removes every document.
    bool reset();

    // ---- reading ----
    bool containsDocument(const QString& key) const;
    std::optional<Document> document(const QString& key) const;
    // The text a document was added with; null when there is no such document.
    QString documentText(const QString& key) const;
    qint64 documentCount() const;

    // ---- searching ----
    // The order of a search's hits. BestFirst: the first call ranks every
    // hit (scores only), each call then reads the documents of its own
    // hits. AsAdded: in the order the documents were added (a book's pages
    // in book order), each call reading as far as its own hits, so that a
    // first batch is there before the others are found. Either way the
    // hits and their scores are the same, read in one read transaction.
    enum class Order { BestFirst, AsAdded };
    class Search {
    public:
        ~Search();
        // The next hits, at most maxCount, in the search's order; answers
        // whether more remain. False once cancelled.
        bool findMatches(int maxCount, std::vector<Hit>* hits);
        // Any thread: a running query stops at its next step.
        void cancel() { m_cancelled = true; }
        bool isCancelled() const { return m_cancelled.load(); }
        // A moment past which the ranking (BestFirst's first findMatches)
        // stops: findMatches then answers false with overran() true, and the
        // search is as it was before it ran, so that a later findMatches,
        // on any thread and with the moment cleared (nullopt) or moved,
        // ranks from the start. Not while a findMatches of the search runs.
        void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { m_deadline = deadline; }
        bool overran() const { return m_overran.load(); }
        // A document of the index by its key, read without waiting for the
        // index's writer (as SearchIndex::document does): in the search's
        // read transaction while hits remain to be read, else as the index
        // was last committed. Not while a findMatches of the search runs.
        std::optional<Document> document(const QString& key);
        // The MATCH expression the query became; null when it can match nothing.
        QString expression() const { return m_expression; }

    private:
        friend class SearchIndex;
        Search(std::shared_ptr<SearchIndex> index, QString query, QString parent, Order order);
        bool run();
        bool readAsAdded(size_t count, std::vector<Hit>* hits);
        // Ends the read transaction and gives the connection back.
        void finishReading();

        struct Ranked {
            float score;
            qint64 id;
        };
        std::shared_ptr<SearchIndex> m_index;
        QString m_query;
        QString m_parent;
        Order m_order = Order::BestFirst;
        QString m_expression;
        std::atomic<bool> m_cancelled{false};
        std::optional<std::chrono::steady_clock::time_point> m_deadline;
        std::atomic<bool> m_overran{false};
        bool m_ran = false;
        std::vector<Ranked> m_ranked;
        size_t m_next = 0;
        // Held, in its read transaction, while hits remain to be read.
        std::unique_ptr<Reader> m_reader;
        // AsAdded: the hits found so far, and the statement finding them
        // while it has not reached the last (a statement of m_reader).
        std::unique_ptr<SearchRanking::Collector> m_collector;
        sqlite3_stmt* m_reading = nullptr;
    };
    // A search of the query (SearchQuery.h), among the children of parent
    // when one is given.
    std::unique_ptr<Search> createSearch(const QString& query, const QString& parent = {},
                                         Order order = Order::BestFirst);

    // The index's form of a word (tests): the tokens our tokenizer makes of it.
    QStringList tokensOf(const QString& text) const;

private:
    struct Vocabulary;
    struct WriterStatements;

    SearchIndex(QString path, sqlite3* writer);
    static std::shared_ptr<SearchIndex> instanceFor(const QString& path);
    static std::shared_ptr<SearchIndex> adopt(const QString& path, sqlite3* writer);

    // The writer's open transaction; called under m_writeMutex.
    bool beginWrite();
    bool commitLocked();
    bool writeDone();
    WriterStatements& writerStatements();

    std::unique_ptr<Reader> acquireReader() const;
    void releaseReader(std::unique_ptr<Reader> reader) const;
    std::shared_ptr<const Vocabulary> vocabulary(Reader& reader, const searchindex::Stop* stop) const;
    // The FTS5 expression of the query; its phrases, in order, go to
    // phrases, and the vocabulary it read (if any) to wordsRead.
    std::optional<QString> compileQuery(Reader& reader, const QString& query, const searchindex::Stop* stop,
                                        std::vector<SearchQuery::Phrase>* phrases,
                                        std::shared_ptr<const Vocabulary>* wordsRead) const;

    // Called by SQLite after each commit of the writer with the frames in
    // the log: past kCheckpointFrames, copies them into the file on a
    // thread of its own (one at a time), so that the writer neither copies
    // nor waits for the disk.
    static int logGrew(void* index, sqlite3* db, const char* schema, int frames);
    static constexpr int kCheckpointFrames = 8192;
    std::thread m_checkpointer;
    std::atomic<bool> m_checkpointing{false};

    QString m_path;
    sqlite3* m_writer = nullptr;
    mutable std::mutex m_writeMutex;
    std::unique_ptr<WriterStatements> m_statements;
    bool addLocked(const QString& key, const QString& text, bool canReplace, const QString& parent,
                   const QVariantMap& properties, bool* existed);
    // Adds a document whose key is new; Existed when the key is there.
    Added addNewLocked(const QByteArray& key, const QByteArray& body, const QByteArray& parent,
                       const QVariantMap& properties);
    // Empties the index, its parents and prefixes indexed or not as
    // children and prefixes say (as they were when not given).
    bool resetAs(std::optional<Children> children, std::optional<Prefixes> prefixes);
    bool m_inTransaction = false;
    bool m_commitsHeld = false;
    int m_pendingDocuments = 0;
    QElapsedTimer m_sinceCommit;  // started at each commit
    // Bumped at every commit: a search's vocabulary is that of one generation.
    std::atomic<quint64> m_generation{1};

    mutable std::mutex m_readerMutex;
    mutable std::vector<std::unique_ptr<Reader>> m_idleReaders;
    mutable std::mutex m_vocabularyMutex;
    mutable std::shared_ptr<const Vocabulary> m_vocabulary;
};

} // namespace wf
