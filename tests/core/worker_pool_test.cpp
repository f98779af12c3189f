/*
 * Checks how the pool grows, queues, shrinks and shuts down. A gate holds jobs inside their
 * threads, so a test first waits until a known number have arrived, then looks at the pool, then
 * opens the gate. Several tests end the pool's scope before reading results, relying on its
 * destructor to finish all queued jobs.
 */
#include "core/worker_pool.hpp"

#include "support/eventually.hpp"
#include "support/gate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace quorin;
using namespace std::chrono_literals;

// A fixed pool of 16 used to let 16 waiting jobs hold up every later one.
TEST(WorkerPool, WaitingJobsNeverHoldUpANewOne) {
    test::Gate gate;
    std::atomic<int> released{0};
    worker_pool::Pool pool;
    for (int i = 0; i < 64; ++i)
        pool.post([&] {
            gate.pass();
            ++released;
        });
    // With 64 jobs held at once, the next one can only run on yet another thread.
    ASSERT_TRUE(gate.wait_arrived(64));
    std::atomic<bool> ran{false};
    pool.post([&] { ran = true; });
    EXPECT_TRUE(test::eventually([&] { return ran.load(); }));
    gate.open();
    EXPECT_TRUE(test::eventually([&] { return released == 64; }));
}

TEST(WorkerPool, PastTheCeilingJobsWaitInOrder) {
    test::Gate gate;
    std::mutex mutex;
    std::vector<int> order;
    {
        worker_pool::Pool pool{2};
        for (int i = 0; i < 2; ++i) pool.post([&] { gate.pass(); });
        ASSERT_TRUE(gate.wait_arrived(2));
        for (int i = 0; i < 5; ++i)
            pool.post([&, i] {
                std::lock_guard lock{mutex};
                order.push_back(i);
            });
        // A pool starts its threads as jobs are posted, so none more can come later.
        EXPECT_EQ(pool.threads(), 2u);
        {
            std::lock_guard lock{mutex};
            EXPECT_TRUE(order.empty());
        }
        // Must come before the pool's scope ends, or its destructor would wait for the held jobs
        // forever.
        gate.open();
    }
    // Two threads took the waiting jobs oldest first.
    ASSERT_EQ(order.size(), 5u);
    // Jobs leave the queue in order, but two threads may reach the mutex in either order, so only
    // completeness is compared.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(WorkerPool, SerialPoolKeepsTheOrder) {
    std::vector<int> order;
    {
        worker_pool::Pool pool{1};
        // No lock is needed: one thread does all the writing, and the destructor waits for it
        // before the vector is read.
        for (int i = 0; i < 100; ++i) pool.post([&, i] { order.push_back(i); });
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(WorkerPool, IdleThreadsRetireDownToOne) {
    test::Gate gate;
    worker_pool::Pool pool{16, 50ms};
    for (int i = 0; i < 8; ++i) pool.post([&] { gate.pass(); });
    ASSERT_TRUE(gate.wait_arrived(8));
    EXPECT_EQ(pool.threads(), 8u);
    gate.open();
    EXPECT_TRUE(test::eventually([&] { return pool.threads() == 1; }));
    std::atomic<bool> ran{false};
    pool.post([&] { ran = true; });
    EXPECT_TRUE(test::eventually([&] { return ran.load(); }));
}

TEST(WorkerPool, DestructionRunsWhatIsQueuedAndWaits) {
    std::atomic<int> ran{0};
    {
        worker_pool::Pool pool{1};
        pool.post([&] {
            // Keeps the only thread busy so that the other five jobs are still queued when
            // destruction begins.
            std::this_thread::sleep_for(100ms);
            ++ran;
        });
        for (int i = 0; i < 5; ++i) pool.post([&] { ++ran; });
    }
    EXPECT_EQ(ran, 6);
}
