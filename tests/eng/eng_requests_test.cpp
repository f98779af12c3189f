// The task commands that call the platform, in-process against the fake platform.
#include "eng/eng.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "eng/eng_drafts.hpp"
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_eng.hpp"
#include "support/eng_home.hpp"
#include "support/errors.hpp"
#include "support/proxy.hpp"
#include "support/signed_in.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace quorin;
using test::error_of;
namespace fx = quorin::fake::auth_fixtures;
namespace ex = quorin::fake::eng_fixtures;
using fake::Reply;
using Json = nlohmann::json;

namespace {

// Each test has its own home and platform and starts signed in, with the log empty, so counts and
// recorded bodies belong to the test alone.
class EngRequests : public ::testing::Test {
protected:
    EngRequests() {
        fake::install_defaults(platform);
        test::point_at(platform);
        test::sign_in();
        platform.clear_log();
    }

    // The body of the last request to `path`, as JSON.
    Json sent_to(const std::string& method, const std::string& path) {
        for (const auto& r : platform.requests())
            if (r.method == method && r.path == path) return Json::parse(r.body);
        // ADD_FAILURE marks the test as failed but does not stop it; the null returned here lets
        // the caller's comparison go on.
        ADD_FAILURE() << "nothing sent to " << path;
        return nullptr;
    }

    // Counts requests to any path, which lets a test claim that nothing at all was sent.
    std::size_t sent() const { return platform.requests().size(); }

    test::EngHome home;
    fake::FakePlatform platform;
    const std::string attempt = std::string{"/api/eng/attempts/"} + ex::ATTEMPT_ID;
};

// Repeats a whole string, as needed for characters of more than one byte: 200 times "\xc3\xa9" is
// 200 characters but 400 bytes.
std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST_F(EngRequests, WordsEveryFailureOfAnExchange) {
    // The platform's own error text is used only when it is a string. An empty body or an error of
    // 3 falls back to the status line, and a success status with a body that is not JSON is
    // reported as unreadable.
    const struct { Reply reply; std::string error; } cases[] = {
        {Reply::text(200, "<html>maintenance</html>", "text/html"),
         "platform error: start task: unexpected response (error decoding response body)"},
        {Reply::json(404, {{"error", "Attempt not found"}}), "platform error: start task: Attempt not found"},
        {Reply::text(500, ""), "platform error: start task: HTTP 500 Internal Server Error"},
        {Reply::json(422, {{"error", 3}}), "platform error: start task: HTTP 422 Unprocessable Entity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        platform.on("POST", attempt + "/start", c.reply);
        EXPECT_EQ(error_of([] { eng::eng_start(ex::ATTEMPT_ID); }), c.error);
    }
}

TEST_F(EngRequests, RenewsOnceAfterARefusedSignIn) {
    platform.on("GET", attempt, Reply::json(401, {{"error", "expired"}}));
    EXPECT_EQ(error_of([] { eng::eng_open_attempt(ex::ATTEMPT_ID); }),
              "platform error: load task: Quorin did not accept the request; try again");
    // The refused request leads to one renewal of the sign-in but is not sent again by itself: one
    // grant, one GET, and the user is asked to try again.
    EXPECT_EQ(fx::grant_requests(platform, "refresh_token"), 1u);
    EXPECT_EQ(platform.count("GET", attempt), 1u);
}

TEST_F(EngRequests, SendsNothingSignedOut) {
    auth::auth_sign_out();
    // Cleared after signing out, so that a request made by the sign-out is not counted below.
    platform.clear_log();
    EXPECT_EQ(error_of([] { eng::eng_list_tasks(); }), "authentication required: not signed in");
    EXPECT_EQ(error_of([] { eng::workroom_list(); }), "authentication required: not signed in");
    EXPECT_EQ(sent(), 0u);
}

TEST_F(EngRequests, EndsAnActionAtItsLimitWithoutNamingTheAddress) {
    // The answer comes after 2.5 seconds, later than the limit of 1 passed below, so the client
    // gives up before there is any status to read.
    platform.on("POST", "/api/slow", [](const fake::RecordedRequest&, const std::smatch&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2'500));
        return Reply::json(200, Json::object());
    });
    const auto error = error_of([] { eng::post_json<json::Value>("/api/slow", json::Ordered::object(), "start task", 1); });
    EXPECT_EQ(error.rfind("platform error: could not reach Quorin: ", 0), 0u) << error;
    EXPECT_EQ(error.find("127.0.0.1"), std::string::npos);
    // Runs at once, so the address is changed only after the slow case is done. A connection that
    // fails is worded like one that runs out of time, and neither the address nor the attempt id
    // from the path may appear in the message.
    const auto unreachable = [] {
        ::setenv("QUORIN_PLATFORM_URL", "http://127.0.0.1:1", 1);
        return error_of([] { eng::eng_open_attempt(ex::ATTEMPT_ID); });
    }();
    EXPECT_EQ(unreachable.rfind("platform error: could not reach Quorin: ", 0), 0u) << unreachable;
    EXPECT_EQ(unreachable.find(ex::ATTEMPT_ID), std::string::npos);
}

TEST_F(EngRequests, EndsAnAnswerThatStallsAtItsLimitAsUnreadable) {
    test::Proxy stalling{platform.port(), [](const std::string& head) -> std::optional<test::Canned> {
        if (head.rfind("POST /api/slow ", 0) != 0) return std::nullopt;
        // The headers and 8 of the promised 100 bytes arrive, then the body stalls. Since an
        // answer had begun, the error speaks of an unexpected response and not of an unreachable
        // platform.
        return test::Canned{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"view\":",
                            std::chrono::milliseconds{2'500}};
    }};
    ::setenv("QUORIN_PLATFORM_URL", stalling.url().c_str(), 1);
    const auto error = error_of([] { eng::post_json<json::Value>("/api/slow", json::Ordered::object(), "start task", 1); });
    EXPECT_EQ(error.rfind("platform error: start task: unexpected response (", 0), 0u) << error;
    EXPECT_EQ(error.find("127.0.0.1"), std::string::npos);
}

TEST_F(EngRequests, OpensAndMovesAnAttemptWithCanonicalIds) {
    // Spaces, capitals and a trailing newline must all be gone from the id before it becomes part
    // of the path.
    const auto detail = eng::eng_open_attempt(std::string{"  "} + "3F2A9C4E-1B7D-4E8A-9C6F-2D4B8A1E7C35\n");
    EXPECT_EQ(platform.requests().back().path, attempt);
    // Nothing was prepared in this home, so there is no local record, but the planned folder is
    // still given. Its name takes the first eight digits of the id.
    EXPECT_FALSE(detail.local);
    EXPECT_EQ(detail.planned_project_dir,
              (home.home.path() / "Documents" / "Quorin" / "engineering-3f2a9c4e" / ex::STARTER_ROOT).native());

    eng::eng_record_consent(ex::ATTEMPT_ID);
    EXPECT_EQ(sent_to("POST", attempt + "/consent"), Json::object());
    // Only the white space around the pasted line is removed; the "Setup code:" prefix is sent
    // along with the code.
    const auto ready = eng::eng_confirm_setup(ex::ATTEMPT_ID, "\n  Setup code: QRN-READY \n");
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(sent_to("POST", attempt + "/preflight"), (Json{{"code", "Setup code: QRN-READY"}}));
    EXPECT_EQ(ready.view.attempt.status, "preflight_passed");
    const auto started = eng::eng_start(" 3F2A9C4E-1B7D-4E8A-9C6F-2D4B8A1E7C35 ");
    EXPECT_EQ(platform.requests().back().path, attempt + "/start");
    EXPECT_EQ(started.view.attempt.status, "in_progress");
    EXPECT_TRUE(eng::eng_acknowledge_update(ex::ATTEMPT_ID).has_value());

    // The last group has 11 digits instead of 12. An id of the wrong shape is worded as a missing
    // task.
    EXPECT_EQ(error_of([] { eng::eng_start("3f2a9c4e-1b7d-4e8a-9c6f-2d4b8a1e7c3"); }), "file not found: engineering task");
}

TEST_F(EngRequests, ChecksTheSetupCodeByCharacters) {
    // The limit of 200 applies after trimming and counts characters, not bytes: 200 x's between
    // newlines pass at 202 bytes, 200 two-byte characters pass at 400 bytes, and 201 x's do not.
    const struct { std::string code; bool sent; } cases[] = {
        {"\n" + std::string(200, 'x') + "\n", true},
        {repeat("\xc3\xa9", 200), true},
        {std::string(201, 'x'), false},
        {" \t\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.size());
        // The platform is made to fail, so the two outcomes are easy to tell apart: a code that
        // was sent comes back as a platform error, one stopped earlier as an execution error.
        platform.on("POST", attempt + "/preflight", Reply::text(500, ""));
        platform.clear_log();
        const auto error = error_of([&] { eng::eng_confirm_setup(ex::ATTEMPT_ID, c.code); });
        if (c.sent) {
            EXPECT_EQ(error, "platform error: confirm setup: HTTP 500 Internal Server Error");
            EXPECT_EQ(sent_to("POST", attempt + "/preflight")["code"].get<std::string>(), std::string{text::trim(c.code)});
        } else {
            EXPECT_EQ(error, "execution error: paste the line the setup check printed, starting with \"Setup code:\"");
            EXPECT_EQ(sent(), 0u);
        }
    }
}

TEST_F(EngRequests, SendsMessagesWithFreshClientIds) {
    // Exactly 4,000 characters is still accepted; 4,001 is refused below.
    const auto thread = eng::eng_send_message(ex::ATTEMPT_ID, std::string(4'000, 'm'));
    ASSERT_EQ(thread.size(), 2u);
    eng::eng_send_message(ex::ATTEMPT_ID, "  again  ");
    const auto requests = platform.requests();
    std::vector<std::string> ids;
    for (const auto& r : requests) {
        const auto body = Json::parse(r.body);
        ids.push_back(body["clientMsgId"]);
        // The id is the letter d followed by 32 characters, none of them a hyphen.
        EXPECT_EQ(ids.back().size(), 33u);
        EXPECT_EQ(ids.back()[0], 'd');
        EXPECT_EQ(ids.back().find('-'), std::string::npos);
    }
    // ASSERT stops the test here, since the lines below index the second id and the second
    // request.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(Json::parse(requests[1].body)["body"], "again");

    for (const auto& body : {std::string(4'001, 'm'), std::string{" \n "}}) {
        EXPECT_EQ(error_of([&] { eng::eng_send_message(ex::ATTEMPT_ID, body); }),
                  "execution error: messages must be between 1 and 4,000 characters");
    }
    // Still the two messages from above, so the refused texts never reached the platform.
    EXPECT_EQ(sent(), 2u);

    // An empty object parses as JSON but holds no messages, and that is an unreadable answer, not
    // an empty thread.
    platform.on("POST", attempt + "/messages", Reply::json(200, Json::object()));
    EXPECT_EQ(error_of([] { eng::eng_send_message(ex::ATTEMPT_ID, "hi"); }),
              "platform error: send message: unexpected response (error decoding response body)");
}

TEST_F(EngRequests, AnswersTheAcknowledgementAsSent) {
    // An answer without acknowledgedAt is accepted and gives no value, whereas one of the wrong
    // type makes the whole answer unreadable.
    platform.on("POST", attempt + "/acknowledge-update", Reply::json(200, Json::object()));
    EXPECT_FALSE(eng::eng_acknowledge_update(ex::ATTEMPT_ID));
    platform.on("POST", attempt + "/acknowledge-update", Reply::json(200, {{"acknowledgedAt", 5}}));
    EXPECT_EQ(error_of([] { eng::eng_acknowledge_update(ex::ATTEMPT_ID); }),
              "platform error: acknowledge update: unexpected response (error decoding response body)");
}

TEST_F(EngRequests, ListsTasksWithTheirOwnTexts) {
    const auto list = eng::eng_list_tasks();
    // The two demo attempts, then one per stage of a standard task.
    ASSERT_EQ(list.attempts.size(), 10u);
    EXPECT_EQ(list.invitations.at(0).id, ex::INVITATION_ID);

    // A 404 here means that the server has no such list, so the platform's own "no" is replaced by
    // a text naming the route.
    platform.on("GET", "/api/eng/attempts", Reply::json(404, {{"error", "no"}}));
    EXPECT_EQ(error_of([] { eng::eng_list_tasks(); }),
              "platform error: this Quorin server does not list engineering tasks yet (GET /api/eng/attempts is missing)");
    // A 404 is not a sign-in problem and must not cause a renewal; the 401 at the end of the test
    // causes the only one.
    EXPECT_EQ(fx::grant_requests(platform, "refresh_token"), 0u);
    // One bad entry makes the whole list unreadable; it is not skipped.
    platform.on("GET", "/api/eng/attempts", Reply::json(200, {{"attempts", {{{"id", "a"}, {"allowedMinutes", -5}}}}}));
    EXPECT_EQ(error_of([] { eng::eng_list_tasks(); }),
              "platform error: engineering tasks: unexpected response (error decoding response body)");
    platform.on("GET", "/api/eng/attempts", Reply::json(503, {{"error", "down for a moment"}}));
    EXPECT_EQ(error_of([] { eng::eng_list_tasks(); }), "platform error: list engineering tasks: down for a moment");
    platform.on("GET", "/api/eng/attempts", Reply::json(401, Json::object()));
    EXPECT_EQ(error_of([] { eng::eng_list_tasks(); }),
              "platform error: list engineering tasks: Quorin did not accept the request; try again");
    EXPECT_EQ(fx::grant_requests(platform, "refresh_token"), 1u);
}

TEST_F(EngRequests, ChecksTheShapeOfAssignmentCodes) {
    const char* refused = "platform error: Enter the code exactly as the employer sent it, for example QRN-ABCD-2345.";
    // An empty sent marks a code that must be refused before any request. Letters, digits,
    // hyphens, underscores and inner spaces pass, up to 64 characters, and reach the platform
    // unchanged apart from trimming. Dots, slashes and letters outside ASCII do not pass.
    const struct { std::string code; std::string sent; } cases[] = {
        {" \tQRN-ABCD-2345\n", "QRN-ABCD-2345"},
        {"qrn_abcd 2345", "qrn_abcd 2345"},
        {std::string(64, 'A'), std::string(64, 'A')},
        {std::string(65, 'A'), ""},
        {"   ", ""},
        {"QRN.ABCD", ""},
        {"QRN/ABCD", ""},
        {"QRN-\xc3\xa9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        platform.clear_log();
        // For a code that is sent the result is not looked at, because the platform may still
        // refuse it; what counts is the body it received.
        const auto error = error_of([&] { eng::eng_redeem_code(c.code); });
        if (c.sent.empty()) {
            EXPECT_EQ(error, refused);
            EXPECT_EQ(sent(), 0u);
        } else {
            EXPECT_EQ(sent_to("POST", "/api/eng/assignments/redeem"), (Json{{"code", c.sent}}));
        }
    }
}

TEST_F(EngRequests, RedeemsCodesIntoCanonicalOutcomes) {
    const auto outcome = eng::eng_redeem_code(ex::ASSIGNMENT_CODE);
    EXPECT_EQ(json::dump(eng::to_json(outcome)),
              fmt::format(R"({{"attemptId":"{}","invitationId":"{}","kind":"standard","alreadyRedeemed":false}})",
                          ex::ATTEMPT_ID, ex::INVITATION_ID));

    // The result holds the expected kind or, for an answer that is refused, the error text. Only
    // the exact word "authored" gives that kind; "Authored" and an empty kind both become
    // "standard". An id of the wrong shape reads as a missing task, but a missing id makes the
    // answer unreadable.
    const struct { Json answer; std::string result; } cases[] = {
        {{{"attemptId", "3F2A9C4E-1B7D-4E8A-9C6F-2D4B8A1E7C35"}, {"invitationId", ex::INVITATION_ID}, {"kind", "authored"},
          {"alreadyRedeemed", true}},
         "authored"},
        {{{"attemptId", ex::ATTEMPT_ID}, {"invitationId", ex::INVITATION_ID}, {"kind", "Authored"}, {"alreadyRedeemed", true}},
         "standard"},
        {{{"attemptId", ex::ATTEMPT_ID}, {"invitationId", ex::INVITATION_ID}, {"kind", ""}, {"alreadyRedeemed", true}},
         "standard"},
        {{{"attemptId", "attempt-1"}, {"invitationId", ex::INVITATION_ID}, {"kind", "standard"}, {"alreadyRedeemed", true}},
         "file not found: engineering task"},
        {{{"attemptId", ex::ATTEMPT_ID}, {"invitationId", "inv"}, {"kind", "standard"}, {"alreadyRedeemed", true}},
         "file not found: engineering task"},
        {{{"attemptId", ex::ATTEMPT_ID}, {"kind", "standard"}, {"alreadyRedeemed", true}},
         "platform error: redeem assignment code: unexpected response (error decoding response body)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.dump());
        platform.on("POST", "/api/eng/assignments/redeem", Reply::json(200, c.answer));
        // Success and failure are compared with the same column, so a case that takes the wrong
        // branch fails on its text.
        try {
            const auto o = eng::eng_redeem_code(ex::ASSIGNMENT_CODE);
            EXPECT_EQ(o.kind, c.result);
            // The first case answers with the id in capitals, so this also shows that ids from the
            // platform are brought to lower case.
            EXPECT_EQ(o.attempt_id, ex::ATTEMPT_ID);
        } catch (const error::AppError& e) {
            EXPECT_EQ(e.to_string(), c.result);
        }
    }
}

TEST_F(EngRequests, AcceptsInvitationsByCanonicalId) {
    EXPECT_EQ(eng::eng_accept_invitation(" 7B1D5E9A-2C4F-4A6B-8D0E-3F5A7C9E1B24 "), ex::INVITED_ATTEMPT_ID);
    EXPECT_EQ(sent_to("POST", "/api/eng/invitations/accept"), (Json{{"invitationId", ex::INVITATION_ID}}));
    platform.clear_log();
    // The id is checked before sending, hence no request.
    EXPECT_EQ(error_of([] { eng::eng_accept_invitation("invite-1"); }), "file not found: engineering task");
    EXPECT_EQ(sent(), 0u);
    // The id in the answer is checked as well: "x" arrives with status 200 and is still refused.
    platform.on("POST", "/api/eng/invitations/accept", Reply::json(200, {{"attemptId", "x"}}));
    EXPECT_EQ(error_of([] { eng::eng_accept_invitation(ex::INVITATION_ID); }), "file not found: engineering task");
}

TEST_F(EngRequests, SavesDraftsWithRevisionsAndConflicts) {
    // The draft is stored locally first, because a save updates a local entry that exists but does
    // not create one.
    eng_drafts::eng_draft_store(ex::ATTEMPT_ID, "risks", "rounding", 0, false);
    const auto saved = eng::eng_save_draft(ex::ATTEMPT_ID, "risks", "rounding", 0);
    EXPECT_EQ(json::dump(eng::to_json(saved)), R"({"kind":"saved","revision":1})");
    EXPECT_EQ(platform.requests().back().body, R"({"baseRevision":0,"body":"rounding","field":"risks"})");
    auto entry = eng_drafts::eng_drafts_local(ex::ATTEMPT_ID).fields.at("risks");
    // After the save the local entry takes over the platform's revision, 1, so the next save can
    // start from it.
    EXPECT_TRUE(entry.accepted);
    EXPECT_EQ(entry.base_revision, 1u);

    // Base revision 0 is behind the platform's 1, so nothing is saved. The conflict returns the
    // platform's text and revision, and the refused "stale" must not end up in the local entry
    // either.
    const auto conflict = eng::eng_save_draft(ex::ATTEMPT_ID, "risks", "stale", 0);
    EXPECT_EQ(json::dump(eng::to_json(conflict)), R"({"kind":"conflict","body":"rounding","revision":1})");
    EXPECT_EQ(eng_drafts::eng_drafts_local(ex::ATTEMPT_ID).fields.at("risks").body, "rounding");

    // A field never stored here is saved on the platform only.
    EXPECT_EQ(eng::eng_save_draft(ex::ATTEMPT_ID, "testing", "", 0).revision, 1u);
    EXPECT_EQ(eng_drafts::eng_drafts_local(ex::ATTEMPT_ID).fields.count("testing"), 0u);
}

TEST_F(EngRequests, WordsRefusedDraftSaves) {
    const auto path = attempt + "/drafts";
    // A 409 is a conflict only if it brings the current draft; without one it is an ordinary
    // error, with a general text when no message can be read. A 204 counts as success but has no
    // body to take a revision from, so it is unreadable.
    const struct { Reply reply; std::string error; } cases[] = {
        {Reply::text(409, ""), "platform error: save draft: the draft could not be saved"},
        {Reply::text(409, "not json"), "platform error: save draft: the draft could not be saved"},
        {Reply::json(409, {{"error", 7}}), "platform error: save draft: the draft could not be saved"},
        {Reply::json(409, {{"error", "locked after submission"}}), "platform error: save draft: locked after submission"},
        {Reply::json(409, {{"error", "x"}, {"current", {{"body", "theirs"}, {"revision", 4}}}}), "conflict"},
        {Reply::text(204, ""), "platform error: save draft: unexpected response (error decoding response body)"},
        {Reply::json(200, {{"rev", 2}}), "platform error: save draft: unexpected response (error decoding response body)"},
        {Reply::json(500, {{"error", "boom"}}), "platform error: save draft: boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        platform.on("PUT", path, c.reply);
        const auto error = error_of([] { eng::eng_save_draft(ex::ATTEMPT_ID, "risks", "b", 0); });
        // A conflict is returned and not thrown, so error_of reports "no error" for it; that is
        // turned into the word used in the table.
        EXPECT_EQ(error == "no error" ? "conflict" : error, c.error);
    }
    // Field names are matched with their case, so Risks is unknown. The second row is one
    // character over the 8,000 allowed.
    for (const auto& [field, body, error] : {std::tuple{"Risks", std::string{"b"}, "execution error: unknown draft field"},
                                            std::tuple{"risks", std::string(8'001, 'b'),
                                                       "execution error: keep each answer under 8,000 characters"}}) {
        // Before C++20 a lambda cannot capture structured bindings, so field and body are copied
        // into captures of their own.
        EXPECT_EQ(error_of([&, f = field, b = body] { eng::eng_save_draft(ex::ATTEMPT_ID, f, b, 0); }), error);
    }
}

TEST_F(EngRequests, FetchesTheReportOrNull) {
    EXPECT_FALSE(eng::eng_get_report(ex::ATTEMPT_ID));
    const auto report = eng::eng_get_report(" 9E8D7C6B-5A4F-4E3D-8C2B-1A0F9E8D7C6B ");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->version, 2u);
    EXPECT_EQ(platform.requests().back().path, std::string{"/api/eng/attempts/"} + ex::REPORTED_ID + "/report");

    // An empty object says there is no report and is no error; an empty body is not JSON at all
    // and is one.
    const struct { Reply reply; std::string error; } cases[] = {
        {Reply::json(200, Json::object()), ""},
        {Reply::text(200, ""), "platform error: load report: unexpected response (error decoding response body)"},
        {Reply::text(200, "<p>"), "platform error: load report: unexpected response (error decoding response body)"},
        {Reply::json(404, {{"error", "no report"}}), "platform error: load report: no report"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        platform.on("GET", attempt + "/report", c.reply);
        EXPECT_EQ(error_of([] { EXPECT_FALSE(eng::eng_get_report(ex::ATTEMPT_ID)); }), c.error.empty() ? "no error" : c.error);
    }
}

TEST_F(EngRequests, OpensWorkroomsWithAnyCode) {
    // The limit is 4,096 bytes after trimming, not characters: 2,048 two-byte characters fit
    // exactly, while 2,049 make 4,098 bytes and are refused. The contents are otherwise free,
    // punctuation included.
    const struct { std::string code; bool sent; } cases[] = {
        {"  " + std::string(ex::WORKROOM_CODE) + "\n", true},
        {std::string(4'096, 'c'), true},
        {repeat("\xc3\xa9", 2'048), true},
        {"code with inner  spaces, é & punctuation!", true},
        {std::string(4'097, 'c'), false},
        {repeat("\xc3\xa9", 2'049), false},
        {" \n\t", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.size());
        platform.clear_log();
        // The platform may refuse a made-up code that was sent, so an exception is allowed there;
        // the request is checked afterwards.
        try {
            eng::workroom_open(c.code);
        } catch (const error::AppError& e) {
            if (!c.sent) {
                // A mistyped code is not an expired sign-in.
                EXPECT_NE(e.kind(), error::Kind::Auth);
                EXPECT_EQ(e.text(), "Paste the open code from the website.");
            }
        }
        if (c.sent)
            EXPECT_EQ(sent_to("POST", "/api/desktop/workrooms/open")["code"].get<std::string>(), std::string{text::trim(c.code)});
        else
            EXPECT_EQ(sent(), 0u);
    }
    EXPECT_EQ(json::dump(eng::workroom_open(ex::WORKROOM_CODE)),
              fmt::format(R"({{"attemptId":"{}","workroomId":"w1"}})", ex::ATTEMPT_ID));
}

TEST_F(EngRequests, HandsWorkroomAnswersOnAsTheyCame) {
    // The answer is passed on without a fixed shape, so null or a bare number is as good as an
    // object. It is parsed and written again, though: 42.50 becomes 42.5, keys come out sorted,
    // and of a repeated key the last value stays, here 3 for b. An empty body is not JSON and
    // fails.
    const struct { std::string body; std::string result; } cases[] = {
        {"null", "null"},
        {"42.50", "42.5"},
        {R"({"b":1,"a":{"z":1,"y":2},"b":3})", R"({"a":{"y":2,"z":1},"b":3})"},
        {R"({"workrooms":[]} )", R"({"workrooms":[]})"},
        {"", "platform error: load Workrooms: unexpected response (error decoding response body)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        platform.on("GET", "/api/desktop/workrooms", Reply::text(200, c.body, "application/json"));
        // When the call fails, the inner check never runs and the error is compared below. When it
        // succeeds, the inner check has already compared the result.
        const auto error = error_of([&] { EXPECT_EQ(json::dump(eng::workroom_list()), c.result); });
        if (error != "no error") {
            EXPECT_EQ(error, c.result);
        }
    }
}
