#pragma once

#include "sys/credential_store.hpp"
#include "sys/events.hpp"
#include "sys/opener.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Recording stand-ins for what the shell does for the core: tests install them for the
// length of one case and look at what the program handed over.
namespace quorin::test {

// Every URL or path handed to the opener; optionally refuses them all.
class RecordingOpener : public sys::opener::Opener {
public:
    RecordingOpener() { sys::opener::install(this); }
    ~RecordingOpener() override { sys::opener::install(nullptr); }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    void open_url(const std::string& url) override { record(url); }
    void open_path(const std::string& path) override { record(path); }

    void set_failing(bool failing) {
        std::lock_guard lock{m_mutex};
        m_failing = failing;
    }
    std::vector<std::string> opened() const {
        std::lock_guard lock{m_mutex};
        return m_opened;
    }

private:
    void record(const std::string& s) {
        std::lock_guard lock{m_mutex};
        if (m_failing) throw std::runtime_error{"no browser available"};
        m_opened.push_back(s);
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;  // guarded by m_mutex
    bool m_failing = false;             // guarded by m_mutex
};

// Every app event emitted, in order, with a way to wait for one.
class RecordingEmitter : public sys::events::Emitter {
public:
    struct Event {
        std::string name;
        nlohmann::ordered_json payload;
    };

    RecordingEmitter() { sys::events::install(this); }
    ~RecordingEmitter() override { sys::events::install(nullptr); }
    RecordingEmitter(const RecordingEmitter&) = delete;
    RecordingEmitter& operator=(const RecordingEmitter&) = delete;

    void emit(const std::string& name, const nlohmann::ordered_json& payload) override {
        {
            std::lock_guard lock{m_mutex};
            m_events.push_back({name, payload});
        }
        m_wake.notify_all();
    }

    std::vector<Event> events() const {
        std::lock_guard lock{m_mutex};
        return m_events;
    }
    std::vector<nlohmann::ordered_json> payloads(const std::string& name) const {
        std::vector<nlohmann::ordered_json> out;
        for (const auto& e : events())
            if (e.name == name) out.push_back(e.payload);
        return out;
    }
    // Waits until `count` events named `name` have been emitted; false on time-out.
    bool wait_for(const std::string& name, std::size_t count = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock{m_mutex};
        return m_wake.wait_for(lock, timeout, [&] {
            std::size_t n = 0;
            for (const auto& e : m_events) n += e.name == name ? 1 : 0;
            return n >= count;
        });
    }
    void clear() {
        std::lock_guard lock{m_mutex};
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Event> m_events;  // guarded by m_mutex
};

// An in-memory credential store whose writes and deletes can be made to fail.
class FlakyStore : public sys::credential_store::Store {
public:
    FlakyStore() { sys::credential_store::install(this); }
    ~FlakyStore() override { sys::credential_store::install(nullptr); }
    FlakyStore(const FlakyStore&) = delete;
    FlakyStore& operator=(const FlakyStore&) = delete;

    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        std::lock_guard lock{m_mutex};
        ++m_reads;
        if (m_fail_read) throw sys::credential_store::Error{"refused"};
        return m_memory.read(service, account);
    }
    void set(const std::string& service, const std::string& account, const std::string& secret) override {
        std::lock_guard lock{m_mutex};
        ++m_writes;
        if (m_fail_set) throw sys::credential_store::Error{"refused"};
        m_memory.set(service, account, secret);
    }
    void remove(const std::string& service, const std::string& account) override {
        std::lock_guard lock{m_mutex};
        ++m_removes;
        if (m_fail_remove) throw sys::credential_store::Error{"refused"};
        m_memory.remove(service, account);
    }

    void fail(bool read, bool set, bool remove) {
        std::lock_guard lock{m_mutex};
        m_fail_read = read;
        m_fail_set = set;
        m_fail_remove = remove;
    }
    int reads() const { std::lock_guard lock{m_mutex}; return m_reads; }
    int writes() const { std::lock_guard lock{m_mutex}; return m_writes; }
    int removes() const { std::lock_guard lock{m_mutex}; return m_removes; }

private:
    mutable std::mutex m_mutex;
    sys::credential_store::MemoryStore m_memory;
    bool m_fail_read = false, m_fail_set = false, m_fail_remove = false;  // guarded by m_mutex
    int m_reads = 0, m_writes = 0, m_removes = 0;                         // guarded by m_mutex
};

}  // namespace quorin::test
