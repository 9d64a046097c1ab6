#pragma once
// A worker that runs one job at a time on a thread of its own. The owner uses
// the worker's lock to guard its own job queue together with the in-work
// flag, so that work added at any moment is either seen by the running job or
// starts a new one.
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class COperationWorker {
public:
    // Where jobs run: each on a thread started for it, or all on one thread
    // the worker keeps for its life, waiting between jobs. Short jobs that
    // come often (a search per keystroke) keep their thread: starting and
    // joining one costs a good part of such a job.
    enum class Threads { OnePerJob, Kept };

    explicit COperationWorker(Threads threads = Threads::OnePerJob);
    // Cancels a running job, waits for it and joins its thread.
    ~COperationWorker();
    COperationWorker(const COperationWorker&) = delete;
    COperationWorker& operator=(const COperationWorker&) = delete;

    // Starts body on a new thread (or hands it to the kept one, where it
    // runs once its predecessor has returned) and sets the in-work flag.
    // Call with the lock held and inWork() false; a finished predecessor is
    // released here.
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
    // thread (a kept thread: waits until it is back waiting). Must not be
    // called with the lock held. Answers true.
    bool cancelWorkingThread();
    void cancelAllOperations() { cancelWorkingThread(); }
    // Joins the thread of a job that has finished. Safe with the lock held:
    // a thread still on its way out is joined later instead.
    void releaseWorkingThread();

private:
    void joinRetired(bool wait);
    // A job's whole run on whichever thread runs it.
    void runJob(quint64 generation, const std::function<void()>& body);
    // The kept thread: runs the queued jobs one after another until told to stop.
    void runKeptThread();
    void stopKeptThread();

    const Threads m_threads;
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
    std::mutex m_threadsMutex;  // guards m_current, m_retired and the kept thread's state below

    // Threads::Kept: the jobs handed over and not yet begun (at most one
    // past a job on its way out), whether one runs, and the thread itself.
    std::deque<std::pair<quint64, std::function<void()>>> m_handedOver;
    bool m_keptBusy = false;
    bool m_keptStopping = false;
    std::condition_variable m_keptChanged;
    std::thread m_kept;
};
