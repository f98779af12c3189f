#include "projects/collect_ignore.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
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
