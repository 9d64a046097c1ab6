#pragma once
// A serial queue of operations run one at a time off the interface thread.
// Each operation can ask whether it was cancelled.
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class COperation {
public:
    bool isCancelled() const { return m_cancelled->load(std::memory_order_relaxed); }

private:
    friend class COperationQueue;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};

class COperationQueue {
public:
    COperationQueue();
    ~COperationQueue();

    void addOperation(std::function<void(const COperation&)> job);
    // Lets a job body end with the same call on a worker or a queue.
    void finishOperation() {}
    // Cancels queued and running operations and waits until none runs.
    void cancelAllOperationsAndWait();
    // Waits until the queue is empty (tests, shut-down).
    void waitUntilAllOperationsAreFinished();

private:
    QThreadPool m_pool;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<std::atomic<bool>>> m_flags;
};
