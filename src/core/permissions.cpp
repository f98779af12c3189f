/*
 * Answers whether a page may run one of the shell's facility commands. The resolve function turns
 * the fixed grant list into a table keyed by full command name, and check looks a name up there,
 * denials before allowances, then compares the grant's origin and window patterns with the
 * caller's. A facility command with no matching grant is refused.
 */
#include "core/permissions.hpp"

#include "core/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace quorin::permissions {

namespace {

constexpr std::string_view FACILITY_PREFIX = "plugin:";
constexpr std::string_view MAIN_WINDOW = "main";

// The application's grant to window "main": facility and permission identifier. Each
// "allow-<name>" permission allows the one command <name> ("-" read as "_").
const struct { std::string_view facility; std::string_view permission; } GRANT[] = {
    {"event", "allow-listen"},
    {"event", "allow-unlisten"},
    {"process", "allow-restart"},
    {"updater", "allow-check"},
    {"updater", "allow-download-and-install"},
    {"window", "allow-close"},
    {"window", "allow-destroy"},
};

// Drops the first six characters without testing them, so every permission in GRANT must begin
// with "allow-".
std::string command_of(std::string_view permission) {
    std::string name{permission.substr(std::string_view{"allow-"}.size())};
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// The origin must be equal, and a grant with no windows matches none.
bool matches(const Grant& grant, std::string_view window, Origin origin) {
    if (grant.origin != origin) return false;
    return std::any_of(grant.windows.begin(), grant.windows.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, window); });
}

bool any_match(const std::vector<Grant>& grants, std::string_view window, Origin origin) {
    return std::any_of(grants.begin(), grants.end(), [&](const Grant& g) { return matches(g, window, origin); });
}

}  // namespace

Table resolve() {
    check_pattern(MAIN_WINDOW);
    Table table;
    for (const auto& g : GRANT) {
        // The key must equal the name given to check: "event" with "allow-listen" becomes
        // "plugin:event|listen".
        const auto key = fmt::format("{}{}|{}", FACILITY_PREFIX, g.facility, command_of(g.permission));
        table.allowed[key].push_back(Grant{Origin::Local, {std::string{MAIN_WINDOW}}});
    }
    return table;
}

bool is_facility(std::string_view name) { return name.substr(0, FACILITY_PREFIX.size()) == FACILITY_PREFIX; }

std::string refusal(std::string_view name) {
    return fmt::format("Command {} not allowed by ACL", text::excerpt(name, text::NAME_QUOTE_CHARS));
}

std::optional<std::string> check(const Table& table, std::string_view name, std::string_view window, Origin origin) {
    if (!is_facility(name)) return std::nullopt;
    // Looked up first, so a matching denial wins over an allowance for the same command.
    if (const auto d = table.denied.find(name); d != table.denied.end() && any_match(d->second, window, origin))
        return refusal(name);
    if (const auto a = table.allowed.find(name); a != table.allowed.end() && any_match(a->second, window, origin))
        return std::nullopt;
    return refusal(name);
}

bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // Lets the latest star take one more character and retries the pattern after it. For
            // "a*b" on "acbb", the star takes "c", then "cb", and the last "b" matches.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // With the text used up, only stars may remain: "main*" accepts "main", "main?" does not.
    return p == pattern.size();
}

// Brackets and backslashes are refused anywhere in the pattern, because glob_match would compare
// them as ordinary characters.
void check_pattern(std::string_view pattern) {
    if (pattern.empty() || pattern.find_first_of("[]\\") != std::string_view::npos)
        throw std::invalid_argument{fmt::format("window pattern `{}` does not parse", pattern)};
}

}  // namespace quorin::permissions
