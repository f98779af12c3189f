#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which of the shell's own facility commands ("plugin:<facility>|<command>") the page
// may call, from which window and which origin. Application commands are not listed:
// the tables never restrict them.
namespace quorin::permissions {

enum class Origin {
    Local,   // a page the application serves itself from its embedded assets
    Remote,  // anything else
};

struct Grant {
    Origin origin = Origin::Local;
    std::vector<std::string> windows;  // glob patterns matched against the window's label
};

struct Table {
    std::map<std::string, std::vector<Grant>, std::less<>> allowed;
    std::map<std::string, std::vector<Grant>, std::less<>> denied;
};

// The table resolved from the application's one grant to its window "main". Throws
// std::invalid_argument when a window pattern does not parse.
Table resolve();

// True for the shell's facility commands, the ones the table decides on.
bool is_facility(std::string_view name);

// None when the call may run; else the refusal text "Command {} not allowed by ACL".
std::optional<std::string> check(const Table& table, std::string_view name, std::string_view window, Origin origin);

std::string refusal(std::string_view name);

// Glob match with "*" (any run of characters) and "?" (one character).
bool glob_match(std::string_view pattern, std::string_view text);
// Refuses a pattern with a character class or a trailing escape, which the grants never use.
void check_pattern(std::string_view pattern);

}  // namespace quorin::permissions
