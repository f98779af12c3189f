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
// "<t>" for the token, "<p>" for the token with blanks, ",", ";" and "&" in it (a phrase,
// as a pass phrase holds them).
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
        {"URL-encoded JSON, a blank after the colon", "q=%7B%22<k>%22%3A%20%22<t>%22%7D"},
        {"URL-encoded JSON, a form's blank after the colon", "q=%7B%22<k>%22%3A+%22<t>%22%7D"},
        {"URL-encoded JSON, blanks around the colon", "q=%22<k>%22%20%3A%20%22<t>%22"},
        {"an encoded escaped quote in the value", "%22<k>%22%3A%22ab%5C%22<t>%22"},
        {"a double-quoted phrase", R"(<k>: "<p>" next)"},
        {"a single-quoted phrase", "<k>='<p>' next"},
        {"an encoded-quoted phrase", "<k>=%22<p>%22&n=1"},
        {"an array", R"({"<k>":["first","<p>"]})"},
        {"a cookie list", R"({"<k>":["a=1; Path=/","sid=<t>; Path=/"]})"},
        {"a cookie header", "Cookie: theme=dark; session=<t>"},
        {"a blank before the separator", "<k> = <t> next"},
        {"a blank before the colon", "<k> : <t> next"},
        {"two blanks after Bearer", "Authorization: Bearer  <t>"},
        {"a tab after Bearer", "Bearer\t<t>"},
        {"an empty value before the next line's key", "<k>:\n<k>: <t>"},
        {"pretty JSON escaped once", R"({\n  \"<k>\":\n    \"<p>\"\n})"},
        {"JSON escaped, then URL-encoded", "%5C%22<k>%5C%22%3A%5C%22<t>%5C%22"},
        {"\\u0022 quotes", R"(\u0022<k>\u0022:\u0022<p>\u0022)"},
        {"URL-encoded twice, JSON", "%2522<k>%2522%253A%2522<t>%2522"},
        {"URL-encoded twice, a pair", "next%3D<k>%253D<t>%2526n%253D1"},
        {"HTML entities", "&quot;<k>&quot;:&quot;<p>&quot;"},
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

// The token parted by blanks and separators, each part long enough to tell a leak.
inline std::string phrase(std::string_view token) {
    const auto half = token.size() / 2;
    return fmt::format("{} , ; & {}", token.substr(0, half), token.substr(half));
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
        } else if (form.starts_with("<p>")) {
            out += phrase(token);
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
