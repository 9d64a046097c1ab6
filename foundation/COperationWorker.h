#pragma once
// A worker that runs one job at a time on a thread of its own. The owner uses
// the worker's lock to guard its own job queue together with the in-work
// flag, so that work added at any moment is either seen by the running job or
// starts a new one.
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class COperationWorker {
public:
    COperationWorker();
    // Cancels a running job, waits for it and joins its thread.
    ~COperationWorker();
    COperationWorker(const COperationWorker&) = delete;
    COperationWorker& operator=(const COperationWorker&) = delete;

    // Starts body on a new thread and sets the in-work flag. Call with the
    // lock held and inWork() false; a finished predecessor is released here.
    // The job leaves the in-work state when it returns or throws, even if it
    // never called finishOperation().
    void addThread(std::function<void()> body);

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    std::mutex& mutex() { return m_mutex; }
    std::condition_variable& condition() { return m_condition; }

    // Read and write with the lock held.
    bool inWork() const { return m_inWork; }
    void setInWork(bool v) { m_inWork = v; }

    // Polled by the job between units of work.
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    // The last call of a job body (also made for it when it forgets).
    void finishOperation() { quitWorkingThread(); }
    // Clears the in-work flag and wakes a canceller. Takes the lock.
    // Called from a job that is no longer the newest (its successor has
    // started), it leaves the successor's in-work state alone.
    void quitWorkingThread();
    // With the lock already held: the same, for a job that found its queue
    // empty and leaves in the same hold of the lock.
    void quitWorkingThreadLocked();

    // Cancels a running job and waits until it has left; then joins its
    // thread. Must not be called with the lock held. Answers true.
    bool cancelWorkingThread();
    void cancelAllOperations() { cancelWorkingThread(); }
    // Joins the thread of a job that has finished. Safe with the lock held:
    // a thread still on its way out is joined later instead.
    void releaseWorkingThread();

private:
    void joinRetired(bool wait);

    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_inWork = false;
    quint64 m_generation = 0;  // of the newest job; guarded by m_mutex
    std::atomic<bool> m_cancelled{false};

    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> exited;
    };
    Job m_current;
    std::vector<Job> m_retired;
    std::mutex m_threadsMutex;  // guards m_current and m_retired
};
