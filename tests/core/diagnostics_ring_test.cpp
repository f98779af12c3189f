#include "core/diagnostics_ring.hpp"

#include "core/commands.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "support/quoted_secrets.hpp"
#include "sys/time.hpp"

#include <gtest/gtest.h>

#include <string>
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

// A secret inside JSON quoted as a string (\"refresh_token\":\"...\"), in single quotes or
// under a URL-encoded key used to stay whole.
TEST(Redact, ReplacesSecretsHoweverTheTextQuotesThem) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        // JSON escaped once or more: the marker stands in the key's own quotes.
        {R"(upstream answered {\"refresh_token\":\"r-1\",\"expires_in\":3600})",
         R"(upstream answered {\"refresh_token\":\"[redacted]\",\"expires_in\":3600})"},
        {R"({\"apikey\":123,\"n\":1})", R"({\"apikey\":\"[redacted]\",\"n\":1})"},
        {R"({\"password\": \"a\\\"b c\", \"n\": 1})", R"({\"password\": \"[redacted]\", \"n\": 1})"},
        {R"({\"password\":\"ends in \\\\\",\"n\":1})", R"({\"password\":\"[redacted]\",\"n\":1})"},
        {R"({\"password\":\"cut short)", R"({\"password\":\"[redacted]\")"},
        {R"("{\\\"id_token\\\":\\\"v\\\\\\\"w\\\"}")", R"("{\\\"id_token\\\":\\\"[redacted]\\\"}")"},
        {R"({\\\\\\\"secret\\\\\\\":\\\\\\\"v\\\\\\\"})", R"({\\\\\\\"secret\\\\\\\":\\\\\\\"[redacted]\\\\\\\"})"},
        {R"({\"Authorization\":\"Bearer tok\"})", R"({\"Authorization\":\"[redacted]\"})"},
        {R"(could not run \"deploy password=hunter2\" here)", R"(could not run \"deploy password=[redacted]\" here)"},
        {R"(password=\"hunter 2\" next)", R"(password=\"[redacted]\" next)"},
        {R"(password=\\"hunter2\\" next)", R"(password=\\"[redacted]\\" next)"},
        // Single quotes.
        {"{'password': 'hunter2', 'n': 1}", "{'password': '[redacted]', 'n': 1}"},
        {R"({'password': 'it\'s', 'n': 1})", R"({'password': '[redacted]', 'n': 1})"},
        {R"({\'password\': \'hunter2\'})", R"({\'password\': \'[redacted]\'})"},
        {R"({"password"="hunter2"})", R"({"password"="[redacted]"})"},
        // URL encoding: of the key, of the separator (the value then ends at "%26"), of JSON.
        {"GET /cb?access%5Ftoken=abc123&state=xyz", "GET /cb?access%5Ftoken=[redacted]&state=xyz"},
        {"GET /cb?access%5ftoken=abc123&state=xyz", "GET /cb?access%5ftoken=[redacted]&state=xyz"},
        {"set%2Dcookie: a=b; Path=/", "set%2Dcookie: [redacted]; Path=/"},
        {"next=%2Fcb%3Faccess_token%3Dabc123%26state%3Dxyz", "next=%2Fcb%3Faccess_token%3D[redacted]%26state%3Dxyz"},
        {"next=%2Fcb%3Fpassword%3D%22hunter2%22%26x%3D1", "next=%2Fcb%3Fpassword%3D[redacted]%26x%3D1"},
        {"body=%7B%22refresh_token%22%3A%22r-1%22%7D", "body=%7B%22refresh_token%22%3A%22[redacted]%22%7D"},
        {"authorization%3ABasic%20dXNlcjpwYXNz%0A", "authorization%3ABasic%20[redacted]%0A"},
        // Still only whole names.
        {"x%5Fapi_key=abc", "x%5Fapi_key=abc"},
        {R"({\"xid_token\":\"v\"})", R"({\"xid_token\":\"v\"})"},
        {R"(\"password\" is required)", R"(\"password\" is required)"},
        {"it's 'password' time", "it's 'password' time"},
        {R"(a \\\ b \" c)", R"(a \\\ b \" c)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(diagnostics::redact(c.input), c.expected);
    }
}

// Each quoting of each key, the plain ones as controls: no piece of the token stays in
// the ring, wherever the cut before redaction falls.
TEST(ErrorRing, KeepsNoPieceOfATokenHoweverItIsQuoted) {
    for (std::size_t k = 0; k < test::SECRET_KEYS.size(); ++k) {
        const auto key = test::SECRET_KEYS[k];
        const auto token = test::token_for(k);
        for (const auto& quoting : test::quotings()) {
            const auto message = test::written(quoting, key, token);
            SCOPED_TRACE(message);
            ASSERT_TRUE(test::holds_part_of(message, token));
            diagnostics::note_error("platform_error", message);
            EXPECT_FALSE(test::holds_part_of(diagnostics::errors().back().message, token));
        }
    }
    for (const auto& quoting : test::quotings()) {
        const auto message = test::written(quoting, "refresh_token", test::token_for(1));
        for (std::size_t at = diagnostics::NOTE_CHARS - message.size(); at <= diagnostics::NOTE_CHARS; ++at) {
            const auto cut = std::string(at - 1, 'f') + " " + message;
            SCOPED_TRACE(cut.substr(at - 1));
            diagnostics::note_error("platform_error", cut);
            EXPECT_FALSE(test::holds_part_of(diagnostics::errors().back().message, test::token_for(1)));
        }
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
