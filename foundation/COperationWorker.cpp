#include "foundation/COperationWorker.h"

#include <QtGlobal>

namespace {

// Which job of which worker the calling thread runs. A job that has left the
// in-work state may still be on its way out when the owner starts the next
// one; its closing calls must not end the successor's in-work state.
struct RunningJob {
    const COperationWorker* worker = nullptr;
    quint64 generation = 0;
};
thread_local RunningJob t_job;

} // namespace

COperationWorker::COperationWorker() = default;

COperationWorker::~COperationWorker()
{
    cancelWorkingThread();
    joinRetired(true);
}

void COperationWorker::addThread(std::function<void()> body)
{
    releaseWorkingThread();
    m_cancelled.store(false);
    m_inWork = true;
    const quint64 generation = ++m_generation;
    auto exited = std::make_shared<std::atomic<bool>>(false);
    std::thread t([this, body = std::move(body), exited, generation] {
        t_job = RunningJob{this, generation};
        try {
            body();
        } catch (const std::exception& e) {
            qWarning("background job failed: %s", e.what());
        } catch (...) {
            qWarning("background job failed");
        }
        // Whatever the body did, the job is over now.
        quitWorkingThread();
        exited->store(true);
    });
    std::lock_guard g(m_threadsMutex);
    m_current = Job{std::move(t), exited};
}

void COperationWorker::quitWorkingThread()
{
    std::lock_guard l(m_mutex);
    quitWorkingThreadLocked();
}

void COperationWorker::quitWorkingThreadLocked()
{
    // From a job thread whose job is no longer the current one: a successor
    // owns the in-work state now.
    if (t_job.worker == this && t_job.generation != m_generation)
        return;
    m_inWork = false;
    m_condition.notify_all();
}

bool COperationWorker::cancelWorkingThread()
{
    {
        std::unique_lock l(m_mutex);
        while (m_inWork) {
            m_cancelled.store(true);
            m_condition.wait(l);
        }
    }
    std::vector<Job> toJoin;
    {
        std::lock_guard g(m_threadsMutex);
        if (m_current.thread.joinable())
            toJoin.push_back(std::move(m_current));
        m_current = Job{};
        for (auto& j : m_retired)
            toJoin.push_back(std::move(j));
        m_retired.clear();
    }
    for (auto& j : toJoin)
        if (j.thread.joinable())
            j.thread.join();
    return true;
}

void COperationWorker::releaseWorkingThread()
{
    std::lock_guard g(m_threadsMutex);
    if (m_current.thread.joinable()) {
        // A thread that has not quite left may still want the owner's lock,
        // which our caller may hold: keep it for a later join.
        if (m_current.exited && m_current.exited->load())
            m_current.thread.join();
        else
            m_retired.push_back(std::move(m_current));
    }
    m_current = Job{};
    std::erase_if(m_retired, [](Job& j) {
        if (j.exited && j.exited->load()) {
            j.thread.join();
            return true;
        }
        return false;
    });
}

void COperationWorker::joinRetired(bool wait)
{
    std::vector<Job> toJoin;
    {
        std::lock_guard g(m_threadsMutex);
        toJoin.swap(m_retired);
    }
    for (auto& j : toJoin)
        if (j.thread.joinable() && (wait || j.exited->load()))
            j.thread.join();
}
