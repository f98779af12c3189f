#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Secrets under every key the error ring redacts, in every quoting an error text may give
// them: the plain forms, JSON text escaped once or more, single quotes and URL encoding.
namespace quorin::test {

inline constexpr std::array<std::string_view, 15> SECRET_KEYS = {
    "access_token", "refresh_token", "id_token", "authorization", "api_key",
    "apikey",       "client_secret", "secret",   "password",      "passwd",
    "pwd",          "private_key",   "session_token", "cookie",   "set-cookie",
};

// One way of writing a secret: "<k>" stands for the key, "<K>" for the key URL-encoded,
// "<t>" for the token.
struct Quoting {
    const char* name;
    const char* form;
};

inline const std::vector<Quoting>& quotings() {
    static const std::vector<Quoting> all = {
        {"plain JSON member", R"({"<k>":"<t>","n":1})"},
        {"plain pair", "<k>=<t>&n=1"},
        {"plain header", "<k>: <t> next"},
        {"JSON escaped once", R"(upstream answered {\"<k>\":\"<t>\",\"expires_in\":3600})"},
        {"JSON escaped once, spaced", R"({\"<k>\": \"<t>\", \"n\": 1})"},
        {"JSON escaped twice", R"({\\\"<k>\\\":\\\"<t>\\\"})"},
        {"JSON escaped three times", R"({\\\\\\\"<k>\\\\\\\":\\\\\\\"<t>\\\\\\\"})"},
        {"a pair in a quoted argument", R"(could not run \"deploy <k>=<t>\")"},
        {"a pair whose value is escaped", R"(<k>=\"<t>\" next)"},
        {"single-quoted member", "{'<k>': '<t>', 'n': 1}"},
        {"escaped single quotes", R"({\'<k>\': \'<t>\'})"},
        {"URL-encoded key", "/cb?<K>=<t>&state=1"},
        {"URL-encoded separator", "next=%2Fcb%3F<k>%3D<t>%26state%3D1"},
        {"URL-encoded key and separator", "next=%2Fcb%3F<K>%3D<t>"},
        {"URL-encoded JSON", "body=%7B%22<k>%22%3A%22<t>%22%7D"},
    };
    return all;
}

// The key with its "_" and "-" URL-encoded, or its first letter when it has neither.
inline std::string url_encoded(std::string_view key) {
    std::string out;
    for (const char c : key) {
        if (c == '_' || c == '-' || (out.empty() && key.find_first_of("_-") == std::string_view::npos))
            out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out;
}

inline std::string written(const Quoting& quoting, std::string_view key, std::string_view token) {
    std::string out;
    for (std::string_view form = quoting.form; !form.empty();) {
        if (form.starts_with("<k>")) {
            out += key;
        } else if (form.starts_with("<K>")) {
            out += url_encoded(key);
        } else if (form.starts_with("<t>")) {
            out += token;
        } else {
            out += form.front();
            form.remove_prefix(1);
            continue;
        }
        form.remove_prefix(3);
    }
    return out;
}

// A token of letters and digits, told apart by a number.
inline std::string token_for(std::size_t number) { return fmt::format("Qx{:02}Vb7Nm4Kp9Wz2Lr5Jt", number); }

// Whether `text` holds 8 characters in a row of `token`.
inline bool holds_part_of(std::string_view text, std::string_view token) {
    for (std::size_t at = 0; at + 8 <= token.size(); ++at)
        if (text.find(token.substr(at, 8)) != std::string_view::npos) return true;
    return false;
}

}  // namespace quorin::test
