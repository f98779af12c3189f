/*
 * Checks what the diagnostics error ring keeps of a message after redaction and cutting, how notes
 * are stamped, and that 25 are held. Notes enter through note_error, through a failing command or
 * through into_error_body, and are read back with errors(), newest last. The ring is shared by the
 * whole process, so most tests look at its end; the one that expects exactly one note needs an
 * empty ring to start with.
 */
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

// Each quoting of each key, the plain ones as controls: no piece of the token stays in
// the ring, wherever the cut before redaction falls.
TEST(ErrorRing, KeepsNoPieceOfATokenHoweverItIsQuoted) {
    for (std::size_t k = 0; k < test::SECRET_KEYS.size(); ++k) {
        const auto key = test::SECRET_KEYS[k];
        const auto token = test::token_for(k);
        for (const auto& quoting : test::quotings()) {
            const auto message = test::written(quoting, key, token);
            SCOPED_TRACE(message);
            // Proves that holds_part_of recognises the token in this quoting; without it the check
            // after redaction could pass without meaning anything.
            ASSERT_TRUE(test::holds_part_of(message, token));
            diagnostics::note_error("platform_error", message);
            EXPECT_FALSE(test::holds_part_of(diagnostics::errors().back().message, token));
        }
    }
    for (const auto& quoting : test::quotings()) {
        const auto message = test::written(quoting, "refresh_token", test::token_for(1));
        // `at` is the position where the message starts. It runs from the place where the message
        // just fits within NOTE_CHARS to the one where the cut falls right before it. The unsigned
        // subtraction needs messages no longer than NOTE_CHARS.
        for (std::size_t at = diagnostics::NOTE_CHARS - message.size(); at <= diagnostics::NOTE_CHARS; ++at) {
            const auto cut = std::string(at - 1, 'f') + " " + message;
            // The trace leaves out the filler and shows the message from the blank before it.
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
    // Redaction applies to the copy in the ring; the caller still gets the whole text.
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
    // A code without a reference of its own gets QUORIN-E1000, while version_blocked below has
    // one.
    diagnostics::note_error("something_else", "x");
    diagnostics::note_error("version_blocked", "y");
    // The clock is a local object, so it must be uninstalled before the test returns.
    sys::time::install_clock(nullptr);
    // The last two notes: the ring is shared with whatever ran before in this process.
    const auto all = diagnostics::errors();
    // Guards the end() - 2 below, which needs at least two notes.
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
        // Exactly `at` characters long, so what follows starts at that position. The closing blank
        // keeps the key from running into the filler.
        const auto filler = std::string(at - 1, 'f') + " ";
        for (const auto& message : {filler + "password=hunter2hunter2", filler + " Bearer tok-123456789",
                                    filler + R"({"secret":"s3cr3t-s3cr3t"})"}) {
            SCOPED_TRACE(message.substr(at));
            diagnostics::note_error("platform_error", message);
            const auto kept = diagnostics::errors().back().message;
            // The text before the secret must survive; dropping the whole message would also hide
            // the secret.
            EXPECT_EQ(kept.substr(0, 100), filler.substr(0, 100));
            // The extra one is the ellipsis, a single character although it takes three bytes in
            // UTF-8.
            EXPECT_LE(text::char_count(kept), diagnostics::NOTE_CHARS + 1);
            // Short beginnings are searched for, so a secret cut in half is found as well.
            for (const char* secret : {"hunter", "tok-", "s3cr3t"}) EXPECT_EQ(kept.find(secret), std::string::npos);
        }
    }
}

TEST(ErrorRing, HoldsTheLastTwentyFiveEvenWhenTheSameErrorRepeats) {
    // The same error 25 times must give 25 notes, not one merged note.
    for (int i = 0; i < 25; ++i) error::into_error_body(error::AppError{error::Kind::NoSession});
    EXPECT_EQ(diagnostics::errors().size(), 25u);
    error::into_error_body(error::AppError{error::Kind::Io, "last"});
    const auto notes = diagnostics::errors();
    // The 26th note pushed out the oldest, so the size stays at 25 with the new one at the back.
    ASSERT_EQ(notes.size(), 25u);
    EXPECT_EQ(notes.front().message, "no active session");
    EXPECT_EQ(notes.back().message, "io error: last");
}
