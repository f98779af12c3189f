/*
 * Looks up commands by name and runs their handlers on worker threads. Dispatcher::dispatch packs
 * the command, its arguments and respond into a job for the one-thread serial pool or the async
 * pool. The job calls run, which wraps the arguments in Args, invokes the handler and turns its
 * answer or exception into one Reply. Args getters throw ArgError on bad input, so handlers need
 * no error paths of their own for it. The table must be filled before the Dispatcher takes it,
 * since afterwards it is only read.
 */
#include "core/commands.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "core/worker_pool.hpp"

#include <fmt/format.h>

namespace quorin::commands {

namespace {

// The shortest and longest command names; anything else is not looked up at all.
constexpr std::size_t MIN_NAME = 6;
// Both limits are inclusive: names of 6 and 27 bytes pass, 5 and 28 do not. Table::add enforces
// the same range as find, so a registered command can always be found.
constexpr std::size_t MAX_NAME = 27;

}  // namespace

ArgError::ArgError(const std::string& what) : std::runtime_error{text::excerpt(what, text::MESSAGE_CHARS)} {}

Args::Args(std::string command, json::Value object) : m_command{std::move(command)}, m_object(std::move(object)) {
    // Null, an array or a plain value counts as no arguments, so lookups by key stay valid and a
    // required key is reported as missing.
    if (!m_object.is_object()) m_object = json::Value::object();
}

ArgError Args::reject(std::string_view key, const std::string& why) const {
    return ArgError{fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, why)};
}

ArgError Args::mismatch(std::string_view key, const json::Value& found, std::string_view expected) const {
    return reject(key, fmt::format("invalid type: {}, expected {}", json::describe(found), expected));
}

// A null value counts as present here, so string() on it fails as a type mismatch, not as a
// missing key.
const json::Value& Args::required(std::string_view key) const {
    const auto it = m_object.find(key);
    if (it == m_object.end())
        throw reject(key, fmt::format("command {} missing required key {}", m_command, key));
    return *it;
}

// Treats null like an absent key. The pointer leads into m_object and is valid only while this
// Args lives.
const json::Value* Args::optional(std::string_view key) const {
    const auto it = m_object.find(key);
    if (it == m_object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string Args::string(std::string_view key) const {
    const auto& v = required(key);
    if (!v.is_string()) throw mismatch(key, v, "a string");
    return v.get<std::string>();
}

std::optional<std::string> Args::opt_string(std::string_view key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw mismatch(key, *v, "a string");
    return v->get<std::string>();
}

std::uint64_t Args::u64(std::string_view key) const {
    const auto& v = required(key);
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // A non-negative integer may be stored as signed, so a signed 5 is accepted here. A -1 gets
    // the value error below, and 5.0, being a float, ends in the type mismatch.
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (v.is_number_integer())
        throw reject(key, fmt::format("invalid value: integer `{}`, expected u64", v.get<std::int64_t>()));
    throw mismatch(key, v, "u64");
}

std::optional<std::uint64_t> Args::opt_u64(std::string_view key) const {
    // Only tests for presence; u64 looks the key up again and applies its own checks, so a present
    // value of the wrong type still throws.
    if (!optional(key)) return std::nullopt;
    return u64(key);
}

bool Args::boolean(std::string_view key) const {
    const auto& v = required(key);
    if (!v.is_boolean()) throw mismatch(key, v, "a boolean");
    return v.get<bool>();
}

std::optional<bool> Args::opt_boolean(std::string_view key) const {
    if (!optional(key)) return std::nullopt;
    return boolean(key);
}

std::vector<std::string> Args::strings(std::string_view key) const {
    const auto& v = required(key);
    if (!v.is_array()) throw mismatch(key, v, "a sequence");
    std::vector<std::string> out;
    for (const auto& element : v) {
        // One bad element rejects the whole list, and the message names the argument's key, not
        // the element's position.
        if (!element.is_string()) throw mismatch(key, element, "a string");
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::map<std::string, std::string> Args::string_map(std::string_view key) const {
    const auto& v = required(key);
    if (!v.is_object()) throw mismatch(key, v, "a map");
    std::map<std::string, std::string> out;
    for (const auto& [k, element] : v.items()) {
        if (!element.is_string()) throw mismatch(key, element, "a string");
        out.emplace(k, element.get<std::string>());
    }
    return out;
}

json::Value Args::value(std::string_view key) const { return required(key); }

std::optional<json::Value> Args::opt_value(std::string_view key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return *v;
}

void Table::add(std::string name, Mode mode, Handler handler) {
    if (name.size() < MIN_NAME || name.size() > MAX_NAME)
        throw std::logic_error{fmt::format("command name `{}` is out of the name-length range", name)};
    // Copied first because name is moved into the Command in the same call that takes the key, and
    // the order in which arguments are evaluated is not fixed.
    auto key = name;
    if (!m_commands.emplace(std::move(key), Command{std::move(name), mode, std::move(handler)}).second)
        throw std::logic_error{"command registered twice"};
}

const Command* Table::find(std::string_view name) const {
    if (name.size() < MIN_NAME || name.size() > MAX_NAME) return nullptr;
    const auto it = m_commands.find(name);
    // The pointer stays good while the table grows, because std::map does not move its elements on
    // insertion.
    return it == m_commands.end() ? nullptr : &it->second;
}

std::vector<std::string> Table::names() const {
    std::vector<std::string> out;
    for (const auto& [name, command] : m_commands) out.push_back(name);
    return out;
}

std::string not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", text::excerpt(name, text::NAME_QUOTE_CHARS));
}

Reply run(const Command& command, json::Value args) {
    try {
        // Built inside the try so that every getter failure in the handler, and any failure here,
        // ends as a reply.
        const Args a{command.name, std::move(args)};
        auto answer = command.handler(a);
        if (auto* raw = std::get_if<Raw>(&answer)) return Reply{Reply::Kind::Raw, std::move(raw->bytes)};
        if (auto* text = std::get_if<JsonText>(&answer)) return Reply{Reply::Kind::Ok, std::move(text->text)};
        return Reply{Reply::Kind::Ok, json::dump(std::get<json::Ordered>(answer))};
    } catch (const ArgError& e) {
        // Caught ahead of the broad catch, which would otherwise turn an argument refusal into an
        // error body.
        return Reply{Reply::Kind::Rejected, e.what()};
    } catch (...) {
        // The one broad catch: every failure becomes the error body here.
        return Reply{Reply::Kind::Error, json::dump(error::into_error_body(error::from_current_exception()))};
    }
}

// m_table is declared before both pools and so is destroyed after them, which matters because jobs
// hold pointers to its commands.
Dispatcher::Dispatcher(Table table, std::size_t async_ceiling)
    : m_table{std::move(table)},
      m_serial{std::make_unique<worker_pool::Pool>(1)},
      m_pool{std::make_unique<worker_pool::Pool>(async_ceiling)} {}

Dispatcher::~Dispatcher() = default;

bool Dispatcher::dispatch(const std::string& name, json::Value args, Respond respond) {
    const Command* command = m_table.find(name);
    if (!command) return false;
    // The job is mutable because it moves args out when it runs, so it can be run only once.
    auto job = [command, args = std::move(args), respond = std::move(respond)]() mutable {
        respond(run(*command, std::move(args)));
    };
    if (command->mode == Mode::Async)
        m_pool->post(std::move(job));
    else
        m_serial->post(std::move(job));
    return true;
}

}  // namespace quorin::commands
