/*
 * Checks the chat commands of a session: who can be written to, what is posted for a message, and
 * how the answer decides between an error and a reloaded conversation. Most tests join a session,
 * clear the fake's log and call a command through the bridge, so the log then holds only what that
 * command sent. A text is trimmed and checked before any request, then posted, and the
 * conversation is fetched again only if the post was accepted. The message ids are tested apart,
 * with a clock set by hand.
 */
#include "session/chat.hpp"

#include "session_bridge.hpp"
#include "sys/time.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace quorin;
namespace sim = quorin::fake::sim_fixtures;
using Json = nlohmann::json;
using fake::Reply;

TEST(ChatMessageId, TwoSplitMixStepsOfTheClock) {
    sys::time::ManualClock clock;
    // The clock is installed for the whole process by pointer, so it has to be taken out again
    // before this local object ends.
    sys::time::install_clock(&clock);
    clock.set_system(sys::time::SystemTime{} + std::chrono::seconds(1717405200) + std::chrono::nanoseconds(123456789));
    // The id is 32 hex digits, here the same 16 twice, since both halves come out equal for one
    // fixed reading.
    EXPECT_EQ(chat::client_message_id(), "06d46927410ff4fb06d46927410ff4fb");
    // A clock before the epoch counts as 0.
    clock.set_system(sys::time::SystemTime{} - std::chrono::hours(1));
    // An hour before the epoch gives the id of time 0, which is the result of `splitmix64(0)`,
    // checked below, written twice.
    EXPECT_EQ(chat::client_message_id(), "e220a8397b1dcdafe220a8397b1dcdaf");
    sys::time::install_clock(nullptr);
    EXPECT_EQ(chat::splitmix64(0), 0xe220a8397b1dcdafull);
}

namespace {

class Chat : public test::SessionBridge {
protected:
    // Returns the text of the refusal, so it suits calls that are expected to fail.
    std::string send(const std::string& to, const std::string& text) {
        return message("send_message", {{"stakeholderId", to}, {"text", text}});
    }
};

// Repeats a whole string, because a character such as "é" takes two bytes in UTF-8 and the count
// constructor of std::string repeats single chars.
std::string repeat(const std::string& unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

}  // namespace

TEST_F(Chat, TeammatesAndTheConversationOfAJoinedSession) {
    // Before `join` the three commands fail alike with no_session, even those that only read.
    EXPECT_EQ(failed("list_stakeholders")["code"], "no_session");
    EXPECT_EQ(failed("list_messages")["code"], "no_session");
    EXPECT_EQ(failed("send_message", {{"stakeholderId", "sh-maya"}, {"text", "hi"}})["code"], "no_session");
    join();
    // Compared as raw text, which also fixes the order of the fields.
    EXPECT_EQ(bridge->call("list_stakeholders").body,
              R"([{"id":"sh-maya","name":"Maya Chen","role":"Engineering manager","simulated":true},)"
              R"({"id":"sh-omar","name":"Omar Haddad","role":"Site reliability","simulated":true}])");
    const auto conversation = ok("list_messages");
    ASSERT_EQ(conversation.size(), 3u);
    // A system message has no teammate: the key is there with null.
    EXPECT_EQ(conversation[2], (Json{{"id", "msg-3"},
                                     {"thread", "team"},
                                     {"sender", "system"},
                                     {"stakeholderId", nullptr},
                                     {"body", "Omar joined the thread."},
                                     {"createdAt", "2024-06-03T09:05:00+00:00"}}));
}

TEST_F(Chat, AMessageIsSentTrimmedAndTheConversationReloaded) {
    join();
    // Drops the requests made by joining, so the counts below cover the send alone.
    platform.clear_log();
    const auto reloaded = ok("send_message", {{"stakeholderId", " sh-maya\n"}, {"text", "  hello "}});
    const auto posts = sent("POST", session_path("/messages"));
    ASSERT_EQ(posts.size(), 1u);
    const auto body = Json::parse(posts[0].body);
    EXPECT_TRUE(std::regex_match(body["clientMsgId"].get<std::string>(), std::regex{"[0-9a-f]{32}"}));
    // The id differs from send to send, so it is read out of the body, checked for its form, and
    // put back to compare the rest exactly.
    EXPECT_EQ(posts[0].body, R"({"clientMsgId":")" + body["clientMsgId"].get<std::string>() +
                                 R"(","stakeholderId":"sh-maya","text":"hello"})");
    EXPECT_EQ(sent("GET", session_path("/messages")).size(), 1u);
    // The conversation held three messages and now has five; the candidate's own is the first of
    // the two new ones, at index 3.
    ASSERT_EQ(reloaded.size(), 5u);
    EXPECT_EQ(reloaded[3]["body"], "hello");
    EXPECT_EQ(reloaded[3]["sender"], "candidate");
}

TEST_F(Chat, RefusedTextsSendNothing) {
    join();
    platform.clear_log();
    // The recipient is checked before the text: in the first row both are blank and the message is
    // about the recipient.
    const struct {
        std::string to;
        std::string text;
        const char* message;
    } cases[] = {
        {" ", "", "execution error: choose who to message first"},
        {"sh-maya", " \n\t ", "execution error: message cannot be empty"},
        {"sh-maya", " " + repeat("é", 2001) + " ", "execution error: message too long (max 2000 characters)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(send(c.to, c.text), c.message);
    }
    EXPECT_TRUE(platform.requests().empty());
    // 2000 characters pass, though they take more bytes than that.
    ok("send_message", {{"stakeholderId", "sh-maya"}, {"text", "  " + repeat("é", 2000) + " "}});
    // The limit counts characters after trimming. These 2000 take 4000 bytes, and with the three
    // blanks around them the text had 2003 characters, yet it passes.
    EXPECT_EQ(Json::parse(sent("POST", session_path("/messages")).at(0).body)["text"], repeat("é", 2000));
}

TEST_F(Chat, WhatTheMessageAnswerSays) {
    join();
    // A status of 200 can still be a refusal, but only if `teammateUnavailable` is the boolean
    // true; the string "yes" counts as accepted, and so does a body that is not JSON. A reason
    // that is not a string is replaced by a general text.
    const struct {
        Reply reply;
        const char* refusal;  // nullptr: accepted, the conversation reloaded
    } cases[] = {
        {Reply::json(200, {{"teammateUnavailable", true}, {"unavailableReason", "Maya is in a meeting"}}),
         "platform error: teammate_unavailable: Maya is in a meeting"},
        {Reply::json(200, {{"teammateUnavailable", true}, {"unavailableReason", 3}}),
         "platform error: teammate_unavailable: Teammate service unavailable"},
        {Reply::json(200, {{"teammateUnavailable", "yes"}}), nullptr},
        {Reply::text(200, "accepted", "text/plain"), nullptr},
        {Reply::json(403, {{"error", "session closed"}}), "platform error: send message: session closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal ? c.refusal : c.reply.body);
        platform.on("POST", session_path("/messages"), c.reply);
        platform.clear_log();
        const auto answer = bridge->call("send_message", {{"stakeholderId", "sh-maya"}, {"text", "hi"}});
        if (c.refusal) {
            EXPECT_EQ(answer.json()["message"], c.refusal);
            // A refused message leaves the conversation alone: no reload follows.
            EXPECT_TRUE(sent("GET", session_path("/messages")).empty());
        } else {
            EXPECT_EQ(answer.status, 200) << answer.body;
            EXPECT_EQ(sent("GET", session_path("/messages")).size(), 1u);
        }
    }
}
