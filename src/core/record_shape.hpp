#pragma once

// For the .cpp files that keep records (the task subsystems' state, the passport's
// records): records described once, field by field, and read and written from
// that description. A record's reader takes a JSON object, or (unless its shape sets
// `objects_only`) an array of its values in key order; keys it does not list are
// skipped; a required key that is absent or null fails naming the first such key in key
// order; an optional key absent or null gives none; a defaulted key absent keeps the
// member's default while null is a type error. The writer gives every key in key order,
// none as null.

#include "core/json.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace quorin::record_shape {

enum class Presence { Required, Optional, Defaulted };

template <typename R, typename M>
struct Field {
    std::string_view key;
    M R::*member;
    Presence presence;
};

template <typename R, typename M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
    return {key, member, Presence::Required};
}
template <typename R, typename M>
constexpr Field<R, std::optional<M>> optional(std::string_view key, std::optional<M> R::*member) {
    return {key, member, Presence::Optional};
}
template <typename R, typename M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
    return {key, member, Presence::Defaulted};
}

// Specialised for each record: `name` (as the reader names it) and `fields`.
template <typename R>
struct Shape;

template <typename T, typename = void>
struct HasShape : std::false_type {};
template <typename T>
struct HasShape<T, std::void_t<decltype(Shape<T>::fields)>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

// Whether the record is read from a JSON object only, never from an array of its values.
template <typename R, typename = void>
struct ObjectsOnly : std::false_type {};
template <typename R>
struct ObjectsOnly<R, std::void_t<decltype(Shape<R>::objects_only)>> : std::bool_constant<Shape<R>::objects_only> {};

// A kind of value read by its own function (a tagged union); specialised as needed.
template <typename T>
struct Custom : std::false_type {};

[[noreturn]] inline void wrong_type(const json::Value& v, std::string_view expected) {
    throw json::ReadError{fmt::format("invalid type: {}, expected {}", json::describe(v), expected)};
}

// The document a value was read from, so that a listed key given twice is refused
// while a map keeps the last of its repeated names; none for values built in memory.
using Source = const json::Document*;

template <typename T>
T read_value(const json::Value& v, std::string_view what, Source source);
template <typename T>
json::Ordered write_value(const T& value);

// The object form of a record given as an array of its values in key order. Values
// may be left out only at the end, and only after the last required key.
template <typename R>
json::Value object_from_array(const json::Value& values) {
    constexpr auto& fields = Shape<R>::fields;
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    std::size_t least = 0;
    std::size_t index = 0;
    std::apply([&](const auto&... f) { ((++index, least = f.presence == Presence::Required ? index : least), ...); },
               fields);
    if (values.size() < least || values.size() > count)
        throw json::ReadError{fmt::format("invalid length {}, expected struct {} with {} elements", values.size(),
                                          Shape<R>::name, count)};
    json::Value object = json::Value::object();
    index = 0;
    std::apply(
        [&](const auto&... f) {
            ((index < values.size() ? (void)(object[std::string{f.key}] = values[index]) : (void)0, ++index), ...);
        },
        fields);
    return object;
}

template <typename R, typename M>
void read_field(const json::Value& object, R& record, const Field<R, M>& f, std::string_view what, Source source) {
    if (source && source->repeated(object, f.key)) throw json::ReadError{fmt::format("duplicate field `{}`", f.key)};
    const auto it = object.find(f.key);
    if (it == object.end()) {
        if (f.presence == Presence::Required) throw json::ReadError{fmt::format("missing field `{}`", f.key)};
        return;
    }
    if (it->is_null() && f.presence == Presence::Optional) return;
    const auto where = fmt::format("{}.{}", what, f.key);
    if constexpr (IsOptional<M>::value)
        record.*f.member = read_value<typename M::value_type>(*it, where, source);
    else
        record.*f.member = read_value<M>(*it, where, source);
}

template <typename R>
R read_record(const json::Value& v, std::string_view what, Source source) {
    json::Value converted;
    const json::Value* object = &v;
    if (v.is_array() && !ObjectsOnly<R>::value) {
        converted = object_from_array<R>(v);
        object = &converted;
    } else if (!v.is_object()) {
        wrong_type(v, fmt::format("struct {}", Shape<R>::name));
    }
    R record{};
    std::apply([&](const auto&... f) { (read_field(*object, record, f, what, source), ...); }, Shape<R>::fields);
    return record;
}

template <typename R>
json::Ordered write_record(const R& record) {
    json::Ordered out = json::Ordered::object();
    std::apply([&](const auto&... f) { ((out[std::string{f.key}] = write_value(record.*f.member)), ...); },
               Shape<R>::fields);
    return out;
}

template <typename T>
T read_value(const json::Value& v, std::string_view what, Source source) {
    if constexpr (Custom<T>::value) {
        return Custom<T>::read(v, what, source);
    } else if constexpr (HasShape<T>::value) {
        return read_record<T>(v, what, source);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) wrong_type(v, "a string");
        return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) wrong_type(v, "a boolean");
        return v.get<bool>();
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return json::as_u32(v, what);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return json::as_u64(v, what);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return json::as_i64(v, what);
    } else if constexpr (IsVector<T>::value) {
        if (!v.is_array()) wrong_type(v, "a sequence");
        T out;
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            out.push_back(read_value<typename T::value_type>(v[i], fmt::format("{}[{}]", what, i), source));
        return out;
    } else if constexpr (IsMap<T>::value) {
        if (!v.is_object()) wrong_type(v, "a map");
        T out;
        for (const auto& [key, element] : v.items())
            out.insert_or_assign(key, read_value<typename T::mapped_type>(element, fmt::format("{}.{}", what, key), source));
        return out;
    } else {
        static_assert(sizeof(T) == 0, "no reader for this type");
    }
}

template <typename T>
json::Ordered write_value(const T& value) {
    if constexpr (Custom<T>::value) {
        return Custom<T>::write(value);
    } else if constexpr (HasShape<T>::value) {
        return write_record(value);
    } else if constexpr (IsOptional<T>::value) {
        return value ? write_value(*value) : json::Ordered(nullptr);
    } else if constexpr (IsVector<T>::value) {
        json::Ordered out = json::Ordered::array();
        for (const auto& element : value) out.push_back(write_value(element));
        return out;
    } else if constexpr (IsMap<T>::value) {
        json::Ordered out = json::Ordered::object();
        for (const auto& [key, element] : value) out[key] = write_value(element);
        return out;
    } else {
        return json::Ordered(value);
    }
}

// Reads a whole document as one record: nothing but white space after it.
template <typename R>
R read_document(std::string_view text, std::string_view what) {
    const json::Document document{text};
    return read_record<R>(document.root(), what, &document);
}

}  // namespace quorin::record_shape
