/*
 * Feeds URLs to the assignment link handler and checks three results together: whether the handler
 * claims the URL, which id take() then returns, and which "assignment-link" events were emitted.
 * The pending id is state shared by the whole process and reached through free functions, so each
 * test ends with a take() that leaves it empty for the next one.
 */
#include "app/assignment_link.hpp"

#include "support/recording.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace quorin;

namespace {
constexpr const char* ID = "8d0f3c1e-5a7b-4c2d-9e6f-1a2b3c4d5e6f";
}  // namespace

TEST(AssignmentLink, TakesCanonicalIds) {
    // Claiming a link and finding an id in it are separate: an id one character short is still
    // handled, but leaves nothing to take and emits nothing.
    const struct {
        std::string link;
        bool handled;
        std::optional<std::string> id;
    } cases[] = {
        {fmt::format("quorin://assignment/{}", ID), true, ID},
        {"quorin://assignment/8D0F3C1E-5A7B-4C2D-9E6F-1A2B3C4D5E6F", true, ID},
        {fmt::format("QUORIN://assignment//{}//", ID), true, ID},
        {fmt::format("quorin://assignment/{}?x=1#frag", ID), true, ID},
        {"quorin://assignment/8d0f3c1e-5a7b-4c2d-9e6f-1a2b3c4d5e6", true, std::nullopt},
        {"quorin://assignment", true, std::nullopt},
        {"quorin://assignment/", true, std::nullopt},
        {fmt::format("quorin://assignment/%20{}", ID), true, std::nullopt},
        {fmt::format("quorin://Assignment/{}", ID), false, std::nullopt},
        {fmt::format("https://assignment/{}", ID), false, std::nullopt},
        {"quorin://auth/callback?code=a&state=b", false, std::nullopt},
        {"not a link", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // A new emitter for each case, so an event from an earlier link cannot be counted here.
        test::RecordingEmitter emitter;
        EXPECT_EQ(assignment_link::handle_url(c.link), c.handled);
        EXPECT_EQ(assignment_link::take(), c.id);
        const auto events = emitter.payloads("assignment-link");
        if (c.id) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0], *c.id);
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
}

TEST(AssignmentLink, NewestLinkWinsAndTakeEmptiesTheCell) {
    test::RecordingEmitter emitter;
    const std::string second = "2c4e6a8b-0d1f-4a3c-8e5b-7d9f1b3d5f7a";
    EXPECT_TRUE(assignment_link::handle_url(fmt::format("quorin://assignment/{}", ID)));
    EXPECT_TRUE(assignment_link::handle_url("quorin://assignment/" + second));
    // Both links are announced, although only the second id can still be taken.
    EXPECT_EQ(emitter.payloads("assignment-link").size(), 2u);
    EXPECT_EQ(assignment_link::take(), std::optional<std::string>{second});
    EXPECT_EQ(assignment_link::take(), std::nullopt);
}

TEST(AssignmentLink, IdIsKeptWithoutAnEmitter) {
    EXPECT_TRUE(assignment_link::handle_url(fmt::format("quorin://assignment/{}", ID)));
    EXPECT_EQ(assignment_link::take(), std::optional<std::string>{ID});
}
