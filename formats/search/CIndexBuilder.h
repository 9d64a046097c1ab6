#pragma once
// Builds the search index of a library PDF without opening the book: the
// library window uses it to index the books of a folder. A worker that owns
// a WorkerDataSource; buildIndexForBook waits for the build, so it runs on a
// worker thread of the library, never on the interface thread.
//
// CIndexAction is the library search's job of files to index.
#include <QList>
#include <QUrl>

#include <memory>

namespace wf {

class SearchWorker;
class WorkerDataSource;

class CIndexBuilder {
public:
    CIndexBuilder();
    ~CIndexBuilder();
    CIndexBuilder(const CIndexBuilder&) = delete;
    CIndexBuilder& operator=(const CIndexBuilder&) = delete;

    // The book's index "%@-pdf.wfidx3" of its fingerprint, built anew from
    // the file; true when every page went in.
    bool buildIndexForBook(const QUrl& fileURL, const QString& fingerprint, qint64 itemId);
    void close();

private:
    std::shared_ptr<SearchWorker> _searchWorker;
    std::shared_ptr<WorkerDataSource> _workerSource;
};

struct CIndexAction {
    explicit CIndexAction(QList<QUrl> items) : fileItems(std::move(items)) {}
    QList<QUrl> fileItems;
};

} // namespace wf
