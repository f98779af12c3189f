/*
 * Checks which links the workroom handler claims, which code it keeps for take and when it emits
 * an event.
 */
#include "app/workroom_open_link.hpp"

#include "support/recording.hpp"

#include <gtest/gtest.h>

using namespace quorin;

TEST(WorkroomOpenLink, TakesTheFirstCode) {
    // The longest code that is accepted; one character more and the link gives no code.
    const std::string max(2048, 'k');
    // The two results are independent. A link to the workroom host is claimed even if its path is
    // wrong or its code is missing, blank or too long, and only then yields nothing. Another host
    // or scheme is not claimed. The scheme may be in capitals, the host may not.
    const struct {
        std::string link;
        bool handled;
        std::optional<std::string> code;
    } cases[] = {
        {"quorin://workroom/open?code=ab12", true, "ab12"},
        {"quorin://workroom/open?x=1&code=ab&code=cd", true, "ab"},
        {"quorin://workroom/open?code=a+b%21", true, "a b!"},
        {"quorin://workroom//open//?code=%20%20x%20", true, "x"},
        {"QUORIN://workroom/open?code=z", true, "z"},
        {"quorin://workroom/open?code=" + max, true, max},
        {"quorin://workroom/open?code=" + max + "k", true, std::nullopt},
        {"quorin://workroom/open?code=%20%20", true, std::nullopt},
        {"quorin://workroom/open?code=", true, std::nullopt},
        {"quorin://workroom/open", true, std::nullopt},
        {"quorin://workroom/join?code=ab", true, std::nullopt},
        {"quorin://workroom/open/extra?code=ab", true, std::nullopt},
        {"quorin://Workroom/open?code=ab", false, std::nullopt},
        {"https://workroom/open?code=ab", false, std::nullopt},
        {"quorin://auth/callback?code=a&state=b", false, std::nullopt},
        {"quorin:workroom", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.substr(0, 60));
        test::RecordingEmitter emitter;
        EXPECT_EQ(workroom_open_link::handle_url(c.link), c.handled);
        // Taking the code also empties the cell, so no case can see the code of the one before.
        EXPECT_EQ(workroom_open_link::take(), c.code);
        const auto events = emitter.payloads("workroom-open-link");
        if (c.code) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0], *c.code);
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
}

TEST(WorkroomOpenLink, NewestLinkWinsAndTakeEmptiesTheCell) {
    test::RecordingEmitter emitter;
    EXPECT_TRUE(workroom_open_link::handle_url("quorin://workroom/open?code=one"));
    EXPECT_TRUE(workroom_open_link::handle_url("quorin://workroom/open?code=two"));
    // The second link replaced the first before anyone took it.
    EXPECT_EQ(workroom_open_link::take(), std::optional<std::string>{"two"});
    EXPECT_EQ(workroom_open_link::take(), std::nullopt);
}
