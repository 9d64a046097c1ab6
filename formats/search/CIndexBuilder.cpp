/*
 * Builds one book's search index at a time by handing a file-backed data source to a search worker
 * and blocking until that worker reports the result.
 */
#include "formats/search/CIndexBuilder.h"

#include "formats/search/SearchWorker.h"
#include "formats/search/WorkerDataSource.h"

namespace wf {

CIndexBuilder::CIndexBuilder() = default;

CIndexBuilder::~CIndexBuilder()
{
    close();
}

bool CIndexBuilder::buildIndexForBook(const QUrl& fileURL, const QString& fingerprint, qint64 itemId)
{
    close();
    if (fingerprint.isEmpty() || !fileURL.isLocalFile())
        return false;
    _workerSource = std::make_shared<WorkerDataSource>(fileURL);
    _workerSource->setIndexName(WorkerDataSource::indexNameForFingerprint(fingerprint));
    _workerSource->setBookId(itemId);
    _searchWorker = SearchWorker::create();
    _searchWorker->setOwnedDataSource(_workerSource);
    _searchWorker->setBookId(itemId);
    if (!_searchWorker->prepareSearchIndex(false))
        return false;
    return _searchWorker->waitForIndexingDone();
}

void CIndexBuilder::close()
{
    // The move empties the member before the worker is told to quit, so a repeated close(), such
    // as the destructor's after an explicit one, finds nothing to stop.
    if (auto worker = std::move(_searchWorker))
        worker->shouldQuit();
    _workerSource.reset();
}

} // namespace wf
