#include "core/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace quorin::worker_pool {

// Shared with every thread, so the last one to end may touch it after the pool is gone.
struct Pool::State {
    std::size_t ceiling;
    std::chrono::milliseconds idle;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<std::function<void()>> jobs;  // guarded by mutex
    std::size_t threads = 0;                 // guarded by mutex
    std::size_t waiting = 0;                 // idle threads; guarded by mutex
    std::size_t starting = 0;                // started, not yet serving; guarded by mutex
    bool stopping = false;                   // guarded by mutex
};

namespace {

void serve(const std::shared_ptr<Pool::State>& state) {
    auto& s = *state;
    std::unique_lock lock{s.mutex};
    --s.starting;
    for (;;) {
        if (!s.jobs.empty()) {
            auto job = std::move(s.jobs.front());
            s.jobs.pop_front();
            lock.unlock();
            job();
            // Whatever the job held goes before the lock is taken again.
            job = nullptr;
            lock.lock();
            continue;
        }
        if (s.stopping) break;
        ++s.waiting;
        const bool woken = s.wake.wait_for(lock, s.idle, [&] { return s.stopping || !s.jobs.empty(); });
        --s.waiting;
        if (!woken && s.threads > 1) break;
    }
    --s.threads;
    s.done.notify_all();
}

// With the lock held. False when the system has no thread to give.
bool start_thread(const std::shared_ptr<Pool::State>& state) {
    try {
        std::thread{[state] { serve(state); }}.detach();
    } catch (const std::system_error&) {
        return false;
    }
    ++state->threads;
    ++state->starting;
    return true;
}

}  // namespace

Pool::Pool(std::size_t ceiling, std::chrono::milliseconds idle) : m_state{std::make_shared<State>()} {
    m_state->ceiling = ceiling == 0 ? 1 : ceiling;
    m_state->idle = idle;
    std::lock_guard lock{m_state->mutex};
    if (!start_thread(m_state)) throw std::system_error{std::make_error_code(std::errc::resource_unavailable_try_again)};
}

Pool::~Pool() {
    std::unique_lock lock{m_state->mutex};
    m_state->stopping = true;
    m_state->wake.notify_all();
    m_state->done.wait(lock, [&] { return m_state->threads == 0; });
}

void Pool::post(std::function<void()> job) {
    auto& s = *m_state;
    {
        std::lock_guard lock{s.mutex};
        s.jobs.push_back(std::move(job));
        // A thread that cannot be had now leaves the job to the next one that is free.
        if (s.jobs.size() > s.waiting + s.starting && s.threads < s.ceiling) start_thread(m_state);
    }
    s.wake.notify_one();
}

std::size_t Pool::threads() const {
    std::lock_guard lock{m_state->mutex};
    return m_state->threads;
}

}  // namespace quorin::worker_pool
