/*
 * Reads JSON text into values, checks those values field by field and writes them back as compact
 * text. Reading goes through parse_with, whose Builder receives the parser's events and refuses,
 * drops or records repeated keys. An Object then wraps a value with its path, and its accessors go
 * through find, where a repeat recorded by a Document is refused once that field is asked for.
 * Failed reads and conversions end in a ReadError that says where and why. Writing is a separate
 * path: dump and the append functions share the string and integer writers.
 */
#include "core/json.hpp"

#include "core/text.hpp"
#include "sys/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include <limits>

namespace quorin::json {

namespace {

// KeepLast lets a later member replace an earlier one of the same name; Refuse ends the parse at
// the second.
enum class Duplicates { Refuse, KeepLast };

// Builds a value from SAX events so that duplicate keys can be seen (the DOM
// parser silently keeps the last one).
class Builder : public nlohmann::json_sax<Value> {
public:
    using Repeated = std::set<std::pair<const void*, std::string>, std::less<>>;

    // The set of repeats is filled under KeepLast only and belongs to the caller, so it must
    // outlive the parse. An entry pairs the address of an object's member map with the repeated
    // key.
    explicit Builder(Duplicates duplicates, Repeated* repeated = nullptr)
        : m_duplicates{duplicates}, m_repeated{repeated} {}

    // Moves the root out, so it is for one call after a successful parse; the builder's inner
    // pointers are of no use afterwards.
    Value take() { return std::move(m_root); }
    const std::string& error() const { return m_error; }

    // The event methods answer true to go on; false makes the parser stop, and parse_with then
    // reports the stored reason.
    bool null() override { return put(Value(nullptr)); }
    bool boolean(bool val) override { return put(Value(val)); }
    bool number_integer(number_integer_t val) override { return put(Value(val)); }
    bool number_unsigned(number_unsigned_t val) override { return put(Value(val)); }
    bool number_float(number_float_t val, const string_t&) override { return put(Value(val)); }
    bool string(string_t& val) override { return put(Value(std::move(val))); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override {
        // Counts the containers still open, before the new one is added. The limit also bounds the
        // recursion of forget and write for any value that was parsed here.
        if (m_stack.size() >= MAX_DEPTH) return fail("nested too deeply");
        if (!put(Value::object())) return false;
        // The pointer leads to the container in its final place inside its parent. It stays valid
        // while the container is open because new elements go to the innermost one: a parent array
        // cannot grow, and so cannot move its elements, until this one is closed.
        m_stack.push_back(m_last);
        return true;
    }
    bool key(string_t& val) override {
        Value* object = m_stack.back();
        if (object->contains(val)) {
            if (m_duplicates == Duplicates::Refuse)
                return fail(fmt::format("duplicate key `{}`", text::excerpt(val)));
            // Must come before the erase, while the addresses inside the old value still belong to
            // it.
            if (m_repeated) forget(object->at(val));
            // The old member has to go, since put uses emplace, which would keep an existing one:
            // {"a":1,"a":2} ends with a as 2.
            object->erase(val);
            // The member map keeps its address when the root value is moved out.
            if (m_repeated) m_repeated->emplace(&object->get_ref<const Value::object_t&>(), val);
        }
        // Held until the next event brings the value, which put stores under this name.
        m_key = std::move(val);
        return true;
    }
    bool end_object() override {
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (m_stack.size() >= MAX_DEPTH) return fail("nested too deeply");
        if (!put(Value::array())) return false;
        m_stack.push_back(m_last);
        return true;
    }
    bool end_array() override {
        m_stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        // nlohmann's text names the position; keep it, it is what the reader says. It
        // quotes the token last read, which may be the whole of a huge string.
        std::string what = ex.what();
        // Removes the library's bracketed prefix: "[json.exception.parse_error.101] parse error at
        // ..." becomes "parse error at ...".
        const auto cut = what.find("] ");
        if (cut != std::string::npos) what.erase(0, cut + 2);
        // The library takes a NUL byte for the end of the text; say what it really met.
        if (position > 0 && position <= m_text.size() && m_text[position - 1] == '\0')
            replace_first(what, "unexpected end of input", "unexpected NUL byte");
        return fail(text::excerpt(what));
    }
    // Keeps a view, not a copy. parse_error looks into it, so it must be set before parsing starts
    // and the text must live until parsing ends.
    void set_text(std::string_view text) { m_text = text; }

private:
    static void replace_first(std::string& text, std::string_view from, std::string_view to) {
        if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    }

    // Drops what was recorded of the objects inside a value about to be discarded: a
    // later object may take the freed address and must not inherit their repeats.
    void forget(const Value& v) {
        if (v.is_object()) {
            // The empty string sorts before every other key, so lower_bound finds the first entry
            // of this address and the loop erases the whole run belonging to it.
            const void* members = &v.get_ref<const Value::object_t&>();
            auto it = m_repeated->lower_bound(std::make_pair(members, std::string{}));
            while (it != m_repeated->end() && it->first == members) it = m_repeated->erase(it);
            for (const auto& [_, member] : v.items()) forget(member);
        } else if (v.is_array()) {
            for (const auto& element : v) forget(element);
        }
    }

    // Places a value where the parse currently stands: as the root when nothing is open, under
    // m_key in an object, or at the end of an array. m_last then points to the stored value, which
    // start_object and start_array push as the new innermost container.
    bool put(Value&& v) {
        if (m_stack.empty()) {
            m_root = std::move(v);
            m_last = &m_root;
            return true;
        }
        Value* parent = m_stack.back();
        if (parent->is_object()) {
            auto [it, inserted] = parent->emplace(m_key, std::move(v));
            m_last = &it.value();
        } else {
            parent->push_back(std::move(v));
            m_last = &parent->back();
        }
        return true;
    }
    bool fail(std::string text) {
        // The first reason is kept; a later one does not overwrite it.
        if (m_error.empty()) m_error = std::move(text);
        return false;
    }

    Duplicates m_duplicates;
    Repeated* m_repeated;
    Value m_root;
    Value* m_last = nullptr;
    // The open containers, outermost first; the last one receives the next value.
    std::vector<Value*> m_stack;
    std::string m_key;
    std::string m_error;
    std::string_view m_text;
};

// Where byte `at` of `text` stands, as the library's own refusals name it.
std::string position_of(std::string_view text, std::size_t at) {
    const auto before = text.substr(0, at);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const auto line_start = before.rfind('\n');
    const auto column = at - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
    return fmt::format("line {}, column {}", line, column);
}

// The shared core of parse, parse_free and Document. It returns a complete value or throws
// ReadError; a partly built value is dropped with the builder. Text after the value is refused
// too, through the strict flag and the NUL check that follows.
Value parse_with(std::string_view text, Duplicates duplicates, Builder::Repeated* repeated = nullptr) {
    Builder builder{duplicates, repeated};
    builder.set_text(text);
    const bool ok = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                     /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) throw ReadError{builder.error().empty() ? "invalid JSON" : builder.error()};
    // The library ends the text at a NUL byte. Inside a string one is refused already, so
    // one left here follows the value: trailing data like any other.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        throw ReadError{fmt::format("parse error at {}: syntax error while parsing value - unexpected NUL byte; "
                                    "expected end of input",
                                    position_of(text, nul))};
    return builder.take();
}

const char* type_name(const Value& v) {
    switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return "a boolean";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return "an integer";
    case Value::value_t::number_float: return "a floating-point number";
    case Value::value_t::string: return "a string";
    case Value::value_t::array: return "an array";
    case Value::value_t::object: return "an object";
    default: return "an unsupported value";
    }
}

// The message joins place, found type and wanted type, for example "invalid type at job.name:
// null, expected a string".
[[noreturn]] void mismatch(const Value& v, std::string_view what, std::string_view expected) {
    throw ReadError{fmt::format("invalid type at {}: {}, expected {}", what, type_name(v), expected)};
}

}  // namespace

// Shortened here, so every ReadError is bounded however much input its message quotes.
ReadError::ReadError(const std::string& what) : std::runtime_error{text::excerpt(what, text::MESSAGE_CHARS)} {}

Value parse(std::string_view text) { return parse_with(text, Duplicates::Refuse); }

Value parse_free(std::string_view text) { return parse_with(text, Duplicates::KeepLast); }

// Parsing writes into m_repeated while m_root is being initialised, so m_repeated must be declared
// before m_root.
Document::Document(std::string_view text) : m_root(parse_with(text, Duplicates::KeepLast, &m_repeated)) {}

// Recognises an object by the address of its member map. It therefore answers for values inside
// this document; a copy of such an object has a map of its own and shows no repeats.
bool Document::repeated(const Value& object, std::string_view key) const {
    if (!object.is_object() || m_repeated.empty()) return false;
    const void* members = &object.get_ref<const Value::object_t&>();
    return m_repeated.find(std::make_pair(members, std::string{key})) != m_repeated.end();
}

std::string describe(const Value& v) {
    switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Value::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Value::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    // Dumped first, so the text appears quoted and escaped, then shortened.
    case Value::value_t::string: return fmt::format("string {}", text::excerpt(dump(v)));
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "value";
    }
}

namespace {

// Whether any of the 8 bytes is a control character, '"' or '\\': the bytes a JSON
// string cannot hold as they are.
bool needs_escape(std::uint64_t word) {
    // Tests eight bytes at once. Subtracting 0x20 sets the top bit of a smaller byte: 0x0A becomes
    // 0xEA, while 0x41 becomes 0x21. The ~word part excludes bytes that had the top bit already,
    // so UTF-8 such as 0xC3 passes. For a quote or backslash the XOR turns a match into zero,
    // which zero_in finds the same way. A borrow can mark a neighbouring byte too, but only when a
    // real hit started it, so the answer for the whole word holds.
    constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
    const auto zero_in = [](std::uint64_t v) { return (v - ONES) & ~v & HIGH; };
    return (((word - ONES * 0x20) & ~word & HIGH) | zero_in(word ^ (ONES * '"')) | zero_in(word ^ (ONES * '\\'))) != 0;
}

// As nlohmann's compact dump writes a string, faster: valid text is copied in runs and
// only what must be escaped is. Text that is not valid UTF-8 goes to nlohmann's own
// writer, whose replacements stand.
template <typename Json>
void write_string(std::string& out, std::string_view text) {
    if (!sys::utf8::is_valid_utf8(text)) {
        out += Json(std::string{text}).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    const char* data = text.data();
    const std::size_t size = text.size();
    // Start of the bytes checked but not yet copied. They are appended in one piece when an escape
    // interrupts them or the text ends: a"b is copied as a, then the escaped quote, then b.
    std::size_t run = 0;
    for (std::size_t i = 0; i < size;) {
        if (i + 8 <= size) {
            std::uint64_t word;
            // memcpy reads the word from any address, where a cast pointer would need alignment.
            // If the word holds something to escape, the code below advances by a single byte and
            // the next round tries a word again.
            std::memcpy(&word, data + i, sizeof word);
            if (!needs_escape(word)) {
                i += 8;
                continue;
            }
        }
        // Unsigned, so that bytes from 0x80 up compare as large numbers and are not taken for
        // control characters.
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // The pending run must go out before the escape, or the order of the text would change.
        out.append(data + run, i - run);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        }
        // The next run begins after the escaped byte, which has been written in its other form.
        run = ++i;
    }
    out.append(data + run, size - run);
    out += '"';
}

template <typename Integer>
void write_integer(std::string& out, Integer n) {
    // The longest 64-bit values, signed or unsigned, take 20 characters, so to_chars cannot run
    // out of room and its error result needs no check. It writes no terminator, hence the append
    // by range.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

// The text of nlohmann's compact dump (no spaces, members in their container's order).
template <typename Json>
void write(std::string& out, const Json& value) {
    using Type = typename Json::value_t;
    switch (value.type()) {
    case Type::object: {
        out += '{';
        bool first = true;
        // Iterators are used because the loop needs the key along with the value.
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ',';
            first = false;
            write_string<Json>(out, it.key());
            out += ':';
            write(out, it.value());
        }
        out += '}';
        return;
    }
    case Type::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            write(out, element);
        }
        out += ']';
        return;
    }
    // Taken by reference, which spares a copy of a possibly long string.
    case Type::string: write_string<Json>(out, value.template get_ref<const std::string&>()); return;
    case Type::boolean: out += value.template get<bool>() ? "true" : "false"; return;
    case Type::null: out += "null"; return;
    case Type::number_integer: write_integer(out, value.template get<std::int64_t>()); return;
    case Type::number_unsigned: write_integer(out, value.template get<std::uint64_t>()); return;
    default:
        // Floating-point numbers, binary values: rare in answers, and nlohmann's forms stand.
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

}  // namespace

std::string dump(const Value& value) {
    std::string out;
    write(out, value);
    return out;
}

std::string dump(const Ordered& value) {
    std::string out;
    write(out, value);
    return out;
}

// Ordered matters here only for invalid UTF-8, where it selects the nlohmann type that does the
// writing.
void append_string(std::string& out, std::string_view text) { write_string<Ordered>(out, text); }

void append_unsigned(std::string& out, std::uint64_t n) { write_integer(out, n); }

// Indents by two spaces and replaces invalid UTF-8 instead of throwing.
std::string dump_pretty(const Ordered& value) {
    return value.dump(2, ' ', false, Ordered::error_handler_t::replace);
}

std::string as_text(const Value& v, std::string_view what) {
    if (!v.is_string()) mismatch(v, what, "a string");
    return v.get<std::string>();
}

// The library stores integers as signed or unsigned, and is_number_integer is true for both, so
// the unsigned case comes first. A signed value of 0 or more is accepted as well. What is left of
// the integers is negative and gets a message with its value; 2.0 is a floating-point number and
// is refused as a type.
std::uint64_t as_u64(const Value& v, std::string_view what) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (v.is_number_integer())
        throw ReadError{fmt::format("invalid value at {}: {}, expected an unsigned integer", what, v.get<std::int64_t>())};
    mismatch(v, what, "an unsigned integer");
}

std::uint32_t as_u32(const Value& v, std::string_view what) {
    const auto n = as_u64(v, what);
    // The largest accepted value is 4294967295; one more is refused, not cut to 0.
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw ReadError{fmt::format("invalid value at {}: {} is out of range for u32", what, n)};
    return static_cast<std::uint32_t>(n);
}

std::int64_t as_i64(const Value& v, std::string_view what) {
    // The second test is needed because an unsigned value also answers true to the first, and
    // reading a large one as signed would change it.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw ReadError{fmt::format("invalid value at {}: {} is out of range for i64", what, n)};
        return static_cast<std::int64_t>(n);
    }
    mismatch(v, what, "an integer");
}

std::int32_t as_i32(const Value& v, std::string_view what) {
    const auto n = as_i64(v, what);
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
        throw ReadError{fmt::format("invalid value at {}: {} is out of range for i32", what, n)};
    return static_cast<std::int32_t>(n);
}

// Integers are accepted too; beyond 2^53 the conversion to double can round them.
double as_number(const Value& v, std::string_view what) {
    if (!v.is_number()) mismatch(v, what, "a number");
    return v.get<double>();
}

bool as_bool(const Value& v, std::string_view what) {
    if (!v.is_boolean()) mismatch(v, what, "a boolean");
    return v.get<bool>();
}

std::vector<std::string> as_texts(const Value& v, std::string_view what) {
    if (!v.is_array()) mismatch(v, what, "an array of strings");
    std::vector<std::string> out;
    out.reserve(v.size());
    std::size_t i = 0;
    // The index becomes part of the path, so a wrong third element of tags is reported at tags[2].
    // One wrong element refuses the whole array.
    for (const auto& element : v) out.push_back(as_text(element, fmt::format("{}[{}]", what, i++)));
    return out;
}

// Keeps a pointer to the value, not a copy, so the value must outlive this Object.
Object::Object(const Value& value, std::string_view what) : m_value{&value}, m_what{what} {
    if (!value.is_object()) mismatch(value, what, "an object");
}

// With a document, find also refuses repeated keys. The value must lie inside that document, which
// has to outlive this Object as well.
Object::Object(const Value& value, std::string_view what, const Document& document) : Object{value, what} {
    m_document = &document;
}

// Hands the document on, so repeats are noticed in inner objects as they are in the outer one.
Object Object::nested(const Value& value, std::string_view what) const {
    Object out{value, what};
    out.m_document = m_document;
    return out;
}

// Extends the path by one step: name inside job becomes job.name.
std::string Object::where(std::string_view key) const { return fmt::format("{}.{}", m_what, key); }

// True for a member that is null, and it does not look for repeats; has differs in both.
bool Object::contains(std::string_view key) const { return m_value->contains(key); }

bool Object::has(std::string_view key) const {
    const auto* v = find(key);
    return v && !v->is_null();
}

const Value* Object::find(std::string_view key) const {
    // Checked before the lookup, because the value itself holds the last of the repeated members
    // and shows no sign of the others. A repeated key that nobody asks for through here causes no
    // error.
    if (m_document && m_document->repeated(*m_value, key))
        throw ReadError{fmt::format("duplicate field `{}` in {}", key, m_what)};
    const auto it = m_value->find(key);
    return it == m_value->end() ? nullptr : &*it;
}

// A null member counts as present and is returned; the conversion that follows then reports it as
// the wrong type.
const Value& Object::required(std::string_view key) const {
    const auto* v = find(key);
    if (!v) throw ReadError{fmt::format("missing field `{}` in {}", key, m_what)};
    return *v;
}

// Treats null like a missing member. The opt_ accessors build on this: both cases give an empty
// result, while a value of the wrong type still throws.
const Value* Object::optional(std::string_view key) const {
    const auto* v = find(key);
    return (v && !v->is_null()) ? v : nullptr;
}

std::string Object::text(std::string_view key) const { return as_text(required(key), where(key)); }

std::optional<std::string> Object::opt_text(std::string_view key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return as_text(*v, where(key));
}

std::uint64_t Object::u64(std::string_view key) const { return as_u64(required(key), where(key)); }

std::optional<std::uint64_t> Object::opt_u64(std::string_view key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return as_u64(*v, where(key));
}

std::uint32_t Object::u32(std::string_view key) const { return as_u32(required(key), where(key)); }

std::optional<std::uint32_t> Object::opt_u32(std::string_view key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return as_u32(*v, where(key));
}

std::int64_t Object::i64(std::string_view key) const { return as_i64(required(key), where(key)); }

std::optional<std::int64_t> Object::opt_i64(std::string_view key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return as_i64(*v, where(key));
}

std::int32_t Object::i32(std::string_view key) const { return as_i32(required(key), where(key)); }

std::optional<std::int32_t> Object::opt_i32(std::string_view key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return as_i32(*v, where(key));
}

double Object::number(std::string_view key) const { return as_number(required(key), where(key)); }

std::optional<double> Object::opt_number(std::string_view key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return as_number(*v, where(key));
}

bool Object::boolean(std::string_view key) const { return as_bool(required(key), where(key)); }

std::optional<bool> Object::opt_boolean(std::string_view key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return as_bool(*v, where(key));
}

// The inner object refers to the same underlying value and carries the longer path, so errors
// deeper down name the full way to the field.
Object Object::object(std::string_view key) const { return nested(required(key), where(key)); }

std::optional<Object> Object::opt_object(std::string_view key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return nested(*v, where(key));
}

// Leaves the type to the caller: the member must exist, but null is accepted.
const Value& Object::any(std::string_view key) const { return required(key); }

// Checks the container alone; its elements are left to the caller. The reference is valid as long
// as the wrapped value.
const Value& Object::array(std::string_view key) const {
    const auto& v = required(key);
    if (!v.is_array()) mismatch(v, where(key), "an array");
    return v;
}

// The null pointer means missing or null, which keeps an empty array distinct from no array.
const Value* Object::opt_array(std::string_view key) const {
    const auto* v = optional(key);
    if (v && !v->is_array()) mismatch(*v, where(key), "an array");
    return v;
}

std::vector<std::string> Object::texts(std::string_view key) const { return as_texts(required(key), where(key)); }

std::optional<std::vector<std::string>> Object::opt_texts(std::string_view key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return as_texts(*v, where(key));
}

}  // namespace quorin::json
