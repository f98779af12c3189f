#include "core/diagnostics_ring.hpp"

#include "core/commands.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "sys/time.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace quorin;

TEST(Redact, ReplacesSecretsInEachForm) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        // JSON members.
        {R"(platform error: {"password":"hunter2"})", R"(platform error: {"password":"[redacted]"})"},
        {R"({"apikey": 123})", R"({"apikey": "[redacted]"})"},
        {R"({"PASSWORD":"x","n":1})", R"({"PASSWORD":"[redacted]","n":1})"},
        {R"({"client_secret":"abc"})", R"({"client_secret":"[redacted]"})"},
        {R"({"secret":"abc"})", R"({"secret":"[redacted]"})"},
        {R"({"password":"a\"b","n":1})", R"({"password":"[redacted]","n":1})"},
        {R"({"password":"unterminated)", R"({"password":"[redacted]")"},
        {R"({"access_token":"a","refresh_token":"b"})", R"({"access_token":"[redacted]","refresh_token":"[redacted]"})"},
        {"{\"id_token\" :\n \"v\"}", "{\"id_token\" :\n \"[redacted]\"}"},
        {R"({"cookie":[1,2]})", R"({"cookie":"[redacted]",2]})"},
        {R"("password":)", R"("password":"[redacted]")"},
        {R"("password": )", R"("password": "[redacted]")"},
        {R"("password" is required, "password":"y")", R"("password" is required, "password":"[redacted]")"},
        {R"({"xid_token":"v"})", R"({"xid_token":"v"})"},
        // Keys with a separator.
        {"GET /cb?access_token=abc123&state=xyz", "GET /cb?access_token=[redacted]&state=xyz"},
        {"password=\"hunter2\" next", "password=[redacted] next"},
        {"password=\"\"", "password=[redacted]"},
        {"refresh_token=r1;access_token=a1", "refresh_token=[redacted];access_token=[redacted]"},
        {"password=&next=1", "password=[redacted]&next=1"},
        {"password=ab\fcd x", "password=[redacted] x"},
        {"Password=abc,rest", "Password=[redacted],rest"},
        {"password: hunter2 left", "password: [redacted] left"},
        {"password='hunter2' left", "password='[redacted]' left"},
        {"password: 'hunter2' left", "password: '[redacted]' left"},
        {"set-cookie: a=b; Path=/", "set-cookie: [redacted]; Path=/"},
        // A value on the next line used to stay whole: only blanks and tabs were passed over.
        {"password:\nhunter2 left", "password:\n[redacted] left"},
        {"secret=\r\n  abc", "secret=\r\n  [redacted]"},
        {"pwd:\f'abc'", "pwd:\f'[redacted]'"},
        {"authorization:\nBearer tok", "authorization:\nBearer [redacted]"},
        {"password: \n", "password:[redacted] \n"},
        {"mypassword=abc", "mypassword=abc"},
        {"x_api_key=abc", "x_api_key=abc"},
        {"token.secret=abc", "token.secret=abc"},
        {"client_secret=abc", "client_secret=[redacted]"},
        // Bearer tokens.
        {"authorization: Bearer abc.def", "authorization: Bearer [redacted]"},
        {"Authorization:Bearer abc.def", "Authorization:Bearer [redacted]"},
        // Another scheme used to keep its credential: only the scheme word was replaced.
        {"Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic [redacted]"},
        {"authorization=Token abc def", "authorization=Token [redacted] def"},
        {"authorization: abc", "authorization: [redacted]"},
        {"bearer tok123 rest", "bearer [redacted] rest"},
        {"Bearer tok", "Bearer [redacted]"},
        {"(BEARER tok)", "(BEARER [redacted]"},
        {"bearer\ttok", "bearer\ttok"},
        {"xbearer tok", "xbearer tok"},
        // Nothing to redact.
        {"could not reach Quorin: the request timed out", "could not reach Quorin: the request timed out"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(diagnostics::redact(c.input), c.expected);
    }
}

TEST(ErrorRing, KeepsRedactedCopiesWhileTheBodyStaysWhole) {
    const std::string message = R"(platform error: {"password":"hunter2"} Bearer tok)";
    commands::Table table;
    table.add("leaky_command", commands::Mode::Sync, [](const commands::Args&) -> commands::Answer {
        throw error::AppError{error::Kind::Platform, R"({"password":"hunter2"} Bearer tok)"};
    });
    const auto reply = commands::run(*table.find("leaky_command"), json::Value::object());
    ASSERT_EQ(reply.kind, commands::Reply::Kind::Error);
    EXPECT_EQ(json::parse(reply.body)["message"], message);

    const auto notes = diagnostics::errors();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, "platform_error");
    EXPECT_EQ(notes[0].ref, "QUORIN-E1007");
    EXPECT_EQ(notes[0].message, R"(platform error: {"password":"[redacted]"} Bearer [redacted])");
}

TEST(ErrorRing, NotesCarryTheTimeAndTheReferenceOfTheirKind) {
    sys::time::ManualClock clock;
    clock.set_system(std::chrono::sys_days{std::chrono::year{2024} / 3 / 9} + std::chrono::hours{7} +
                     std::chrono::milliseconds{250});
    sys::time::install_clock(&clock);
    diagnostics::note_error("something_else", "x");
    diagnostics::note_error("version_blocked", "y");
    sys::time::install_clock(nullptr);
    // The last two notes: the ring is shared with whatever ran before in this process.
    const auto all = diagnostics::errors();
    ASSERT_GE(all.size(), 2u);
    const std::vector<diagnostics::ErrorNote> notes{all.end() - 2, all.end()};
    EXPECT_EQ(notes[0].ts, "2024-03-09T07:00:00.250+00:00");
    EXPECT_EQ(notes[0].ref, "QUORIN-E1000");
    EXPECT_EQ(notes[1].ref, "QUORIN-E1012");
    EXPECT_EQ(diagnostics::to_json(notes[1]).dump(),
              R"({"ts":"2024-03-09T07:00:00.250+00:00","code":"version_blocked","ref":"QUORIN-E1012","message":"y"})");
}

// The ring kept each message whole: three platform errors of 10 MB made a 31 MB report.
TEST(ErrorRing, KeepsAFewKilobytesOfEachMessageAndStillNoSecret) {
    diagnostics::note_error("platform_error", std::string(10u << 20, 'm'));
    EXPECT_EQ(diagnostics::errors().back().message, std::string(diagnostics::NOTE_CHARS, 'm') + "\xe2\x80\xa6");

    // A secret the cut falls in, or just after, is redacted all the same.
    for (std::size_t at = diagnostics::NOTE_CHARS - 30; at <= diagnostics::NOTE_CHARS; ++at) {
        const auto filler = std::string(at - 1, 'f') + " ";
        for (const auto& message : {filler + "password=hunter2hunter2", filler + " Bearer tok-123456789",
                                    filler + R"({"secret":"s3cr3t-s3cr3t"})"}) {
            SCOPED_TRACE(message.substr(at));
            diagnostics::note_error("platform_error", message);
            const auto kept = diagnostics::errors().back().message;
            EXPECT_EQ(kept.substr(0, 100), filler.substr(0, 100));
            EXPECT_LE(text::char_count(kept), diagnostics::NOTE_CHARS + 1);
            for (const char* secret : {"hunter", "tok-", "s3cr3t"}) EXPECT_EQ(kept.find(secret), std::string::npos);
        }
    }
}

TEST(ErrorRing, HoldsTheLastTwentyFiveEvenWhenTheSameErrorRepeats) {
    for (int i = 0; i < 25; ++i) error::into_error_body(error::AppError{error::Kind::NoSession});
    EXPECT_EQ(diagnostics::errors().size(), 25u);
    error::into_error_body(error::AppError{error::Kind::Io, "last"});
    const auto notes = diagnostics::errors();
    ASSERT_EQ(notes.size(), 25u);
    EXPECT_EQ(notes.front().message, "no active session");
    EXPECT_EQ(notes.back().message, "io error: last");
}
