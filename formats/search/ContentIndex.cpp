/*
 * Holds one index reference behind a mutex: open() fills it on demand, shared() only looks, and
 * close() empties it and flushes.
 */
#include "formats/search/ContentIndex.h"

#include "formats/search/SearchWorker.h"
#include "platform/SearchIndex.h"

#include <QLoggingCategory>

#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(lcSearch)

namespace wf::ContentIndex {

namespace {
std::mutex g_mutex;
std::shared_ptr<SearchIndex> g_index;
} // namespace

std::shared_ptr<SearchIndex> open()
{
    std::lock_guard lock(g_mutex);
    if (g_index)
        return g_index;
    Error error;
    g_index = SearchIndex::openOrCreate(SearchWorker::indexPath(kFileName), &error);
    // A failure leaves the reference null, so the next open() tries again.
    if (!g_index)
        qCWarning(lcSearch).noquote() << error.reason;
    return g_index;
}

std::shared_ptr<SearchIndex> shared()
{
    std::lock_guard lock(g_mutex);
    return g_index;
}

void close()
{
    // Taken out under the lock but flushed after it, so other threads need not wait for the flush.
    std::shared_ptr<SearchIndex> index;
    {
        std::lock_guard lock(g_mutex);
        index = std::move(g_index);
    }
    if (index)
        index->flush();
}

} // namespace wf::ContentIndex
