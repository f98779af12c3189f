#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorin::test {

// Listens to a dev bridge's GET /events and keeps every app event it sends.
class EventStream {
public:
    explicit EventStream(int port) : m_client{"127.0.0.1", port} {
        m_client.set_read_timeout(60, 0);
        m_thread = std::thread{[this] {
            m_client.Get(
                "/events",
                [this](const httplib::Response&) {
                    {
                        std::lock_guard lock{m_mutex};
                        m_open = true;
                    }
                    m_wake.notify_all();
                    return true;
                },
                [this](const char* data, std::size_t size) {
                    add(std::string{data, size});
                    return !m_stop.load();
                });
        }};
        // The bridge takes the stream on before it sends the answer's head, so every event
        // from here on reaches it.
        std::unique_lock lock{m_mutex};
        if (!m_wake.wait_for(lock, std::chrono::seconds(20), [&] { return m_open; })) {
            lock.unlock();
            close();
            throw std::runtime_error{"the event stream did not open"};
        }
    }
    ~EventStream() { close(); }
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Payloads of the events named `name`, after waiting until there are `count` of them.
    std::vector<nlohmann::json> wait_for(const std::string& name, std::size_t count = 1,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock{m_mutex};
        m_wake.wait_for(lock, timeout, [&] { return named(name).size() >= count; });
        return named(name);
    }
    std::vector<nlohmann::json> all() {
        std::lock_guard lock{m_mutex};
        return m_events;
    }

private:
    void close() {
        m_stop = true;
        m_client.stop();
        if (m_thread.joinable()) m_thread.join();
    }
    void add(const std::string& chunk) {
        {
            std::lock_guard lock{m_mutex};
            m_buffer += chunk;
            std::size_t end;
            while ((end = m_buffer.find("\n\n")) != std::string::npos) {
                const auto block = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                if (block.rfind("data: ", 0) == 0) m_events.push_back(nlohmann::json::parse(block.substr(6)));
            }
        }
        m_wake.notify_all();
    }
    std::vector<nlohmann::json> named(const std::string& name) const {
        std::vector<nlohmann::json> out;
        for (const auto& e : m_events)
            if (e["event"] == name) out.push_back(e["payload"]);
        return out;
    }

    httplib::Client m_client;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;                  // the answer's head came; guarded by m_mutex
    std::string m_buffer;                 // guarded by m_mutex
    std::vector<nlohmann::json> m_events;  // guarded by m_mutex
};

}  // namespace quorin::test
