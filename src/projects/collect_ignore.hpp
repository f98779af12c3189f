#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Ignore rules in the ".gitignore" form, read from a linked folder's ".gitignore" and
// ".quorinignore" files, and from the exclude files of the git repository around it,
// into one ordered set per listing.
namespace quorin::collect_ignore {

inline constexpr std::size_t MAX_RULES = 5000;
inline constexpr std::size_t MAX_LINE_CHARS = 1024;

// The sources of the repository's own exclude rules, as rules and details name them.
// Their patterns are relative to the top of the work tree and they rank below every
// ignore file, core.excludesFile lowest, as git ranks them.
inline constexpr std::string_view EXCLUDES_FILE = "core.excludesFile";
inline constexpr std::string_view INFO_EXCLUDE = ".git/info/exclude";

// Whether `source` names one of the two above.
bool is_exclude_source(std::string_view source);

// POSIX bracket classes ("[:digit:]"), as bits of Class::named. Like git's, they hold
// ASCII characters only.
enum NamedClass : std::uint16_t {
    ALNUM = 1 << 0,
    ALPHA = 1 << 1,
    BLANK = 1 << 2,
    CNTRL = 1 << 3,
    DIGIT = 1 << 4,
    GRAPH = 1 << 5,
    LOWER = 1 << 6,
    PRINT = 1 << 7,
    PUNCT = 1 << 8,
    SPACE = 1 << 9,
    UPPER = 1 << 10,
    XDIGIT = 1 << 11,
};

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
    std::uint16_t named = 0;  // NamedClass bits among the members
    bool malformed = false;   // an unknown "[:name:]": git then matches nothing with the pattern
};
using Token = std::variant<Literal, AnyChar, Star, TrailingDoubleStar, DoubleStarSlash, Class>;

// How a rule is matched, found once when it is compiled.
enum class Shape {
    General,  // the tokens, run over the subject
    Exact,    // only literals: the subject (or its last piece) equals `literal`
    Suffix,   // "*" and literals: the last piece ends with `literal`
    Prefix,   // literals and "*": the last piece begins with `literal`
    Never,    // matches nothing
};

struct IgnoreRule {
    std::string base;     // the folder holding the ignore file, relative to the root; "" at the root
    std::string pattern;  // as prepared from the line, for the detail text
    std::vector<Token> tokens;
    std::string source;   // ".gitignore", ".quorinignore", or one of the exclude sources
    bool negated = false;
    bool dir_only = false;
    bool anchored = false;
    // What matching needs, derived from the above.
    Shape shape = Shape::General;
    bool last_piece = false;  // only the last piece of a subject can match
    std::size_t start = 0;    // the first token to match it with ("**/" before a name is passed over)
    std::u32string literal;   // the text of Exact, Suffix and Prefix; what General begins with
    std::u32string tail;      // what General ends with
};

// Whether tokens[t..] match subject[p..] to its end. Runs the pattern as a set of token
// positions over the subject once, so it takes time linear in the tokens and the subject
// together, however many stars the pattern holds.
bool match_at(const std::vector<Token>& tokens, std::size_t t, std::u32string_view subject, std::size_t p);

// Whether the rule matches a subject (the path below its base): from its start, or, when
// the rule is not anchored, from any position right after a "/".
bool rule_matches(const IgnoreRule& rule, std::u32string_view subject);

struct Decision {
    const IgnoreRule* rule = nullptr;  // the deciding rule, none when no rule matched
    bool ignored = false;
};

class IgnoreRules {
public:
    // Parses one ignore file found in the folder `base` and appends its rules while fewer
    // than MAX_RULES are held, then sorts the whole list again. Never fails.
    void add(std::string_view base, std::string_view source, std::string_view text);

    // Where the listed folder lies in the work tree that the exclude sources belong to
    // ("" at its top): their rules see every path below that folder.
    void set_within(std::string_view within);

    // The decision for an entry: the first of its folders, shortest first, that comes out
    // ignored decides; otherwise its own path does. The last matching rule wins.
    Decision decide(std::string_view path, bool is_dir) const;

    // The decision for an entry of a folder that a walk entered, so none of its folders is
    // ignored: its own path, unless the listed folder itself is excluded. Equal to
    // `decide` there, and one pass over the rules that can apply.
    Decision decide_in_kept_folder(std::string_view path, bool is_dir) const;

    const std::vector<IgnoreRule>& rules() const { return m_rules; }

    // Whether some exclude source gave a rule.
    bool has_exclude_rules() const { return m_outer_groups > 0; }

private:
    struct Subject;
    struct Group {
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    void index();
    std::optional<Decision> last_match(const Group& group, std::u32string_view subject, bool is_dir) const;
    std::optional<Decision> last_outer_match(std::u32string_view subject, bool is_dir) const;
    Decision decide_own(const Subject& subject, bool is_dir) const;
    Decision decide_within() const;

    std::vector<IgnoreRule> m_rules;
    std::vector<Group> m_groups;                                 // runs of rules with one base, in list order
    std::map<std::string, std::size_t, std::less<>> m_group_of;  // base → its group, for the ignore files
    std::size_t m_outer_groups = 0;                              // the first groups, of the exclude sources
    std::string m_within;
    std::u32string m_within_chars;
    std::optional<std::size_t> m_within_rule;  // the rule that excludes the listed folder, if one does
};

// The text that names a rule in a skip entry: "{file}: {!}{pattern}{/}", cut to 200
// UTF-16 code units.
std::string ignore_detail(const IgnoreRule& rule);

}  // namespace quorin::collect_ignore
