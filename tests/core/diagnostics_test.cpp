/*
 * Pins what a diagnostics report says about the program: errors with their secrets masked, file
 * and event counts, the platform host and the session state. Errors reach the ring through
 * note_error, through into_error_body or through a failed command, and errors() and the report
 * read them back from there. That ring, the installed clock, the session and the
 * QUORIN_PLATFORM_URL variable outlive a single test, so what one test leaves behind can be seen
 * by the next one in the same process. The file tests build their trees in a temporary home of
 * their own.
 */
#include "core/diagnostics.hpp"

#include "core/commands.hpp"
#include "core/error.hpp"
#include "eng/eng.hpp"
#include "session/session.hpp"
#include "support/temp_home.hpp"
#include "sys/fs.hpp"
#include "sys/time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

using namespace quorin;
namespace stdfs = std::filesystem;

// Rows compare the whole output, so the text around a secret has to survive byte for byte: the
// quotes of a JSON member, the blank before a value, the & or ; behind it. A JSON number becomes a
// quoted string, as 123 turns into "[redacted]", which keeps the member well-formed. Keys match in
// either case but not as the tail of a longer word: client_secret is masked, mypassword is left
// alone.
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
        // The rows share one assertion, so the trace is what tells which input failed.
        SCOPED_TRACE(c.input);
        EXPECT_EQ(diagnostics::redact(c.input), c.expected);
    }
}

// The answer to the caller and the note in the ring stem from one error but differ: the body
// quotes the message in full, the note read back is masked. The expected text starts with
// "platform error: " because the error kind puts that before the thrown text.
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
    // The exact count needs a ring that was empty when the test began. ASSERT stops here on a
    // mismatch, since notes[0] does not exist in an empty list.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, "platform_error");
    EXPECT_EQ(notes[0].ref, "QUORIN-E1007");
    EXPECT_EQ(notes[0].message, R"(platform error: {"password":"[redacted]"} Bearer [redacted])");
}

TEST(ErrorRing, NotesCarryTheTimeAndTheReferenceOfTheirKind) {
    sys::time::ManualClock clock;
    clock.set_system(std::chrono::sys_days{std::chrono::year{2024} / 3 / 9} + std::chrono::hours{7} +
                     std::chrono::milliseconds{250});
    // Notes now take their time from this clock. It is a local variable, so the nullptr call below
    // has to take it out again before the test returns.
    sys::time::install_clock(&clock);
    // This code belongs to no error kind, so its reference falls back to QUORIN-E1000.
    diagnostics::note_error("something_else", "x");
    diagnostics::note_error("version_blocked", "y");
    sys::time::install_clock(nullptr);
    // The last two notes: the ring is shared with whatever ran before in this process.
    const auto all = diagnostics::errors();
    // Taking end() - 2 is undefined on a list of fewer than two notes.
    ASSERT_GE(all.size(), 2u);
    const std::vector<diagnostics::ErrorNote> notes{all.end() - 2, all.end()};
    // The stamp carries three digits of milliseconds and writes UTC as +00:00, not as Z.
    EXPECT_EQ(notes[0].ts, "2024-03-09T07:00:00.250+00:00");
    EXPECT_EQ(notes[0].ref, "QUORIN-E1000");
    EXPECT_EQ(notes[1].ref, "QUORIN-E1012");
    // Comparing the dumped text pins the order of the members as well as their values.
    EXPECT_EQ(diagnostics::to_json(notes[1]).dump(),
              R"({"ts":"2024-03-09T07:00:00.250+00:00","code":"version_blocked","ref":"QUORIN-E1012","message":"y"})");
}

TEST(ErrorRing, HoldsTheLastTwentyFiveEvenWhenTheSameErrorRepeats) {
    // Twenty-five equal errors fill the ring whatever it held before, provided that repeats are
    // stored one by one and not folded into a single note.
    for (int i = 0; i < 25; ++i) error::into_error_body(error::AppError{error::Kind::NoSession});
    EXPECT_EQ(diagnostics::errors().size(), 25u);
    // The twenty-sixth note pushes out the oldest, so the front is still one of the repeats and
    // the back is the new one.
    error::into_error_body(error::AppError{error::Kind::Io, "last"});
    const auto notes = diagnostics::errors();
    ASSERT_EQ(notes.size(), 25u);
    EXPECT_EQ(notes.front().message, "no active session");
    EXPECT_EQ(notes.back().message, "io error: last");
}

namespace {

// The tests need the bytes in place, not on the disk after a power cut, so the flush is skipped.
// They also pass paths whose folders do not exist yet and rely on the call to create them.
void write(const stdfs::path& path, std::string_view bytes) { sys::fs::write_durable(path, bytes, sys::fs::Flush::No); }

}  // namespace

TEST(WalkFiles, CountsFilesAndLinksButNotFoldersOrSessionMetadata) {
    test::TempHome home;
    const auto root = home.path() / "ws";
    write(root / ".quorin" / "events.jsonl", "{}\n");
    write(root / ".quorin" / "sync-journal.json", "{}");
    write(root / "a.txt", "a");
    // Two of the three files lie in .quorin, which leaves a.txt.
    EXPECT_EQ(diagnostics::walk_files(root), 1u);

    write(root / "src" / "main.py", "x");
    // The metadata folder is left out at depth too, not just directly under the root.
    write(root / "src" / "deep" / ".quorin" / "hidden", "x");
    stdfs::create_directories(root / "empty");
    stdfs::create_symlink(root / "a.txt", root / "link-to-file");
    // A link without a target cannot be entered as a folder, so it counts as one entry.
    stdfs::create_symlink(root / "missing", root / "dangling");
    stdfs::create_symlink(root / "src", root / "link-to-folder");
    // a.txt, src/main.py, link-to-file, dangling, and main.py again through link-to-folder.
    EXPECT_EQ(diagnostics::walk_files(root), 5u);

    // A missing root gives no value instead of 0, which keeps it apart from an empty folder.
    EXPECT_EQ(diagnostics::walk_files(home.path() / "nowhere"), std::nullopt);
}

TEST(WalkFiles, FollowsALinkedFolderOutsideTheTree) {
    test::TempHome home;
    write(home.path() / "outside" / "one", "1");
    write(home.path() / "outside" / "two", "2");
    write(home.path() / "ws" / "a", "a");
    stdfs::create_symlink(home.path() / "outside", home.path() / "ws" / "linked");
    // One file of its own plus the two behind the link, whose target lies beside ws and not under
    // it.
    EXPECT_EQ(diagnostics::walk_files(home.path() / "ws"), 3u);
}

// A link back up the tree used to be walked again and again until the path grew too long.
TEST(WalkFiles, EndsOnAFolderLinkLoop) {
    test::TempHome home;
    const auto root = home.path() / "ws";
    write(root / "f1", "1");
    write(root / "sub" / "f2", "2");
    // One link leads to an ancestor and the other to the folder that holds it. Both lead back to a
    // folder still being walked, so they are neither entered nor counted, and f1 and f2 count once
    // each.
    stdfs::create_symlink(root, root / "sub" / "up");
    stdfs::create_symlink(root / "sub", root / "sub" / "self");
    EXPECT_EQ(diagnostics::walk_files(root), 2u);
}

// A folder reached a second time through a link beside it used to be skipped, so a tree
// without any loop counted fewer files than before the loop guard.
TEST(WalkFiles, CountsAFolderReachedTwiceWithoutALoopBothTimes) {
    test::TempHome home;
    const auto root = home.path() / "ws";
    write(root / "shared" / "one", "1");
    write(root / "shared" / "two", "2");
    stdfs::create_directories(root / "a");
    stdfs::create_directories(root / "b");
    stdfs::create_symlink(root / "shared", root / "a" / "shared");
    stdfs::create_symlink(root / "shared", root / "b" / "shared");
    // Two files directly, two through a and two through b. The loop guard may therefore stop at
    // folders that are open on the current path, but not at every folder it has seen before.
    EXPECT_EQ(diagnostics::walk_files(root), 6u);
}

TEST(CountEvents, CountsNonBlankLines) {
    test::TempHome home;
    const auto log = home.path() / "events.jsonl";
    // Blank means more than empty: a line of blanks and tabs, one ending in CRLF and one holding
    // just a no-break space (C2 A0) are passed over. A last line without a newline still counts.
    // One byte that is not UTF-8 makes the whole count 0, even after a good line.
    const struct {
        const char* content;
        std::uint64_t count;
    } cases[] = {
        {"{\"a\":1}\n{\"b\":2}\n\n{\"c\":3}\n", 3},
        {"{\"a\":1}\r\n  \t\r\n{\"b\":2}", 2},
        {"\xc2\xa0\n{}\n", 1},
        {"", 0},
        {"{}\n\xff\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // The same path is written for each row, so a write has to replace the previous content
        // and not add to it.
        write(log, c.content);
        EXPECT_EQ(diagnostics::count_events(log), c.count);
    }
    EXPECT_EQ(diagnostics::count_events(home.path() / "missing.jsonl"), 0u);
}

TEST(DiagnosticsReport, NamesThePlatformHost) {
    // The host is reported in lower case, without scheme, port or path. Text that yields no host
    // gives a fixed placeholder, so the report does not repeat the setting itself.
    const struct {
        const char* base;
        const char* host;
    } cases[] = {
        {"http://127.0.0.1:4010/", "127.0.0.1"},
        {"https://App.Quorin.example/path", "app.quorin.example"},
        {"not a url", "[unparseable]"},
        {"/", "[unparseable]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        ::setenv("QUORIN_PLATFORM_URL", c.base, 1);
        // The rows work within one process because the variable is read again for each report. It
        // stays set afterwards, which is why the next test clears it.
        EXPECT_EQ(diagnostics::diagnostics().platform_host, c.host);
    }
}

TEST(DiagnosticsReport, WithoutAWorkspaceCountsNothingAndAddsNoNote) {
    test::TempHome home;
    ::unsetenv("QUORIN_PLATFORM_URL");
    // Taken before session::init, when the status is "unknown". After init the same member reads
    // "idle".
    const auto before = diagnostics::to_json(diagnostics::diagnostics());
    EXPECT_EQ(before["session"].dump(),
              R"({"status":"unknown","has_platform_session":false,"server_revision":0,"sync_phase":"synced","unsynced_files":0})");

    session::init(home.path() / "data");
    // One note put in by hand gives recent_errors a known content and the last check a count to
    // compare with.
    diagnostics::note_error("not_found", "file not found: a");
    const auto report = diagnostics::to_json(diagnostics::diagnostics());
    // The order of the keys is part of the check. A JSON type that sorts its keys would put arch
    // before os and fail here.
    std::vector<std::string> keys;
    for (const auto& [key, _] : report.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "os", "arch", "platform_host", "session", "file_count",
                                              "event_count", "recent_errors"}));
    // This literal has to change together with the version of the app.
    EXPECT_EQ(report["app_version"], "0.2.3");
    EXPECT_EQ(report["os"], "linux");
#if defined(__x86_64__)
    EXPECT_EQ(report["arch"], "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ(report["arch"], "aarch64");
#endif
    EXPECT_EQ(report["session"]["status"], "idle");
    EXPECT_EQ(report["file_count"], 0);
    EXPECT_EQ(report["event_count"], 0);
    ASSERT_EQ(report["recent_errors"].size(), 1u);
    EXPECT_EQ(report["recent_errors"][0]["message"], "file not found: a");
    // Still just the note from above: finding no workspace to count must not itself be recorded as
    // an error.
    EXPECT_EQ(diagnostics::errors().size(), 1u);
}
