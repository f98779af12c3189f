// Delivering a frozen submission: the body, the answer's outcomes, the receipt match
// and the record kept on disk around the request, against the fake platform.
#include "authored/eng_freeze.hpp"

#include "core/error.hpp"
#include "eng/eng.hpp"
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_authored.hpp"
#include "support/eng_home.hpp"
#include "support/errors.hpp"
#include "support/gate.hpp"
#include "support/proxy.hpp"
#include "support/signed_in.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

using namespace quorin;
using test::error_of;
namespace ax = quorin::fake::authored_fixtures;
namespace fx = quorin::fake::auth_fixtures;
namespace stdfs = std::filesystem;
using fake::Reply;
using Json = nlohmann::json;
using Kind = eng_freeze::SendOutcome::Kind;

namespace {

// Delivers a frozen submission to a fake platform and checks both the request and the record on
// disk. The fixture signs in, writes two project files and freezes them with begin, which leaves a
// record and an archive in the submission folder. From there deliver checks the archive, counts
// the attempt on disk, posts the body and stores the outcome. Accepted and Rejected end delivery,
// while Interrupted lets the same submission go out again. The helpers error_detail,
// receipt_matches and send_submit are also tested on their own.
const std::string SUBMIT = std::string{"/api/eng/attempts/"} + ax::ATTEMPT_ID + "/authored/submit";

// Filled in only as far as a receipt is compared: an id and two files, each hash being one letter
// repeated 64 times.
eng_freeze::FrozenSubmission two_files() {
    eng_freeze::FrozenSubmission r;
    r.client_submission_id = "dsk_0123456789abcdef0123456789abcdef";
    r.files = {{"a.py", 1, std::string(64, 'a')}, {"b.py", 2, std::string(64, 'b')}};
    return r;
}

// Each test starts from a newly frozen submission that has not been sent, with an empty request
// log.
class Delivery : public ::testing::Test {
protected:
    Delivery() {
        fake::install_defaults(platform);
        test::point_at(platform);
        test::sign_in();
        // This file has 11 bytes and the next one 14, the numbers expected later in client_files.
        // Both must be on disk before begin, which freezes the folder as it finds it.
        write("README.md", "# Invoices\n");
        write("src/invoice.py", "ROUND_HALF_UP\n");
        // Goes out of scope with the constructor, so deliver can take its own guard for the same
        // attempt.
        const eng_freeze::SubmissionGuard guard{ax::ATTEMPT_ID};
        eng_freeze::begin(guard, folder, ax::ATTEMPT_ID, "project", {{"summary", "Rounded half up."}}, "none", local,
                          nullptr);
        // Drops the requests made during the setup, so that counts and requests().back() concern
        // the test's own traffic.
        platform.clear_log();
    }

    void write(const std::string& path, const std::string& content) const {
        stdfs::create_directories((project / path).parent_path());
        std::ofstream{project / path, std::ios::binary} << content;
    }

    // Holds the guard for one call only, which lets a test deliver several times in a row.
    eng_freeze::FrozenSubmission deliver() const {
        const eng_freeze::SubmissionGuard guard{ax::ATTEMPT_ID};
        return eng_freeze::deliver(guard, ax::ATTEMPT_ID, folder);
    }
    // Reads the record from disk again on each call. It dereferences what load returns, so the
    // record must exist.
    eng_freeze::FrozenSubmission stored() const { return *eng_freeze::load(folder); }

    // Sets the platform's answer and calls send_submit directly. Neither guard nor folder is
    // passed, so the stored record plays no part.
    eng_freeze::SendOutcome send(const Reply& reply) {
        platform.on("POST", SUBMIT, reply);
        return eng_freeze::send_submit(ax::ATTEMPT_ID, Json{{"client_submission_id", "dsk_x"}});
    }

    // Members are initialised in the order they are declared and before the constructor body runs,
    // so the test home comes first and the paths are ready when the body writes files.
    test::EngHome home;
    fake::FakePlatform platform;
    eng::EngLocalState local = [] {
        auto r = test::record_for(ax::ATTEMPT_ID, "project");
        r.starter_files.clear();
        return r;
    }();
    stdfs::path project = eng::planned_project_dir(ax::ATTEMPT_ID, "project");
    stdfs::path folder = eng::state_file(ax::ATTEMPT_ID, "submission");
};

}  // namespace

TEST(EngFreezeDelivery, ErrorDetailIsTheErrorTextElseTheStatus) {
    // The error member counts only when it is text, and an empty text counts too: the second case
    // gives "" and not "HTTP 409". A number, a missing member, a list, HTML or an empty body all
    // fall back to the status.
    const struct { const char* body; long status; const char* detail; } cases[] = {
        {R"({"error": "task closed"})", 404, "task closed"},
        {R"({"error": ""})", 409, ""},
        {R"({"error": 3})", 409, "HTTP 409"},
        {R"({"message": "x"})", 500, "HTTP 500"},
        {R"(["error"])", 400, "HTTP 400"},
        {"<html>busy</html>", 503, "HTTP 503"},
        {"", 429, "HTTP 429"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(eng_freeze::error_detail(c.body, c.status), c.detail);
    }
}

TEST(EngFreezeDelivery, ReceiptMatchesItsIdAndTheManifestInAnyOrder) {
    const auto record = two_files();
    const auto file = [](const char* path, char hash) { return Json{{"path", path}, {"sha256", std::string(64, hash)}}; };
    // The id must be equal, and so must the pairs of path and hash, in whatever order. Elements
    // that lack a hash or are not objects are skipped, but one readable extra file breaks the
    // match. Hashes are compared exactly, so upper case fails. In the last case nlohmann reads the
    // braces around a pair that begins with a string as an object, so files is not a list there.
    const struct { const char* name; Json receipt; bool matches; } cases[] = {
        {"the same files", {{"clientSubmissionId", record.client_submission_id}, {"files", {file("a.py", 'a'), file("b.py", 'b')}}}, true},
        {"another order, byte counts ignored",
         {{"clientSubmissionId", record.client_submission_id},
          {"files", {file("b.py", 'b'), {{"path", "a.py"}, {"sha256", std::string(64, 'a')}, {"bytes", 99}}}}}, true},
        {"an element without sha256 skipped",
         {{"clientSubmissionId", record.client_submission_id}, {"files", {file("b.py", 'b'), {{"path", "c.py"}}, file("a.py", 'a'), 7}}}, true},
        {"an extra file",
         {{"clientSubmissionId", record.client_submission_id}, {"files", {file("a.py", 'a'), file("b.py", 'b'), file("c.py", 'c')}}}, false},
        {"a missing file", {{"clientSubmissionId", record.client_submission_id}, {"files", {file("a.py", 'a')}}}, false},
        {"an upper-case hash", {{"clientSubmissionId", record.client_submission_id}, {"files", {file("a.py", 'A'), file("b.py", 'b')}}}, false},
        {"another id", {{"clientSubmissionId", "dsk_other"}, {"files", {file("a.py", 'a'), file("b.py", 'b')}}}, false},
        {"no id", {{"files", {file("a.py", 'a'), file("b.py", 'b')}}}, false},
        {"files not a list", {{"clientSubmissionId", record.client_submission_id}, {"files", {{"a.py", "x"}}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(eng_freeze::receipt_matches(record, c.receipt), c.matches);
    }
}

TEST_F(Delivery, SortsEveryAnswerIntoAnOutcome) {
    const Json receipt = {{"clientSubmissionId", "dsk_x"}, {"files", Json::array()}};
    // A 2xx answer is Accepted only with a receipt. Without a readable one it is Interrupted, as
    // it leaves open whether the submission was taken. The statuses 408, 425, 429, 500 and 503 are
    // Interrupted as well and may be tried again. The others here are Rejected, among them the
    // redirect, which is not followed, and 600, which lies just past the server errors.
    const struct { const char* name; Reply reply; Kind kind; const char* text; } cases[] = {
        {"a receipt", Reply::json(200, {{"receipt", receipt}}), Kind::Accepted, ""},
        {"a null receipt", Reply::json(201, {{"receipt", nullptr}}), Kind::Interrupted, "Quorin answered without a receipt"},
        {"no receipt", Reply::json(200, Json::object()), Kind::Interrupted, "Quorin answered without a receipt"},
        {"not JSON", Reply::text(200, "<html>ok</html>", "text/html"), Kind::Interrupted,
         "the reply was cut off (error decoding response body)"},
        {"a redirect", Reply{302, "", "text/plain", {{"Location", "/elsewhere"}}}, Kind::Rejected, "HTTP 302"},
        {"task closed", Reply::json(404, {{"error", "task closed"}}), Kind::Rejected, "task closed"},
        {"a missing page", Reply::text(404, "<html>404</html>", "text/html"), Kind::Rejected, "HTTP 404"},
        {"a conflict", Reply::json(409, {{"error", "already submitted"}}), Kind::Rejected, "already submitted"},
        {"a bad request", Reply::text(400, ""), Kind::Rejected, "HTTP 400"},
        {"a time-out", Reply::text(408, ""), Kind::Interrupted, "HTTP 408"},
        {"too early", Reply::text(425, ""), Kind::Interrupted, "HTTP 425"},
        {"too many", Reply::json(429, {{"error", "slow down"}}), Kind::Interrupted, "slow down"},
        {"a server error", Reply::text(500, ""), Kind::Interrupted, "HTTP 500"},
        {"unavailable", Reply::text(503, "<html>down</html>", "text/html"), Kind::Interrupted, "HTTP 503"},
        {"past 599", Reply::text(600, ""), Kind::Rejected, "HTTP 600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = send(c.reply);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.text, c.text);
        if (c.kind == Kind::Accepted) {
            EXPECT_EQ(outcome.receipt, receipt);
        }
    }
    // The last request comes from the final case. Its body is the JSON handed to send_submit,
    // dumped without spaces.
    const auto sent = platform.requests().back();
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.body, R"({"client_submission_id":"dsk_x"})");
}

TEST_F(Delivery, ARefusedSignInIsInterruptedOrAnAuthError) {
    // Renewed: the submission can go again.
    EXPECT_EQ(send(Reply::json(401, {{"error", "expired"}})).text,
              "platform error: submit: Quorin did not accept the request; try again");
    // The 401 led to one renewal with the refresh token. The renewal worked, so the caller gets an
    // outcome that asks for another try, not an exception.
    EXPECT_EQ(fx::grant_requests(platform, "refresh_token"), 1u);
    // The renewal finds the sign-in expired.
    platform.on("POST", "/auth/v1/token", Reply::json(400, {{"error", "invalid_grant"}}));
    // With the renewal refused, another try could not succeed without a new sign-in, so the error
    // is thrown and no outcome is returned.
    EXPECT_EQ(error_of([&] { send(Reply::json(401, {})); }), "authentication required: session expired; please sign in again");
}

TEST_F(Delivery, AnExchangeThatBreaksOffIsInterrupted) {
    // In the first case the connection ends without an answer. In the second the header promises
    // 100 bytes and only 5 follow, so the body stops early although the status was 200.
    const struct { const char* name; std::string bytes; const char* starts; } cases[] = {
        {"nothing at all", "", "platform error: could not reach Quorin: "},
        {"a receipt cut short", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"rec",
         "the reply was cut off ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Proxy proxy{platform.port(), [&](const std::string& head) -> std::optional<test::Canned> {
                              // Only the submit request gets the canned bytes; for the others the
                              // handler has no answer of its own.
                              if (head.rfind("POST " + SUBMIT, 0) != 0) return std::nullopt;
                              return test::Canned{c.bytes, std::chrono::milliseconds{0}};
                          }};
        ::setenv("QUORIN_PLATFORM_URL", proxy.url().c_str(), 1);
        const auto outcome = eng_freeze::send_submit(ax::ATTEMPT_ID, Json::object());
        EXPECT_EQ(outcome.kind, Kind::Interrupted);
        // Only the start is compared, since the rest describes the underlying failure and can
        // vary.
        EXPECT_EQ(outcome.text.rfind(c.starts, 0), 0u) << outcome.text;
        // The address that the client connected to must not show up in the message.
        EXPECT_EQ(outcome.text.find("127.0.0.1"), std::string::npos);
    }
}

TEST_F(Delivery, SendsTheFrozenFilesUnderSortedKeys) {
    const auto record = deliver();
    ASSERT_EQ(platform.count("POST", SUBMIT), 1u);
    const auto& files = record.files;
    // Comparing the body as one text also fixes the order of the keys, which are sorted at every
    // level. The manifest goes under client_files and the contents under files, both in path
    // order. The archive's size and the hashes are taken from the record, so this shows that the
    // body agrees with what was frozen.
    EXPECT_EQ(platform.requests().back().body,
              fmt::format(R"({{"ai_use":"none","client_archive":{{"bytes":{},"sha256":"{}"}},)"
                          R"("client_files":[{{"bytes":11,"path":"README.md","sha256":"{}"}},{{"bytes":14,"path":"src/invoice.py","sha256":"{}"}}],)"
                          R"("client_submission_id":"{}",)"
                          R"("files":[{{"content":"# Invoices\n","path":"README.md"}},{{"content":"ROUND_HALF_UP\n","path":"src/invoice.py"}}],)"
                          R"("handoff":{{"summary":"Rounded half up."}}}})",
                          record.archive_bytes, record.archive_sha256, files[0].sha256, files[1].sha256,
                          record.client_submission_id));
    EXPECT_EQ(record.state, eng_freeze::FrozenState::Accepted);
    EXPECT_EQ(record.receipt_matches, true);
    EXPECT_EQ((*record.receipt)["clientSubmissionId"], record.client_submission_id);
    EXPECT_EQ(record.send_attempts, 1u);
    EXPECT_FALSE(record.last_error);
    // What deliver returns is also what it saved, so a later load sees the same record.
    EXPECT_EQ(json::dump(eng_freeze::to_json(stored())), json::dump(eng_freeze::to_json(record)));

    // Accepted is final: nothing is sent again.
    const auto again = deliver();
    EXPECT_EQ(platform.count("POST", SUBMIT), 1u);
    // The whole record is unchanged, including send_attempts, which stays at 1.
    EXPECT_EQ(json::dump(eng_freeze::to_json(again)), json::dump(eng_freeze::to_json(record)));
}

TEST_F(Delivery, CountsTheSendOnDiskBeforeTheRequestLeaves) {
    // Holds the platform's handler in the middle of the request, so the test can look at the disk
    // before an answer exists.
    test::Gate gate;
    platform.on("POST", SUBMIT, [&](const fake::RecordedRequest&, const std::smatch&) {
        gate.pass();
        return Reply::text(503, "<html>down</html>", "text/html");
    });
    // Runs on its own thread because deliver blocks until the gate lets the handler answer.
    auto first = std::async(std::launch::async, [&] { return deliver(); });
    ASSERT_TRUE(gate.wait_arrived());
    // Reads the file without taking the guard, which the running deliver holds at this moment.
    const auto during = stored();
    // The count and the time are already saved while the state is still Frozen. If the program
    // stopped here, the record would still show that a send had begun.
    EXPECT_EQ(during.send_attempts, 1u);
    EXPECT_TRUE(during.last_attempt_at);
    EXPECT_EQ(during.state, eng_freeze::FrozenState::Frozen);
    gate.open();
    const auto interrupted = first.get();
    EXPECT_EQ(interrupted.state, eng_freeze::FrozenState::Interrupted);
    EXPECT_EQ(interrupted.last_error, "HTTP 503");

    // Takes away the 503 answer and puts the usual handlers back, so the next delivery gets a
    // receipt.
    platform.off("POST", SUBMIT);
    ax::install(platform);
    const auto accepted = deliver();
    EXPECT_EQ(accepted.state, eng_freeze::FrozenState::Accepted);
    EXPECT_EQ(accepted.send_attempts, 2u);
    // A repeated send keeps the id made when the submission was frozen, so both requests name the
    // same submission.
    EXPECT_EQ(accepted.client_submission_id, interrupted.client_submission_id);
    // The "HTTP 503" left by the first attempt is cleared once the submission is accepted.
    EXPECT_FALSE(accepted.last_error);
}

TEST_F(Delivery, ARefusalEndsDelivery) {
    platform.on("POST", SUBMIT, Reply::json(404, {{"error", "task closed"}}));
    const auto rejected = deliver();
    EXPECT_EQ(rejected.state, eng_freeze::FrozenState::Rejected);
    EXPECT_EQ(rejected.last_error, "task closed");
    EXPECT_FALSE(rejected.receipt);
    // Rejected is as final as Accepted: this call neither posts again nor raises the count.
    deliver();
    EXPECT_EQ(platform.count("POST", SUBMIT), 1u);
    EXPECT_EQ(stored().send_attempts, 1u);
}

TEST_F(Delivery, AnArchiveThatIsNotTheFrozenOneIsNeverSent) {
    const auto original = sys::fs::read_file(folder / "archive.zip");
    auto changed = original;
    // Flipping one bit in the middle keeps the size the same, so comparing sizes would not notice
    // the change.
    changed[changed.size() / 2] ^= 0x01;
    auto manifest = stored();
    // Here the archive stays intact and the record changes: README.md gets a hash that its content
    // does not have.
    manifest.files[0].sha256 = std::string(64, '0');
    const struct { const char* name; std::function<void()> damage; const char* error; } cases[] = {
        {"removed", [&] { stdfs::remove(folder / "archive.zip"); },
         "assignment integrity check failed: the frozen submission archive is missing from this computer (No such file or "
         "directory)"},
        {"one byte changed", [&] { sys::fs::write_durable(folder / "archive.zip", changed, sys::fs::Flush::No); },
         "assignment integrity check failed: the frozen submission archive on this computer changed after it was frozen, "
         "so it was not sent"},
        {"a manifest that differs", [&] { eng_freeze::save(folder, manifest); },
         "assignment integrity check failed: the frozen submission archive does not match its manifest, so it was not sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept for the restore at the end of the round. The copy taken after the damage serves the
        // comparison, because the third case changes the record itself.
        const auto record = stored();
        c.damage();
        const auto before = stored();
        EXPECT_EQ(error_of([&] { deliver(); }), c.error);
        EXPECT_EQ(json::dump(eng_freeze::to_json(stored())), json::dump(eng_freeze::to_json(before)));
        // The archive is checked before the attempt is counted, so a failed check leaves the count
        // at 0 and the record as it was.
        EXPECT_EQ(stored().send_attempts, 0u);
        // Puts both the archive and the record back, so the next case meets only its own damage.
        sys::fs::write_durable(folder / "archive.zip", original, sys::fs::Flush::No);
        eng_freeze::save(folder, record);
    }
    EXPECT_EQ(platform.count("POST", SUBMIT), 0u);
}

TEST_F(Delivery, AnExpiredSignInIsSavedAsInterruptedThenReported) {
    platform.on("POST", SUBMIT, Reply::json(401, {}));
    platform.on("POST", "/auth/v1/token", Reply::json(400, {{"error", "invalid_grant"}}));
    // The error reaches the caller, but the outcome is saved first, so the record below holds the
    // same text as the exception.
    EXPECT_EQ(error_of([&] { deliver(); }), "authentication required: session expired; please sign in again");
    const auto record = stored();
    EXPECT_EQ(record.state, eng_freeze::FrozenState::Interrupted);
    EXPECT_EQ(record.last_error, "authentication required: session expired; please sign in again");
    EXPECT_EQ(record.send_attempts, 1u);

    // Signed out, nothing is sent, and the attempt is still counted.
    EXPECT_EQ(error_of([&] { deliver(); }), "authentication required: not signed in");
    // The count rises from 1 to 2 although only one request went out, because it is saved before
    // the missing sign-in is noticed. So send_attempts counts tries, not requests that reached the
    // platform.
    EXPECT_EQ(stored().send_attempts, 2u);
    EXPECT_EQ(platform.count("POST", SUBMIT), 1u);
}

TEST_F(Delivery, NoRecordIsNotFound) {
    // The record lives in intent.json. The archive is still in the folder, but without the record
    // there is nothing to deliver.
    stdfs::remove(folder / "intent.json");
    EXPECT_EQ(error_of([&] { deliver(); }), "file not found: the frozen submission");
}
