// Sealing an attempt through quorin-devbridge against the fake platform: the reviewed
// files against the archive and the disk, and the frozen record's delivery.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_authored.hpp"
#include "support/bridge_on_fake.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quorin;
namespace fx = quorin::fake::auth_fixtures;
namespace ax = quorin::fake::authored_fixtures;
namespace stdfs = std::filesystem;
using fake::Reply;
using Json = nlohmann::json;

namespace {

// Used both to replace the platform's reply to a submit and to count the submits, so the two
// cannot drift apart.
const std::string SUBMIT = std::string{"/api/eng/attempts/"} + ax::ATTEMPT_ID + "/authored/submit";

class SealBridge : public ::testing::Test, protected test::BridgeOnFake {
protected:
    SealBridge() {
        // Base classes are constructed before this body runs, so the bridge and the platform can
        // be used here.
        EXPECT_EQ(bridge.call("auth_sign_in_password", {{"email", fx::CANDIDATE.email}, {"password", fx::CANDIDATE.password}})
                      .status,
                  200);
        // Stands in for a starter download. The projectDir has to name the folder that write()
        // fills, and the empty starterFiles means that nothing counts as removed from the starter.
        const Json record = {{"attemptId", ax::ATTEMPT_ID},
                             {"projectDir", project().string()},
                             {"starterRoot", "project"},
                             {"starterSha256", std::string(64, 'a')},
                             {"materializedAt", "2025-03-01T09:30:15+00:00"},
                             {"starterFiles", Json::array()}};
        stdfs::create_directories(state_dir());
        // The temporary stream closes at the end of the statement, so the record is on disk before
        // the next call. The folder has to exist first, since ofstream does not create it.
        std::ofstream{state_dir() / (std::string{ax::ATTEMPT_ID} + ".json")} << record.dump(2);
        write("README.md", "# Invoice rounding\n");
        write("src/invoice.py", "def round_total(amount):\n    return round(amount, 2)\n");
        // Drops the requests made during setup, so the log holds what the test itself causes.
        platform.clear_log();
    }

    stdfs::path state_dir() const { return home.path() / ".local/share" / QUORIN_APP_ID / "eng"; }
    stdfs::path submission() const { return state_dir() / (std::string{ax::ATTEMPT_ID} + ".submission"); }
    stdfs::path project() const {
        return home.path() / "Documents" / "Quorin" / ("engineering-" + std::string{ax::ATTEMPT_ID}.substr(0, 8)) /
               "project";
    }
    // Replaces a file that exists. Binary mode keeps each newline as one byte, so sizes and hashes
    // match the literal text.
    void write(const std::string& path, const std::string& content) const {
        stdfs::create_directories((project() / path).parent_path());
        std::ofstream{project() / path, std::ios::binary} << content;
    }
    // What the editor shows for review.
    Json reviewed() {
        const auto manifest = bridge.call("sim_files_manifest", {{"attemptId", ax::ATTEMPT_ID}});
        EXPECT_EQ(manifest.status, 200) << manifest.body;
        return manifest.json()["files"];
    }
    // Returns the raw answer without checking it, because some tests expect a refusal. Those that
    // expect success wrap it in ok().
    test::BridgeProcess::Answer seal(const Json& files, const Json& handoff = {{"summary", "Rounded half up."}}) const {
        return bridge.call("sim_files_seal",
                           {{"attemptId", ax::ATTEMPT_ID}, {"handoff", handoff}, {"aiUse", "none"}, {"reviewed", files}});
    }
    Json ok(const test::BridgeProcess::Answer& answer) const {
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.status == 200 ? answer.json() : Json{};
    }
    std::size_t submits() const { return platform.count("POST", SUBMIT); }
};

Json entry(const std::string& path, const std::string& content) {
    return Json{{"path", path}, {"bytes", content.size()}, {"sha256", sys::digest::sha256_hex(content)}};
}

}  // namespace

TEST_F(SealBridge, SealsAndDeliversWhatWasReviewed) {
    const auto files = reviewed();
    const auto answer = seal(files);
    ASSERT_EQ(answer.status, 200) << answer.body;
    // Fixes the order of the keys in the raw text, which parsing would lose.
    EXPECT_EQ(answer.body.rfind(R"({"status":"sealed","submission":{"clientSubmissionId":")", 0), 0u) << answer.body;
    const auto sealed = answer.json();
    EXPECT_EQ(sealed["submission"]["state"], "accepted");
    EXPECT_EQ(sealed["submission"]["files"], files);
    EXPECT_EQ(sealed["submission"]["handoff"], (Json{{"summary", "Rounded half up."}}));
    EXPECT_EQ(submits(), 1u);
    EXPECT_EQ(ok(bridge.call("eng_authored_frozen", {{"attemptId", ax::ATTEMPT_ID}})), sealed["submission"]);

    // An accepted record comes back without a request, whatever is reviewed now.
    write("src/invoice.py", "changed\n");
    // For an attempt not yet sealed, an empty review would list both files as changed. Getting the
    // first answer back shows that the accepted record is returned before the comparison.
    EXPECT_EQ(ok(seal(Json::array())), sealed);
    EXPECT_EQ(submits(), 1u);
}

TEST_F(SealBridge, AnythingThatDiffersFromTheReviewIsListedAndNothingIsFrozen) {
    // Taken once, before the cases, and valid for all of them because the loop restores the same
    // two files with the same content.
    const auto files = reviewed();
    const struct {
        const char* name;
        // Runs just before the seal, so it alters the disk after the review was taken. The cases
        // with an empty function leave the disk alone and alter the review.
        std::function<void()> change;
        // The size counts as well as the hash: an entry with the right sha256 but bytes set to 1
        // is reported as changed.
        Json reviewed;
        std::vector<std::string> changed;
    } cases[] = {
        {"saved after the review", [&] { write("src/invoice.py", "edited\n"); }, files, {"src/invoice.py"}},
        {"added after the review", [&] { write("Notes.md", "n"); }, files, {"Notes.md"}},
        {"deleted after the review", [&] { stdfs::remove(project() / "README.md"); }, files, {"README.md"}},
        {"excluded by packing now", [&] { write("node_modules/README.md", "x"); stdfs::remove(project() / "README.md"); },
         files, {"README.md"}},
        {"an empty review", [] {}, Json::array(), {"README.md", "src/invoice.py"}},
        {"a wrong byte count", [] {},
         Json::array({files[0], {{"path", "src/invoice.py"}, {"bytes", 1}, {"sha256", files[1]["sha256"]}}}),
         {"src/invoice.py"}},
        {"upper case first, each once",
         [&] {
             // B.txt is on disk but not in the review, and a.txt is in the review twice with wrong
             // hashes. The answer names a.txt once and puts B (0x42) before a (0x61).
             write("B.txt", "b");
             write("a.txt", "a");
         },
         Json::array({entry("a.txt", "other"), entry("a.txt", "still other"), files[0], files[1]}), {"B.txt", "a.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const auto answer = seal(c.reviewed);
        ASSERT_EQ(answer.status, 200) << answer.body;
        // Compares the exact text, so "status" has to come before "changed" and no other key may
        // appear.
        EXPECT_EQ(answer.body, nlohmann::ordered_json({{"status", "changed"}, {"changed", c.changed}}).dump());
        EXPECT_FALSE(stdfs::exists(submission()));
        EXPECT_EQ(submits(), 0u);
        // Back to the reviewed project for the next case.
        stdfs::remove_all(project());
        // Has to repeat the constructor's text exactly, or the hashes in files no longer match and
        // the later cases list extra paths.
        write("README.md", "# Invoice rounding\n");
        write("src/invoice.py", "def round_total(amount):\n    return round(amount, 2)\n");
    }
    // With the project restored the same review is accepted, so the refusals above left nothing
    // behind that blocks a seal.
    EXPECT_EQ(ok(seal(files))["status"], "sealed");
}

TEST_F(SealBridge, AnInterruptedRecordIsSentAgainWithoutComparing) {
    // A 503 leaves the frozen record "interrupted", to be sent again, while the 422 in the next
    // test makes it "rejected".
    platform.on("POST", SUBMIT, Reply::json(503, {{"error", "busy"}}));
    const auto files = reviewed();
    const auto failed = bridge.call("sim_files_seal", {{"attemptId", ax::ATTEMPT_ID},
                                                       {"handoff", {{"summary", "first"}}},
                                                       {"aiUse", "none"},
                                                       {"reviewed", files}});
    // The command answers 200 although the delivery failed, so the outcome has to be read from the
    // submission's state and lastError.
    ASSERT_EQ(failed.status, 200) << failed.body;
    EXPECT_EQ(failed.json()["submission"]["state"], "interrupted");
    EXPECT_EQ(failed.json()["submission"]["lastError"], "busy");

    platform.off("POST", SUBMIT);
    ax::install(platform);
    write("src/invoice.py", "edited after the first seal\n");
    // The file on disk, the review and the handoff all differ from the first call. None of it may
    // count, because the record frozen then is what gets sent.
    const auto again = ok(seal(Json::array(), {{"summary", "other answers"}}));
    EXPECT_EQ(again["status"], "sealed");
    EXPECT_EQ(again["submission"]["state"], "accepted");
    EXPECT_EQ(again["submission"]["files"], files);
    EXPECT_EQ(again["submission"]["handoff"], (Json{{"summary", "first"}}));
    // The id stays the same, which marks the second delivery as the same submission and not a new
    // one.
    EXPECT_EQ(again["submission"]["clientSubmissionId"], failed.json()["submission"]["clientSubmissionId"]);
}

TEST_F(SealBridge, ARejectedRecordIsPackedAndComparedAgain) {
    platform.on("POST", SUBMIT, Reply::json(422, {{"error", "the archive is missing tests"}}));
    const auto first = ok(seal(reviewed()));
    EXPECT_EQ(first["submission"]["state"], "rejected");
    platform.off("POST", SUBMIT);
    ax::install(platform);

    write("tests/test_invoice.py", "def test(): pass\n");
    // The review holds the two files sealed before and the project now has three, so the new test
    // file is reported.
    const auto stale = ok(seal(first["submission"]["files"]));
    EXPECT_EQ(stale, (Json{{"status", "changed"}, {"changed", {"tests/test_invoice.py"}}}));
    // A seal that ends in "changed" leaves the rejected record as it was.
    EXPECT_EQ(ok(bridge.call("eng_authored_frozen", {{"attemptId", ax::ATTEMPT_ID}})), first["submission"]);

    const auto sealed = ok(seal(reviewed()));
    EXPECT_EQ(sealed["submission"]["state"], "accepted");
    // Packing again after a rejection makes a new submission with its own id, unlike the repeat of
    // an interrupted one.
    EXPECT_NE(sealed["submission"]["clientSubmissionId"], first["submission"]["clientSubmissionId"]);
    EXPECT_EQ(sealed["submission"]["files"].size(), 3u);
}

TEST_F(SealBridge, RefusesWhatCannotBeSealed) {
    const auto files = reviewed();
    // Gives the message without the code, or the plain text when the shell refuses the arguments.
    const auto error = [](const test::BridgeProcess::Answer& a) {
        return a.content_type.rfind("application/json", 0) == 0 ? a.json().value("message", "") : a.body;
    };
    EXPECT_EQ(error(seal(files, {{"summary", std::string(8'001, 'x')}})),
              "execution error: the handoff answers are longer than the task allows");
    // The empty aiUse gets past argument reading, so the refusal is about the folder. Leaving the
    // key out, as below, is refused earlier.
    EXPECT_EQ(error(bridge.call("sim_files_seal", {{"attemptId", "11111111-2222-4333-8444-555555555555"},
                                                    {"handoff", Json::object()},
                                                    {"aiUse", ""},
                                                    {"reviewed", files}})),
              "file not found: the project folder for this task (download the starter first)");
    // A negative byte count fails while the arguments are read, as does an object in place of the
    // list.
    EXPECT_EQ(error(seal(Json::array({Json{{"path", "a"}, {"bytes", -1}, {"sha256", "x"}}}))).rfind("invalid args `reviewed`", 0),
              0u);
    EXPECT_EQ(error(seal(Json::object())).rfind("invalid args `reviewed`", 0), 0u);
    EXPECT_EQ(error(bridge.call("sim_files_seal", {{"attemptId", ax::ATTEMPT_ID}, {"handoff", Json::object()},
                                                    {"reviewed", files}}))
                  .rfind("invalid args `aiUse`", 0),
              0u);
    // None of the refusals may leave a frozen record or send a request.
    EXPECT_FALSE(stdfs::exists(submission()));
    EXPECT_EQ(submits(), 0u);
}
