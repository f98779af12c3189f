/*
 * Pins how an AppError turns into the body a caller receives: its code, reference and message, and
 * the extra members of a revision conflict. Other exceptions come in through
 * from_current_exception and become Io errors. Building a body also adds a note to the diagnostics
 * ring, which the last test reads back.
 */
#include "core/diagnostics_ring.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace quorin;
using error::AppError;
using error::Kind;

TEST(Error, BodiesCarryKindReferenceAndMessage) {
    const struct {
        AppError error;
        const char* code;
        const char* ref;
        const char* message;
    } cases[] = {
        {AppError{Kind::NoSession}, "no_session", "QUORIN-E1001", "no active session"},
        {AppError{Kind::AlreadySubmitted}, "already_submitted", "QUORIN-E1002", "session already submitted"},
        {AppError{Kind::PathEscape}, "path_escape", "QUORIN-E1003", "path escapes the workspace"},
        {AppError{Kind::Integrity, "x"}, "integrity_error", "QUORIN-E1004", "assignment integrity check failed: x"},
        {AppError{Kind::NotFound, "a.txt"}, "not_found", "QUORIN-E1005", "file not found: a.txt"},
        {AppError{Kind::Platform, ""}, "platform_error", "QUORIN-E1007", "platform error: "},
        {AppError{Kind::Auth, "sign in"}, "auth_required", "QUORIN-E1008", "authentication required: sign in"},
        {AppError{Kind::Execution, "e"}, "execution_error", "QUORIN-E1009", "execution error: e"},
        {AppError{Kind::Io, "disk"}, "io_error", "QUORIN-E1010", "io error: disk"},
        {AppError::session_locked(4242), "session_locked", "QUORIN-E1011",
         "this assignment is already open in another Quorin window on this computer (process 4242); close it "
         "there first"},
        {AppError::version_blocked("0.2.3", "0.3.0"), "version_blocked", "QUORIN-E1012",
         "this app version (0.2.3) is below the minimum supported by the platform (0.3.0); update Quorin to "
         "continue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto body = error::into_error_body(c.error);
        // Three members and no more: kinds with data of their own, such as the process number
        // 4242, put it into the message text.
        EXPECT_EQ(body.size(), 3u);
        EXPECT_EQ(body["code"], c.code);
        EXPECT_EQ(body["ref"], c.ref);
        EXPECT_EQ(body["message"], c.message);
    }
}

// A path or a platform text of megabytes became a message of megabytes.
TEST(Error, MessagesQuoteLittleOfWhatTheyName) {
    const std::string big(10u << 20, 'p');
    // The expected cut is MESSAGE_CHARS characters followed by an ellipsis, which is three bytes
    // in UTF-8. The prefix "file not found: " comes on top and does not use up the limit.
    std::string cut(text::MESSAGE_CHARS, 'p');
    cut += "\xe2\x80\xa6";
    EXPECT_EQ(AppError(Kind::NotFound, big).to_string(), "file not found: " + cut);
    // The limit counts characters, not bytes: "load thing: " is 12 and the replacement for the bad
    // byte is one more, though it takes three bytes, so 13 are gone before the first p.
    EXPECT_EQ(AppError(Kind::Platform, "load thing: \xff" + big).text(),
              "load thing: \xef\xbf\xbd" + std::string(text::MESSAGE_CHARS - 13, 'p') + "\xe2\x80\xa6");
    const auto blocked = AppError::version_blocked(big, big);
    EXPECT_EQ(blocked.text(), cut);
    EXPECT_EQ(blocked.minimum(), cut);
    EXPECT_EQ(error::into_error_body(AppError{Kind::Io, big})["message"], "io error: " + cut);
}

TEST(Error, RevisionConflictCarriesBothRevisions) {
    // The two revisions are also sent as numbers, so a caller need not pick them out of the
    // message.
    const auto body = error::into_error_body(AppError::revision_conflict(3, 5));
    EXPECT_EQ(body.dump(),
              R"({"code":"revision_conflict","ref":"QUORIN-E1006","message":"revision conflict: expected rev 3, server rev 5","expected_rev":3,"actual_rev":5})");
}

TEST(Error, FileSystemAndJsonFailuresBecomeIo) {
    const auto io = [] {
        try {
            (void)std::filesystem::file_size("/nonexistent/quorin");
        } catch (...) {
            // This has to run inside the handler, where a current exception exists. The NoSession
            // returned below makes the test fail if nothing was thrown.
            return error::from_current_exception();
        }
        return AppError{Kind::NoSession};
    }();
    EXPECT_EQ(io.kind(), Kind::Io);
    // rfind from position 0 is a test for the prefix; the rest is left open because the wording
    // comes from the library.
    EXPECT_EQ(io.to_string().rfind("io error: ", 0), 0u);

    const auto bad_json = [] {
        try {
            json::parse("{");
        } catch (...) {
            return error::from_current_exception();
        }
        return AppError{Kind::NoSession};
    }();
    EXPECT_EQ(bad_json.kind(), Kind::Io);
}

TEST(Error, EveryBodyIsNotedInTheRing) {
    // Messages 0 to 25 are 26 notes for 25 places, so "0" drops out and "1" becomes the oldest.
    for (int i = 0; i < 26; ++i) error::into_error_body(AppError{Kind::NotFound, std::to_string(i)});
    const auto notes = diagnostics::errors();
    ASSERT_EQ(notes.size(), 25u);
    EXPECT_EQ(notes.front().message, "file not found: 1");
    EXPECT_EQ(notes.back().message, "file not found: 25");
    EXPECT_EQ(notes.back().ref, "QUORIN-E1005");
    EXPECT_EQ(error::reference_for_kind_text("other"), std::string{"QUORIN-E1000"});
}
