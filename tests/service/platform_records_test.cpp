/*
 * Checks how JSON bodies from the platform are read into records, and how records are written back
 * as JSON. Most tests hold a table of bodies and expect each one to parse or to throw
 * json::ReadError, and the session tests derive their bodies from one fixture text by small text
 * edits, so a row differs from a good body in one place. The written forms are compared as exact
 * strings, which makes key order and the choice between null and an absent key part of the
 * contract. Further tests cover names that become local paths, the order of the inbox, and views
 * that are reduced from loosely shaped input.
 */
#include "service/platform_records.hpp"

#include "core/error.hpp"
#include "fake_platform/fixtures_sim.hpp"

#include <gtest/gtest.h>

using namespace quorin;

namespace {

// The demo session as the platform sends it, compact.
std::string session_text() { return fake::sim_fixtures::full_session("sess-1", 7).dump(); }

// `text` with its one occurrence of `from` replaced by `to`.
std::string edited(std::string text, const std::string& from, const std::string& to) {
    // The second search starts at at + 1, so a repeated match is noticed even if it overlaps the
    // first. Returning the text unchanged on a miss would be worse than throwing: the body would
    // still be valid, and a row marked as accepted would pass without testing its edit.
    const auto at = text.find(from);
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
        throw std::logic_error{"fixture edit must match once: " + from};
    // `text` was taken by value, so the caller's base text stays as it was and can be edited again
    // for the next row.
    return text.replace(at, from.size(), to);
}

}  // namespace

TEST(FullSession, ReadsTheDemoSession) {
    const auto s = platform::FullSession::parse(session_text());
    EXPECT_EQ(s.session.id, "sess-1");
    EXPECT_EQ(s.session.status, "invited");
    EXPECT_EQ(s.session.duration_minutes, 90u);
    // The fixture sends `"startedAt":null`. Null reads as an empty optional here, the same as a
    // missing key, and not as an empty string.
    EXPECT_EQ(s.session.started_at, std::nullopt);
    EXPECT_EQ(s.content.at("title"), "Checkout latency regression");
    EXPECT_EQ(s.gate.consent_policy_version, "2024-05");
    EXPECT_TRUE(s.gate.desktop_required);
    EXPECT_TRUE(s.gate.preflight_limitations.empty());
    // The 7 is the second argument that session_text() gives the fixture. Edits elsewhere search
    // for `"revision":7`, so changing that argument breaks them.
    EXPECT_EQ(s.state.revision, 7u);
    // An empty text is a valid value for a required text. Only null or a wrong type is refused for
    // notes in the table below.
    EXPECT_EQ(s.state.notes, "");
    EXPECT_EQ(s.state.current_task_id, std::nullopt);
    // ASSERT stops the test here, because indexing messages[0] on an empty list would be undefined
    // behaviour. The check on file_package below guards its dereferences in the same way.
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0].stakeholder_id, "sh-maya");
    ASSERT_TRUE(s.file_package);
    EXPECT_EQ(s.file_package->scenario_id, "checkout-latency");
    EXPECT_EQ(s.file_package->execution, "local");
    EXPECT_EQ(s.file_package->test_command.front(), "python3");
    EXPECT_EQ(s.file_package->files.size(), 3u);
    EXPECT_EQ(s.file_package->manifest.size(), 3u);
}

// Absent, null and repeated keys are separate cases, and the answer depends on the field.
// testCommand may be missing but not null, execution may be either, and label must be there. A key
// repeated in a record is refused even when both values agree, as with scenarioId, while a repeat
// inside the files map, a free value or an unknown member is accepted.
TEST(FullSession, AcceptsAndRefusesVariations) {
    const struct {
        // Has to occur exactly once in the session text. Where a member is removed, the comma next
        // to it belongs to the match, so that the rest is still valid JSON and the row tests the
        // missing key, not a syntax error.
        const char* from;
        // Some replacements move the old content under an unknown key: `"messages":[{` becomes
        // `"messages":[],"old":[{`, so the original array still closes properly and is then
        // ignored as an unknown member.
        const char* to;
        // The integer rows sit on the limits of the types. durationMinutes takes 0 to 4294967295
        // (2^32 - 1) and revision takes 0 to 18446744073709551615 (2^64 - 1), and one more is
        // refused in both. The spelling counts too: 5.0 and 3e1 are whole numbers in value but are
        // refused, as is the quoted "30".
        bool accepted;
    } cases[] = {
        // file package: optional, but a present one is read whole
        {R"("file_package":{)", R"("filePackage":{)", true},
        {R"(,"file_package":{)", R"(,"file_package":null,"x":{)", true},
        {R"("testCommand":["python3","-m","unittest","discover","-s","tests"],)", "", true},
        {R"("testCommand":["python3","-m","unittest","discover","-s","tests"])", R"("testCommand":null)", false},
        {R"("execution":"local",)", "", true},
        {R"("execution":"local")", R"("execution":null)", true},
        {R"("label":"Checkout service",)", "", false},
        {R"("files":{"README.md")", R"("filesLater":{"README.md")", false},
        {R"("manifest":{)", R"("Manifest":{)", false},
        {R"("files":{"README.md")", R"("files":{"n":1,"README.md")", false},
        {R"("files":{"README.md")", R"("files":{"README.md":"first","README.md")", true},
        {R"("scenarioId":"checkout-latency",)", R"("scenarioId":"checkout-latency","scenarioId":"checkout-latency",)", false},
        // free values take any shape, but must be there
        {R"("workbench":{"layout":"split","panels":["brief","editor","chat"]})", R"("workbench":null)", true},
        {R"("workbench":{"layout":"split","panels":["brief","editor","chat"]},)", "", false},
        {R"("deliverable":{})", R"("deliverable":"text")", true},
        {R"("deliverable":{})", R"("deliverable":[1,{"a":1,"a":2}])", true},
        {R"("workspace":{"files":{}})", R"("workspace":3)", true},
        // gate
        {R"(,"desktopRequired":true)", "", false},
        {R"("preflightOk":false)", R"("preflightOk":null)", false},
        {R"("preflightLimitations":[])", R"("preflightLimitations":["no webcam"])", true},
        {R"("preflightLimitations":[])", R"("preflightLimitations":[1])", false},
        // integers
        {R"("durationMinutes":90)", R"("durationMinutes":0)", true},
        {R"("durationMinutes":90)", R"("durationMinutes":4294967295)", true},
        {R"("durationMinutes":90)", R"("durationMinutes":4294967296)", false},
        {R"("durationMinutes":90)", R"("durationMinutes":-1)", false},
        {R"("durationMinutes":90)", R"("durationMinutes":30.5)", false},
        {R"("durationMinutes":90)", R"("durationMinutes":5.0)", false},
        {R"("durationMinutes":90)", R"("durationMinutes":3e1)", false},
        {R"("durationMinutes":90)", R"("durationMinutes":"30")", false},
        {R"("revision":7)", R"("revision":0)", true},
        {R"("revision":7)", R"("revision":18446744073709551615)", true},
        {R"("revision":7)", R"("revision":18446744073709551616)", false},
        {R"("revision":7)", R"("revision":-1)", false},
        {R"("revision":7)", R"("revision":1.5)", false},
        // optional and required texts
        {R"("startedAt":null,)", "", true},
        {R"("startedAt":null,)", R"("startedAt":"2024-06-03T09:00:00+00:00",)", true},
        {R"("startedAt":null,)", R"("startedAt":null,"startedAt":null,)", false},
        {R"("startedAt":null,)", R"("startedAt":5,)", false},
        {R"("notes":"")", R"("notes":null)", false},
        {R"("currentTaskId":null)", R"("currentTaskId":"task-1")", true},
        {R"("status":"invited")", R"("status":null)", false},
        {R"("status":"invited")", R"("status":"")", true},
        // messages
        {R"("messages":[{)", R"("messages":[],"old":[{)", true},
        {R"("messages":[{)", R"("messages":null,"old":[{)", false},
        {R"("stakeholderId":"sh-maya",)", "", true},
        {R"("sender":"stakeholder",)", "", false},
        // keys
        {R"({"session":{)", R"({"Session":{)", false},
        {R"({"session":{)", R"({"unknown":{"deep":[{"x":null}],"deep":1},"session":{)", true},
        {R"({"session":{)", R"({"content":null,"session":{)", false},
        {R"("completedTaskIds":[])", R"("completedTaskIds":[],"extra":{"k":[1,2]})", true},
    };
    const auto base = session_text();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.from} + " -> " + c.to);
        // The edit is made outside the EXPECT macros. A `from` that no longer matches the fixture
        // then ends the test with logic_error and can't be mistaken for a refused body.
        const auto body = edited(base, c.from, c.to);
        if (c.accepted)
            EXPECT_NO_THROW(platform::FullSession::parse(body));
        else
            EXPECT_THROW(platform::FullSession::parse(body), json::ReadError);
    }
}

TEST(FullSession, RefusesAnythingButOneObject) {
    const auto base = session_text();
    // The bodies fail for different reasons: the first two have text after a complete session, the
    // empty one has no value at all, the next four are not objects, and `{}` is an object that
    // lacks the required keys.
    for (const std::string& body : {base + " x", base + "{}", std::string{""}, std::string{"null"}, std::string{"[]"},
                                   std::string{"\"s\""}, std::string{"7"}, std::string{"{}"}}) {
        // Cut to 40 characters to keep a whole session out of the trace. The first two bodies
        // begin alike, so their traces look the same.
        SCOPED_TRACE(body.substr(0, 40));
        EXPECT_THROW(platform::FullSession::parse(body), json::ReadError);
    }
    // Space, tab, carriage return and line feed are the four whitespace characters of JSON, and
    // they may stand around the object.
    EXPECT_NO_THROW(platform::FullSession::parse(" \t\r\n" + base + " \n"));
    // A free value nested this deep used to crash the program once the record copied it.
    const auto deep = std::string(100000, '[') + std::string(100000, ']');
    // The 100000 opening brackets are matched by as many closing ones, so the text is well formed
    // and only its depth can cause the refusal. The error has to come from parse as a ReadError;
    // the test does not fix the exact depth at which reading stops.
    EXPECT_THROW(platform::FullSession::parse(edited(base, R"("workbench":{"layout":"split","panels":["brief","editor","chat"]})",
                                                     R"("workbench":)" + deep)),
                 json::ReadError);
}

TEST(FullSession, KeepsFreeValuesAndMapsWhole) {
    // Adds two things to follow through reading and writing: members sent in the order b, a, and a
    // key `k` that is repeated inside the free value.
    auto text = edited(session_text(), R"("deliverable":{})", R"("deliverable":{"b":1,"a":{"k":1,"k":2}})");
    // Puts a false README.md entry in front of the real one, to show which of two equal map keys
    // is kept.
    text = edited(text, R"("files":{"README.md")", R"("files":{"README.md":"first","README.md")");
    const auto s = platform::FullSession::parse(text);
    // The later `k` wins, so 1 is replaced by 2, and the members come out sorted by key although b
    // was sent first.
    EXPECT_EQ(json::dump(s.state.deliverable), R"({"a":{"k":2},"b":1})");
    // rfind with position 0 can match only at the start, so this is a test for a prefix. Had the
    // earlier entry been kept, the text would be "first" and the result npos.
    EXPECT_EQ(s.file_package->files.at("README.md").rfind("# Checkout service", 0), 0u);

    // An empty object counts as a present package, so its missing members are an error. Leaving
    // the key out, as in the next case, gives an empty optional instead.
    const auto empty_package = edited(session_text(), R"("file_package":{)", R"("file_package":{},"x":{)");
    EXPECT_THROW(platform::FullSession::parse(empty_package), json::ReadError);
    const auto absent_package = platform::FullSession::parse(edited(session_text(), R"(,"file_package":{)", R"(,"x":{)"));
    EXPECT_FALSE(absent_package.file_package);
}

TEST(LocalNames, SessionIdsAndPaths) {
    // The accepted ids are made of letters, digits, `_` and `-`. Dots, both kinds of slash, the
    // space, the tilde and a letter outside ASCII are refused, and so is the empty id.
    const struct {
        const char* id;
        bool safe;
    } ids[] = {
        {"sess-1", true}, {"A_b-9", true}, {"", false}, {".", false}, {"..", false}, {"a/b", false},
        {"a\\b", false},  {"a b", false},  {"~x", false}, {"é", false},
    };
    for (const auto& c : ids) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(platform::is_safe_session_id(c.id), c.safe);
    }
    // The limit on length is inclusive: 128 characters pass and 129 do not.
    EXPECT_TRUE(platform::is_safe_session_id(std::string(128, 'a')));
    EXPECT_FALSE(platform::is_safe_session_id(std::string(129, 'a')));

    // Unlike an id, a path may contain `/` and dots within a name. What is refused is a segment
    // that is empty, `.` or `..`, a leading `/` or `~`, a backslash, and the empty path. `a/../b`
    // is refused although it would resolve to a place inside the root.
    const struct {
        const char* path;
        bool safe;
    } paths[] = {
        {"src/main.py", true}, {"README.md", true}, {"../x", false}, {"a/../b", false}, {"/etc/passwd", false},
        {"~/x", false},        {"a\\b", false},     {"a//b", false}, {"", false},       {"./a", false},
    };
    for (const auto& c : paths) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::is_safe_relative_path(c.path), c.safe);
    }
    // The length has to be given explicitly. Built from the bare literal, the view would end at
    // the zero byte and the function would see only "a", which hides the case under test.
    EXPECT_FALSE(platform::is_safe_relative_path(std::string_view{"a\0b", 3}));
}

// Parsing does not judge names: a session with the id `../sess` reads without error. The check is
// a separate step on the parsed record, and it has to run before names from the session are used
// as local paths.
TEST(LocalNames, CheckRefusesASessionThatWouldWriteOutside) {
    const struct {
        const char* from;
        const char* to;
        // The first row replaces a text with itself and so checks the unedited session. The others
        // place a name in the id, in the package's files, in its manifest and in the files of the
        // workspace, the four places looked at here. The row with `"../x":5` passes because the
        // value is not a string.
        bool accepted;
    } cases[] = {
        {R"("id":"sess-1")", R"("id":"sess-1")", true},
        {R"("id":"sess-1")", R"("id":"../sess")", false},
        {R"("files":{"README.md")", R"("files":{"../escape.py":"x","README.md")", false},
        {R"("manifest":{)", R"("manifest":{"/abs":"00",)", false},
        {R"("workspace":{"files":{}})", R"("workspace":{"files":{"~/x":"y"}})", false},
        // only string members become files
        {R"("workspace":{"files":{}})", R"("workspace":{"files":{"../x":5}})", true},
        {R"("workspace":{"files":{}})", R"("workspace":{"files":{"notes/a.md":"y"}})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        // Parsed outside the try block, so a ReadError here ends the test and does not count as
        // the expected refusal.
        const auto s = platform::FullSession::parse(edited(session_text(), c.from, c.to));
        if (c.accepted) {
            EXPECT_NO_THROW(platform::check_local_names(s));
        } else {
            // Written out by hand because EXPECT_THROW checks only the type of the exception, and
            // the kind of the AppError matters here as well.
            try {
                platform::check_local_names(s);
                // Without this line a check that throws nothing would pass unnoticed. The failure
                // is not fatal, so the remaining rows still run.
                ADD_FAILURE() << "accepted";
            } catch (const error::AppError& e) {
                EXPECT_EQ(e.kind(), error::Kind::PathEscape);
            }
        }
    }
}

TEST(FullSession, DescriptionNamesTheRecord) {
    try {
        platform::FullSession::parse(edited(session_text(), R"(,"desktopRequired":true)", ""));
        FAIL();
    } catch (const json::ReadError& e) {
        // The message has to name both the missing JSON key and the struct being read. The
        // backtick is part of the searched text, since the message closes the quoted key with it.
        EXPECT_NE(std::string{e.what()}.find("desktopRequired` in struct SessionGate"), std::string::npos) << e.what();
    }
}

namespace {

// Gives the parse functions of different records one plain signature, so that they fit as function
// pointers into one table. The parsed record is dropped, because only whether it throws matters to
// these rows.
template <typename Record>
void read_as(std::string_view body) {
    Record::parse(body);
}

struct BodyCase {
    // A label for the trace only; the record that is read is chosen by the function pointer.
    const char* record;
    void (*read)(std::string_view);
    const char* body;
    bool accepted;
};

// Shared by the step and invitation tests. The trace joins label and body, which together identify
// the failing row, as the same body could be given to more than one record.
void expect_cases(const std::vector<BodyCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.record} + " " + c.body);
        if (c.accepted)
            EXPECT_NO_THROW(c.read(c.body));
        else
            EXPECT_THROW(c.read(c.body), json::ReadError);
    }
}

}  // namespace

// Unknown members such as `"new":[{}]` are skipped at the top level and inside `conflict`, but a
// repeated known key is refused at both levels. receiptHash may be absent or null, yet a number in
// its place is still an error.
TEST(StepRecords, AcceptAndRefuse) {
    using namespace platform;
    expect_cases({
        {"consent", read_as<ConsentResponse>, R"({"consentId":"c1","policyVersion":"2024-05"})", true},
        {"consent", read_as<ConsentResponse>, R"({"consentId":"c1"})", false},
        {"consent", read_as<ConsentResponse>, R"({"consentId":null,"policyVersion":"v"})", false},
        {"preflight", read_as<PreflightResponse>, R"({"ok":true,"preflightId":"p","canStart":false,"new":[{}]})", true},
        {"preflight", read_as<PreflightResponse>, R"({"ok":null,"preflightId":"p","canStart":false})", false},
        {"start", read_as<StartResponse>, R"({"startedAt":"a","endsAt":"b"})", true},
        {"start", read_as<StartResponse>, R"({"startedAt":"a","endsAt":"b"} x)", false},
        {"start", read_as<StartResponse>, R"({"startedAt":"a","endsAt":"b","endsAt":"b"})", false},
        {"state ok", read_as<StateOkResponse>, R"({"revision":5})", true},
        {"state ok", read_as<StateOkResponse>, R"({"revision":18446744073709551615})", true},
        {"state ok", read_as<StateOkResponse>, R"({"revision":18446744073709551616})", false},
        {"state ok", read_as<StateOkResponse>, R"({"revision":5.0})", false},
        {"state ok", read_as<StateOkResponse>, R"({"revision":"5"})", false},
        {"state ok", read_as<StateOkResponse>, R"({"revision":-1})", false},
        {"state ok", read_as<StateOkResponse>, R"({"revision":null})", false},
        {"state ok", read_as<StateOkResponse>, "", false},
        {"conflict", read_as<StateConflictResponse>, R"({"conflict":{"revision":9,"by":"x"}})", true},
        {"conflict", read_as<StateConflictResponse>, R"({"revision":9})", false},
        {"conflict", read_as<StateConflictResponse>, R"({"conflict":null})", false},
        {"conflict", read_as<StateConflictResponse>, R"({"conflict":{"revision":9,"revision":9}})", false},
        {"event", read_as<EventResponse>, R"({"id":"e","duplicate":false})", true},
        {"event", read_as<EventResponse>, R"({"id":"e","duplicate":"no"})", false},
        {"submit", read_as<SubmitResponse>, R"({"submissionId":"s","alreadySubmitted":false})", true},
        {"submit", read_as<SubmitResponse>, R"({"submissionId":"s","alreadySubmitted":true,"receiptHash":null})", true},
        {"submit", read_as<SubmitResponse>, R"({"submissionId":"s"})", false},
        {"submit", read_as<SubmitResponse>, R"({"submissionId":"s","alreadySubmitted":true,"receiptHash":7})", false},
    });
    // The table shows only that these bodies are accepted. These three lines check that the values
    // arrive, and that an absent receiptHash is an empty optional and not an empty string.
    EXPECT_EQ(SubmitResponse::parse(R"({"submissionId":"s","alreadySubmitted":true,"receiptHash":"ab"})").receipt_hash, "ab");
    EXPECT_EQ(SubmitResponse::parse(R"({"submissionId":"s","alreadySubmitted":true})").receipt_hash, std::nullopt);
    EXPECT_EQ(StateConflictResponse::parse(R"({"conflict":{"revision":9}})").conflict.revision, 9u);
}

TEST(StepRecords, WrittenForms) {
    platform::StatePatch patch;
    patch.base_revision = 4;
    // base_revision was set to 4 and still nothing is written: it is not part of the JSON body, so
    // whoever sends the patch has to pass it on separately.
    EXPECT_EQ(json::dump(platform::to_json(patch)), "{}");
    // A member that is set to JSON null differs from one that is not set. This one is written as
    // `"workspace":null`, while an unset member is left out, as the `{}` above shows.
    patch.workspace = json::Value(nullptr);
    patch.notes = "n";
    patch.completed_task_ids = std::vector<std::string>{"t1"};
    patch.current_task_id = "t2";
    patch.deliverable = json::parse_free(R"({"b":1,"a":2})");
    // The keys come out in alphabetical order, whatever the order of the assignments, and the same
    // holds inside the free deliverable, where b was given before a.
    EXPECT_EQ(json::dump(platform::to_json(patch)),
              R"({"completedTaskIds":["t1"],"currentTaskId":"t2","deliverable":{"a":2,"b":1},"notes":"n","workspace":null})");

    platform::FileSnapshot snapshot{"scn", "3", {}, {}};
    // Empty maps are written as `{}` and not left out, unlike the unset members of a patch.
    EXPECT_EQ(json::dump(platform::to_json(snapshot)), R"({"files":{},"manifest":{},"scenarioId":"scn","scenarioVersion":"3"})");
    snapshot.files = {{"b.txt", "B"}, {"a/x.txt", "A"}};
    snapshot.manifest = {{"b.txt", "hb"}, {"a/x.txt", "ha"}};
    EXPECT_EQ(json::dump(platform::to_json(snapshot)),
              R"({"files":{"a/x.txt":"A","b.txt":"B"},"manifest":{"a/x.txt":"ha","b.txt":"hb"},"scenarioId":"scn","scenarioVersion":"3"})");

    platform::PlatformEvent event{"file_saved", {}, {}, {}, {}};
    EXPECT_EQ(json::dump(platform::to_json(event)), R"({"eventType":"file_saved"})");
    // As in the patch, a payload set to null is written, while the one left empty above is
    // omitted.
    event.payload = json::Value(nullptr);
    EXPECT_EQ(json::dump(platform::to_json(event)), R"({"eventType":"file_saved","payload":null})");
    event = {"test_run", "res", "task", json::parse_free(R"({"z":1,"a":"\u00e9"})"), "ce-1"};
    EXPECT_EQ(json::dump(platform::to_json(event)),
              "{\"eventType\":\"test_run\",\"resourceId\":\"res\",\"taskId\":\"task\",\"payload\":{\"a\":\"\xc3\xa9\",\"z\":1},"
              "\"clientEventId\":\"ce-1\"}");
}

TEST(InvitationRecords, AcceptAndRefuse) {
    using namespace platform;
    // A fragment with no comma after it, because it goes last in the invitation. Its number 60
    // occurs only once, which lets the rows below edit it by that text alone.
    const std::string sim =
        R"("simulation":{"title":"T","roleTitle":"R","scenarioSummary":"S","durationMinutes":60,"toolsAvailable":[],"skillsEvaluated":["x"]})";
    // `extra` is inserted before `simulation`, so unless it is empty it has to bring its own
    // trailing comma.
    const auto invitation = [&](const std::string& extra, const std::string& simulation) {
        return R"({"ok":true,"invitation":{"organizationName":"Org","status":"pending",)" + extra + simulation + "}}";
    };
    // Only `ok` is required at the top level. The invitation may be missing or null, even when
    // `ok` is true, so a caller has to test it before use.
    const std::vector<std::string> accepted_bodies = {
        R"({"ok":false})",
        R"({"ok":true,"invitation":null})",
        R"({"ok":false,"reason":null})",
        invitation("", sim),
        invitation(R"("candidateEmail":null,"candidateName":"Ana","expiresAt":"2024-07-01",)", sim),
        invitation("", edited(sim, "60", "4294967295")),
        invitation("", edited(sim, "60", "0")),
        invitation(R"("extra":{"deep":[1,{"a":null}]},)", sim),
    };
    // The third to fifth bodies leave out organizationName, status and simulation in turn. These
    // are required once an invitation is present, although the invitation itself is optional.
    const std::vector<std::string> refused_bodies = {
        "{}",
        R"({"ok":false,"reason":5})",
        R"({"ok":true,"invitation":{"status":"pending",)" + sim + "}}",
        R"({"ok":true,"invitation":{"organizationName":"Org",)" + sim + "}}",
        R"({"ok":true,"invitation":{"organizationName":"Org","status":"pending"}})",
        invitation("", edited(sim, "60", "4294967296")),
        invitation("", edited(sim, "60", "-1")),
        invitation("", edited(sim, "60", "30.5")),
        invitation("", edited(sim, "60", "3e1")),
        invitation("", edited(sim, "60", "5.0")),
        invitation("", edited(sim, "60", "\"30\"")),
        invitation("", edited(sim, R"("toolsAvailable":[])", R"("toolsAvailable":null)")),
        invitation("", edited(sim, R"("toolsAvailable":[])", R"("toolsAvailable":[1])")),
        R"({"ok":false,"ok":false})",
        R"({"ok":false} [])",
    };
    for (const auto& body : accepted_bodies) {
        SCOPED_TRACE(body);
        EXPECT_NO_THROW(InvitationPreview::parse(body));
    }
    for (const auto& body : refused_bodies) {
        SCOPED_TRACE(body);
        EXPECT_THROW(InvitationPreview::parse(body), json::ReadError);
    }
    const auto preview = InvitationPreview::parse(invitation("", sim));
    ASSERT_TRUE(preview.invitation);
    EXPECT_EQ(preview.invitation->candidate_email, std::nullopt);
    EXPECT_EQ(preview.invitation->simulation.duration_minutes, 60u);

    // The two lists treat a missing key differently: `{}` is refused for the inbox but accepted
    // for messages. Null is refused for both, and one incomplete entry makes the whole list fail.
    expect_cases({
        {"accept", read_as<AcceptInvitationResponse>, R"({"sessionId":"s1"})", true},
        {"accept", read_as<AcceptInvitationResponse>, R"({"sessionId":"s1","sessionId":"s1"})", false},
        {"accept", read_as<AcceptInvitationResponse>, R"({"SessionId":"s1"})", false},
        {"accept", read_as<AcceptInvitationResponse>, R"({"sessionId":null})", false},
        {"inbox", read_as<InboxListResponse>, "{}", false},
        {"inbox", read_as<InboxListResponse>, R"({"invitations":[]})", true},
        {"inbox", read_as<InboxListResponse>, R"({"invitations":null})", false},
        {"inbox", read_as<InboxListResponse>,
         R"({"invitations":[{"id":"i","organizationName":"o","simulationTitle":"t","roleTitle":"r","status":"s","expiresAt":"e"}]})", true},
        {"inbox", read_as<InboxListResponse>,
         R"({"invitations":[{"id":"i","organizationName":"o","simulationTitle":"t","roleTitle":"r","status":"s"}]})", false},
        {"messages", read_as<MessagesListResponse>, "{}", true},
        {"messages", read_as<MessagesListResponse>, R"({"messages":[]})", true},
        {"messages", read_as<MessagesListResponse>, R"({"messages":null})", false},
        {"messages", read_as<MessagesListResponse>,
         R"({"messages":[{"id":"m","thread":"t","sender":"s","body":"b","createdAt":"c"}]})", true},
        {"messages", read_as<MessagesListResponse>,
         R"({"messages":[{"id":"m","thread":"t","sender":"s","body":"b","createdAt":"c","body":"b"}]})", false},
        {"messages", read_as<MessagesListResponse>, R"({"messages":[{"id":"m","thread":"t","sender":"s","body":"b"}]})", false},
    });
}

TEST(InvitationRecords, WrittenFormsKeepEveryKey) {
    const auto inbox = platform::InboxListResponse::parse(
        R"({"invitations":[{"token":null,"id":"i","organizationName":"o","simulationTitle":"t","roleTitle":"r","status":"s","expiresAt":"e","other":{"x":1}}]})");
    // Here an optional without a value is written as null, in contrast to patches and events,
    // which omit it. candidateName was never sent and still appears. The order is that of the
    // record, so token moves from first to last, and the unknown `other` is gone.
    EXPECT_EQ(json::dump(platform::to_json_list(inbox.invitations)),
              R"([{"id":"i","organizationName":"o","simulationTitle":"t","roleTitle":"r","candidateName":null,"status":"s","expiresAt":"e","token":null}])");

    const auto chat = platform::MessagesListResponse::parse(fake::sim_fixtures::messages().dump());
    ASSERT_EQ(chat.messages.size(), 3u);
    EXPECT_EQ(json::dump(platform::to_json(chat.messages[2])),
              R"({"id":"msg-3","thread":"team","sender":"system","stakeholderId":null,"body":"Omar joined the thread.","createdAt":"2024-06-03T09:05:00+00:00"})");
    // An empty list is written as `[]`, so the reader of the output gets an array in this case
    // too.
    EXPECT_EQ(json::dump(platform::to_json_list(std::vector<platform::PlatformChatMessage>{})), "[]");
}

TEST(InvitationRecords, InboxSortsStablyByExpiry) {
    const auto entry = [](const char* id, const char* expires) {
        platform::InboxInvitation i;
        i.id = id;
        i.expires_at = expires;
        return i;
    };
    // A1 and A2 share an expiry to test that the sort is stable, "2024-06" is a prefix of other
    // dates, and the last entry begins with the byte c3, which is negative where char is signed.
    std::vector<platform::InboxInvitation> list = {entry("B", "2024-06-02"), entry("A1", "2024-06-01"),
                                                   entry("A2", "2024-06-01"), entry("P", "2024-06"),
                                                   entry("Z", "\xc3\xa9")};
    platform::sort_inbox(list);
    std::vector<std::string> ids;
    for (const auto& i : list) ids.push_back(i.id);
    // Expiries are compared as text, not as dates. The prefix sorts before the longer strings, A1
    // stays ahead of A2 as in the input, and Z comes last because bytes count as unsigned: c3 is
    // above the digit 2 (32 in hex).
    EXPECT_EQ(ids, (std::vector<std::string>{"P", "A1", "A2", "B", "Z"}));
}

TEST(InvitationRecords, StakeholdersFromContent) {
    // The first four entries are dropped: an empty id, no id, a numeric id, and an element that is
    // not an object. Only a non-empty string id keeps an entry, and a bad one does not spoil the
    // rest.
    const auto content = json::parse_free(R"({"stakeholders":[
        {"id":"","name":"empty id"},
        {"name":"no id"},
        {"id":5},
        "not an object",
        {"id":"only"},
        {"id":"str","name":"","role":"Lead","simulated":"no"},
        {"id":"real","name":"Ana","role":7,"simulated":false}
    ]})");
    // Defaults replace what is missing or of the wrong type: no name gives "Teammate", but an
    // empty name stays empty, and the role 7 becomes "". `simulated` is true unless the value is a
    // real boolean false, so the string "no" still yields true.
    EXPECT_EQ(json::dump(platform::to_json_list(platform::stakeholders_of(content))),
              R"([{"id":"only","name":"Teammate","role":"","simulated":true},)"
              R"({"id":"str","name":"","role":"Lead","simulated":true},)"
              R"({"id":"real","name":"Ana","role":"","simulated":false}])");
    // Content of an unexpected shape gives an empty list and no exception, even if it is not an
    // object at all.
    for (const char* other : {R"({})", R"({"stakeholders":{}})", R"({"stakeholders":[]})", "null", "[]"}) {
        SCOPED_TRACE(other);
        EXPECT_TRUE(platform::stakeholders_of(json::parse_free(other)).empty());
    }
    const auto demo = platform::FullSession::parse(session_text());
    EXPECT_EQ(platform::stakeholders_of(demo.content).size(), 2u);
}

TEST(RemoteRunRecords, AcceptAndRefuse) {
    using namespace platform;
    // Leaves two objects open, the run and the response around it. with_run closes both, so the
    // members passed to it have to start with a comma or be empty.
    const std::string run_head = R"({"runId":"r","status":"done","run":{"status":"passed","candidateSnapshotHash":"h","suiteVersion":"1")";
    const auto with_run = [&](const std::string& members) { return run_head + members + "}}"; };
    // Most members of a run may be absent but not null: summary, tests, output and outputTruncated
    // show this, while statusReason and the run itself may be null. A summary that is present
    // needs all four counts, so `{"passed":1}` is refused, and each count is limited to
    // 4294967295.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"runId":"r","status":"queued"})", true},
        {R"({"runId":"r","status":"queued","run":null,"reused":true})", true},
        {R"({"runId":"r","status":"queued","reused":null})", false},
        {R"({"runId":"r"})", false},
        {with_run(""), true},
        {with_run(R"(,"statusReason":null)"), true},
        {with_run(R"(,"summary":{"passed":1,"failed":0,"errors":0,"skipped":4294967295})"), true},
        {with_run(R"(,"summary":{"passed":1})"), false},
        {with_run(R"(,"summary":{"passed":-1,"failed":0,"errors":0,"skipped":0})"), false},
        {with_run(R"(,"summary":{"passed":4294967296,"failed":0,"errors":0,"skipped":0})"), false},
        {with_run(R"(,"summary":{"passed":5.0,"failed":0,"errors":0,"skipped":0})"), false},
        {with_run(R"(,"summary":null)"), false},
        {with_run(R"(,"tests":null)"), false},
        {with_run(R"(,"output":null)"), false},
        {with_run(R"(,"outputTruncated":null)"), false},
        {with_run(R"(,"tests":[{"id":"t","origin":"o","outcome":"passed"}])"), true},
        {with_run(R"(,"tests":[{"id":"t","origin":"o"}])"), false},
        {with_run(R"(,"ignored":[{"path":"p","reason":"r"}],"restoredTrusted":["a"],"unknown":{"x":[]})"), true},
        {with_run(R"(,"ignored":[{"path":"p"}])"), false},
        {with_run(R"(,"output":"a","output":"b")"), false},
        {with_run("") + " x", false},
    };
    for (const auto& [body, accepted] : cases) {
        SCOPED_TRACE(body);
        if (accepted)
            EXPECT_NO_THROW(RemoteRunResponse::parse(body));
        else
            EXPECT_THROW(RemoteRunResponse::parse(body), json::ReadError);
    }
    const auto bare = RemoteRunResponse::parse(R"({"runId":"r","status":"queued"})");
    EXPECT_FALSE(bare.reused);
    EXPECT_FALSE(bare.run);
    // A run with just its three required members. The checks below fix the defaults for the
    // others: empty texts and lists, false, and counts of zero.
    const auto minimal = RemoteRunResponse::parse(with_run(""));
    ASSERT_TRUE(minimal.run);
    EXPECT_EQ(minimal.run->environment_version, "");
    EXPECT_TRUE(minimal.run->tests.empty());
    EXPECT_TRUE(minimal.run->restored_trusted.empty());
    EXPECT_TRUE(minimal.run->ignored.empty());
    EXPECT_EQ(minimal.run->output, "");
    EXPECT_FALSE(minimal.run->output_truncated);
    EXPECT_EQ(minimal.run->summary.passed + minimal.run->summary.failed + minimal.run->summary.errors +
                  minimal.run->summary.skipped,
              0u);
}

TEST(RemoteRunRecords, WrittenForms) {
    const auto r = platform::RemoteRunResponse::parse(
        R"({"runId":"r","status":"done","run":{"status":"failed","candidateSnapshotHash":"h","suiteVersion":"1",)"
        R"("tests":[{"outcome":"passed","id":"a","origin":"public"},{"id":"b","origin":"hidden","outcome":"failed","message":null},)"
        R"({"id":"c","origin":"public","outcome":"failed","message":"boom","x":1}],"ignored":[{"reason":"too large","path":"big.bin"}]}})");
    // A message that was not sent and one sent as null both come out as null. The first test
    // arrived with outcome ahead of id and is put back into the record's order, and the unknown
    // `x` is dropped.
    EXPECT_EQ(json::dump(platform::to_json_list(r.run->tests)),
              R"([{"id":"a","origin":"public","outcome":"passed","message":null},)"
              R"({"id":"b","origin":"hidden","outcome":"failed","message":null},)"
              R"({"id":"c","origin":"public","outcome":"failed","message":"boom"}])");
    EXPECT_EQ(json::dump(platform::to_json_list(r.run->ignored)), R"([{"path":"big.bin","reason":"too large"}])");
}

// Reducing an export refuses none of these inputs: a value of the wrong type falls back to a
// default. The lists differ in how they do so. A project that is a bare string is kept as a
// placeholder with repository "unknown", while a role suggestion without a string `title` is
// skipped.
TEST(PassportView, ReducesTheExport) {
    const struct {
        // Has to be well-formed JSON, because parse_free reads it before the view is built.
        // evidenceCount is the number of array elements of whatever type, so `[1,"x",{},[],null]`
        // gives 5, while an object or a number gives 0. Statements count only under the nested
        // `capabilities.capabilities`; an array directly at the root level gives none.
        const char* input;
        const char* written;
    } cases[] = {
        {"null", R"({"displayName":"","headline":"","githubLogin":null,"projects":[],"capabilities":[],"roleSuggestions":[]})"},
        {"[1]", R"({"displayName":"","headline":"","githubLogin":null,"projects":[],"capabilities":[],"roleSuggestions":[]})"},
        {R"("s")", R"({"displayName":"","headline":"","githubLogin":null,"projects":[],"capabilities":[],"roleSuggestions":[]})"},
        {"{}", R"({"displayName":"","headline":"","githubLogin":null,"projects":[],"capabilities":[],"roleSuggestions":[]})"},
        {R"({"owner":"me"})", R"({"displayName":"","headline":"","githubLogin":null,"projects":[],"capabilities":[],"roleSuggestions":[]})"},
        {R"({"owner":{"displayName":5,"headline":"","githubLogin":"ana"}})",
         R"({"displayName":"","headline":"","githubLogin":"ana","projects":[],"capabilities":[],"roleSuggestions":[]})"},
        {R"({"owner":{"displayName":"Ana","headline":"Builder","githubLogin":null}})",
         R"({"displayName":"Ana","headline":"Builder","githubLogin":null,"projects":[],"capabilities":[],"roleSuggestions":[]})"},
        {R"({"projects":{}})", R"({"displayName":"","headline":"","githubLogin":null,"projects":[],"capabilities":[],"roleSuggestions":[]})"},
        {R"({"projects":[{"repository":"a/b","url":"https://x","primaryLanguage":"Go","status":"ready","contributionStatement":"c","evidence":[1,"x",{},[],null]},"bare",{"repository":"","evidence":{}},{"status":3,"evidence":4}]})",
         R"({"displayName":"","headline":"","githubLogin":null,"projects":[)"
         R"({"repository":"a/b","url":"https://x","primaryLanguage":"Go","status":"ready","contributionStatement":"c","evidenceCount":5},)"
         R"({"repository":"unknown","url":null,"primaryLanguage":null,"status":"unknown","contributionStatement":null,"evidenceCount":0},)"
         R"({"repository":"","url":null,"primaryLanguage":null,"status":"unknown","contributionStatement":null,"evidenceCount":0},)"
         R"({"repository":"unknown","url":null,"primaryLanguage":null,"status":"unknown","contributionStatement":null,"evidenceCount":0}],"capabilities":[],"roleSuggestions":[]})"},
        {R"({"capabilities":{"capabilities":[{"statement":"one"},{"statement":null},{},{"statement":2},{"statement":"two"}]}})",
         R"({"displayName":"","headline":"","githubLogin":null,"projects":[],"capabilities":["one","two"],"roleSuggestions":[]})"},
        {R"({"capabilities":[{"statement":"root level"}]})",
         R"({"displayName":"","headline":"","githubLogin":null,"projects":[],"capabilities":[],"roleSuggestions":[]})"},
        {R"({"roleSuggestions":[{"roleTitle":"x"},{"title":"Staff"},"t"]})",
         R"({"displayName":"","headline":"","githubLogin":null,"projects":[],"capabilities":[],"roleSuggestions":["Staff"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(json::dump(platform::to_json(platform::PassportView::from_export(json::parse_free(c.input)))), c.written);
    }
}

// Stricter than the passport view: a missing key becomes an empty text, but null, a number, a
// repeated key or a root that is not an object is refused.
TEST(EngineerProfileView, ReadsAndWrites) {
    const struct {
        const char* input;
        const char* written;  // nullptr: unreadable
    } cases[] = {
        {R"({"displayName":"Ana"})", R"({"displayName":"Ana","headline":"","role":""})"},
        {R"({"role":"Dev","headline":"H","displayName":"Ana","extra":{"a":[1]}})", R"({"displayName":"Ana","headline":"H","role":"Dev"})"},
        {"{}", R"({"displayName":"","headline":"","role":""})"},
        {R"({"displayName":"Ana","headline":null})", nullptr},
        {R"({"displayName":5})", nullptr},
        {R"({"displayName":"a","displayName":"b"})", nullptr},
        {"null", nullptr},
        {R"("Ana")", nullptr},
        {"[]", nullptr},
        {"true", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The document is built outside the macros, so the refused inputs must get through this
        // step, including the one with a repeated key. The expected ReadError has to come from
        // read().
        const json::Document doc{c.input};
        // A null `written` marks a row that has to fail, so the table needs no separate flag.
        if (c.written)
            EXPECT_EQ(json::dump(platform::to_json(platform::EngineerProfileView::read(doc.root(), doc))), c.written);
        else
            EXPECT_THROW(platform::EngineerProfileView::read(doc.root(), doc), json::ReadError);
    }
}
