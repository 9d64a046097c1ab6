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

COperationWorker::COperationWorker(Threads threads) : m_threads(threads) {}

COperationWorker::~COperationWorker()
{
    cancelWorkingThread();
    joinRetired(true);
    stopKeptThread();
}

void COperationWorker::runJob(quint64 generation, const std::function<void()>& body)
{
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
    t_job = RunningJob{};
}

void COperationWorker::addThread(std::function<void()> body)
{
    releaseWorkingThread();
    m_cancelled.store(false);
    m_inWork = true;
    const quint64 generation = ++m_generation;
    if (m_threads == Threads::Kept) {
        std::lock_guard g(m_threadsMutex);
        m_handedOver.emplace_back(generation, std::move(body));
        if (!m_kept.joinable())
            m_kept = std::thread([this] { runKeptThread(); });
        m_keptChanged.notify_all();
        return;
    }
    auto exited = std::make_shared<std::atomic<bool>>(false);
    std::thread t([this, body = std::move(body), exited, generation] {
        runJob(generation, body);
        exited->store(true);
    });
    std::lock_guard g(m_threadsMutex);
    m_current = Job{std::move(t), exited};
}

void COperationWorker::runKeptThread()
{
    std::unique_lock g(m_threadsMutex);
    for (;;) {
        m_keptChanged.wait(g, [this] { return m_keptStopping || !m_handedOver.empty(); });
        if (m_handedOver.empty())
            return;  // stopping, and nothing left to run
        auto [generation, body] = std::move(m_handedOver.front());
        m_handedOver.pop_front();
        m_keptBusy = true;
        g.unlock();
        runJob(generation, body);
        body = nullptr;  // what the job held goes with it, not with the next one
        g.lock();
        m_keptBusy = false;
        m_keptChanged.notify_all();
    }
}

void COperationWorker::stopKeptThread()
{
    {
        std::lock_guard g(m_threadsMutex);
        m_keptStopping = true;
        m_keptChanged.notify_all();
    }
    if (m_kept.joinable())
        m_kept.join();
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
    if (m_threads == Threads::Kept) {
        // Back to waiting, unless the job itself asked (it cannot wait for itself).
        std::unique_lock g(m_threadsMutex);
        if (std::this_thread::get_id() != m_kept.get_id())
            m_keptChanged.wait(g, [this] { return m_handedOver.empty() && !m_keptBusy; });
        return true;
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
