/*
 * Runs jobs one after another on a pool of one thread, each sharing a cancel flag with m_flags.
 * The waiting calls must not come from a job, which would wait for itself.
 */
#include "foundation/COperationQueue.h"

#include <QRunnable>

COperationQueue::COperationQueue()
{
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(10000);
}

COperationQueue::~COperationQueue() { cancelAllOperationsAndWait(); }

void COperationQueue::addOperation(std::function<void(const COperation&)> job)
{
    COperation op;
    {
        std::lock_guard l(m_mutex);
        // A flag held by this list alone belongs to a job that is gone.
        std::erase_if(m_flags, [](const auto& f) { return f.use_count() == 1; });
        m_flags.push_back(op.m_cancelled);
    }
    m_pool.start(QRunnable::create([job = std::move(job), op] {
        if (op.isCancelled())
            return;
        try {
            job(op);
        } catch (...) {
            qWarning("queued operation failed");
        }
    }));
}

void COperationQueue::cancelAllOperationsAndWait()
{
    {
        std::lock_guard l(m_mutex);
        // Set before the pool is cleared, so that a running job can see it and stop early.
        for (auto& f : m_flags)
            f->store(true);
        m_flags.clear();
    }
    m_pool.clear();
    m_pool.waitForDone();
}

void COperationQueue::waitUntilAllOperationsAreFinished() { m_pool.waitForDone(); }
