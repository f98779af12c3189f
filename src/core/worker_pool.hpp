#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace quorin::worker_pool {

// Threads that grow with the work: a posted job starts at once on an idle thread or a
// new one, so a job that waits (on the network, a child process) never holds up
// another. Past `ceiling` running jobs the rest wait in order. A thread idle for
// `idle` ends, down to one.
class Pool {
public:
    explicit Pool(std::size_t ceiling = 256, std::chrono::milliseconds idle = std::chrono::seconds{30});
    // Runs what is still queued and waits for every running job.
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void post(std::function<void()> job);

    // Threads alive now, idle ones included.
    std::size_t threads() const;

    // Shared with the threads; public only so the source's helpers can name it.
    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The pool as the task queue of an HTTP server that runs each connection as one task
// (cpp-httplib's TaskQueue): a connection waiting on a slow answer never keeps another
// from being served.
template <typename TaskQueue>
class ServerQueue : public TaskQueue {
public:
    explicit ServerQueue(std::size_t ceiling) : m_pool{std::make_unique<Pool>(ceiling)} {}
    void enqueue(std::function<void()> task) override { m_pool->post(std::move(task)); }
    // Serves what is queued and waits for the running connections.
    void shutdown() override { m_pool.reset(); }

private:
    std::unique_ptr<Pool> m_pool;
};

}  // namespace quorin::worker_pool
