#include "passport/passport.hpp"

#include <gtest/gtest.h>

using namespace quorin;

TEST(Passport, RepoShape) {
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"owner/name", true},
        {"a-b/c.d_e-f", true},
        {"A1/B2", true},
        {"a/b/c", false},
        {"a_b/c", false},
        {"/name", false},
        {"owner/", false},
        {"ownername", false},
        {"own\xc3\xa9r/name", false},
        {"owner/n\xc3\xa4me", false},
        {"owner /name", false},
        {"owner/na me", false},
        {"owner/name ", false},
        {"", false},
        {"a.b/c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(passport::is_repo_shape(c.text), c.accepted);
    }
}
