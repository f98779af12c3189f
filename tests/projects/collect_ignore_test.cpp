#include "projects/collect_ignore.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <random>
#include <string>

using namespace quorin;
using collect_ignore::IgnoreRules;

namespace {

nlohmann::json load_cases() {
    std::ifstream in{std::string{QUORIN_SOURCE_DIR} + "/tests/data/ignore_cases.json"};
    return nlohmann::json::parse(in);
}

std::string detail_of(const collect_ignore::Decision& d) {
    return d.rule ? collect_ignore::ignore_detail(*d.rule) : std::string{"(none)"};
}

// The tokens' meaning written out as plain backtracking, slow but plainly right on
// short subjects: the yardstick for the matcher.
bool reference_match(const std::vector<collect_ignore::Token>& tokens, std::size_t t, std::u32string_view s,
                     std::size_t p) {
    using namespace collect_ignore;
    if (t == tokens.size()) return p == s.size();
    const auto& token = tokens[t];
    if (const auto* l = std::get_if<Literal>(&token)) return p < s.size() && s[p] == l->c && reference_match(tokens, t + 1, s, p + 1);
    if (std::holds_alternative<AnyChar>(token)) return p < s.size() && s[p] != U'/' && reference_match(tokens, t + 1, s, p + 1);
    if (const auto* c = std::get_if<Class>(&token)) {
        if (p >= s.size() || s[p] == U'/' || c->malformed) return false;
        bool inside = false;
        for (const auto& [low, high] : c->ranges) inside = inside || (s[p] >= low && s[p] <= high);
        if (c->named & DIGIT) inside = inside || (s[p] >= U'0' && s[p] <= U'9');
        if (c->named & LOWER) inside = inside || (s[p] >= U'a' && s[p] <= U'z');
        return inside != c->negated && reference_match(tokens, t + 1, s, p + 1);
    }
    if (std::holds_alternative<Star>(token)) {
        for (std::size_t q = p;; ++q) {
            if (reference_match(tokens, t + 1, s, q)) return true;
            if (q >= s.size() || s[q] == U'/') return false;
        }
    }
    if (std::holds_alternative<DoubleStarSlash>(token)) {
        if (reference_match(tokens, t + 1, s, p)) return true;
        for (std::size_t q = p + 1; q <= s.size(); ++q)
            if (s[q - 1] == U'/' && reference_match(tokens, t + 1, s, q)) return true;
        return false;
    }
    return true;  // TrailingDoubleStar
}

// A rule's verdict on a subject as the rule order defines it: from the start, else, for
// a rule without anchor, from right after any "/".
bool reference_rule(const collect_ignore::IgnoreRule& rule, std::u32string_view s) {
    for (std::size_t p = 0; p <= s.size(); ++p) {
        if (p > 0 && (rule.anchored || s[p - 1] != U'/')) continue;
        if (reference_match(rule.tokens, 0, s, p)) return true;
    }
    return false;
}

}  // namespace

// The table the interface's collector is tested against too, so both decide alike.
TEST(CollectIgnore, DecidesTheSharedCases) {
    const auto doc = load_cases();
    ASSERT_FALSE(doc["cases"].empty());
    for (const auto& c : doc["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        IgnoreRules rules;
        for (const auto& f : c["files"])
            rules.add(f["base"].get<std::string>(), f["file"].get<std::string>(), f["text"].get<std::string>());
        for (const auto& check : c["checks"]) {
            const auto path = check["path"].get<std::string>();
            SCOPED_TRACE(path.size() > 60 ? path.substr(0, 60) + "..." : path);
            const auto decision = rules.decide(path, check["folder"].get<bool>());
            EXPECT_EQ(decision.ignored, check["ignored"].get<bool>());
            EXPECT_EQ(detail_of(decision), check["rule"].is_null() ? "(none)" : check["rule"].get<std::string>());
        }
    }
}

TEST(CollectIgnore, KeepsAtMostFiveThousandRulesInTheOrderFilesCame) {
    IgnoreRules rules;
    std::string many;
    for (int i = 0; i < 4998; ++i) many += "r" + std::to_string(i) + "\n";
    rules.add("deep/er", ".gitignore", many);
    rules.add("", ".gitignore", "one\ntwo\nthree\nfour\nfive\n");
    ASSERT_EQ(rules.rules().size(), 5000u);
    // Sorted by depth, so the root's two kept rules come first.
    EXPECT_EQ(rules.rules()[0].pattern, "one");
    EXPECT_EQ(rules.rules()[1].pattern, "two");
    EXPECT_TRUE(rules.decide("two", false).ignored);
    EXPECT_FALSE(rules.decide("three", false).ignored);
    rules.add("", ".quorinignore", "late\n");
    EXPECT_EQ(rules.rules().size(), 5000u);
    EXPECT_FALSE(rules.decide("late", false).ignored);
}

TEST(CollectIgnore, SortsByDepthThenBaseThenSource) {
    IgnoreRules rules;
    rules.add("b", ".quorinignore", "bq");
    rules.add("b", ".gitignore", "bg");
    rules.add("a/x", ".gitignore", "deep");
    rules.add("\xf0\x9f\x98\x80", ".gitignore", "astral");  // U+1F600 sorts before U+FFFD in UTF-16
    rules.add("\xef\xbf\xbd", ".gitignore", "bmp");
    rules.add("", ".gitignore", "root");
    std::vector<std::string> order;
    for (const auto& r : rules.rules()) order.push_back(r.pattern);
    EXPECT_EQ(order, (std::vector<std::string>{"root", "bg", "bq", "astral", "bmp", "deep"}));
}

TEST(CollectIgnore, CompilesPatternsIntoTokens) {
    using namespace collect_ignore;
    IgnoreRules rules;
    rules.add("", ".gitignore", "**\n**/a\na/**\na/**/b\na**b\n\\\n[a-c\\]]x\n[a-\\/]y\nz[\n");
    const auto& r = rules.rules();
    ASSERT_EQ(r.size(), 9u);
    EXPECT_TRUE(std::holds_alternative<TrailingDoubleStar>(r[0].tokens[0]));
    EXPECT_TRUE(std::holds_alternative<DoubleStarSlash>(r[1].tokens[0]));
    EXPECT_EQ(r[1].tokens.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<TrailingDoubleStar>(r[2].tokens[2]));
    EXPECT_TRUE(std::holds_alternative<DoubleStarSlash>(r[3].tokens[2]));
    EXPECT_EQ(r[4].tokens.size(), 3u);  // a * b
    EXPECT_TRUE(std::holds_alternative<Star>(r[4].tokens[1]));
    ASSERT_EQ(r[5].tokens.size(), 1u);  // a lone backslash stands for itself
    EXPECT_EQ(std::get<Literal>(r[5].tokens[0]).c, U'\\');
    ASSERT_TRUE(std::holds_alternative<Class>(r[6].tokens[0]));
    const auto& cls = std::get<Class>(r[6].tokens[0]);
    ASSERT_EQ(cls.ranges.size(), 2u);
    EXPECT_EQ(cls.ranges[0], (std::pair<char32_t, char32_t>{U'a', U'c'}));
    EXPECT_EQ(cls.ranges[1], (std::pair<char32_t, char32_t>{U']', U']'}));
    // "/" as a range's high end abandons the class: "[" is a literal.
    EXPECT_EQ(std::get<Literal>(r[7].tokens[0]).c, U'[');
    EXPECT_EQ(std::get<Literal>(r[8].tokens[1]).c, U'[');
}

TEST(CollectIgnore, AHighEndBelowTheLowEndContainsNothing) {
    IgnoreRules rules;
    rules.add("", ".gitignore", "[z-a]\n");
    EXPECT_FALSE(rules.decide("m", false).ignored);
    EXPECT_FALSE(rules.decide("z", false).ignored);
}

// Patterns full of stars against long names used to take exponential time without the
// set of failed states.
TEST(CollectIgnore, MatchingStaysFastOnPathologicalPatterns) {
    IgnoreRules rules;
    rules.add("", ".gitignore", "*a*a*a*a*a*a*a*a*a*a*a*a*b\n**/**/**/**/**/**/**/**/x\n");
    const std::string name(600, 'a');
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "d/";
    deep += "y";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rules.decide(name, false).ignored);
    EXPECT_FALSE(rules.decide(deep, false).ignored);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{2});
}

TEST(CollectIgnore, MatchAtStartsFromTheGivenTokenAndPosition) {
    using namespace collect_ignore;
    const std::vector<Token> tokens{Star{}, Literal{U'b'}};
    const std::u32string subject = U"aab";
    EXPECT_TRUE(match_at(tokens, 0, subject, 0));
    EXPECT_FALSE(match_at(tokens, 1, subject, 0));
    EXPECT_TRUE(match_at(tokens, 1, subject, 2));
    EXPECT_FALSE(match_at(tokens, 0, U"a/b", 0));
}

// The one-pass matcher, and the short cuts a rule takes for a plain name, a "*" and a
// name, or "**/" and a name, give the answers of plain backtracking on every small case.
TEST(CollectIgnore, MatchesAsPlainBacktrackingDoes) {
    std::mt19937 random{20240611};
    const std::vector<std::string> pieces{"a", "b", "/", "*", "?", "**/", "/**", "[ab]", "[!a]", "[[:digit:]]", "1", "**"};
    const std::u32string alphabet = U"ab/1";
    std::size_t compared = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string pattern;
        const int length = 1 + static_cast<int>(random() % 5);
        for (int i = 0; i < length; ++i) pattern += pieces[random() % pieces.size()];
        IgnoreRules rules;
        rules.add("", ".gitignore", pattern);
        if (rules.rules().empty()) continue;
        const auto& rule = rules.rules().front();
        for (int k = 0; k < 12; ++k) {
            std::u32string subject;
            const int size = 1 + static_cast<int>(random() % 7);
            for (int i = 0; i < size; ++i) subject += alphabet[random() % alphabet.size()];
            SCOPED_TRACE(pattern + " against " + std::string(subject.begin(), subject.end()));
            EXPECT_EQ(collect_ignore::rule_matches(rule, subject), reference_rule(rule, subject));
            EXPECT_EQ(collect_ignore::match_at(rule.tokens, 0, subject, 0), reference_match(rule.tokens, 0, subject, 0));
            ++compared;
        }
    }
    EXPECT_GT(compared, 20'000u);
}

// Rules full of stars used to make a decision backtrack over every split of the name:
// 2,000 of them against a file eight folders deep took minutes.
TEST(CollectIgnore, ManyStarredRulesTakeTimeLinearInRuleAndPath) {
    std::string starred;
    for (int i = 0; i < 19; ++i) starred += "*a";
    starred += "*b";  // twenty stars
    std::string text;
    for (int i = 0; i < 1000; ++i) text += starred + "\n" + "dir" + std::to_string(i) + "/**/" + starred + "\n";
    IgnoreRules rules;
    rules.add("", ".gitignore", text);
    ASSERT_EQ(rules.rules().size(), 2000u);
    std::string path;
    for (int level = 0; level < 8; ++level) path += std::string(40, 'a') + "/";
    path += std::string(60, 'a') + ".txt";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rules.decide(path, false).ignored);
    EXPECT_FALSE(rules.decide(path, true).ignored);
    EXPECT_FALSE(rules.decide_in_kept_folder(path, false).ignored);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{2});
    EXPECT_TRUE(rules.decide(std::string(40, 'a') + "/" + std::string(30, 'a') + "b", false).ignored);
}

TEST(CollectIgnore, ExcludeRulesSeeThePathFromTheTopOfTheWorkTree) {
    IgnoreRules rules;
    rules.add("", collect_ignore::INFO_EXCLUDE, "/packages/app/secret.txt\n/notes.md\nlocal/\n");
    rules.add("", ".gitignore", "/root-only.txt\n");
    rules.set_within("packages/app");
    const struct {
        const char* path;
        bool folder;
        const char* detail;
    } cases[] = {
        {"secret.txt", false, ".git/info/exclude: packages/app/secret.txt"},
        {"notes.md", false, "(none)"},  // /notes.md is the work tree's, not this folder's
        {"src/local", true, ".git/info/exclude: local/"},
        {"src/local/x.c", false, ".git/info/exclude: local/"},
        {"root-only.txt", false, ".gitignore: root-only.txt"},  // the listed folder's own file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(detail_of(rules.decide(c.path, c.folder)), c.detail);
    }
    EXPECT_TRUE(rules.has_exclude_rules());
}

// A folder that git excludes, linked all the same: everything in it stays excluded.
TEST(CollectIgnore, AnExcludedListedFolderExcludesAllInIt) {
    IgnoreRules rules;
    rules.add("", collect_ignore::EXCLUDES_FILE, "scratch/\n");
    rules.add("", ".gitignore", "!keep.txt\n");
    rules.set_within("scratch/today");
    for (const auto* path : {"keep.txt", "a/b.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(detail_of(rules.decide(path, false)), "core.excludesFile: scratch/");
        EXPECT_EQ(detail_of(rules.decide_in_kept_folder(path, false)), "core.excludesFile: scratch/");
    }
    rules.set_within("elsewhere");
    EXPECT_FALSE(rules.decide("keep.txt", false).ignored);
    EXPECT_FALSE(IgnoreRules{}.has_exclude_rules());
}
