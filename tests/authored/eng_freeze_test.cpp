/*
 * Checks how a submission record is read from and written to intent.json, which limits apply to
 * the handoff, and how a guard keeps one attempt from being submitted twice at once. Most record
 * tests start from one JSON text, alter a piece of it, and pass it to parse() or store it for
 * load(). Results are compared as dumped JSON, so key order and nulls count. A missing record is
 * an empty result, a damaged one is an Integrity error, and one that cannot be read as text is an
 * Io error.
 */
#include "authored/eng_freeze.hpp"

#include "core/error.hpp"
#include "support/eng_home.hpp"
#include "support/errors.hpp"
#include "support/temp_home.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

using namespace quorin;
namespace stdfs = std::filesystem;

namespace {

// Holds the ten required keys and none of the five delivery fields. The handoff is out of order
// and there are unknown keys at both levels, so a reader that kept either as written would be
// noticed.
constexpr const char* MINIMAL = R"({
  "clientSubmissionId": "dsk_0123456789abcdef0123456789abcdef",
  "attemptId": "0f8fad5b-d9cb-469f-a165-70867728950e",
  "frozenAt": "2024-01-01T00:00:00+00:00",
  "archiveSha256": "aaaa",
  "archiveBytes": 120,
  "root": "project",
  "files": [{"path": "src/a.py", "bytes": 3, "sha256": "bbbb", "extra": 1}],
  "handoff": {"b": "second", "a": "first"},
  "aiUse": "none",
  "state": "frozen",
  "unknown": true
})";

void write(const stdfs::path& path, std::string_view bytes) { sys::fs::write_durable(path, bytes, sys::fs::Flush::No); }

// Replaces the first match only, so the searched text must be specific enough. If it is absent the
// expectation reports it, and replace() then throws std::out_of_range instead of letting an
// unaltered record pass. ASSERT cannot be used, as it needs a function returning void.
std::string with(std::string_view from, std::string_view to) {
    std::string text{MINIMAL};
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

}  // namespace

TEST(EngFreeze, ReadsARecordWithoutTheDeliveryFields) {
    test::TempHome home;
    write(home.path() / "a.submission" / "intent.json", MINIMAL);
    const auto record = eng_freeze::load(home.path() / "a.submission");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, eng_freeze::FrozenState::Frozen);
    EXPECT_EQ(record->send_attempts, 0u);
    EXPECT_FALSE(record->last_attempt_at);
    EXPECT_FALSE(record->last_error);
    EXPECT_FALSE(record->receipt);
    EXPECT_FALSE(record->receipt_matches);
    // Must be an ASSERT, because the next line indexes the first file.
    ASSERT_EQ(record->files.size(), 1u);
    EXPECT_EQ(record->files[0].bytes, 3u);
    // All fifteen keys, the absent ones as null, the handoff in byte order, unknown keys gone.
    EXPECT_EQ(json::dump(eng_freeze::to_json(*record)),
              R"({"clientSubmissionId":"dsk_0123456789abcdef0123456789abcdef","attemptId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
              R"("frozenAt":"2024-01-01T00:00:00+00:00","archiveSha256":"aaaa","archiveBytes":120,"root":"project",)"
              R"("files":[{"path":"src/a.py","bytes":3,"sha256":"bbbb"}],"handoff":{"a":"first","b":"second"},"aiUse":"none",)"
              R"("state":"frozen","sendAttempts":0,"lastAttemptAt":null,"lastError":null,"receipt":null,"receiptMatches":null})");
}

// The delivery fields are slipped in beside the state. lastAttemptAt is null here, which is read
// like an absent key.
TEST(EngFreeze, ReadsTheDeliveryFields) {
    const auto record = eng_freeze::parse(with(R"("state": "frozen")",
                                               R"("state": "accepted", "sendAttempts": 2, "lastAttemptAt": null,)"
                                               R"("lastError": "x", "receipt": {"z": 1, "a": [true]}, "receiptMatches": true)"));
    EXPECT_EQ(record.state, eng_freeze::FrozenState::Accepted);
    EXPECT_EQ(record.send_attempts, 2u);
    EXPECT_EQ(record.last_error, "x");
    EXPECT_EQ(record.receipt_matches, true);
    // The receipt is kept as free JSON with its nested values. Its keys come out sorted, "a"
    // before "z", whatever order they arrived in.
    EXPECT_EQ(json::dump(eng_freeze::to_json(record)["receipt"]), R"({"a":[true],"z":1})");
}

// Neither a missing folder nor a folder without intent.json is an error. The caller gets an empty
// optional and can tell "not yet frozen" from "damaged".
TEST(EngFreeze, MissingRecordsAreNone) {
    test::TempHome home;
    EXPECT_FALSE(eng_freeze::load(home.path() / "nowhere.submission"));
    stdfs::create_directories(home.path() / "empty.submission");
    EXPECT_FALSE(eng_freeze::load(home.path() / "empty.submission"));
}

TEST(EngFreeze, DamagedRecordsAreIntegrityErrors) {
    test::TempHome home;
    // Each row spoils one thing in an otherwise good record. A repeated key is refused rather than
    // letting one value win, and 4294967296 is 2^32, one more than an unsigned 32-bit count can
    // hold.
    const struct {
        const char* name;
        const char* from;  // none: the whole file is `to`
        const char* to;
    } cases[] = {
        {"unknown state", R"("state": "frozen")", R"("state": "sent")"},
        {"no files", R"("files": [{"path": "src/a.py", "bytes": 3, "sha256": "bbbb", "extra": 1}],)", ""},
        {"repeated root", R"("root": "project",)", R"("root": "project", "root": "other",)"},
        {"negative size", R"("archiveBytes": 120)", R"("archiveBytes": -1)"},
        {"fractional size", R"("archiveBytes": 120)", R"("archiveBytes": 1.5)"},
        {"attempts beyond 32 bits", R"("state": "frozen")", R"("state": "frozen", "sendAttempts": 4294967296)"},
        {"text after the record", "\"unknown\": true\n}", "\"unknown\": true\n} x"},
        {"handoff value not text", R"("a": "first")", R"("a": 1)"},
        {"empty file", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is overwritten for each row, so no row depends on an earlier one.
        write(home.path() / "x.submission" / "intent.json", c.from ? with(c.from, c.to) : std::string{c.to});
        try {
            eng_freeze::load(home.path() / "x.submission");
            // Reached only when load() returned, meaning the damaged record was accepted.
            ADD_FAILURE() << "read";
        } catch (const error::AppError& e) {
            EXPECT_EQ(e.kind(), error::Kind::Integrity);
            EXPECT_EQ(e.to_string(), "assignment integrity check failed: the submission record on this computer is damaged");
        }
    }
}

TEST(EngFreeze, UnreadableRecordsAreIoErrors) {
    test::TempHome home;
    // The byte 0xFF cannot occur in UTF-8, so reading the file as text fails before its JSON is
    // looked at. That is why the kind is Io and not Integrity.
    write(home.path() / "bad.submission" / "intent.json", "{\"root\": \"\xff\"}");
    // Here intent.json is itself a directory: it exists, so it is not a missing record, yet it has
    // no content to read.
    stdfs::create_directories(home.path() / "dir.submission" / "intent.json");
    for (const char* folder : {"bad.submission", "dir.submission"}) {
        SCOPED_TRACE(folder);
        try {
            eng_freeze::load(home.path() / folder);
            ADD_FAILURE() << "read";
        } catch (const error::AppError& e) {
            EXPECT_EQ(e.kind(), error::Kind::Io);
        }
    }
}

TEST(EngFreeze, SavesAllFifteenKeysPrettyWithoutAFinalLineBreak) {
    test::EngHome home;
    const auto folder = home.app_data / "eng" / "x.submission";
    auto record = eng_freeze::parse(MINIMAL);
    eng_freeze::save(folder, record);
    const auto text = sys::fs::read_file(folder / "intent.json");
    EXPECT_EQ(text.back(), '}');
    // The searches spell out the line breaks and the two-space indent, so they fix the layout of
    // the file as well as its values.
    EXPECT_EQ(text.rfind("{\n  \"clientSubmissionId\": \"dsk_0123456789abcdef0123456789abcdef\",\n  \"attemptId\"", 0), 0u);
    EXPECT_NE(text.find("\n  \"handoff\": {\n    \"a\": \"first\",\n    \"b\": \"second\"\n  },\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"receipt\": null,\n  \"receiptMatches\": null\n}"), std::string::npos);
    const auto keys = json::parse(text);
    EXPECT_EQ(keys.size(), 15u);
    // Read back, the same record.
    EXPECT_EQ(json::dump(eng_freeze::to_json(*eng_freeze::load(folder))), json::dump(eng_freeze::to_json(record)));

    // Empty containers must still be written as [] and {}. Dropping them would produce a record
    // that load() refuses, as the row without files shows.
    record.handoff.clear();
    record.files.clear();
    eng_freeze::save(folder, record);
    const auto empty = sys::fs::read_file(folder / "intent.json");
    EXPECT_NE(empty.find("\"files\": [],"), std::string::npos);
    EXPECT_NE(empty.find("\"handoff\": {},"), std::string::npos);
}

TEST(EngFreeze, HandoffLimitsCountCharactersAtTheirBounds) {
    // Counts pieces, not bytes: a piece may be one character of several bytes.
    const auto repeat = [](std::string_view piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    // Keys run q00, q01, q02 and so on. They are distinct, so the map really holds count answers.
    const auto answers = [&](std::size_t count, std::size_t chars) {
        std::map<std::string, std::string> out;
        for (std::size_t i = 0; i < count; ++i) out.emplace(fmt::format("q{:02}", i), repeat("\xF0\x9F\x98\x80", chars));
        return out;
    };
    // The emoji takes 4 bytes and the accented letter 2, so the passing row has answers of 32,000
    // bytes and an aiUse of 8,000. A limit counted in bytes would refuse it. The failing rows each
    // exceed one bound by exactly one: 51 answers, 8,001 characters, 4,001 characters.
    const struct {
        const char* name;
        std::map<std::string, std::string> handoff;
        std::string ai_use;
        bool passes;
    } cases[] = {
        {"50 answers of 8,000 emoji, aiUse of 4,000", answers(50, 8'000), repeat("\xC3\xA9", 4'000), true},
        {"nothing at all", {}, "", true},
        {"an empty key", {{"", ""}}, "", true},
        {"a 51st answer", answers(51, 1), "", false},
        {"an answer of 8,001", answers(1, 8'001), "", false},
        {"aiUse of 4,001", {}, repeat("a", 4'001), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::error_of([&] { eng_freeze::check_handoff(c.handoff, c.ai_use); }),
                  c.passes ? "no error" : "execution error: the handoff answers are longer than the task allows");
    }
}

TEST(EngFreeze, OneSubmissionGuardPerAttemptAtATime) {
    const std::string a = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::string b = "1f8fad5b-d9cb-469f-a165-70867728950e";
    {
        // The inner block sets the lifetime: the claim on this attempt lasts until both held and
        // moved are gone.
        eng_freeze::SubmissionGuard held{a};
        EXPECT_EQ(test::error_of([&] { eng_freeze::SubmissionGuard again{a}; }),
                  "execution error: a submission of this task is already under way");
        // Another attempt is not held up.
        EXPECT_EQ(test::error_of([&] { eng_freeze::SubmissionGuard other{b}; }), "no error");
        // A moved guard still holds, and lets go once.
        eng_freeze::SubmissionGuard moved{std::move(held)};
        // The claim and its id have passed to the new guard, so a second guard for the same
        // attempt is still refused.
        EXPECT_EQ(moved.attempt_id(), a);
        EXPECT_EQ(test::error_of([&] { eng_freeze::SubmissionGuard again{a}; }),
                  "execution error: a submission of this task is already under way");
    }
    // Both guards are destroyed by now, so the attempt can be claimed again.
    EXPECT_EQ(test::error_of([&] { eng_freeze::SubmissionGuard again{a}; }), "no error");
}
