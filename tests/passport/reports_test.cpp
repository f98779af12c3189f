#include "passport/reports.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "fake_platform/fixtures_reports.hpp"
#include "service/auth.hpp"
#include "support/errors.hpp"
#include "support/signed_in_test.hpp"
#include "sys/digest.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorin;
using Json = nlohmann::json;
using test::error_of;
namespace rf = fake::reports_fixtures;

namespace {

// The answer of `f`, or its error's text.
template <typename F>
std::string outcome(F&& f) {
    try {
        return f();
    } catch (const error::AppError& e) {
        return e.to_string();
    }
}

std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string repeated(const char* piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(Reports, ValidUuidLowersAndTrimsNothing) {
    const struct {
        const char* input;
        const char* result;  // the id answered, or the error text
    } cases[] = {
        {"5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9c", "5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9c"},
        {"5F1C2A9E-7B3D-4E8F-A6C1-0D2E4F6A8B9C", "5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9c"},
        {" 5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9c", "file not found: that report"},
        {"5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9c ", "file not found: that report"},
        {"5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9", "file not found: that report"},
        {"5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9cc", "file not found: that report"},
        {"5f1c2a9e7b3d-4e8f-a6c1-0d2e4f6a8b9c-", "file not found: that report"},
        {"5f1c2a9g-7b3d-4e8f-a6c1-0d2e4f6a8b9c", "file not found: that report"},
        {"5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b\xc3\xa9", "file not found: that report"},
        {"", "file not found: that report"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(outcome([&] { return reports::valid_uuid(c.input); }), c.result);
    }
}

TEST(Reports, ValidFindingId) {
    const struct {
        const char* input;
        const char* result;
    } cases[] = {
        {"ev_0123456789abcdef", "ev_0123456789abcdef"},
        {"ev_0123456789ABCDEF", "file not found: that finding"},
        {"ev_0123456789abcde", "file not found: that finding"},
        {"ev_0123456789abcdef0", "file not found: that finding"},
        {"EV_0123456789abcdef", "file not found: that finding"},
        {"ev-0123456789abcdef", "file not found: that finding"},
        {" ev_0123456789abcde", "file not found: that finding"},
        {"ev_0123456789abcdeg", "file not found: that finding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(outcome([&] { return reports::valid_finding_id(c.input); }), c.result);
    }
}

TEST(Reports, ReadsTurnsStrictly) {
    const json::Document repeated_key{R"({"role":"user","role":"assistant","content":"x"})"};
    EXPECT_THROW(reports::read_turn(repeated_key.root(), &repeated_key), json::ReadError);
    for (const char* text : {R"({"role":"user"})", R"({"role":"user","content":3})", R"({"role":null,"content":"x"})"}) {
        SCOPED_TRACE(text);
        const json::Document d{text};
        EXPECT_THROW(reports::read_turn(d.root(), &d), json::ReadError);
    }
    try {
        reports::read_turn(Json("turn"));
        ADD_FAILURE() << "a text was read as a turn";
    } catch (const json::ReadError& e) {
        EXPECT_NE(std::string{e.what()}.find("struct AskTurn"), std::string::npos) << e.what();
    }
    const auto turn = reports::read_turn(Json{{"role", "user"}, {"content", "hi"}, {"at", 3}});
    EXPECT_EQ(json::dump(reports::to_json(turn)), R"({"content":"hi","role":"user"})");
}

TEST(Reports, KeepsTheLastSixUserAndAssistantTurns) {
    std::vector<reports::AskTurn> ten;
    for (int i = 0; i < 10; ++i) ten.push_back({"user", std::to_string(i)});
    std::vector<std::string> kept;
    for (const auto& t : reports::kept_history(ten)) kept.push_back(t.content);
    EXPECT_EQ(kept, (std::vector<std::string>{"4", "5", "6", "7", "8", "9"}));

    const std::vector<reports::AskTurn> mixed{{"system", "s"}, {"User", "u"}, {"assistant", "a1"}, {"user ", "x"},
                                              {"assistant", "a2"}};
    kept.clear();
    for (const auto& t : reports::kept_history(mixed)) kept.push_back(t.content);
    EXPECT_EQ(kept, (std::vector<std::string>{"a1", "a2"}));
    EXPECT_TRUE(reports::kept_history({}).empty());
}

TEST(ReportsEvidence, LinesOfTheCitedRange) {
    const auto sha = [](const char* text) { return sys::digest::sha256_hex(text); };
    const struct {
        const char* text;
        std::uint64_t start, end;
        std::optional<std::string> hash;
    } cases[] = {
        {"a\nb\nc\n", 1, 4, sha("a\nb\nc\n")},
        {"a\nb\nc\n", 4, 4, sha("")},
        {"a\nb\nc\n", 2, 3, sha("b\nc")},
        {"a\r\nb\r\nc\r\n", 2, 3, sha("b\nc")},
        {"a\r\r\nb", 1, 1, sha("a\r")},
        {"a\nb\nc\n", 1, 5, std::nullopt},
        {"a\nb", 0, 1, std::nullopt},
        {"a\nb", 2, 1, std::nullopt},
        {"", 1, 1, sha("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(reports::lines_sha256(c.text, c.start, c.end), c.hash);
    }
    EXPECT_EQ(reports::git_blob_sha(""), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
    EXPECT_EQ(reports::git_blob_sha("hello\n"), "ce013625030ba8dba906f756967f9e9ca394464a");
}

TEST(ReportsEvidence, Classify) {
    const std::string lf = "one\ntwo\nthree\n";
    const std::string crlf = "one\r\ntwo\r\nthree\r\n";
    const auto lines = sys::digest::sha256_hex("two");
    const auto blob = reports::git_blob_sha(lf);
    const struct {
        const char* what;
        std::string bytes;
        std::optional<std::string> blob;
        std::string cited;
        const char* state;
        std::optional<bool> matches;
    } cases[] = {
        {"same file", lf, blob, lines, "same_snapshot", true},
        {"same file, other lines cited", lf, blob, "00", "same_snapshot", true},
        {"CRLF copy of the LF snapshot", crlf, blob, lines, "same_snapshot", true},
        {"cited lines only", "zero\ntwo\nthree\n", blob, lines, "lines_match", false},
        {"nothing matches", "zero\nTWO\n", blob, lines, "older_snapshot", false},
        {"no blob id", "zero\ntwo\n", std::nullopt, lines, "lines_match", std::nullopt},
        {"empty blob id", "zero\nTWO\n", std::string{}, lines, "older_snapshot", std::nullopt},
        {"hash of another length", lf, std::nullopt, lines + "0", "older_snapshot", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto check = reports::classify(c.bytes, 2, 2, c.cited, c.blob);
        EXPECT_EQ(json::dump(reports::to_json(check)).find(std::string{"\"state\":\""} + c.state + "\""), 1u)
            << json::dump(reports::to_json(check));
        EXPECT_EQ(check.file_matches_snapshot, c.matches);
    }
    std::string shouted = blob;
    for (auto& ch : shouted) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(reports::classify(lf, 2, 2, text::ascii_lower(lines), shouted).state, reports::LocalState::SameSnapshot);
}

namespace {

using ReportCalls = test::SignedInTest;

const std::string REPORT_PATH = std::string{"/api/passport/projects/"} + rf::PROJECT_ID + "/report";

}  // namespace

TEST_F(ReportCalls, LoadsTheReport) {
    EXPECT_EQ(reports::report_project(upper(rf::PROJECT_ID)), [] {
        auto r = rf::report();
        r["notes"] = Json::array();
        return r;
    }());
    EXPECT_EQ(sent("GET", REPORT_PATH).size(), 1u);

    const struct {
        fake::Reply reply;
        const char* result;
    } cases[] = {
        {fake::Reply::json(200, {{"other", 1}}), "null"},
        {fake::Reply::json(200, {{"report", {{"a", 1}}}}), R"({"a":1})"},
        {fake::Reply::json(404, {{"error", "gone"}}), "file not found: this report in your Passport"},
        {fake::Reply::json(500, {{"error", "busy"}}), "platform error: load report: busy"},
        {fake::Reply::text(503, "<html>down</html>", "text/html"), "platform error: load report: HTTP 503 Service Unavailable"},
        {fake::Reply::text(200, "<html>", "text/html"), "platform error: bad load report response: error decoding response body"},
        {fake::Reply::json(401, {{"error", "expired"}}), "platform error: load report: Quorin did not accept the request; try again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        platform.on("GET", REPORT_PATH, c.reply);
        EXPECT_EQ(outcome([] { return json::dump(reports::report_project(rf::PROJECT_ID)); }), c.result);
    }
    platform.clear_log();
    EXPECT_EQ(error_of([] { reports::report_project(std::string{rf::PROJECT_ID} + " "); }), "file not found: that report");
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(ReportCalls, AsksWithinTheQuestionBounds) {
    const auto ask = [](const std::string& question, const std::vector<reports::AskTurn>& history = {}) {
        return outcome([&] { return json::dump(reports::report_ask(rf::PROJECT_ID, question, history)); });
    };
    const auto path = std::string{"/api/passport/projects/"} + rf::PROJECT_ID + "/ask";
    EXPECT_EQ(ask("  ab  "), "execution error: ask a question of 3 to 600 characters");
    EXPECT_EQ(ask(repeated("\xc3\xa9", 601)), "execution error: ask a question of 3 to 600 characters");
    EXPECT_TRUE(sent("POST", path).empty());

    EXPECT_EQ(Json::parse(ask("  abc  ", {{"user", "first"}, {"tool", "skip"}, {"assistant", "second"}})).at("refused"), false);
    auto asked = sent("POST", path);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].body, R"({"history":[{"content":"first","role":"user"},{"content":"second","role":"assistant"}],)"
                             R"("question":"abc"})");
    EXPECT_EQ(ask(repeated("\xc3\xa9", 600)).rfind("{", 0), 0u);
    EXPECT_EQ(sent("POST", path).back().body, R"({"history":[],"question":")" + repeated("\xc3\xa9", 600) + "\"}");

    platform.on("POST", path, fake::Reply::text(200, "42", "application/json"));
    EXPECT_EQ(ask("why this?"), "42");
}

TEST_F(ReportCalls, NotesAndWithdrawals) {
    const auto note = [](const std::string& kind, const std::string& reason, const std::string& finding = rf::FINDING_ID) {
        return outcome([&] {
            return json::dump(reports::report_add_note(upper(rf::PROJECT_ID), "  analee/ledger ", finding, kind, reason,
                                                       "  It posts twice. "));
        });
    };
    EXPECT_EQ(note("Context", "why"), "execution error: choose context, inaccurate or a correction");
    EXPECT_EQ(note(" context", "why"), "execution error: choose context, inaccurate or a correction");
    EXPECT_EQ(note("context", " \t "), "execution error: write a note of up to 1000 characters");
    EXPECT_EQ(note("context", std::string(1001, 'r')), "execution error: write a note of up to 1000 characters");
    EXPECT_EQ(note("context", "why", "ev_0123456789ABCDEF"), "file not found: that finding");
    EXPECT_TRUE(sent("POST", "/api/passport/corrections").empty());

    const auto saved = Json::parse(note("inaccurate", "  " + std::string(1000, 'r') + "  "));
    const auto posts = sent("POST", "/api/passport/corrections");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, std::string{R"({"findingId":"ev_0123456789abcdef","kind":"inaccurate","projectId":")"} +
                                 rf::PROJECT_ID + R"(","proposedInterpretation":"It posts twice.","reason":")" +
                                 std::string(1000, 'r') + R"(","repo":"analee/ledger"})");

    const std::string note_id = saved.at("note").at("id");
    EXPECT_EQ(json::dump(reports::report_withdraw_note(upper(note_id))), R"({"ok":true})");
    EXPECT_EQ(sent("PATCH", "/api/passport/corrections").at(0).body, R"({"action":"withdraw","id":")" + note_id + "\"}");
    EXPECT_EQ(reports::report_project(rf::PROJECT_ID).at("notes").at(0).at("withdrawnAt"), "2025-03-05T10:00:00Z");
    EXPECT_EQ(error_of([] { reports::report_withdraw_note("note-1"); }), "file not found: that report");
}

TEST_F(ReportCalls, ComparesVersions) {
    const auto compared = reports::report_compare(rf::PROJECT_ID, upper(rf::OLDER_ID));
    EXPECT_EQ(compared.at("base").at("id"), rf::OLDER_ID);
    const auto requests = sent("GET", std::string{"/api/passport/projects/"} + rf::PROJECT_ID + "/compare");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, std::string{"with="} + rf::OLDER_ID);
    EXPECT_TRUE(reports::report_compare(rf::PROJECT_ID, rf::FOREIGN_ID).is_null());
    EXPECT_EQ(error_of([] { reports::report_compare(rf::PROJECT_ID, "older"); }), "file not found: that report");
}

TEST_F(ReportCalls, SignInComesBeforeTheChecks) {
    auth::auth_sign_out();
    platform.clear_log();
    EXPECT_EQ(error_of([] { reports::report_project("x"); }), "authentication required: sign in first, then open your report");
    EXPECT_EQ(error_of([] { reports::report_ask("x", "", {}); }),
              "authentication required: sign in first, then ask about your report");
    EXPECT_EQ(error_of([] { reports::report_add_note("x", "", "y", "z", "", ""); }),
              "authentication required: sign in first, then add a note");
    EXPECT_EQ(error_of([] { reports::report_withdraw_note("x"); }), "authentication required: sign in first, then edit your notes");
    EXPECT_EQ(error_of([] { reports::report_compare("x", "y"); }), "authentication required: sign in first, then compare versions");
    EXPECT_TRUE(platform.requests().empty());
}
