#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The strict JSON reader shared by every record read from the platform, the
// interface and stored files. Values read keep their object members in byte order
// of the keys; records are written with nlohmann::ordered_json in their own order.
namespace quorin::json {

using Value = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// A document or record that cannot be read. The text is the reader's description, cut
// to text::MESSAGE_CHARS characters: it may quote what was read.
class ReadError : public std::runtime_error {
public:
    explicit ReadError(const std::string& what);
};

// The deepest nesting of arrays and objects a document may have. Values are copied and
// written recursively, so a deeper one from outside could exhaust the stack.
inline constexpr std::size_t MAX_DEPTH = 512;

// Parses one document: a key given twice in one object and anything but white
// space after the value are refused. An integer beyond the 64-bit range is kept as
// a floating-point number, so integer reads refuse it.
Value parse(std::string_view text);

// Parses a free value (kept whole and handed on): a repeated key keeps its last value.
Value parse_free(std::string_view text);

class Object;

// A document whose records are read field by field. A repeated key keeps its last
// value, as free values and maps want, and the document remembers each repetition,
// so that an Object reading through it refuses a repeated key of its own record.
// Anything but white space after the value is refused.
class Document {
public:
    explicit Document(std::string_view text);
    Document(Document&&) = default;
    Document& operator=(Document&&) = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const Value& root() const { return m_root; }
    // Whether `key` was given more than once in `object`, an object of this document.
    bool repeated(const Value& object, std::string_view key) const;

private:
    // Declared first: the parse that fills m_root records into it.
    std::set<std::pair<const void*, std::string>, std::less<>> m_repeated;
    Value m_root;
};

// A value as the readers name it in their refusals: "string \"x\"", "integer `3`", "map".
std::string describe(const Value& v);

// Compact text of a value; invalid UTF-8 in strings is replaced, never thrown.
std::string dump(const Value& value);
std::string dump(const Ordered& value);
// Two-space indented text, the form of stored state files.
std::string dump_pretty(const Ordered& value);
// Appends a string or an unsigned number as `dump` writes it, for an answer so large
// that it is written out directly rather than built as a value first.
void append_string(std::string& out, std::string_view text);
void append_unsigned(std::string& out, std::uint64_t n);

// Element readers: each refuses a value of another JSON type (null included),
// naming `what` in its description.
std::string as_text(const Value& v, std::string_view what);
std::uint64_t as_u64(const Value& v, std::string_view what);
std::uint32_t as_u32(const Value& v, std::string_view what);
std::int64_t as_i64(const Value& v, std::string_view what);
std::int32_t as_i32(const Value& v, std::string_view what);
double as_number(const Value& v, std::string_view what);
bool as_bool(const Value& v, std::string_view what);
std::vector<std::string> as_texts(const Value& v, std::string_view what);

// Reads the members of one object. Keys the record does not list are ignored.
// "opt_" readers take an absent key and null alike as none; the others require
// the key and refuse null.
class Object {
public:
    Object(const Value& value, std::string_view what);
    // Reads an object of `document`: a key of this record given twice is refused.
    Object(const Value& value, std::string_view what, const Document& document);

    // Another object of the same document (a nested record, a list element).
    Object nested(const Value& value, std::string_view what) const;

    const Value& value() const { return *m_value; }
    // Present, null included.
    bool contains(std::string_view key) const;
    // Present and not null.
    bool has(std::string_view key) const;
    // The member, or nullptr when absent.
    const Value* find(std::string_view key) const;

    std::string text(std::string_view key) const;
    std::optional<std::string> opt_text(std::string_view key) const;
    std::uint64_t u64(std::string_view key) const;
    std::optional<std::uint64_t> opt_u64(std::string_view key) const;
    std::uint32_t u32(std::string_view key) const;
    std::optional<std::uint32_t> opt_u32(std::string_view key) const;
    std::int64_t i64(std::string_view key) const;
    std::optional<std::int64_t> opt_i64(std::string_view key) const;
    std::int32_t i32(std::string_view key) const;
    std::optional<std::int32_t> opt_i32(std::string_view key) const;
    double number(std::string_view key) const;
    std::optional<double> opt_number(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> opt_boolean(std::string_view key) const;
    Object object(std::string_view key) const;
    std::optional<Object> opt_object(std::string_view key) const;
    // A required member of any JSON type (null allowed).
    const Value& any(std::string_view key) const;
    // An array member; refuses other types.
    const Value& array(std::string_view key) const;
    const Value* opt_array(std::string_view key) const;
    std::vector<std::string> texts(std::string_view key) const;
    std::optional<std::vector<std::string>> opt_texts(std::string_view key) const;

    // An array member read element by element with `read`.
    template <typename T>
    std::vector<T> list(std::string_view key, const std::function<T(const Value&)>& read) const {
        std::vector<T> out;
        for (const auto& element : array(key)) out.push_back(read(element));
        return out;
    }

private:
    std::string where(std::string_view key) const;
    const Value& required(std::string_view key) const;
    const Value* optional(std::string_view key) const;

    const Value* m_value;
    std::string m_what;
    const Document* m_document = nullptr;
};

// Parses `text` strictly and reads it as one object.
inline Value parse_object(std::string_view text, std::string_view what) {
    Value v = parse(text);
    Object{v, what};
    return v;
}

// An optional value as written in records: the value, or null when absent.
template <typename T>
Ordered or_null(const std::optional<T>& value) {
    return value ? Ordered(*value) : Ordered(nullptr);
}

}  // namespace quorin::json
