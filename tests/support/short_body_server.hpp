#pragma once

#include "support/eventually.hpp"

#include <httplib.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace quorin::test {

// Answers every GET and POST on 127.0.0.1 with headers that promise 1,000 bytes of JSON
// and a body that stops after five, as a connection lost in the middle of an answer.
class ShortBodyServer {
public:
    ShortBodyServer() {
        const auto cut = [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0) return false;
                sink.write("{\"a\":", 5);
                return true;
            });
        };
        m_server.Get(".*", cut);
        m_server.Post(".*", cut);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread{[this] { m_server.listen_after_bind(); }};
        if (!eventually([&] { return m_server.is_running(); })) throw std::runtime_error{"the server did not start"};
    }
    ~ShortBodyServer() {
        m_server.stop();
        m_thread.join();
    }
    ShortBodyServer(const ShortBodyServer&) = delete;
    ShortBodyServer& operator=(const ShortBodyServer&) = delete;

    std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace quorin::test
