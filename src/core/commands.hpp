#pragma once

#include "core/json.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace quorin::worker_pool {
class Pool;
}

// The command table and its dispatcher: the one way the interface reaches the
// native side.
namespace quorin::commands {

// How a command runs. Sync and Inline run one at a time, in order, on one serial
// worker thread (never the window's thread); Async each start at once on a pool that
// grows with them, so one waiting on the network never holds up another.
enum class Mode { Sync, Inline, Async };

// A call refused for its arguments: the shell's own text, not an error body, and
// not recorded in the diagnostics ring. The text is cut to text::MESSAGE_CHARS
// characters: it may quote the arguments.
class ArgError : public std::runtime_error {
public:
    explicit ArgError(const std::string& what);
};

// The arguments of one call, read by key in the order the handler asks for them.
class Args {
public:
    Args(std::string command, json::Value object);

    const std::string& command() const { return m_command; }

    std::string string(std::string_view key) const;
    std::optional<std::string> opt_string(std::string_view key) const;
    std::uint64_t u64(std::string_view key) const;
    std::optional<std::uint64_t> opt_u64(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> opt_boolean(std::string_view key) const;
    std::vector<std::string> strings(std::string_view key) const;
    // An object whose every member is a string, keys in byte order.
    std::map<std::string, std::string> string_map(std::string_view key) const;
    // Any JSON value, null included (required key).
    json::Value value(std::string_view key) const;
    // Any JSON value; absent or null give none.
    std::optional<json::Value> opt_value(std::string_view key) const;

    // A record read by its own reader; a reader failure is an argument rejection.
    template <typename Read>
    auto record(std::string_view key, Read read) const -> decltype(read(std::declval<const json::Value&>())) {
        const auto& v = required(key);
        try {
            return read(v);
        } catch (const json::ReadError& e) {
            throw reject(key, e.what());
        }
    }

private:
    const json::Value& required(std::string_view key) const;
    const json::Value* optional(std::string_view key) const;
    ArgError reject(std::string_view key, const std::string& why) const;
    ArgError mismatch(std::string_view key, const json::Value& found, std::string_view expected) const;

    std::string m_command;
    json::Value m_object;
};

// The one non-JSON answer: raw bytes.
struct Raw {
    std::string bytes;
};

// A JSON answer already written as compact text, for an answer too large to build as a
// value first.
struct JsonText {
    std::string text;
};

using Answer = std::variant<json::Ordered, Raw, JsonText>;
using Handler = std::function<Answer(const Args&)>;

struct Command {
    std::string name;
    Mode mode;
    Handler handler;
};

class Table {
public:
    // Adding a name twice is a programming error and throws std::logic_error.
    void add(std::string name, Mode mode, Handler handler);
    const Command* find(std::string_view name) const;
    std::size_t size() const { return m_commands.size(); }
    std::vector<std::string> names() const;

private:
    std::map<std::string, Command, std::less<>> m_commands;
};

// What a call is answered with.
struct Reply {
    enum class Kind {
        Ok,        // body: JSON text of the result
        Raw,       // body: the bytes
        Error,     // body: JSON text of the error body
        Rejected,  // body: the shell's plain text (argument refusals)
    };
    Kind kind;
    std::string body;
};

using Respond = std::function<void(Reply)>;

// Runs one command's handler and turns its outcome into a reply: the error body for a
// failed operation (recorded in the diagnostics ring), the plain text for bad arguments.
Reply run(const Command& command, json::Value args);

// "Command {} not found": the shell's answer for a name that is not in the table.
std::string not_found_text(std::string_view name);

class Dispatcher {
public:
    // Past `async_ceiling` running asynchronous commands, the next ones wait in order.
    explicit Dispatcher(Table table, std::size_t async_ceiling = 256);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Takes one call in hand and answers it later through `respond`, on a worker
    // thread. Returns false, answering nothing, when the name is not a command.
    bool dispatch(const std::string& name, json::Value args, Respond respond);

    const Table& table() const { return m_table; }

private:
    Table m_table;
    std::unique_ptr<worker_pool::Pool> m_serial;
    std::unique_ptr<worker_pool::Pool> m_pool;
};

}  // namespace quorin::commands
