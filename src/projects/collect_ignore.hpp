#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Ignore rules in the ".gitignore" form, read from a linked folder's ".gitignore" and
// ".quorinignore" files into one ordered set per listing.
namespace quorin::collect_ignore {

inline constexpr std::size_t MAX_RULES = 5000;
inline constexpr std::size_t MAX_LINE_CHARS = 1024;

// One element of a compiled pattern; characters are Unicode scalar values.
struct Literal {
    char32_t c;
};
struct AnyChar {};
struct Star {};
struct TrailingDoubleStar {};
struct DoubleStarSlash {};
struct Class {
    std::vector<std::pair<char32_t, char32_t>> ranges;  // low and high, both inclusive
    bool negated = false;
};
using Token = std::variant<Literal, AnyChar, Star, TrailingDoubleStar, DoubleStarSlash, Class>;

struct IgnoreRule {
    std::string base;     // the folder holding the ignore file, relative to the root; "" at the root
    std::string pattern;  // as prepared from the line, for the detail text
    std::vector<Token> tokens;
    std::string source;   // ".gitignore" or ".quorinignore"
    bool negated = false;
    bool dir_only = false;
    bool anchored = false;
    std::u32string base_chars;  // `base` decoded, for matching
};

// Start states (token index × (subject length + 1) + position) known to fail, shared by
// the attempts of one rule on one subject; it bounds matching to one visit per state.
class FailedStates {
public:
    FailedStates(std::size_t tokens, std::size_t subject_length);
    bool contains(std::size_t state) const { return state < m_failed.size() && m_failed[state]; }
    void insert(std::size_t state) {
        if (state < m_failed.size()) m_failed[state] = true;
    }

private:
    std::vector<bool> m_failed;
};

// Whether tokens[t..] match subject[p..] to its end.
bool match_at(const std::vector<Token>& tokens, std::size_t t, std::u32string_view subject, std::size_t p,
              FailedStates& failed);

struct Decision {
    const IgnoreRule* rule = nullptr;  // the deciding rule, none when no rule matched
    bool ignored = false;
};

class IgnoreRules {
public:
    // Parses one ignore file found in the folder `base` and appends its rules while fewer
    // than MAX_RULES are held, then sorts the whole list again. Never fails.
    void add(std::string_view base, std::string_view source, std::string_view text);

    // The decision for an entry: the first of its folders, shortest first, that comes out
    // ignored decides; otherwise its own path does. The last matching rule wins.
    Decision decide(std::string_view path, bool is_dir) const;

    // The decision from the entry's own path alone.
    static Decision decide_self(const std::vector<IgnoreRule>& rules, std::u32string_view path, bool is_dir);

    const std::vector<IgnoreRule>& rules() const { return m_rules; }

private:
    std::vector<IgnoreRule> m_rules;
};

// The text that names a rule in a skip entry: "{file}: {!}{pattern}{/}", cut to 200
// UTF-16 code units.
std::string ignore_detail(const IgnoreRule& rule);

}  // namespace quorin::collect_ignore
