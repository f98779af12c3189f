/*
 * Feeds profile answers to the parser in two ways: as plain text through parse_free,
 * parse_overview and to_json, and as replies of a fake platform fetched by profile_overview(). The
 * text tests share one helper that returns either the written JSON or the error's text, so a
 * single string comparison covers success and failure alike. Together they pin down which schema
 * tag is accepted, which defaults fill missing keys, the order keys are written in, and that one
 * value of the wrong kind refuses the whole answer. The platform tests then cover the request
 * itself and the errors shown for bad replies or a signed-out user.
 */
#include "passport/profile_overview.hpp"

#include "core/error.hpp"
#include "fake_platform/fixtures_reports.hpp"
#include "service/auth.hpp"
#include "support/errors.hpp"
#include "support/signed_in_test.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorin;
using Json = nlohmann::json;
using test::error_of;

namespace {

// A bare member without braces, so that it can be placed first in an object, as with() does, or
// last, as the unknown-key test does. with() puts a comma after it, so the members given there
// must not be empty.
constexpr const char* TAG = R"("schema":"quorin.desktop-profile.v1")";

// The overview written for the interface, or the error's text.
std::string parsed(const std::string& text) {
    // Only AppError is turned into text. An exception of another type leaves the helper and fails
    // the test, so a parser that let one through would be noticed.
    try {
        return json::dump(profile_overview::to_json(profile_overview::parse_overview(json::parse_free(text))));
    } catch (const error::AppError& e) {
        // This text starts with the kind of error, such as "platform error: ", and so cannot be
        // taken for a written overview, which starts with a brace.
        return e.to_string();
    }
}

// An overview holding `members` beside the tag.
std::string with(const std::string& members) { return std::string{"{"} + TAG + "," + members + "}"; }

// Compared as text, so the order of the keys counts as well as their values. It also fixes which
// missing values become null (openTo, publicAddress) and which become an empty string, zero, false
// or an empty list.
const std::string DEFAULTS =
    R"({"schema":"quorin.desktop-profile.v1","identity":{"displayName":"","handle":"","headline":"","chips":[],)"
    R"("focusChosen":false,"focusBasis":"","focusBasisLabel":"","bio":"","location":"","openTo":null,"avatarUrl":"",)"
    R"("links":[],"accounts":[]},"visibility":{"publicAddress":null,"liveShares":0},"stats":{"projects":0,)"
    R"("findings":0,"languages":[],"evaluations":0},"technologyNote":"","strengths":[],"capabilities":[],)"
    R"("projects":[],"workSamples":[],"evaluations":{"items":[],"released":0,"unreleased":0},"activity":[]})";

}  // namespace

// Two refusals are told apart. A missing tag, one that is not a string, an empty one or an answer
// that is not an object is "not a profile"; another string is reported as a format the app cannot
// read, quoted just as it came. The tag is neither trimmed nor case-folded, so a leading space or
// capitals make it a different format. The last case also holds a null identity, yet the error
// names the format, which shows that the tag is judged before the members.
TEST(ProfileOverview, AcceptsOnlyItsTag) {
    const struct {
        const char* answer;
        const char* result;
    } cases[] = {
        {"{}", "platform error: load profile: the response was not a profile"},
        {"[]", "platform error: load profile: the response was not a profile"},
        {R"("quorin.desktop-profile.v1")", "platform error: load profile: the response was not a profile"},
        {R"({"schema":null})", "platform error: load profile: the response was not a profile"},
        {R"({"schema":1})", "platform error: load profile: the response was not a profile"},
        {R"({"schema":""})", "platform error: load profile: the response was not a profile"},
        {R"({"schema":"quorin.desktop-profile.v2"})",
         "platform error: load profile: this app does not read profile format quorin.desktop-profile.v2; update Quorin"},
        {R"({"schema":" quorin.desktop-profile.v1"})",
         "platform error: load profile: this app does not read profile format  quorin.desktop-profile.v1; update Quorin"},
        {R"({"schema":"QUORIN.DESKTOP-PROFILE.V1","identity":null})",
         "platform error: load profile: this app does not read profile format QUORIN.DESKTOP-PROFILE.V1; update Quorin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(parsed(c.answer), c.result);
    }
}

TEST(ProfileOverview, TheTagAloneGivesEveryKeyAtItsDefault) {
    EXPECT_EQ(parsed(std::string{"{"} + TAG + "}"), DEFAULTS);
    // Unknown keys at any level are dropped; the table's order holds whatever the answer's.
    EXPECT_EQ(parsed(R"({"activity":[],"newThing":{"x":1},"identity":{"Handle":"x","extra":[1]},)" + std::string{TAG} + "}"),
              DEFAULTS);
}

TEST(ProfileOverview, NestedRecordsAtTheirDefaults) {
    // Json keeps object keys sorted, so what this returns is in alphabetical order and checks
    // values only; written order is checked on the raw text below. If the answer was refused,
    // Json::parse throws on the error text and the test fails.
    const auto member = [](const std::string& answer, const char* key) {
        return Json::parse(parsed(answer)).at(key).dump();
    };
    // Both sides go through the same parse and dump, so the expected text need not follow the
    // written order.
    EXPECT_EQ(Json::parse(parsed(with(R"("projects":[{}])"))).at("projects")[0].dump(),
              Json::parse(R"({"attribution":null,"citations":[],"contribution":null,"draft":false,"findings":0,"key":"",)"
                          R"("language":null,"latestReport":null,"meta":[],"narrowedNote":null,"pinned":false,)"
                          R"("privateProject":false,"relationship":null,"reportPath":null,"repository":null,)"
                          R"("revision":null,"revisions":[],"snapshotId":null,"status":null,"summary":"",)"
                          R"("technologies":[],"title":"","top":[],"url":null})")
                  .dump());
    // Written in the table's order, every key present.
    const auto project = parsed(with(R"("projects":[{"revisions":[{}],"top":[{}],"citations":[{"path":"a.go"}],)"
                                     R"("latestReport":{},"contribution":{},"status":{}}])"));
    // An empty object is not the same as a missing one: contribution, status and latestReport were
    // null for the bare project above, but given as {} they become records with default fields.
    // The revision key is left out here and stays null.
    EXPECT_NE(project.find(R"("projects":[{"key":"","snapshotId":null,"title":"","repository":null,"url":null,)"
                           R"("language":null,"meta":[],"pinned":false,"draft":false,"privateProject":false,)"
                           R"("summary":"","attribution":null,"relationship":null,)"
                           R"("contribution":{"text":"","basis":"","basisLabel":""},"findings":0,)"
                           R"("top":[{"title":"","findingId":null,"method":"","methodLabel":""}],)"
                           R"("citations":[{"finding":"","area":"","path":"a.go","startLine":0,"endLine":0,"sourceUrl":null}],)"
                           R"("narrowedNote":null,"technologies":[],"status":{"label":"","tone":""},"revision":null,)"
                           R"("revisions":[{"snapshotId":"","commitSha":"","shortSha":"","revisionRef":null,)"
                           R"("analyzedAt":null,"current":false,"latestReport":null}],)"
                           R"("latestReport":{"id":"","version":0,"createdAt":""},"reportPath":null}])"),
              std::string::npos)
        << project;
    EXPECT_EQ(member(with(R"("capabilities":[{"examples":[{"title":"t"}]}])"), "capabilities"),
              R"([{"basis":"","contradictedIn":[],"coverage":"","coverageLabel":"","examples":[{"findingId":null,)"
              R"("method":"","methodLabel":"","project":"","snapshotId":null,"title":"t"}],"followUp":null,"id":"",)"
              R"("label":"","linked":0,"projectOnly":0}])");
    EXPECT_EQ(member(with(R"("workSamples":[{}])"), "workSamples"),
              R"([{"attemptId":"","checks":[],"id":"","releasedAt":null,"reportPath":"","status":"","summary":"",)"
              R"("title":"","tone":"","unresolved":[]}])");
    // The answer gives receipt, id, title, and the item is written with id and title first and
    // receipt last. The name released is a count beside the list (3) but a flag inside an item
    // (false).
    EXPECT_NE(parsed(with(R"("evaluations":{"items":[{"receipt":"r","id":"e","title":"t"}],"released":3})"))
                  .find(R"("evaluations":{"items":[{"id":"e","title":"t","organization":"","kind":"","status":"",)"
                        R"("tone":"","released":false,"completedAt":null,"receipt":"r"}],"released":3,"unreleased":0})"),
              std::string::npos);
    // An empty openTo stays an empty string and is not folded into null, its value when absent.
    // The account's url is an unknown key and is dropped, while the chip gains an empty kind.
    EXPECT_EQ(member(with(R"("identity":{"openTo":"","chips":[{"label":"x"}],"accounts":[{"label":"x","url":"y"}]})"),
                     "identity"),
              R"({"accounts":[{"label":"x"}],"avatarUrl":"","bio":"","chips":[{"kind":"","label":"x"}],)"
              R"("displayName":"","focusBasis":"","focusBasisLabel":"","focusChosen":false,"handle":"","headline":"",)"
              R"("links":[],"location":"","openTo":""})");
    // 4294967295 is the largest 32-bit unsigned value and must come through unchanged; one more is
    // refused in the next test.
    EXPECT_EQ(member(with(R"("visibility":{"liveShares":4294967295}, "stats":{"projects":5})"), "visibility"),
              R"({"liveShares":4294967295,"publicAddress":null})");
}

// No default is put in place of a bad value, however deep it sits. Counts must be written as
// integers from 0 to 4294967295, so 3.0 and 1e2 fail although they are whole numbers. Null is
// refused for a key that is not optional, even though leaving the same key out is fine.
TEST(ProfileOverview, AValueOfTheWrongKindAnywhereFailsTheWhole) {
    const char* refused[] = {
        R"("identity":null)",
        R"("identity":"x")",
        R"("identity":[])",
        R"("strengths":null)",
        R"("technologyNote":null)",
        R"("technologyNote":5)",
        R"("visibility":{"liveShares":4294967296})",
        R"("visibility":{"liveShares":-1})",
        R"("visibility":{"liveShares":2.5})",
        R"("visibility":{"liveShares":3.0})",
        R"("visibility":{"liveShares":"3"})",
        R"("visibility":{"liveShares":null})",
        R"("stats":{"languages":["x",null]})",
        R"("identity":{"focusChosen":"true"})",
        R"("identity":{"focusChosen":1})",
        R"("identity":{"chips":[null]})",
        R"("capabilities":[{"linked":1e2}])",
        R"("capabilities":[{"contradictedIn":null}])",
        R"("capabilities":[{"examples":["x"]}])",
        R"("projects":[{"title":null}])",
        R"("projects":[{"findings":3.0}])",
        R"("projects":[{"findings":4294967296}])",
        R"("projects":[{"top":null}])",
        R"("projects":[{"top":["x"]}])",
        R"("projects":[{"pinned":1}])",
        R"("projects":[{"revisions":[3]}])",
        R"("projects":[{"latestReport":"x"}])",
        R"("projects":[{"revision":{"current":"true"}}])",
        R"("projects":[{"citations":[{"startLine":"3"}]}])",
        R"("workSamples":["x"])",
        R"("workSamples":[{"checks":null}])",
        R"("evaluations":{"released":-1})",
        R"("evaluations":{"items":[{"released":"yes"}]})",
        R"("activity":[{"occurredAt":null}])",
    };
    for (const char* members : refused) {
        SCOPED_TRACE(members);
        // rfind with position 0 can match only at the start, so this tests the prefix and leaves
        // the detail after it open.
        EXPECT_EQ(parsed(with(members)).rfind("platform error: load profile: unreadable response: ", 0), 0u) << parsed(with(members));
    }
    // The detail names the record that was expected, also when the bad value is an element of a
    // list, as in the next check.
    EXPECT_NE(parsed(with(R"("identity":"x")")).find("struct Identity"), std::string::npos);
    EXPECT_NE(parsed(with(R"("workSamples":[3])")).find("struct WorkSample"), std::string::npos);
    // Optional values take null as absent.
    EXPECT_EQ(Json::parse(parsed(with(R"("projects":[{"snapshotId":null,"latestReport":null}])"))).at("projects")[0].at("snapshotId"),
              nullptr);
}

namespace {

using ProfileOverviewCalls = test::SignedInTest;

}  // namespace

TEST_F(ProfileOverviewCalls, LoadsTheOverview) {
    const auto overview = profile_overview::profile_overview();
    EXPECT_EQ(overview.identity.display_name, "Ana Lee");
    ASSERT_EQ(overview.projects.size(), 1u);
    EXPECT_EQ(overview.projects[0].snapshot_id, fake::reports_fixtures::PROJECT_ID);
    // One load sends exactly one request.
    EXPECT_EQ(sent("GET", "/api/profile/overview").size(), 1u);

    // A key given twice keeps its last value.
    platform.on("GET", "/api/profile/overview",
                fake::Reply::text(200, with(R"("technologyNote":"a","technologyNote":"b")"), "application/json"));
    // The second load returns the new reply, so the first overview is not kept and served again.
    EXPECT_EQ(profile_overview::profile_overview().technology_note, "b");
}

// The platform's own error text is passed on for the 500 ("busy") but replaced by a fixed sentence
// for the 401, where "expired" does not appear. An empty body and an HTML page get the same text
// in spite of status 200.
TEST_F(ProfileOverviewCalls, FailureAnswers) {
    const struct {
        fake::Reply reply;
        const char* text;
    } cases[] = {
        {fake::Reply::text(200, "", "application/json"), "platform error: load profile: unreadable response: error decoding response body"},
        {fake::Reply::text(200, "<html></html>", "text/html"),
         "platform error: load profile: unreadable response: error decoding response body"},
        {fake::Reply::json(500, {{"error", "busy"}}), "platform error: load profile: busy"},
        {fake::Reply::json(401, {{"error", "expired"}}), "platform error: load profile: Quorin did not accept the request; try again"},
        {fake::Reply::json(200, {{"schema", "quorin.desktop-profile.v1"}, {"stats", {{"projects", 3.0}}}}),
         "platform error: load profile: unreadable response: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        platform.on("GET", "/api/profile/overview", c.reply);
        // Compared as a prefix because the last case ends where the parser's detail begins. Its
        // 3.0 is a double and is sent as 3.0, which a count refuses.
        EXPECT_EQ(error_of([] { profile_overview::profile_overview(); }).rfind(c.text, 0), 0u)
            << error_of([] { profile_overview::profile_overview(); });
    }
}

TEST_F(ProfileOverviewCalls, SignedOutAsksNothing) {
    auth::auth_sign_out();
    // Cleared after signing out, so that requests made while signing in or out do not count and
    // the empty log below speaks for the load alone.
    platform.clear_log();
    EXPECT_EQ(error_of([] { profile_overview::profile_overview(); }),
              "authentication required: sign in first, then open your profile");
    EXPECT_TRUE(platform.requests().empty());
}
