#include "passport/passport.hpp"

namespace quorin::passport {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool is_repo_shape(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return false;
    for (const char c : text.substr(0, slash))
        if (!is_ascii_alnum(c) && c != '-') return false;
    for (const char c : text.substr(slash + 1))
        if (!is_ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

}  // namespace quorin::passport
