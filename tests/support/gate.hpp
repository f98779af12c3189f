#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Holds fake-platform handlers until a test lets them go, so a test can act while a
// request is in flight.
namespace quorin::test {

class Gate {
public:
    // Called by the handler: counts the arrival, then waits until opened.
    void pass() {
        std::unique_lock lock{m_mutex};
        ++m_arrived;
        m_wake.notify_all();
        m_wake.wait_for(lock, std::chrono::seconds(30), [&] { return m_open; });
    }
    // Waits until `count` handlers are held; false on time-out.
    bool wait_arrived(int count = 1) {
        std::unique_lock lock{m_mutex};
        return m_wake.wait_for(lock, std::chrono::seconds(20), [&] { return m_arrived >= count; });
    }
    void open() {
        std::lock_guard lock{m_mutex};
        m_open = true;
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_arrived = 0;    // guarded by m_mutex
    bool m_open = false;  // guarded by m_mutex
};

}  // namespace quorin::test
