// The engineering-task road through quorin-devbridge against the fake platform, as the
// interface drives it.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_eng.hpp"
#include "support/bridge_process.hpp"
#include "support/signed_in.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"
#include "sys/digest.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quorin;
namespace fx = quorin::fake::auth_fixtures;
namespace ex = quorin::fake::eng_fixtures;
namespace stdfs = std::filesystem;
using fake::Reply;
using Json = nlohmann::json;

namespace {

class EngBridge : public ::testing::Test {
protected:
    EngBridge() {
        stdfs::create_directories(home.path() / "Documents");
        fake::install_defaults(platform);
        test::point_at(platform);
    }

    void sign_in(const test::BridgeProcess& bridge) {
        ASSERT_EQ(bridge.call("auth_sign_in_password", {{"email", fx::CANDIDATE.email}, {"password", fx::CANDIDATE.password}})
                      .status,
                  200);
    }

    // The result of a call that must succeed.
    Json ok(const test::BridgeProcess& bridge, const std::string& command, const Json& args = Json::object()) {
        const auto answer = bridge.call(command, args);
        EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
        return answer.status == 200 ? answer.json() : Json{};
    }

    // The error body of a call that must fail.
    Json failed(const test::BridgeProcess& bridge, const std::string& command, const Json& args) {
        const auto answer = bridge.call(command, args);
        EXPECT_EQ(answer.status, 400) << command;
        EXPECT_EQ(answer.content_type.rfind("application/json", 0), 0u) << answer.body;
        return answer.json();
    }

    stdfs::path project() const {
        return home.path() / "Documents" / "Quorin" / "engineering-3f2a9c4e" / ex::STARTER_ROOT;
    }
    stdfs::path record_file() const {
        return home.path() / ".local/share" / QUORIN_APP_ID / "eng" / (std::string{ex::ATTEMPT_ID} + ".json");
    }

    test::TempHome home;
    fake::FakePlatform platform;
    const Json attempt{{"attemptId", ex::ATTEMPT_ID}};
};

Json error_body(const char* code, const char* ref, const std::string& message) {
    return Json{{"code", code}, {"ref", ref}, {"message", message}};
}

}  // namespace

TEST_F(EngBridge, ListsRedeemsAcceptsAndMovesAnAttempt) {
    test::BridgeProcess bridge;
    EXPECT_EQ(failed(bridge, "eng_list_tasks", Json::object()),
              error_body("auth_required", "QUORIN-E1008", "authentication required: not signed in"));
    sign_in(bridge);

    const auto list = ok(bridge, "eng_list_tasks");
    EXPECT_EQ(list["attempts"][0],
              (Json{{"id", ex::ATTEMPT_ID}, {"kind", "standard"}, {"status", "accepted"}, {"roleTitle", "Backend engineer"},
                    {"organizationName", "Acme Retail"}, {"allowedMinutes", 90}, {"startedAt", nullptr}, {"dueAt", nullptr},
                    {"submittedAt", nullptr}, {"createdAt", "2025-03-01T09:00:00+00:00"}, {"reportReleased", false}}));
    EXPECT_EQ(list["invitations"][0]["id"], ex::INVITATION_ID);
    EXPECT_EQ(list["inboxVerified"], true);

    EXPECT_EQ(bridge.call("eng_redeem_code", {{"code", " QRN-ABCD-2345 "}}).body,
              fmt::format(R"({{"attemptId":"{}","invitationId":"{}","kind":"standard","alreadyRedeemed":false}})",
                          ex::ATTEMPT_ID, ex::INVITATION_ID));
    EXPECT_EQ(failed(bridge, "eng_redeem_code", {{"code", "QRN/1"}}),
              error_body("platform_error", "QUORIN-E1007",
                         "platform error: Enter the code exactly as the employer sent it, for example QRN-ABCD-2345."));
    EXPECT_EQ(failed(bridge, "eng_redeem_code", {{"code", "QRN-ZZZZ-0000"}}),
              error_body("platform_error", "QUORIN-E1007", "platform error: redeem assignment code: that code was not found"));
    EXPECT_EQ(ok(bridge, "eng_accept_invitation", {{"invitationId", ex::INVITATION_ID}}), ex::INVITED_ATTEMPT_ID);
    EXPECT_EQ(failed(bridge, "eng_accept_invitation", {{"invitationId", "inv-1"}}),
              error_body("not_found", "QUORIN-E1005", "file not found: engineering task"));

    const auto opened = ok(bridge, "eng_open_attempt", attempt);
    EXPECT_EQ(opened["local"], nullptr);
    EXPECT_EQ(opened["plannedProjectDir"], project().native());
    EXPECT_EQ(opened["os"], "macos");
    EXPECT_EQ(opened["view"]["attempt"]["status"], "accepted");
    EXPECT_EQ(opened["view"]["scenario"]["starterRoot"], ex::STARTER_ROOT);

    EXPECT_EQ(failed(bridge, "eng_start", attempt),
              error_body("platform_error", "QUORIN-E1007", "platform error: start task: confirm consent and the setup check first"));
    EXPECT_NE(ok(bridge, "eng_record_consent", attempt)["view"]["attempt"]["consentedAt"], nullptr);
    EXPECT_EQ(failed(bridge, "eng_confirm_setup", {{"attemptId", ex::ATTEMPT_ID}, {"code", "  "}}),
              error_body("execution_error", "QUORIN-E1009",
                         "execution error: paste the line the setup check printed, starting with \"Setup code:\""));
    EXPECT_EQ(failed(bridge, "eng_confirm_setup", {{"attemptId", ex::ATTEMPT_ID}, {"code", "Setup code: XYZ"}}),
              error_body("platform_error", "QUORIN-E1007",
                         "platform error: confirm setup: that setup code does not match this task"));
    EXPECT_EQ(ok(bridge, "eng_confirm_setup", {{"attemptId", ex::ATTEMPT_ID}, {"code", "Setup code: QRN-READY\n"}})["view"]
                  ["attempt"]["status"],
              "preflight_passed");
    const auto started = ok(bridge, "eng_start", attempt);
    EXPECT_EQ(started["view"]["attempt"]["status"], "in_progress");
    EXPECT_EQ(started["view"]["update"]["title"], "Refunds too");
    EXPECT_TRUE(ok(bridge, "eng_acknowledge_update", attempt).is_string());

    const auto thread = ok(bridge, "eng_send_message", {{"attemptId", ex::ATTEMPT_ID}, {"body", " Is rounding per line? "}});
    ASSERT_EQ(thread.size(), 2u);
    EXPECT_EQ(thread[0]["body"], "Is rounding per line?");
    EXPECT_EQ(thread[0]["sender"], "candidate");
    EXPECT_EQ(thread[1]["teammate_id"], "ana");
    EXPECT_EQ(failed(bridge, "eng_send_message", {{"attemptId", ex::ATTEMPT_ID}, {"body", std::string(4'001, 'x')}}),
              error_body("execution_error", "QUORIN-E1009", "execution error: messages must be between 1 and 4,000 characters"));

    const auto missing = bridge.call("eng_confirm_setup", attempt);
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body, "invalid args `code` for command `eng_confirm_setup`: command eng_confirm_setup missing required key code");
}

TEST_F(EngBridge, ReadsReportsAndOpensWorkrooms) {
    test::BridgeProcess bridge;
    sign_in(bridge);
    EXPECT_EQ(bridge.call("eng_get_report", attempt).body, "null");
    const auto report = ok(bridge, "eng_get_report", {{"attemptId", ex::REPORTED_ID}});
    EXPECT_EQ(report["version"], 2);
    EXPECT_EQ(report["findings"][0]["citations"][1], (Json{{"kind", "handoff"}, {"field", "what_changed"}}));
    EXPECT_EQ(report["responses"], Json::array());
    EXPECT_EQ(failed(bridge, "eng_get_report", {{"attemptId", "r"}}),
              error_body("not_found", "QUORIN-E1005", "file not found: engineering task"));

    EXPECT_EQ(ok(bridge, "workroom_list")["workrooms"][0]["attemptId"], ex::ATTEMPT_ID);
    EXPECT_EQ(ok(bridge, "workroom_open", {{"code", std::string{" "} + ex::WORKROOM_CODE}})["attemptId"], ex::ATTEMPT_ID);
    EXPECT_EQ(failed(bridge, "workroom_open", {{"code", "WR-OLD"}}),
              error_body("platform_error", "QUORIN-E1007", "platform error: open Workroom: that open code has expired"));
    EXPECT_EQ(failed(bridge, "workroom_open", {{"code", " "}}),
              error_body("execution_error", "QUORIN-E1009", "execution error: Paste the open code from the website."));
}

TEST_F(EngBridge, KeepsDraftsOnThePlatformAndInTheJournal) {
    Json journal;
    {
        test::BridgeProcess bridge;
        sign_in(bridge);
        const auto stored = ok(bridge, "eng_draft_store",
                               {{"attemptId", ex::ATTEMPT_ID}, {"field", "risks"}, {"body", "Rounding per line"},
                                {"baseRevision", 0}, {"accepted", false}});
        EXPECT_EQ(stored["body"], "Rounding per line");
        EXPECT_EQ(stored["accepted"], false);
        EXPECT_EQ(bridge.call("eng_save_draft", {{"attemptId", ex::ATTEMPT_ID}, {"field", "risks"}, {"body", "Rounding per line"},
                                                 {"baseRevision", 0}})
                      .body,
                  R"({"kind":"saved","revision":1})");
        EXPECT_EQ(bridge.call("eng_save_draft", {{"attemptId", ex::ATTEMPT_ID}, {"field", "risks"}, {"body", "older"},
                                                 {"baseRevision", 0}})
                      .body,
                  R"({"kind":"conflict","body":"Rounding per line","revision":1})");
        EXPECT_EQ(failed(bridge, "eng_save_draft", {{"attemptId", ex::ATTEMPT_ID}, {"field", "summary"}, {"body", "x"},
                                                    {"baseRevision", 0}}),
                  error_body("execution_error", "QUORIN-E1009", "execution error: unknown draft field"));
        ok(bridge, "eng_draft_store", {{"attemptId", ex::ATTEMPT_ID}, {"field", "testing"}, {"body", "typed offline"},
                                       {"baseRevision", 0}, {"accepted", false}});
        journal = ok(bridge, "eng_drafts_local", attempt);
        EXPECT_EQ(journal["fields"]["risks"]["accepted"], true);
        EXPECT_EQ(journal["fields"]["risks"]["baseRevision"], 1);
        EXPECT_EQ(journal["fields"]["testing"]["body"], "typed offline");
        // Ends as a crash would: what was stored is on disk already.
        bridge.kill_hard();
    }
    test::BridgeProcess restarted;
    EXPECT_EQ(ok(restarted, "eng_drafts_local", {{"attemptId", "  3F2A9C4E-1B7D-4E8A-9C6F-2D4B8A1E7C35"}}), journal);
    EXPECT_EQ(ok(restarted, "eng_drafts_local", {{"attemptId", ex::REPORTED_ID}}), (Json{{"fields", Json::object()}}));
}

TEST_F(EngBridge, PreparesTheProjectFolderOrLeavesNothing) {
    test::BridgeProcess bridge;
    sign_in(bridge);
    const std::string root = ex::STARTER_ROOT;
    test::ZipBuilder many;
    for (int i = 0; i < 2'001; ++i) many.file(root + "/f" + std::to_string(i), "", test::ZipBuilder::Method::Stored);
    const auto link = test::ZipBuilder{}.file(root + "/a", "a").symlink(root + "/link", "../../..").build();
    const auto dots = test::ZipBuilder{}.file(root + "/../escape", "b").build();
    const auto large = test::ZipBuilder{}.file(root + "/big", std::string(4'194'305, 'x')).build();
    const auto too_many = many.build();
    const struct { const char* label; std::string archive; std::optional<std::string> hash; const char* message; } cases[] = {
        {"hash mismatch", ex::starter_archive(), std::string(64, 'a'),
         "the downloaded starter does not match the hash the platform sent; nothing was written. Try the download again"},
        {"no hash", ex::starter_archive(), std::nullopt, "the platform did not send a hash for the starter, so it was not used"},
        {"link", link, sys::digest::sha256_hex(link), "the starter contains a link, which is not allowed"},
        {"dot dot", dots, sys::digest::sha256_hex(dots), "the starter contains an unsafe path"},
        {"too many", too_many, sys::digest::sha256_hex(too_many), "the starter has too many entries"},
        {"over-large entry", large, sys::digest::sha256_hex(large), "the starter is larger than expected"},
    };
    const auto starter = std::string{"/api/eng/attempts/"} + ex::ATTEMPT_ID + "/starter";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Reply reply{200, c.archive, "application/zip", {}};
        if (c.hash) reply.headers.emplace_back("x-content-sha256", *c.hash);
        platform.on("GET", starter, reply);
        EXPECT_EQ(failed(bridge, "eng_prepare_workspace", attempt),
                  error_body("integrity_error", "QUORIN-E1004", std::string{"assignment integrity check failed: "} + c.message));
        EXPECT_FALSE(stdfs::exists(project().parent_path()));
        EXPECT_FALSE(stdfs::exists(record_file()));
    }
    EXPECT_EQ(failed(bridge, "eng_open_workspace", attempt),
              error_body("not_found", "QUORIN-E1005",
                         "file not found: the project folder for this task (download the starter first)"));

    platform.off("GET", starter);
    const auto record = ok(bridge, "eng_prepare_workspace", attempt);
    EXPECT_EQ(record["attemptId"], ex::ATTEMPT_ID);
    EXPECT_EQ(record["projectDir"], project().native());
    EXPECT_EQ(record["starterSha256"], ex::starter_sha256());
    EXPECT_EQ(record["starterFiles"].size(), 4u);
    EXPECT_EQ(record["lastPackage"], nullptr);
    EXPECT_TRUE(stdfs::exists(project() / "src" / "totals.py"));
    EXPECT_TRUE(stdfs::exists(record_file()));
    EXPECT_EQ(ok(bridge, "eng_open_attempt", attempt)["local"], record);

    EXPECT_EQ(bridge.call("eng_open_workspace", attempt).body, "null");
    EXPECT_EQ(Json::parse(bridge.get("/__dev/opened").body).back(), project().native());
}
