#include "projects/collect_ignore.hpp"

#include "projects/collect.hpp"
#include "sys/utf8.hpp"

#include <algorithm>
#include <optional>

namespace quorin::collect_ignore {

namespace {

constexpr std::size_t DETAIL_UNITS = 200;

std::size_t depth_of(std::string_view base) {
    if (base.empty()) return 0;
    return static_cast<std::size_t>(std::count(base.begin(), base.end(), '/')) + 1;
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

    // Compiling, left to right.
    const std::size_t n = rest.size();
    std::size_t i = 0;
    while (i < n) {
        const char32_t c = rest[i];
        if (c == U'?') {
            rule.tokens.emplace_back(AnyChar{});
            ++i;
        } else if (c == U'\\') {
            if (i + 1 < n) {
                rule.tokens.emplace_back(Literal{rest[i + 1]});
                i += 2;
            } else {
                rule.tokens.emplace_back(Literal{U'\\'});
                ++i;
            }
        } else if (c == U'*') {
            std::size_t j = i;
            while (j < n && rest[j] == U'*') ++j;
            const bool pair = j - i == 2;
            if (pair && i == 0 && n == 2) {
                rule.tokens.emplace_back(TrailingDoubleStar{});
                i = j;
            } else if (pair && i == 0 && j < n && rest[j] == U'/') {
                rule.tokens.emplace_back(DoubleStarSlash{});
                i = j + 1;
            } else if (pair && i > 0 && rest[i - 1] == U'/' && j == n) {
                rule.tokens.emplace_back(TrailingDoubleStar{});
                i = j;
            } else if (pair && i > 0 && rest[i - 1] == U'/' && rest[j] == U'/') {
                rule.tokens.emplace_back(DoubleStarSlash{});
                i = j + 1;
            } else {
                rule.tokens.emplace_back(Star{});
                i = j;
            }
        } else if (c == U'[') {
            // A class, or a literal "[" when it is abandoned.
            std::size_t k = i + 1;
            Class cls;
            if (k < n && (rest[k] == U'!' || rest[k] == U'^')) {
                cls.negated = true;
                ++k;
            }
            bool closed = false;
            bool first = true;
            while (k < n) {
                if (!first && rest[k] == U']') {
                    ++k;
                    closed = true;
                    break;
                }
                if (rest[k] == U'/') break;
                char32_t low;
                if (rest[k] == U'\\') {
                    low = k + 1 < n ? rest[k + 1] : U'\\';
                    k += k + 1 < n ? 2 : 1;
                } else {
                    low = rest[k++];
                }
                char32_t high = low;
                if (k + 1 < n && rest[k] == U'-' && rest[k + 1] != U']') {
                    if (rest[k + 1] == U'\\') {
                        high = k + 2 < n ? rest[k + 2] : U'\\';
                        k += k + 2 < n ? 3 : 2;
                    } else {
                        high = rest[k + 1];
                        k += 2;
                    }
                    if (high == U'/') break;
                }
                cls.ranges.emplace_back(low, high);
                first = false;
            }
            if (closed) {
                rule.tokens.emplace_back(std::move(cls));
                i = k;
            } else {
                rule.tokens.emplace_back(Literal{U'['});
                ++i;
            }
        } else {
            rule.tokens.emplace_back(Literal{c});
            ++i;
        }
    }
    return rule;
}

bool in_class(const Class& cls, char32_t c) {
    bool inside = false;
    for (const auto& [low, high] : cls.ranges)
        if (c >= low && c <= high) inside = true;
    return inside != cls.negated;
}

// Whether the rule matches the subject: from its start, else (unanchored) from every
// position after a "/".
bool rule_matches(const IgnoreRule& rule, std::u32string_view subject) {
    FailedStates failed{rule.tokens.size(), subject.size()};
    if (match_at(rule.tokens, 0, subject, 0, failed)) return true;
    if (rule.anchored) return false;
    for (std::size_t q = 1; q <= subject.size(); ++q)
        if (subject[q - 1] == U'/' && match_at(rule.tokens, 0, subject, q, failed)) return true;
    return false;
}

}  // namespace

FailedStates::FailedStates(std::size_t tokens, std::size_t subject_length)
    : m_failed((tokens + 1) * (subject_length + 1), false) {}

bool match_at(const std::vector<Token>& tokens, std::size_t t, std::u32string_view subject, std::size_t p,
              FailedStates& failed) {
    const std::size_t length = subject.size();
    const std::size_t state = t * (length + 1) + p;
    if (failed.contains(state)) return false;
    auto fail = [&] {
        failed.insert(state);
        return false;
    };
    for (; t < tokens.size(); ++t) {
        const auto& token = tokens[t];
        if (const auto* literal = std::get_if<Literal>(&token)) {
            if (p >= length || subject[p] != literal->c) return fail();
            ++p;
        } else if (std::holds_alternative<AnyChar>(token)) {
            if (p >= length || subject[p] == U'/') return fail();
            ++p;
        } else if (const auto* cls = std::get_if<Class>(&token)) {
            if (p >= length || subject[p] == U'/' || !in_class(*cls, subject[p])) return fail();
            ++p;
        } else if (std::holds_alternative<Star>(token)) {
            for (std::size_t q = p;; ++q) {
                if (match_at(tokens, t + 1, subject, q, failed)) return true;
                if (q >= length || subject[q] == U'/') return fail();
            }
        } else if (std::holds_alternative<DoubleStarSlash>(token)) {
            if (match_at(tokens, t + 1, subject, p, failed)) return true;
            for (std::size_t q = p + 1; q <= length; ++q)
                if (subject[q - 1] == U'/' && match_at(tokens, t + 1, subject, q, failed)) return true;
            return fail();
        } else {
            return true;  // TrailingDoubleStar takes all that remains
        }
    }
    return p == length ? true : fail();
}

void IgnoreRules::add(std::string_view base, std::string_view source, std::string_view text) {
    const std::size_t room = m_rules.size() >= MAX_RULES ? 0 : MAX_RULES - m_rules.size();
    if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
    const auto base_chars = sys::utf8::to_code_points(base);
    std::size_t added = 0;
    std::size_t start = 0;
    while (added < room && start <= text.size()) {
        const auto end = text.find('\n', start);
        auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (piece.ends_with('\r')) piece.remove_suffix(1);
        if (auto rule = parse_line(sys::utf8::to_code_points(piece))) {
            rule->base = std::string{base};
            rule->source = std::string{source};
            rule->base_chars = base_chars;
            m_rules.push_back(std::move(*rule));
            ++added;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::stable_sort(m_rules.begin(), m_rules.end(), [](const IgnoreRule& a, const IgnoreRule& b) {
        const auto da = depth_of(a.base), db = depth_of(b.base);
        if (da != db) return da < db;
        const auto order = collect::js_cmp(a.base, b.base);
        if (order != 0) return order < 0;
        return a.source != ".quorinignore" && b.source == ".quorinignore";
    });
}

Decision IgnoreRules::decide_self(const std::vector<IgnoreRule>& rules, std::u32string_view path, bool is_dir) {
    Decision decision;
    for (const auto& rule : rules) {
        if (!is_dir && rule.dir_only) continue;
        std::u32string_view subject = path;
        if (!rule.base_chars.empty()) {
            const auto& base = rule.base_chars;
            if (path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 || path[base.size()] != U'/')
                continue;
            subject = path.substr(base.size() + 1);
        }
        if (rule_matches(rule, subject)) {
            decision.rule = &rule;
            decision.ignored = !rule.negated;
        }
    }
    return decision;
}

Decision IgnoreRules::decide(std::string_view path, bool is_dir) const {
    if (m_rules.empty()) return {};
    const auto chars = sys::utf8::to_code_points(path);
    const std::u32string_view whole{chars};
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (whole[i] != U'/') continue;
        const auto decision = decide_self(m_rules, whole.substr(0, i), true);
        if (decision.ignored) return decision;
    }
    return decide_self(m_rules, whole, is_dir);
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
