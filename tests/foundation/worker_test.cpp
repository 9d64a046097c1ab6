#include "foundation/COperationQueue.h"
#include "foundation/COperationWorker.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>

using namespace std::chrono_literals;

namespace {

// An owner that feeds a worker the way the history store does: work is
// queued under the worker's lock, and the job leaves the in-work state in
// the same hold of the lock in which it finds the queue empty.
struct Feeder {
    explicit Feeder(COperationWorker::Threads threads) : worker(threads) {}
    COperationWorker worker;
    std::deque<int> queue;
    std::vector<int> done;  // only touched by the job, read after it is idle

    void feed(int v)
    {
        worker.lock();
        queue.push_back(v);
        if (!worker.inWork())
            worker.addThread([this] { run(); });
        worker.unlock();
    }

    void run()
    {
        for (;;) {
            worker.lock();
            if (queue.empty() || worker.isCancelled()) {
                worker.quitWorkingThreadLocked();
                worker.unlock();
                return;
            }
            const int v = queue.front();
            queue.pop_front();
            worker.unlock();
            done.push_back(v);
        }
    }
};

// Every case holds for a worker whatever its threads.
class COperationWorkerTest : public ::testing::TestWithParam<COperationWorker::Threads> {};

INSTANTIATE_TEST_SUITE_P(BothThreadUses, COperationWorkerTest,
                         ::testing::Values(COperationWorker::Threads::OnePerJob, COperationWorker::Threads::Kept));

} // namespace

TEST_P(COperationWorkerTest, CancelOnIdleReturnsAtOnce)
{
    COperationWorker w(GetParam());
    EXPECT_TRUE(w.cancelWorkingThread());
    std::atomic<bool> ran{false};
    w.lock();
    w.addThread([&] { ran = true; });
    w.unlock();
    // The job never called finishOperation: it is still made to leave.
    EXPECT_TRUE(w.cancelWorkingThread());
    EXPECT_TRUE(ran);
    w.lock();
    EXPECT_FALSE(w.inWork());
    w.unlock();
}

TEST_P(COperationWorkerTest, CancelWaitsForAJobThatDoesNotPoll)
{
    COperationWorker w(GetParam());
    std::atomic<bool> finished{false};
    w.lock();
    w.addThread([&] {
        std::this_thread::sleep_for(150ms);
        finished = true;
        w.finishOperation();
    });
    w.unlock();
    w.cancelAllOperations();
    EXPECT_TRUE(finished);
}

TEST_P(COperationWorkerTest, CancelStopsAPollingJob)
{
    COperationWorker w(GetParam());
    std::atomic<int> loops{0};
    w.lock();
    w.addThread([&] {
        while (!w.isCancelled()) {
            ++loops;
            std::this_thread::sleep_for(1ms);
        }
        w.finishOperation();
    });
    w.unlock();
    // The job has run (on a busy machine its thread may wait long for a
    // core): it is then cancelled while it polls.
    for (int i = 0; i < 10000 && loops.load() == 0; ++i)
        std::this_thread::sleep_for(1ms);
    w.cancelAllOperations();
    EXPECT_GT(loops.load(), 0);
}

TEST_P(COperationWorkerTest, AThrowingJobStillLeavesTheInWorkState)
{
    COperationWorker w(GetParam());
    w.lock();
    w.addThread([] { throw std::runtime_error("boom"); });
    w.unlock();
    for (int i = 0; i < 500; ++i) {
        w.lock();
        const bool busy = w.inWork();
        w.unlock();
        if (!busy)
            break;
        std::this_thread::sleep_for(2ms);
    }
    w.lock();
    EXPECT_FALSE(w.inWork());
    // And the next job starts normally, joining the finished predecessor.
    std::atomic<bool> second{false};
    w.addThread([&] { second = true; });
    w.unlock();
    w.cancelWorkingThread();
    EXPECT_TRUE(second);
}

TEST_P(COperationWorkerTest, FeedingWhileTheJobDrainsLosesNothing)
{
    for (int round = 0; round < 200; ++round) {
        Feeder f(GetParam());
        constexpr int N = 50;
        for (int i = 0; i < N; ++i) {
            f.feed(i);
            if (i % 7 == 0)
                std::this_thread::yield();
        }
        // Wait for the last job to go idle.
        for (;;) {
            f.worker.lock();
            const bool idle = !f.worker.inWork() && f.queue.empty();
            f.worker.unlock();
            if (idle)
                break;
            std::this_thread::yield();
        }
        ASSERT_EQ(f.done.size(), size_t(N)) << "round " << round;
        for (int i = 0; i < N; ++i)
            ASSERT_EQ(f.done[size_t(i)], i);
    }
}

// The owner's job body as the history store and the library search write
// it: the in-work flag is dropped in the same hold of the lock in which the
// queue was found empty, and finishOperation() is still the body's last
// call. By then a successor may already run; the late call must not take
// the in-work state away from it, or two jobs would drain one queue.
TEST_P(COperationWorkerTest, ALateFinishOperationNeverEndsTheSuccessorsJob)
{
    struct Owner {
        explicit Owner(COperationWorker::Threads threads) : worker(threads) {}
        COperationWorker worker;
        std::deque<int> queue;
        std::vector<int> done;
        std::atomic<int> running{0};
        std::atomic<int> overlaps{0};

        void feed(int v)
        {
            worker.lock();
            queue.push_back(v);
            if (!worker.inWork())
                worker.addThread([this] { run(); });
            worker.unlock();
        }
        void run()
        {
            if (++running > 1)
                ++overlaps;
            for (;;) {
                worker.lock();
                if (queue.empty()) {
                    worker.setInWork(false);
                    worker.unlock();
                    break;
                }
                const int v = queue.front();
                queue.pop_front();
                worker.unlock();
                done.push_back(v);
            }
            --running;
            worker.finishOperation();
        }
    };
    for (int round = 0; round < 300; ++round) {
        Owner o(GetParam());
        constexpr int N = 40;
        for (int i = 0; i < N; ++i) {
            o.feed(i);
            if (i % 3 == 0)
                std::this_thread::yield();
        }
        for (;;) {
            o.worker.lock();
            const bool idle = !o.worker.inWork() && o.queue.empty();
            o.worker.unlock();
            if (idle && o.running.load() == 0)
                break;
            std::this_thread::yield();
        }
        o.worker.cancelWorkingThread();
        ASSERT_EQ(o.overlaps.load(), 0) << "round " << round;
        ASSERT_EQ(o.done.size(), size_t(N)) << "round " << round;
        for (int i = 0; i < N; ++i)
            ASSERT_EQ(o.done[size_t(i)], i) << "round " << round;
    }
}

// A job that has left the in-work state is still on its way out when the
// owner starts the next one; its closing call must leave the new job in work.
TEST_P(COperationWorkerTest, APredecessorOnItsWayOutLeavesTheNewJobInWork)
{
    COperationWorker w(GetParam());
    std::atomic<bool> firstLeft{false}, startedSecond{false}, firstFinished{false}, release{false};
    w.lock();
    w.addThread([&] {
        w.lock();
        w.quitWorkingThreadLocked();
        w.unlock();
        firstLeft = true;
        while (!startedSecond)
            std::this_thread::yield();
        w.finishOperation();
        firstFinished = true;
    });
    w.unlock();
    while (!firstLeft)
        std::this_thread::yield();
    w.lock();
    ASSERT_FALSE(w.inWork());
    w.addThread([&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    w.unlock();
    startedSecond = true;
    while (!firstFinished)
        std::this_thread::yield();
    std::this_thread::sleep_for(5ms);  // and the first thread's own tail
    w.lock();
    EXPECT_TRUE(w.inWork());
    w.unlock();
    release = true;
    w.cancelWorkingThread();
    w.lock();
    EXPECT_FALSE(w.inWork());
    w.unlock();
}

TEST_P(COperationWorkerTest, DestructionWhileBusyCancelsAndJoins)
{
    std::atomic<bool> left{false};
    {
        COperationWorker w(GetParam());
        w.lock();
        w.addThread([&] {
            while (!w.isCancelled())
                std::this_thread::sleep_for(1ms);
            left = true;
        });
        w.unlock();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(left);
}

// A kept thread runs job after job itself.
TEST(COperationWorker, AKeptThreadRunsEveryJob)
{
    COperationWorker w(COperationWorker::Threads::Kept);
    std::vector<std::thread::id> ran;
    for (int i = 0; i < 5; ++i) {
        w.lock();
        ASSERT_FALSE(w.inWork());
        w.addThread([&] { ran.push_back(std::this_thread::get_id()); });
        w.unlock();
        w.cancelWorkingThread();  // waits for the job, then for the thread to wait again
    }
    ASSERT_EQ(ran.size(), 5u);
    EXPECT_NE(ran.front(), std::this_thread::get_id());
    for (const auto& id : ran)
        EXPECT_EQ(id, ran.front());
}

TEST(COperationQueue, RunsSeriallyAndCancels)
{
    COperationQueue q;
    q.cancelAllOperationsAndWait();  // empty: returns at once
    std::atomic<int> running{0}, maxRunning{0}, count{0};
    for (int i = 0; i < 20; ++i) {
        q.addOperation([&](const COperation&) {
            const int r = ++running;
            maxRunning = std::max(maxRunning.load(), r);
            std::this_thread::sleep_for(1ms);
            --running;
            ++count;
        });
    }
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(count.load(), 20);
    EXPECT_EQ(maxRunning.load(), 1);

    // A running operation sees the cancel; one queued behind it never runs.
    // (The cancel waits until the first has begun, however late the pool
    // starts it.)
    std::atomic<bool> sawCancel{false}, queuedRan{false};
    std::promise<void> begun;
    q.addOperation([&](const COperation& op) {
        begun.set_value();
        while (!op.isCancelled())
            std::this_thread::sleep_for(1ms);
        sawCancel = true;
    });
    q.addOperation([&](const COperation&) { queuedRan = true; });
    begun.get_future().wait();
    q.cancelAllOperationsAndWait();
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(queuedRan);
}
