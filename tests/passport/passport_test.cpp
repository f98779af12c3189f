/*
 * Checks the profile, passport and project calls and the opening of web pages, first by calling
 * them in this process and then as named commands through a bridge process. A fake platform
 * answers the requests; tests replace single routes to bring about odd replies, and read its
 * request log to see what was sent or that nothing was. The platform keeps what is saved or
 * removed, so later steps in a test see the effect of earlier ones and their order matters.
 * Sign-out, where a test uses it, comes last for the same reason.
 */
#include "passport/passport.hpp"

#include "core/error.hpp"
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_reports.hpp"
#include "service/auth.hpp"
#include "service/platform_records.hpp"
#include "support/bridge_process.hpp"
#include "support/platform_bridge.hpp"
#include "support/errors.hpp"
#include "support/recording.hpp"
#include "support/signed_in_test.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

using namespace quorin;
using test::error_of;
using test::message_of;

// A repository is one owner and one name with a single slash between them. The owner takes ASCII
// letters, digits and hyphens, and the name takes dots and underscores as well, which is why
// a-b/c.d_e-f passes while a_b/c and a.b/c fail. Blanks are refused here, not trimmed, so callers
// that allow them around the name have to trim first.
TEST(Passport, RepoShape) {
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"owner/name", true},
        {"a-b/c.d_e-f", true},
        {"A1/B2", true},
        {"a/b/c", false},
        {"a_b/c", false},
        {"/name", false},
        {"owner/", false},
        {"ownername", false},
        {"own\xc3\xa9r/name", false},
        {"owner/n\xc3\xa4me", false},
        {"owner /name", false},
        {"owner/na me", false},
        {"owner/name ", false},
        {"", false},
        {"a.b/c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(passport::is_repo_shape(c.text), c.accepted);
    }
}

namespace {

using PassportCalls = test::SignedInTest;

// Writes a missing profile as the text null, so that one string comparison covers a record and its
// absence.
std::string written(const std::optional<platform::EngineerProfileView>& p) {
    return p ? json::dump(platform::to_json(*p)) : "null";
}

}  // namespace

// A 404, a body without hub, a hub that is plain text and a hub without a profile all come back as
// no profile. A profile that is present but null is an error, because a key that is there has to
// hold the right shape. Of the fields, displayName alone is enough, and headline and role become
// empty text. The reply with displayName twice is given as raw text, since a JSON object built in
// code cannot hold one key twice.
TEST_F(PassportCalls, ProfileAnswers) {
    const struct {
        fake::Reply reply;
        const char* result;  // the written record, "null", or the error text
    } cases[] = {
        {fake::Reply::json(404, {{"error", "no profile"}}), "null"},
        {fake::Reply::json(200, {{"hub", nlohmann::json::object()}}), "null"},
        {fake::Reply::json(200, {{"hub", "text"}}), "null"},
        {fake::Reply::json(200, nlohmann::json::object()), "null"},
        {fake::Reply::json(200, {{"hub", {{"profile", nullptr}}}}), "platform error: bad profile shape: "},
        {fake::Reply::json(200, {{"hub", {{"profile", {{"displayName", "Ana"}}}}}}), R"({"displayName":"Ana","headline":"","role":""})"},
        {fake::Reply::text(200, R"({"hub":{"profile":{"displayName":"a","displayName":"b"}}})", "application/json"),
         "platform error: bad profile shape: "},
        {fake::Reply::text(200, "not json", "text/plain"), "platform error: bad profile response: error decoding response body"},
        {fake::Reply::json(500, {{"error", "down"}}), "platform error: load profile: down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        platform.on("GET", "/api/profile", c.reply);
        std::string result;
        try {
            result = written(passport::get_profile());
        } catch (const error::AppError& e) {
            // The error is turned into text too, so that one table can hold records and failures
            // side by side.
            result = e.to_string();
        }
        // Only the start is compared, because rows such as "bad profile shape: " leave the detail
        // that follows open.
        EXPECT_EQ(result.rfind(c.result, 0), 0u) << result;
    }
}

// The name is trimmed before it is checked, so a name of blanks and a line break counts as empty.
// Both refusals happen before any request.
TEST_F(PassportCalls, UpdateProfileTrimsAndChecksTheName) {
    // The bytes e3 80 80 are the ideographic space U+3000, so trimming has to know Unicode white
    // space and not only ASCII blanks and tabs. The role of one blank becomes empty text and is
    // still saved.
    const auto saved = passport::update_profile("  Ana Lee \t", "\xe3\x80\x80 Builder ", " ");
    EXPECT_EQ(json::dump(platform::to_json(saved)), R"({"displayName":"Ana Lee","headline":"Builder","role":""})");
    // Looks at the request itself: the values were trimmed before they were sent, not tidied up in
    // the answer.
    const auto patches = sent("PATCH", "/api/profile");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].body, R"({"displayName":"Ana Lee","headline":"Builder","role":""})");
    // Reads the profile back to show that the platform kept it and did not merely echo the save.
    EXPECT_EQ(written(passport::get_profile()), R"({"displayName":"Ana Lee","headline":"Builder","role":""})");

    // Fifty times a two-byte letter is 100 bytes but 50 characters. It has to pass, so the limit
    // counts characters and not bytes.
    std::string fifty_non_ascii;
    for (int i = 0; i < 50; ++i) fifty_non_ascii += "\xc3\xa9";
    EXPECT_NO_THROW(passport::update_profile(fifty_non_ascii, "", ""));
    // The edge of the limit: 80 characters are accepted here, and 81 are refused below.
    EXPECT_NO_THROW(passport::update_profile(std::string(80, 'a'), "", ""));
    // Drops the saves above from the log, so that the empty log at the end speaks only for the two
    // refused names.
    platform.clear_log();
    EXPECT_EQ(error_of([] { passport::update_profile(std::string(81, 'a'), "", ""); }),
              "execution error: keep your display name under 80 characters");
    EXPECT_EQ(error_of([] { passport::update_profile(" \n ", "h", "r"); }), "execution error: enter the name employers should see");
    EXPECT_TRUE(platform.requests().empty());
}

// The save expects profile at the top level, while the read finds it under hub, so a reply in the
// read's shape counts as holding none. A missing profile is an error here, although the read takes
// it as no profile. A role of 3 fails because the fields have to be text.
TEST_F(PassportCalls, UpdateProfileAnswers) {
    const struct {
        fake::Reply reply;
        const char* text;
    } cases[] = {
        {fake::Reply::json(200, {{"hub", {{"profile", {{"displayName", "Ana"}}}}}}), "platform error: profile save returned no profile"},
        {fake::Reply::json(200, nlohmann::json::array()), "platform error: profile save returned no profile"},
        {fake::Reply::json(200, {{"profile", nullptr}}), "platform error: bad profile shape: "},
        {fake::Reply::json(200, {{"profile", {{"displayName", "Stored"}, {"role", 3}}}}), "platform error: bad profile shape: "},
        {fake::Reply::text(200, "", "application/json"), "platform error: bad profile response: error decoding response body"},
        {fake::Reply::json(400, {{"error", "name taken"}}), "platform error: save profile: name taken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        platform.on("PATCH", "/api/profile", c.reply);
        EXPECT_EQ(error_of([] { passport::update_profile("Ana", "", ""); }).rfind(c.text, 0), 0u);
    }
    // The platform's answer wins over what was sent: Ana goes out and Stored comes back.
    platform.on("PATCH", "/api/profile", fake::Reply::json(200, {{"profile", {{"displayName", "Stored"}}}}));
    EXPECT_EQ(passport::update_profile("Ana", "", "").display_name, "Stored");
}

TEST_F(PassportCalls, PassportAnswers) {
    // Has to come before the routes are replaced, because the replies set below hide the fixture's
    // own passport.
    const auto demo = passport::get_passport();
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->display_name, "Ana Lee");
    ASSERT_EQ(demo->projects.size(), 2u);
    EXPECT_EQ(demo->projects[0].evidence_count, 2u);
    EXPECT_EQ(demo->role_suggestions.size(), 2u);

    platform.on("GET", "/api/passport/export", fake::Reply::json(404, nlohmann::json::object()));
    EXPECT_FALSE(passport::get_passport());
    // An empty object is not the same as a 404: it gives a passport with empty text, a null login
    // and empty lists, while the 404 above gives no value.
    platform.on("GET", "/api/passport/export", fake::Reply::json(200, nlohmann::json::object()));
    EXPECT_EQ(json::dump(platform::to_json(*passport::get_passport())),
              R"({"displayName":"","headline":"","githubLogin":null,"projects":[],"capabilities":[],"roleSuggestions":[]})");
    // Labelled as JSON but cut short, so it is the body and not the content type that makes the
    // decoding fail.
    platform.on("GET", "/api/passport/export", fake::Reply::text(200, "{", "application/json"));
    EXPECT_EQ(error_of([] { passport::get_passport(); }), "platform error: bad passport response: error decoding response body");
    platform.on("GET", "/api/passport/export", fake::Reply::json(403, {{"error", "forbidden"}}));
    EXPECT_EQ(error_of([] { passport::get_passport(); }), "platform error: load passport: forbidden");
}

TEST_F(PassportCalls, RemoveProject) {
    const auto answer = passport::remove_project("  analee/ledger \n");
    EXPECT_EQ(json::dump(answer), R"({"ok":true,"removed":"analee/ledger"})");
    const auto deletes = sent("DELETE", "/api/passport/projects");
    ASSERT_EQ(deletes.size(), 1u);
    // The blanks and the line break around the name are gone before it becomes part of the query.
    EXPECT_EQ(deletes[0].query, "repo=analee/ledger");
    // The fixture's passport starts with two projects, so one left shows that the removal took
    // effect on the platform.
    EXPECT_EQ(passport::get_passport()->projects.size(), 1u);

    platform.clear_log();
    // Each of these breaks the owner/name shape and is refused locally, which the empty log after
    // the loop confirms.
    for (const char* bad : {"a/b/c", "a_b/c", "/c", "a/", "abc", "\xc3\xa9/x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(error_of([&] { passport::remove_project(bad); }), "execution error: unknown project");
    }
    EXPECT_TRUE(platform.requests().empty());
    // This name has the right shape, so the request goes out and the refusal is the platform's,
    // with its text after the prefix.
    EXPECT_EQ(error_of([] { passport::remove_project("analee/gone"); }), "platform error: remove project: project not found");
    platform.on("DELETE", "/api/passport/projects", fake::Reply::text(200, "ok", "text/plain"));
    EXPECT_EQ(error_of([] { passport::remove_project("a/b"); }),
              "platform error: bad remove-project response: error decoding response body");
    // A successful answer only has to be JSON: its shape is not checked, and an array is handed
    // back unchanged.
    platform.on("DELETE", "/api/passport/projects", fake::Reply::json(200, {3, "x"}));
    EXPECT_EQ(json::dump(passport::remove_project("a/b")), R"([3,"x"])");
}

namespace {

// The answer of add_project written as text, or its error's text.
std::string added(const std::string& repository, const std::optional<std::string>& login = std::nullopt) {
    try {
        // The blanks around the contribution are there to be trimmed, while the login is passed on
        // as the test gave it.
        return json::dump(passport::add_project(repository, "  I wrote the posting code. ", login));
    } catch (const error::AppError& e) {
        return e.to_string();
    }
}

}  // namespace

// Adding a project takes two requests. The preview finds the commit and the revision, and the
// import sends both back, so it names exactly what was previewed. The preview is then placed in
// the import's answer, which gives the caller both from one call.
TEST_F(PassportCalls, AddProjectPreviewsThenImports) {
    const auto answer = nlohmann::json::parse(added("  analee/ledger \t", std::string{" ana "}));
    EXPECT_EQ(answer.at("import").at("state"), "queued");
    EXPECT_EQ(answer.at("preview").at("commitSha"), fake::reports_fixtures::PREVIEW_COMMIT);
    const auto previews = sent("POST", "/api/passport/github");
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].body, R"({"input":"analee/ledger","preview":true})");
    const auto imports = sent("POST", "/api/passport/imports");
    ASSERT_EQ(imports.size(), 1u);
    // Repository and contribution are trimmed but the login keeps its blanks. The commit and the
    // revision main come from the preview's answer, not from the caller.
    EXPECT_EQ(imports[0].body, std::string{R"({"commitSha":")"} + fake::reports_fixtures::PREVIEW_COMMIT +
                                   R"(","contribution":"I wrote the posting code.","githubLogin":" ana ",)"
                                   R"("repository":"analee/ledger","revisionRef":"main"})");
    // The first import is still in the log; without this, at(0) below would read that one, with
    // its login, instead of the new one.
    platform.clear_log();
    added("analee/ledger");
    // Without a login the key is still sent, as null.
    EXPECT_NE(sent("POST", "/api/passport/imports").at(0).body.find(R"("githubLogin":null)"), std::string::npos);

    // The platform's own "preview" is replaced; an answer that is not an object stays as it is.
    platform.on("POST", "/api/passport/imports", fake::Reply::json(200, {{"preview", "theirs"}, {"id", "i1"}}));
    EXPECT_EQ(nlohmann::json::parse(added("analee/ledger")).at("preview").at("revisionRef"), "main");
    platform.on("POST", "/api/passport/imports", fake::Reply::json(200, {1, 2}));
    EXPECT_EQ(added("analee/ledger"), "[1,2]");
}

// Blank input is told to enter a repository, and other input of the wrong shape is told to choose
// one. A full web address falls into the second group: only the bare owner/name is taken.
TEST_F(PassportCalls, AddProjectRefusesOtherInputBeforeAnyRequest) {
    const struct {
        const char* repository;
        const char* text;
    } cases[] = {
        {"https://github.com/analee/ledger", "execution error: choose a repository as owner/name"},
        {"analee", "execution error: choose a repository as owner/name"},
        {"   ", "execution error: enter a repository as owner/name"},
        {"", "execution error: enter a repository as owner/name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repository);
        EXPECT_EQ(added(c.repository), c.text);
    }
    EXPECT_TRUE(platform.requests().empty());
    auth::auth_sign_out();
    // Signed out, even an empty repository gives the sign-in error, so the session is checked
    // before the input.
    EXPECT_EQ(added(""), "authentication required: sign in first, then add a project");
}

// The status decides how a failure is told. In these rows 404, 422 and 503 from the preview, and
// 409 and 422 from the import, become an answer with an error key, while 401, 500 and 502 are
// thrown. An error that is absent or not text, such as 3, gives way to a fixed sentence. A 200
// preview needs commitSha and revisionRef as text: a commitSha of 7 is refused, but two empty
// texts are enough to go on to the import.
TEST_F(PassportCalls, AddProjectAnswers) {
    const struct {
        fake::Reply preview;
        fake::Reply import;
        const char* result;
        // Whether an import request is expected. A preview that fails or lacks its fields has to
        // end the call, so that nothing is started for it.
        bool imported;
    } cases[] = {
        {fake::Reply::json(422, {{"error", "That is an organisation."}}), fake::Reply::json(200, {}),
         R"({"error":"That is an organisation."})", false},
        {fake::Reply::text(503, "<html>", "text/html"), fake::Reply::json(200, {}),
         R"({"error":"GitHub could not read that repository."})", false},
        {fake::Reply::json(404, {{"error", 3}}), fake::Reply::json(200, {}), R"({"error":"GitHub could not read that repository."})",
         false},
        {fake::Reply::json(500, {{"error", "down"}}), fake::Reply::json(200, {}), "platform error: preview repository: down", false},
        {fake::Reply::json(401, {{"error", "expired"}}), fake::Reply::json(200, {}),
         "platform error: preview repository: Quorin did not accept the request; try again", false},
        {fake::Reply::text(200, "nope", "text/plain"), fake::Reply::json(200, {}),
         "platform error: bad preview response: error decoding response body", false},
        {fake::Reply::json(200, {{"preview", {{"commitSha", "abc"}}}}), fake::Reply::json(200, {}),
         R"({"error":"Enter a single repository as owner/name, not a GitHub profile."})", false},
        {fake::Reply::json(200, {{"preview", {{"commitSha", 7}, {"revisionRef", "main"}}}}), fake::Reply::json(200, {}),
         R"({"error":"Enter a single repository as owner/name, not a GitHub profile."})", false},
        {fake::Reply::json(200, {{"other", 1}}), fake::Reply::json(200, {}),
         R"({"error":"Enter a single repository as owner/name, not a GitHub profile."})", false},
        {fake::Reply::json(200, {{"preview", {{"commitSha", ""}, {"revisionRef", ""}}}}),
         fake::Reply::json(409, {{"error", "Already importing."}}), R"({"error":"Already importing."})", true},
        {fake::Reply::json(200, {{"preview", {{"commitSha", "c"}, {"revisionRef", "r"}}}}),
         fake::Reply::text(422, "", "text/plain"), R"({"error":"The import could not be started."})", true},
        {fake::Reply::json(200, {{"preview", {{"commitSha", "c"}, {"revisionRef", "r"}}}}),
         fake::Reply::json(401, {{"error", "expired"}}), "platform error: start import: Quorin did not accept the request; try again",
         true},
        {fake::Reply::json(200, {{"preview", {{"commitSha", "c"}, {"revisionRef", "r"}}}}),
         fake::Reply::json(502, {{"error", "gateway"}}), "platform error: start import: gateway", true},
        {fake::Reply::json(200, {{"preview", {{"commitSha", "c"}, {"revisionRef", "r"}}}}),
         fake::Reply::text(200, "<html>", "text/html"), "platform error: bad import response: error decoding response body", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        platform.on("POST", "/api/passport/github", c.preview);
        platform.on("POST", "/api/passport/imports", c.import);
        // Each row needs an empty log, or the count of imports below would include those of
        // earlier rows.
        platform.clear_log();
        EXPECT_EQ(added("analee/ledger"), c.result);
        EXPECT_EQ(sent("POST", "/api/passport/imports").size(), c.imported ? 1u : 0u);
    }
}

// Runs without a fixture, as opening a page needs neither a session nor a platform that answers.
// The base address ends in a slash, and the results show that it is not doubled when the path is
// joined on.
TEST(PassportWeb, HandsThePagesToTheOpener) {
    ::setenv("QUORIN_PLATFORM_URL", "https://app.example.invalid/", 1);
    test::RecordingOpener opener;
    passport::open_profile_web();
    passport::open_inbox_web();
    EXPECT_EQ(opener.opened(), (std::vector<std::string>{"https://app.example.invalid/app/candidate/profile",
                                                         "https://app.example.invalid/app/desk/inbox"}));
    // The opener's reason has to reach the caller, behind a fixed prefix, and not be swallowed.
    opener.set_failing(true);
    EXPECT_EQ(error_of([] { passport::open_inbox_web(); }), "execution error: Could not open Quorin web: no browser available");
}

namespace {

// A dev bridge pointed at the fake platform, as the interface would use it.
class PassportBridge : public ::testing::Test {
protected:
    PassportBridge() { fake::install_defaults(platform); }

    // The caller holds the returned bridge as a local, so it is gone before the home and the
    // platform it was started with.
    test::BridgeProcess start() { return test::platform_bridge(home, platform); }

    test::TempHome home;
    fake::FakePlatform platform;
};

}  // namespace

// The blank name and "not a repo" get the sign-in error and not their own, so the session is
// checked before the values. Opening the web pages needs no session.
TEST_F(PassportBridge, SignedOut) {
    const auto bridge = start();
    test::expect_sign_in_errors(bridge, {
        {"get_profile", nlohmann::json::object(), "authentication required: sign in first, then open your profile"},
        {"get_passport", nlohmann::json::object(), "authentication required: sign in first, then open your profile"},
        {"update_profile", {{"displayName", ""}, {"headline", ""}, {"role", ""}},
         "authentication required: sign in first, then edit your profile"},
        {"remove_project", {{"repo", "not a repo"}}, "authentication required: sign in first, then edit your profile"},
    });
    EXPECT_EQ(bridge.call("open_profile_web").body, "null");
    EXPECT_EQ(bridge.call("open_inbox_web").body, "null");
    // The bridge lists the pages it was asked to open, in the order of the calls. Both begin with
    // the fake platform's address, so the pages follow the platform the bridge was pointed at.
    EXPECT_EQ(bridge.get("/__dev/opened").json(),
              nlohmann::json::array({platform.url() + "/app/candidate/profile", platform.url() + "/app/desk/inbox"}));
    // Opening a page only hands over an address; the bridge itself requests nothing from the
    // platform.
    EXPECT_TRUE(platform.requests().empty());

    // A missing key is reported even while signed out, so the arguments' keys are checked before
    // the session. The answer is plain text that names headline, the one key left out.
    const auto missing = bridge.call("update_profile", {{"displayName", "Ana"}, {"role", ""}});
    EXPECT_EQ(missing.body, "invalid args `headline` for command `update_profile`: command update_profile missing required key headline");
}

// The steps build on each other: the saved profile is read back, and the removed project has to be
// gone at the second removal.
TEST_F(PassportBridge, SignedIn) {
    const auto bridge = start();
    const auto signed_in = bridge.call("auth_sign_in_password", {{"email", fake::auth_fixtures::CANDIDATE.email},
                                                                  {"password", fake::auth_fixtures::CANDIDATE.password}});
    ASSERT_EQ(signed_in.status, 200) << signed_in.body;

    // Before the first save the fake answers a profile with empty fields, so the result is a
    // record and not null.
    EXPECT_EQ(bridge.call("get_profile").body, R"({"displayName":"","headline":"","role":""})");
    EXPECT_EQ(message_of(bridge.call("update_profile", {{"displayName", "   "}, {"headline", ""}, {"role", ""}})),
              "execution error: enter the name employers should see");
    EXPECT_EQ(bridge.call("update_profile", {{"displayName", " Ana Lee "}, {"headline", "Builder"}, {"role", "Backend"}}).body,
              R"({"displayName":"Ana Lee","headline":"Builder","role":"Backend"})");
    EXPECT_EQ(bridge.call("get_profile").body, R"({"displayName":"Ana Lee","headline":"Builder","role":"Backend"})");

    const auto passport = bridge.call("get_passport");
    ASSERT_EQ(passport.status, 200);
    EXPECT_EQ(passport.json().at("projects").size(), 2u);
    // The headline is still Backend engineer although Builder was saved above: the passport comes
    // from a route of its own, and saving the profile does not change its headline here.
    EXPECT_EQ(passport.body.rfind(R"({"displayName":"Ana Lee","headline":"Backend engineer","githubLogin":"analee","projects":[)", 0), 0u);

    EXPECT_EQ(message_of(bridge.call("remove_project", {{"repo", "a_b/c"}})), "execution error: unknown project");
    EXPECT_EQ(bridge.call("remove_project", {{"repo", "analee/dotfiles"}}).body, R"({"ok":true,"removed":"analee/dotfiles"})");
    // Removing the same project again is an error from the platform, so a caller that repeats the
    // command has to be ready for it.
    EXPECT_EQ(message_of(bridge.call("remove_project", {{"repo", "analee/dotfiles"}})),
              "platform error: remove project: project not found");

    EXPECT_EQ(bridge.call("open_inbox_web").body, "null");
    // This bridge was started for this test alone, so its list holds just the one page opened
    // above.
    EXPECT_EQ(bridge.get("/__dev/opened").json(), nlohmann::json::array({platform.url() + "/app/desk/inbox"}));
}
