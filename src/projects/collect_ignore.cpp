#include "projects/collect_ignore.hpp"

#include "projects/collect.hpp"
#include "sys/utf8.hpp"

#include <algorithm>
#include <array>
#include <bit>

namespace quorin::collect_ignore {

namespace {

constexpr std::size_t DETAIL_UNITS = 200;

std::size_t depth_of(std::string_view base) {
    if (base.empty()) return 0;
    return static_cast<std::size_t>(std::count(base.begin(), base.end(), '/')) + 1;
}

// The first sort key: core.excludesFile, then info/exclude, then every ignore file.
int rank_of(std::string_view source) {
    if (source == EXCLUDES_FILE) return 0;
    if (source == INFO_EXCLUDE) return 1;
    return 2;
}

// The POSIX classes of each ASCII character, as git's own character table has them.
constexpr std::array<std::uint16_t, 128> NAMED_OF = [] {
    std::array<std::uint16_t, 128> out{};
    for (unsigned c = 0; c < 128; ++c) {
        std::uint16_t bits = 0;
        const bool digit = c >= '0' && c <= '9';
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        const bool graph = c >= 0x21 && c <= 0x7E;
        if (digit || upper || lower) bits |= ALNUM;
        if (upper || lower) bits |= ALPHA;
        if (c == ' ' || c == '\t') bits |= BLANK;
        if (c < 0x20 || c == 0x7F) bits |= CNTRL;
        if (digit) bits |= DIGIT;
        if (graph) bits |= GRAPH;
        if (lower) bits |= LOWER;
        if (graph || c == ' ') bits |= PRINT;
        if (graph && !digit && !upper && !lower) bits |= PUNCT;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') bits |= SPACE;
        if (upper) bits |= UPPER;
        if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= XDIGIT;
        out[c] = bits;
    }
    return out;
}();

// The bit of a POSIX class name, 0 for a name git does not know.
std::uint16_t named_class(std::u32string_view name) {
    static constexpr std::pair<std::u32string_view, std::uint16_t> names[] = {
        {U"alnum", ALNUM}, {U"alpha", ALPHA}, {U"blank", BLANK}, {U"cntrl", CNTRL},
        {U"digit", DIGIT}, {U"graph", GRAPH}, {U"lower", LOWER}, {U"print", PRINT},
        {U"punct", PUNCT}, {U"space", SPACE}, {U"upper", UPPER}, {U"xdigit", XDIGIT},
    };
    for (const auto& [known, bit] : names)
        if (known == name) return bit;
    return 0;
}

// A class that starts right after its "[" at `k`, and the position after its "]"; none
// when it is abandoned.
std::optional<std::pair<Class, std::size_t>> compile_class(std::u32string_view rest, std::size_t k) {
    const std::size_t n = rest.size();
    Class cls;
    if (k < n && (rest[k] == U'!' || rest[k] == U'^')) {
        cls.negated = true;
        ++k;
    }
    bool first = true;
    while (k < n) {
        if (!first && rest[k] == U']') return std::pair{std::move(cls), k + 1};
        if (rest[k] == U'/') return std::nullopt;
        first = false;
        // "[:name:]" up to the first "]"; without the closing ":" the "[" is a member.
        if (rest[k] == U'[' && k + 1 < n && rest[k + 1] == U':') {
            auto close = k + 2;
            while (close < n && rest[close] != U']') ++close;
            if (close < n && close >= k + 3 && rest[close - 1] == U':') {
                const auto bit = named_class(rest.substr(k + 2, close - 1 - (k + 2)));
                if (bit == 0) cls.malformed = true;
                cls.named |= bit;
                // A "-" after a named class is a member, never a range.
                k = close + 1;
                continue;
            }
        }
        // A "\" that ends the pattern leaves the class unclosed.
        char32_t low;
        if (rest[k] == U'\\') {
            if (k + 1 >= n) return std::nullopt;
            low = rest[k + 1];
            k += 2;
        } else {
            low = rest[k++];
        }
        char32_t high = low;
        if (k + 1 < n && rest[k] == U'-' && rest[k + 1] != U']') {
            if (rest[k + 1] == U'\\') {
                if (k + 2 >= n) return std::nullopt;
                high = rest[k + 2];
                k += 3;
            } else {
                high = rest[k + 1];
                k += 2;
            }
            if (high == U'/') return std::nullopt;
        }
        cls.ranges.emplace_back(low, high);
    }
    return std::nullopt;
}

std::vector<Token> compile(std::u32string_view rest) {
    std::vector<Token> tokens;
    const std::size_t n = rest.size();
    std::size_t i = 0;
    while (i < n) {
        const char32_t c = rest[i];
        if (c == U'?') {
            tokens.emplace_back(AnyChar{});
            ++i;
        } else if (c == U'\\') {
            if (i + 1 < n) {
                tokens.emplace_back(Literal{rest[i + 1]});
                i += 2;
            } else {
                tokens.emplace_back(Literal{U'\\'});
                ++i;
            }
        } else if (c == U'*') {
            std::size_t j = i;
            while (j < n && rest[j] == U'*') ++j;
            // "**" is special only as a whole piece of the path.
            const bool whole_piece = j - i == 2 && (i == 0 || rest[i - 1] == U'/');
            if (whole_piece && j == n) {
                tokens.emplace_back(TrailingDoubleStar{});
                i = j;
            } else if (whole_piece && rest[j] == U'/') {
                tokens.emplace_back(DoubleStarSlash{});
                i = j + 1;
            } else {
                tokens.emplace_back(Star{});
                i = j;
            }
        } else if (c == U'[') {
            // A class, or a literal "[" when it is abandoned.
            if (auto cls = compile_class(rest, i + 1)) {
                tokens.emplace_back(std::move(cls->first));
                i = cls->second;
            } else {
                tokens.emplace_back(Literal{U'['});
                ++i;
            }
        } else {
            tokens.emplace_back(Literal{c});
            ++i;
        }
    }
    return tokens;
}

bool is_literal(const Token& token) { return std::holds_alternative<Literal>(token); }

// How the rule is matched: a plain name, a "*" and a name, a name and a "*", or the
// tokens in general, with the literal text that any match begins and ends with.
void shape(IgnoreRule& rule) {
    const auto& tokens = rule.tokens;
    for (const auto& token : tokens)
        if (const auto* cls = std::get_if<Class>(&token); cls && cls->malformed) {
            rule.shape = Shape::Never;
            return;
        }
    rule.last_piece = !rule.anchored;
    // "**/" and a name without "/" can only match the last piece.
    if (tokens.size() > 1 && std::holds_alternative<DoubleStarSlash>(tokens.front()) &&
        std::none_of(tokens.begin() + 1, tokens.end(), [](const Token& t) {
            const auto* l = std::get_if<Literal>(&t);
            return (l && l->c == U'/') || std::holds_alternative<DoubleStarSlash>(t) ||
                   std::holds_alternative<TrailingDoubleStar>(t);
        })) {
        rule.start = 1;
        rule.last_piece = true;
    }
    const auto begin = tokens.begin() + static_cast<std::ptrdiff_t>(rule.start);
    auto text_of = [](auto from, auto to) {
        std::u32string out;
        for (auto it = from; it != to; ++it) out += std::get<Literal>(*it).c;
        return out;
    };
    const auto first_other = std::find_if_not(begin, tokens.end(), is_literal);
    if (first_other == tokens.end()) {
        rule.shape = Shape::Exact;
        rule.literal = text_of(begin, tokens.end());
        return;
    }
    const auto after_other = first_other + 1;
    const bool one_star = std::holds_alternative<Star>(*first_other) && std::all_of(after_other, tokens.end(), is_literal);
    if (rule.last_piece && one_star && first_other == begin) {
        rule.shape = Shape::Suffix;
        rule.literal = text_of(after_other, tokens.end());
        return;
    }
    if (rule.last_piece && one_star && after_other == tokens.end()) {
        rule.shape = Shape::Prefix;
        rule.literal = text_of(begin, first_other);
        return;
    }
    rule.shape = Shape::General;
    rule.literal = text_of(begin, first_other);
    auto last_other = tokens.end();
    while (is_literal(*(last_other - 1))) --last_other;
    rule.tail = text_of(last_other, tokens.end());
}

// The rule of one prepared line, none for a line that gives no rule.
std::optional<IgnoreRule> parse_line(std::u32string line) {
    if (line.empty()) return std::nullopt;
    // Trailing spaces go, except one escaped by a backslash, which ends the trimming.
    while (!line.empty() && line.back() == U' ') {
        if (line.size() >= 2 && line[line.size() - 2] == U'\\') break;
        line.pop_back();
    }
    if (line.empty() || line.front() == U'#') return std::nullopt;
    if (line.size() > MAX_LINE_CHARS) return std::nullopt;

    IgnoreRule rule;
    std::u32string_view rest{line};
    if (rest.front() == U'!') {
        rule.negated = true;
        rest.remove_prefix(1);
        if (rest.empty()) return std::nullopt;
    } else if (rest.size() >= 2 && rest[0] == U'\\' && (rest[1] == U'!' || rest[1] == U'#')) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && rest.back() == U'/') {
        rule.dir_only = true;
        rest.remove_suffix(1);
    }
    if (rest.empty()) return std::nullopt;
    rule.anchored = rest.find(U'/') != std::u32string_view::npos;
    while (!rest.empty() && rest.front() == U'/') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    rule.pattern = sys::utf8::from_code_points(rest);
    rule.tokens = compile(rest);
    shape(rule);
    return rule;
}

bool in_class(const Class& cls, char32_t c) {
    bool inside = c < 128 && (NAMED_OF[c] & cls.named) != 0;
    for (const auto& [low, high] : cls.ranges)
        if (c >= low && c <= high) inside = true;
    return inside != cls.negated;
}

// A set of token positions, held inline for the usual short pattern.
class Positions {
public:
    explicit Positions(std::size_t count) : m_words{(count + 63) / 64} {
        if (m_words > INLINE) m_heap.assign(m_words, 0);
    }
    std::uint64_t* words() { return m_words > INLINE ? m_heap.data() : m_inline.data(); }
    std::size_t size() const { return m_words; }
    void clear() { std::fill_n(words(), m_words, 0); }
    bool has(std::size_t t) { return (words()[t / 64] >> (t % 64)) & 1; }
    void set(std::size_t t) { words()[t / 64] |= std::uint64_t{1} << (t % 64); }
    bool empty() {
        const auto* w = words();
        return std::all_of(w, w + m_words, [](std::uint64_t x) { return x == 0; });
    }

private:
    static constexpr std::size_t INLINE = 4;
    std::size_t m_words;
    std::array<std::uint64_t, INLINE> m_inline{};
    std::vector<std::uint64_t> m_heap;
};

// Runs tokens[t0..] over subject[p..] to its end. Each step moves every live position at
// once, so no pair of position and character is looked at twice. Position t stands
// before token t; a "**/" that has begun its run of folders is at accept + 1 + t, where
// only a "/" lets it go on to the next token.
bool run(const std::vector<Token>& tokens, std::size_t t0, std::u32string_view subject, std::size_t p) {
    const std::size_t accept = tokens.size();
    const auto in_run = [accept](std::size_t t) { return accept + 1 + t; };
    Positions live{2 * accept + 1};
    Positions next{2 * accept + 1};
    // Adds what a position reaches without a character: the rest after "*" and "**/";
    // "/**" at the end takes everything that remains.
    const auto close = [&](Positions& set) {
        for (std::size_t t = t0; t < accept; ++t) {
            if (!set.has(t)) continue;
            if (std::holds_alternative<TrailingDoubleStar>(tokens[t])) return true;
            if (std::holds_alternative<Star>(tokens[t]) || std::holds_alternative<DoubleStarSlash>(tokens[t])) set.set(t + 1);
        }
        return false;
    };
    live.set(t0);
    if (close(live)) return true;
    for (; p < subject.size(); ++p) {
        if (live.empty()) return false;
        const char32_t c = subject[p];
        next.clear();
        auto* words = live.words();
        for (std::size_t w = 0; w < live.size(); ++w) {
            for (auto bits = words[w]; bits != 0; bits &= bits - 1) {
                const std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                if (at == accept) continue;
                if (at > accept) {
                    next.set(at);
                    if (c == U'/') next.set(at - accept);
                    continue;
                }
                const auto& token = tokens[at];
                if (const auto* literal = std::get_if<Literal>(&token)) {
                    if (c == literal->c) next.set(at + 1);
                } else if (std::holds_alternative<AnyChar>(token)) {
                    if (c != U'/') next.set(at + 1);
                } else if (const auto* cls = std::get_if<Class>(&token)) {
                    if (c != U'/' && in_class(*cls, c)) next.set(at + 1);
                } else if (std::holds_alternative<Star>(token)) {
                    if (c != U'/') next.set(at);
                } else if (std::holds_alternative<DoubleStarSlash>(token)) {
                    next.set(in_run(at));
                    if (c == U'/') next.set(at + 1);
                }
            }
        }
        std::swap(live, next);
        if (close(live)) return true;
    }
    return live.has(accept);
}

bool ends_with(std::u32string_view text, std::u32string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::u32string_view last_piece_of(std::u32string_view subject) {
    const auto slash = subject.rfind(U'/');
    return slash == std::u32string_view::npos ? subject : subject.substr(slash + 1);
}

// `rule_matches` with the subject's last piece found already: it is the same for every
// rule tried on the subject.
bool matches(const IgnoreRule& rule, std::u32string_view subject, std::u32string_view last_piece) {
    // Without a "/" in the pattern nothing but the last piece can be matched to the end,
    // so the attempts after each "/" come down to that one.
    if (rule.last_piece) subject = last_piece;
    switch (rule.shape) {
    case Shape::Never: return false;
    case Shape::Exact: return subject == rule.literal;
    case Shape::Suffix: return ends_with(subject, rule.literal);
    case Shape::Prefix: return subject.starts_with(rule.literal);
    case Shape::General: break;
    }
    return subject.starts_with(rule.literal) && ends_with(subject, rule.tail) && run(rule.tokens, rule.start, subject, 0);
}

}  // namespace

bool is_exclude_source(std::string_view source) { return source == EXCLUDES_FILE || source == INFO_EXCLUDE; }

bool match_at(const std::vector<Token>& tokens, std::size_t t, std::u32string_view subject, std::size_t p) {
    return run(tokens, t, subject, p);
}

bool rule_matches(const IgnoreRule& rule, std::u32string_view subject) {
    return matches(rule, subject, last_piece_of(subject));
}

// A path as the rules look at it: its characters and where its "/" are.
struct IgnoreRules::Subject {
    std::string_view text;
    std::u32string chars;
    std::vector<std::size_t> slash_bytes;
    std::vector<std::size_t> slash_chars;

    explicit Subject(std::string_view path) : text{path}, chars{sys::utf8::to_code_points(path)} {
        for (std::size_t i = 0; i < path.size(); ++i)
            if (path[i] == '/') slash_bytes.push_back(i);
        for (std::size_t i = 0; i < chars.size(); ++i)
            if (chars[i] == U'/') slash_chars.push_back(i);
    }
};

void IgnoreRules::add(std::string_view base, std::string_view source, std::string_view text) {
    const std::size_t room = m_rules.size() >= MAX_RULES ? 0 : MAX_RULES - m_rules.size();
    if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
    std::vector<IgnoreRule> fresh;
    std::size_t start = 0;
    while (fresh.size() < room && start <= text.size()) {
        const auto end = text.find('\n', start);
        auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (piece.ends_with('\r')) piece.remove_suffix(1);
        if (auto rule = parse_line(sys::utf8::to_code_points(piece))) {
            // The exclude sources speak for the whole work tree, wherever they are added.
            rule->base = is_exclude_source(source) ? std::string{} : std::string{base};
            rule->source = std::string{source};
            fresh.push_back(std::move(*rule));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (fresh.empty()) return;
    // The rules of one file share every sort key, so sorting the whole list again, stably,
    // puts them in line order after all that sort with or before them.
    const auto before = [](const IgnoreRule& a, const IgnoreRule& b) {
        const auto ra = rank_of(a.source), rb = rank_of(b.source);
        if (ra != rb) return ra < rb;
        const auto da = depth_of(a.base), db = depth_of(b.base);
        if (da != db) return da < db;
        const auto order = collect::js_cmp(a.base, b.base);
        if (order != 0) return order < 0;
        return a.source != ".quorinignore" && b.source == ".quorinignore";
    };
    const auto at = std::upper_bound(m_rules.begin(), m_rules.end(), fresh.front(), before);
    m_rules.insert(at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    index();
}

void IgnoreRules::set_within(std::string_view within) {
    m_within = std::string{within};
    m_within_chars = sys::utf8::to_code_points(within);
    index();
}

// Groups the sorted rules by base (and the exclude sources by source), so that a decision
// looks only at the groups that can apply, and decides whether the listed folder itself
// is excluded.
void IgnoreRules::index() {
    m_groups.clear();
    m_group_of.clear();
    m_outer_groups = 0;
    for (std::size_t i = 0; i < m_rules.size();) {
        std::size_t j = i + 1;
        const auto& first = m_rules[i];
        const bool outer = is_exclude_source(first.source);
        while (j < m_rules.size() && m_rules[j].base == first.base &&
               (outer ? m_rules[j].source == first.source : !is_exclude_source(m_rules[j].source)))
            ++j;
        if (outer) {
            ++m_outer_groups;
        } else {
            m_group_of.emplace(first.base, m_groups.size());
        }
        m_groups.push_back(Group{i, j});
        i = j;
    }
    m_within_rule.reset();
    if (m_outer_groups == 0 || m_within.empty()) return;
    const auto decision = decide_within();
    if (decision.ignored) m_within_rule = static_cast<std::size_t>(decision.rule - m_rules.data());
}

std::optional<Decision> IgnoreRules::last_match(const Group& group, std::u32string_view subject, bool is_dir) const {
    const auto last_piece = last_piece_of(subject);
    for (std::size_t r = group.end; r-- > group.begin;) {
        const auto& rule = m_rules[r];
        if (rule.dir_only && !is_dir) continue;
        if (matches(rule, subject, last_piece)) return Decision{&rule, !rule.negated};
    }
    return std::nullopt;
}

std::optional<Decision> IgnoreRules::last_outer_match(std::u32string_view subject, bool is_dir) const {
    for (std::size_t g = m_outer_groups; g-- > 0;)
        if (auto decision = last_match(m_groups[g], subject, is_dir)) return decision;
    return std::nullopt;
}

// The exclude sources' decision for the listed folder, through its folders shortest first.
Decision IgnoreRules::decide_within() const {
    for (std::size_t end = 0; end <= m_within_chars.size(); ++end) {
        if (end < m_within_chars.size() && m_within_chars[end] != U'/') continue;
        const auto decision = last_outer_match(std::u32string_view{m_within_chars.data(), end}, true);
        if (decision && decision->ignored) return *decision;
    }
    return {};
}

// The last matching rule decides, so the groups are asked from the deepest base up, and
// the exclude sources last.
Decision IgnoreRules::decide_own(const Subject& subject, bool is_dir) const {
    const std::u32string_view chars{subject.chars};
    for (std::size_t k = subject.slash_bytes.size() + 1; k-- > 0;) {
        // The base of the first k pieces holds the rest of the path below it.
        const std::string_view base = k == 0 ? std::string_view{} : subject.text.substr(0, subject.slash_bytes[k - 1]);
        const auto found = m_group_of.find(base);
        if (found == m_group_of.end()) continue;
        const auto below = k == 0 ? chars : chars.substr(subject.slash_chars[k - 1] + 1);
        if (auto decision = last_match(m_groups[found->second], below, is_dir)) return *decision;
    }
    if (m_outer_groups == 0) return {};
    if (m_within_chars.empty()) return last_outer_match(chars, is_dir).value_or(Decision{});
    std::u32string whole;
    whole.reserve(m_within_chars.size() + 1 + chars.size());
    whole += m_within_chars;
    whole += U'/';
    whole += chars;
    return last_outer_match(whole, is_dir).value_or(Decision{});
}

Decision IgnoreRules::decide_in_kept_folder(std::string_view path, bool is_dir) const {
    if (m_rules.empty()) return {};
    if (m_within_rule) return Decision{&m_rules[*m_within_rule], true};
    return decide_own(Subject{path}, is_dir);
}

Decision IgnoreRules::decide(std::string_view path, bool is_dir) const {
    if (m_rules.empty()) return {};
    if (m_within_rule) return Decision{&m_rules[*m_within_rule], true};
    const auto slash_count = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
    std::size_t from = 0;
    for (std::size_t i = 0; i < slash_count; ++i) {
        const auto slash = path.find('/', from);
        const auto decision = decide_own(Subject{path.substr(0, slash)}, true);
        if (decision.ignored) return decision;
        from = slash + 1;
    }
    return decide_own(Subject{path}, is_dir);
}

std::string ignore_detail(const IgnoreRule& rule) {
    std::string detail = rule.base.empty() ? rule.source : rule.base + "/" + rule.source;
    detail += ": ";
    if (rule.negated) detail += "!";
    detail += rule.pattern;
    if (rule.dir_only) detail += "/";

    std::string out;
    std::size_t units = 0;
    for (const auto c : sys::utf8::to_code_points(detail)) {
        const std::size_t width = c >= 0x10000 ? 2 : 1;
        if (units + width > DETAIL_UNITS) {
            // The cut falls inside a surrogate pair: its first half is no character.
            if (units < DETAIL_UNITS) out += "\xef\xbf\xbd";
            break;
        }
        sys::utf8::append(out, c);
        units += width;
    }
    return out;
}

}  // namespace quorin::collect_ignore
