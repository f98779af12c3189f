#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorin::test {

// What the proxy answers in place of the upstream: these bytes as they are (nothing at
// all for an empty text), then the connection is held for `hold` and closed.
struct Canned {
    std::string bytes;
    std::chrono::milliseconds hold{0};
};

// Stands in front of the fake platform on a port of its own, on 127.0.0.1, and passes
// every request through, except those for which `intercept` (given the request's line
// and headers) answers something of its own: a peer that breaks off or stalls.
class Proxy {
public:
    using Intercept = std::function<std::optional<Canned>(const std::string& head)>;

    Proxy(int upstream, Intercept intercept) : m_upstream{upstream}, m_intercept{std::move(intercept)} {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error{"listen failed"};
        m_port = ntohs(address.sin_port);
        m_thread = std::thread{[this] {
            for (int client; (client = ::accept(m_fd, nullptr, nullptr)) >= 0;)
                std::thread{[this, client] { serve(client); }}.detach();
        }};
    }
    ~Proxy() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        return a;
    }
    static void pump(int from, int to) {
        char buffer[65536];
        for (ssize_t n; (n = ::recv(from, buffer, sizeof buffer, 0)) > 0;)
            if (::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
        ::shutdown(to, SHUT_WR);
    }
    void serve(int client) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const auto n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        if (const auto canned = m_intercept(head)) {
            if (!canned->bytes.empty()) ::send(client, canned->bytes.data(), canned->bytes.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(canned->hold);
            ::close(client);
            return;
        }
        const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = loopback(m_upstream);
        if (::connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::send(upstream, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
            std::thread back{[&] { pump(upstream, client); }};
            pump(client, upstream);
            back.join();
        }
        ::close(upstream);
        ::close(client);
    }

    int m_upstream;
    Intercept m_intercept;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace quorin::test
