/*
 * Pins which commands a window may call. Names that begin with "plugin:" are facility commands and
 * need a grant, which holds for the main window and a local origin; other names pass for the
 * windows and origins tried here. check() answers with the refusal text, or with nullopt when the
 * call is allowed.
 */
#include "core/permissions.hpp"

#include <gtest/gtest.h>

using namespace quorin;
using permissions::Origin;

TEST(Permissions, GrantsExactlySevenFacilityCommandsToMain) {
    const auto table = permissions::resolve();
    const std::vector<std::string> granted{
        "plugin:event|listen",    "plugin:event|unlisten", "plugin:process|restart",
        "plugin:updater|check",   "plugin:updater|download_and_install",
        "plugin:window|close",    "plugin:window|destroy",
    };
    // The equal size together with the loop below makes the grant exact: an eighth command would
    // fail here, a missing one there.
    EXPECT_EQ(table.allowed.size(), granted.size());
    EXPECT_TRUE(table.denied.empty());
    for (const auto& name : granted) {
        SCOPED_TRACE(name);
        EXPECT_EQ(permissions::check(table, name, "main", Origin::Local), std::nullopt);
        EXPECT_EQ(permissions::check(table, name, "main", Origin::Remote),
                  "Command " + name + " not allowed by ACL");
        EXPECT_EQ(permissions::check(table, name, "other", Origin::Local),
                  "Command " + name + " not allowed by ACL");
    }
}

TEST(Permissions, RefusesEveryOtherFacilityCommand) {
    const auto table = permissions::resolve();
    // Matching is exact: a trailing blank or a capital W is enough for a refusal. download and
    // install are refused one by one although download_and_install is granted.
    for (const char* name : {"plugin:window|set_size", "plugin:event|emit", "plugin:updater|download",
                             "plugin:updater|install", "plugin:opener|open_url", "plugin:dialog|open",
                             "plugin:webview|internal_toggle_devtools", "plugin:window|close ", "plugin:Window|close"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(permissions::check(table, name, "main", Origin::Local),
                  std::string{"Command "} + name + " not allowed by ACL");
    }
}

TEST(Permissions, ApplicationCommandsAreNeverRefused) {
    const auto table = permissions::resolve();
    // The last two come close to the prefix but lack it: "plugin" has no colon, and "plugins:" has
    // a letter too many.
    for (const char* name : {"eng_submit", "settings_info", "plugin", "plugins:window|close"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(permissions::check(table, name, "main", Origin::Local), std::nullopt);
        EXPECT_EQ(permissions::check(table, name, "anything", Origin::Remote), std::nullopt);
    }
}

TEST(Permissions, GlobMatching) {
    // A star matches any run of characters, even an empty one, while a question mark needs exactly
    // one, so m?in does not match min.
    const struct { const char* pattern; const char* text; bool matches; } cases[] = {
        {"main", "main", true},     {"main", "main2", false}, {"main", "mai", false},
        {"main*", "main-2", true},  {"*", "", true},          {"m?in", "main", true},
        {"m?in", "min", false},     {"*in", "main", true},    {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.pattern} + " ~ " + c.text);
        EXPECT_EQ(permissions::glob_match(c.pattern, c.text), c.matches);
    }
    EXPECT_THROW(permissions::check_pattern("ma[in"), std::invalid_argument);
    EXPECT_THROW(permissions::check_pattern(""), std::invalid_argument);
}
