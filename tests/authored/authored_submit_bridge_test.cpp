// Submitting an authored attempt and listing the receipts kept on this computer,
// through quorin-devbridge against the fake platform, as the interface drives them.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_authored.hpp"
#include "support/authored_bridge.hpp"
#include "support/gate.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>

using namespace quorin;
namespace ax = quorin::fake::authored_fixtures;
namespace stdfs = std::filesystem;
using fake::Reply;
using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

namespace {

// Scripted replies, their removal and the request counts all use this one path, so a test counts
// exactly the route it scripted.
const std::string SUBMIT = test::authored_path("/submit");

// Each test starts from one known attempt with two project files, then drives freezing and sending
// through the bridge. Results are checked in three places: the bridge's answer, the files under
// the submission folder and the requests the fake platform recorded.
class AuthoredSubmitBridge : public test::AuthoredBridgeTest {
protected:
    // The local record matters as much as the files: an attempt id without one is refused as "file
    // not found: engineering task". README.md sorts before src/invoice.py, so the latter is at
    // index 1 in a sent file list.
    AuthoredSubmitBridge() {
        seed(ax::ATTEMPT_ID);
        write("README.md", "# Invoice rounding\n");
        write("src/invoice.py", "from decimal import ROUND_HALF_UP\n");
    }

    // Sits beside the attempt's own .json record and holds archive.zip and intent.json once a
    // submission is frozen.
    stdfs::path submission() const { return state_dir() / (std::string{ax::ATTEMPT_ID} + ".submission"); }
    // The local record a preparation would have stored for `id`.
    void seed(const std::string& id) const {
        const Json record = {{"attemptId", id},
                             {"projectDir", project(id).string()},
                             {"starterRoot", "project"},
                             {"starterSha256", std::string(64, 'a')},
                             {"materializedAt", "2025-03-01T09:30:15+00:00"},
                             {"starterFiles", Json::array()}};
        // An existing folder is no error here, so a test can seed a second attempt.
        stdfs::create_directories(state_dir());
        // The temporary stream closes at the end of this statement, so the record is complete on
        // disk before the bridge looks for it.
        std::ofstream{state_dir() / (id + ".json")} << record.dump(2);
    }
    // Returns the raw answer so that a test can inspect a refusal; wrap it in body_of where
    // success is expected.
    test::BridgeProcess::Answer submit(const Json& handoff = {{"summary", "Rounded half up."}},
                                       const std::string& ai_use = "none") const {
        return bridge.call("eng_authored_submit", {{"attemptId", ax::ATTEMPT_ID}, {"handoff", handoff}, {"aiUse", ai_use}});
    }
    // A status other than 200 marks the test as failed and yields a null value instead of parsing
    // an error body. Looking up a key in a const null then throws, which ends the test there.
    Json body_of(const test::BridgeProcess::Answer& answer) const {
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.status == 200 ? answer.json() : Json{};
    }
    // The demo platform's own submit route again, in place of a test's.
    void answer_submits() {
        // The scripted reply is dropped first, then the demo routes are registered again.
        platform.off("POST", SUBMIT);
        ax::install(platform);
    }
    std::vector<fake::RecordedRequest> submits() const { return requests_to("POST", SUBMIT); }

};

}  // namespace

TEST_F(AuthoredSubmitBridge, FreezesOnceAndKeepsTheAcceptedReceipt) {
    const auto record = body_of(submit());
    EXPECT_EQ(record["state"], "accepted");
    EXPECT_EQ(record["receiptMatches"], true);
    EXPECT_EQ(record["sendAttempts"], 1);
    // The id is made on this computer and echoed by the platform, which ties the receipt to this
    // submission.
    EXPECT_EQ(record["receipt"]["clientSubmissionId"], record["clientSubmissionId"]);
    EXPECT_TRUE(stdfs::is_regular_file(submission() / "archive.zip"));

    const auto text = sys::fs::read_file(submission() / "intent.json");
    // The file ends at its closing brace, with no newline after it.
    EXPECT_EQ(text.back(), '}');
    std::vector<std::string> keys;
    // The ordered type keeps the keys as they stand in the file; plain Json would sort them and
    // hide a change of order.
    const auto intent = Ordered::parse(text);
    for (const auto& item : intent.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"clientSubmissionId", "attemptId", "frozenAt", "archiveSha256", "archiveBytes",
                                              "root", "files", "handoff", "aiUse", "state", "sendAttempts", "lastAttemptAt",
                                              "lastError", "receipt", "receiptMatches"}));
    // Reading the stored record back gives the same value as the submit returned, field for field.
    EXPECT_EQ(body_of(bridge.call("eng_authored_frozen", {{"attemptId", ax::ATTEMPT_ID}})), record);

    // Accepted is final: another submit, with other answers, sends nothing.
    write("src/invoice.py", "changed\n");
    EXPECT_EQ(body_of(submit({{"summary", "Other."}})), record);
    EXPECT_EQ(submits().size(), 1u);
}

TEST_F(AuthoredSubmitBridge, SendsTheSameSubmissionAgainAfterAnInterruption) {
    // The reply is a page, not JSON, so the error kept in the record is the bare status and none
    // of the HTML.
    platform.on("POST", SUBMIT, Reply::text(503, "<html>down for maintenance</html>", "text/html"));
    const auto first = body_of(submit({{"summary", "First answers."}}));
    EXPECT_EQ(first["state"], "interrupted");
    EXPECT_EQ(first["lastError"], "HTTP 503");
    EXPECT_EQ(first["sendAttempts"], 1);

    answer_submits();
    // The file, the answers and the AI use all differ now, so a submission rebuilt from current
    // input would show up in the second request.
    write("src/invoice.py", "changed since\n");
    const auto second = body_of(submit({{"summary", "Other answers."}}, "some"));
    const auto sent = submits();
    ASSERT_EQ(sent.size(), 2u);
    // Both bodies are parsed first, so the comparison is about values and not about spacing or key
    // order.
    EXPECT_EQ(Json::parse(sent[0].body), Json::parse(sent[1].body));
    const auto body = Json::parse(sent[1].body);
    EXPECT_EQ(body["client_submission_id"], first["clientSubmissionId"]);
    EXPECT_EQ(body["handoff"], (Json{{"summary", "First answers."}}));
    EXPECT_EQ(body["ai_use"], "none");
    // The same record goes on counting: 1 after the interruption, 2 after the repeat.
    EXPECT_EQ(second["sendAttempts"], 2);
    EXPECT_EQ(second["state"], "accepted");
}

TEST_F(AuthoredSubmitBridge, FreezesAnewUnderANewIdAfterARejection) {
    ax::set_closed(platform, true);
    const auto rejected = body_of(submit());
    // A rejection is a result, not a failed call: body_of has already required status 200.
    EXPECT_EQ(rejected["state"], "rejected");
    EXPECT_EQ(rejected["lastError"], "task closed");

    ax::set_closed(platform, false);
    write("src/invoice.py", "reopened\n");
    const auto accepted = body_of(submit({{"summary", "Second."}}));
    // Unlike an interrupted submission, a rejected one is not sent again. The next submit packs
    // the current files and answers, and its count starts over at 1.
    EXPECT_NE(accepted["clientSubmissionId"], rejected["clientSubmissionId"]);
    EXPECT_EQ(accepted["state"], "accepted");
    EXPECT_EQ(accepted["sendAttempts"], 1);
    EXPECT_EQ(accepted["handoff"], (Json{{"summary", "Second."}}));
    EXPECT_EQ(Json::parse(submits().back().body)["files"][1]["content"], "reopened\n");
}

TEST_F(AuthoredSubmitBridge, RefusesAnArchiveChangedAfterItWasFrozen) {
    // The first send has to fail, because an accepted submission would be returned as it is
    // without reaching the archive check.
    platform.on("POST", SUBMIT, Reply::text(503, ""));
    body_of(submit());
    auto bytes = sys::fs::read_file(submission() / "archive.zip");
    // Flipping one bit in the middle leaves the length as it was, so the archive's size cannot
    // reveal the change; its content has to be compared.
    bytes[bytes.size() / 2] ^= 0x20;
    sys::fs::write_durable(submission() / "archive.zip", bytes, sys::fs::Flush::No);
    answer_submits();

    const auto refused = submit();
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["message"],
              "assignment integrity check failed: the frozen submission archive on this computer changed after it was "
              "frozen, so it was not sent");
    // The count is still 1, so the integrity check comes before a send is counted.
    EXPECT_EQ(body_of(bridge.call("eng_authored_frozen", {{"attemptId", ax::ATTEMPT_ID}}))["sendAttempts"], 1);
    EXPECT_EQ(submits().size(), 1u);
}

TEST_F(AuthoredSubmitBridge, AnExpiredSignInLeavesTheSubmissionInterrupted) {
    // Both replies are needed: the submit is refused as expired, and the token route then refuses
    // to renew the session.
    platform.on("POST", SUBMIT, Reply::json(401, {{"error", "expired"}}));
    platform.on("POST", "/auth/v1/token", Reply::json(400, {{"error", "invalid_grant"}}));
    // The caller gets an error here, unlike after a 503, yet the stored record is still marked
    // interrupted and can be sent again.
    const auto refused = submit();
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["code"], "auth_required");
    EXPECT_EQ(refused.json()["message"], "authentication required: session expired; please sign in again");
    // The spaces around the id are deliberate: it is trimmed before the record is looked up.
    const auto record = body_of(bridge.call("eng_authored_frozen", {{"attemptId", "  " + std::string{ax::ATTEMPT_ID} + " "}}));
    EXPECT_EQ(record["state"], "interrupted");
    EXPECT_EQ(record["lastError"], "authentication required: session expired; please sign in again");
    EXPECT_EQ(record["sendAttempts"], 1);
}

TEST_F(AuthoredSubmitBridge, TwoSubmitsAtOnceMakeOneRequest) {
    // Holds the platform's handler in the middle of the first request, so the overlap does not
    // depend on timing.
    test::Gate gate;
    platform.on("POST", SUBMIT, [&](const fake::RecordedRequest&, const std::smatch&) {
        gate.pass();
        return Reply::text(503, "");
    });
    // The async policy forces a separate thread; a deferred call would not start until get(), and
    // no request would arrive at the gate.
    auto first = std::async(std::launch::async, [&] { return submit(); });
    ASSERT_TRUE(gate.wait_arrived());
    // Runs to its end while the gate is still shut, so the refusal must come at once rather than
    // after waiting for the first submit.
    const auto second = submit();
    gate.open();
    EXPECT_EQ(second.status, 400);
    EXPECT_EQ(second.json()["message"], "execution error: a submission of this task is already under way");
    // get() also waits for the held request to finish, so the count below is final.
    EXPECT_EQ(body_of(first.get())["state"], "interrupted");
    EXPECT_EQ(submits().size(), 1u);
    // Let go once the first has ended.
    answer_submits();
    EXPECT_EQ(body_of(submit())["state"], "accepted");
}

TEST_F(AuthoredSubmitBridge, RefusesLongAnswersBeforeAnythingIsPacked) {
    // One character over: 8,000 in a single answer is still allowed.
    const auto refused = submit({{"summary", std::string(8'001, 'a')}});
    EXPECT_EQ(refused.json()["message"], "execution error: the handoff answers are longer than the task allows");
    EXPECT_FALSE(stdfs::exists(submission()));
    const auto unknown = bridge.call("eng_authored_submit", {{"attemptId", "nope"}, {"handoff", Json::object()}, {"aiUse", ""}});
    EXPECT_EQ(unknown.json()["message"], "file not found: engineering task");
    // Covers both refusals above, the long answer and the unknown attempt.
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(AuthoredSubmitBridge, ListsTheReceiptsOfAttemptsThisComputerKnows) {
    // With nothing submitted yet the list is empty, not an error.
    EXPECT_EQ(body_of(bridge.call("eng_authored_local_receipts")), Json::array());
    const auto accepted = body_of(submit());

    // An upper-case folder of a known attempt, a frozen record not yet sent.
    const std::string other = "b8d4f2a6-0c3e-4a7b-9f1d-4e6a8c0b2d3f";
    std::string upper = other;
    // Only the letters change, so b8d4 becomes B8D4 while digits and hyphens stay. The unsigned
    // char parameter keeps toupper within its defined range.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The record keeps the lower-case id while the folder gets the upper-case one; the two must
    // still be matched, and the listing shows the lower-case form.
    seed(other);
    // Starts as a copy of the accepted record, which is why the expected row repeats its
    // clientSubmissionId, archive hash and receiptMatches.
    auto frozen = accepted;
    // Without a receipt, submissionId and submittedAt are listed as null instead of being left
    // out.
    frozen.erase("receipt");
    frozen["state"] = "frozen";
    frozen["attemptId"] = other;
    stdfs::create_directories(state_dir() / (upper + ".submission"));
    std::ofstream{state_dir() / (upper + ".submission") / "intent.json"} << frozen.dump(2);
    // Left out: no local record, no record, not an attempt id.
    const std::string forgotten = "c9e5a3b7-1d4f-4b8c-8a2e-5f7b9d1c3e4a";
    stdfs::create_directories(state_dir() / (forgotten + ".submission"));
    std::ofstream{state_dir() / (forgotten + ".submission") / "intent.json"} << frozen.dump(2);
    const std::string empty = "d0f6b4c8-2e5a-4c9d-9b3f-6a8c0e2d4f5b";
    seed(empty);
    stdfs::create_directories(state_dir() / (empty + ".submission"));
    stdfs::create_directories(state_dir() / "notes.submission");

    const auto answer = bridge.call("eng_authored_local_receipts");
    ASSERT_EQ(answer.status, 200) << answer.body;
    std::vector<std::string> keys;
    // Either row may come first, and both must have the same keys in the same order, so checking
    // the first is enough.
    const auto ordered = Ordered::parse(answer.body);
    for (const auto& item : ordered[0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"attemptId", "clientSubmissionId", "submissionId", "archiveSha256",
                                              "submittedAt", "state", "receiptMatches"}));
    auto listed = answer.json();
    // Sorting by id makes the comparison independent of the order in which the folders were read.
    std::sort(listed.begin(), listed.end(), [](const Json& a, const Json& b) { return a["attemptId"] < b["attemptId"]; });
    EXPECT_EQ(listed, Json::array({Json{{"attemptId", ax::ATTEMPT_ID},
                                        {"clientSubmissionId", accepted["clientSubmissionId"]},
                                        {"submissionId", accepted["receipt"]["submissionId"]},
                                        {"archiveSha256", accepted["archiveSha256"]},
                                        {"submittedAt", accepted["receipt"]["submittedAt"]},
                                        {"state", "accepted"},
                                        {"receiptMatches", true}},
                                   Json{{"attemptId", other},
                                        {"clientSubmissionId", accepted["clientSubmissionId"]},
                                        {"submissionId", nullptr},
                                        {"archiveSha256", accepted["archiveSha256"]},
                                        {"submittedAt", nullptr},
                                        {"state", "frozen"},
                                        {"receiptMatches", true}}}));
}
