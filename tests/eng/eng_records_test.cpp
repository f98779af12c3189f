/*
 * Checks how the platform's JSON is read into records and written out again, with no platform
 * involved. Most tests start from a small valid text, change one thing in it, and expect either an
 * exact output string or a ReadError. Text goes through read_json, which can still see a repeated
 * key; from_json takes a value that is already parsed, where each key exists once. Expected
 * outputs are compared as whole strings, so the order of keys and the written defaults are part of
 * what is fixed here.
 */
#include "eng/eng_records.hpp"

#include <gtest/gtest.h>

using namespace quorin;

namespace {

// A minimal view; `patch` is merged into it (null members removed) before reading.
json::Value view_json() {
    // Members that have a default, such as consentedAt, stack and drafts, are left out, so that
    // the defaults test can show them being filled in. Each call builds a new value, which a test
    // may change or erase from freely.
    return json::parse(R"({
      "serverNow": "2025-03-01T09:00:00Z",
      "attempt": {"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "status": "accepted",
                  "extensionMinutes": 0, "allowedMinutes": 90, "window": "open"},
      "role": {"title": "Backend engineer"},
      "scenario": {"title": "T", "summary": "S", "testCommands": {"windows": "w", "unix": "u"},
                   "setupCommands": {"windows": "w", "unix": "u"}, "updateAfterMinutes": 30,
                   "kickoffFrom": "Ana", "targetMinutes": 60, "submissionGraceMinutes": 10,
                   "starterRoot": "starter"}
    })");
}

// Returns text, not a value, because the tests on repeated keys have to edit the text itself.
std::string envelope(const json::Value& view) { return json::dump(json::Value{{"view", view}}); }

// Reads and writes in one step. A ReadError passes straight through, and the tests use that to
// tell a refused view from an accepted one.
std::string read_view_back(const std::string& body) {
    return json::dump(eng::to_json(eng::read_json<eng::ViewEnvelope>(body).view));
}

// Returns the message of the ReadError, or "read" when the text was accepted. An exception of
// another type is not caught and fails the test.
template <typename R>
std::string reading_error(std::string_view text) {
    try {
        eng::read_json<R>(text);
    } catch (const json::ReadError& e) {
        return e.what();
    }
    return "read";
}

}  // namespace

// Absent members come out in four ways: null for an optional value such as dueAt, an empty string
// for companyContext, an empty list for stack, and an empty object for drafts. The order is that
// of the records, not of the input.
TEST(EngRecords, WritesAViewWithEveryKeyAndItsDefaults) {
    const auto out = read_view_back(envelope(view_json()));
    EXPECT_EQ(out,
              R"({"serverNow":"2025-03-01T09:00:00Z","attempt":{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff",)"
              R"("status":"accepted","consentedAt":null,"preflightPassedAt":null,"preflightRuntime":null,)"
              R"("startedAt":null,"dueAt":null,"extensionMinutes":0,"allowedMinutes":90,"submittedAt":null,)"
              R"("updateReleasedAt":null,"updateAcknowledgedAt":null,"window":"open"},)"
              R"("role":{"title":"Backend engineer","companyContext":"","organizationName":""},)"
              R"("scenario":{"title":"T","summary":"S","candidateBrief":[],"initialRequirements":[],"resources":[],)"
              R"("testCommands":{"windows":"w","unix":"u"},"setupCommands":{"windows":"w","unix":"u"},)"
              R"("updateAfterMinutes":30,"kickoffFrom":"Ana","stack":[],"targetMinutes":60,)"
              R"("submissionGraceMinutes":10,"prerequisites":[],"supportedEnvironments":[],"aiPolicy":[],)"
              R"("packaging":[],"accommodations":[],"knownIssues":[],"teammates":[],"handoffPrompts":[],)"
              R"("starterRoot":"starter"},"update":null,"messages":[],"drafts":{},"uploads":[],"receipt":null})");
}

TEST(EngRecords, ReadsViewValuesByTheirRules) {
    // Each row changes one member of a valid view, so the outcome depends on that member alone.
    // Counts must be written as whole numbers in range: 4294967295 (2^32 - 1) is read, while
    // 4294967296, -1 and even 5.0 are refused. A revision goes up to 2^64 - 1. Null is accepted
    // for optional members such as update, but not for a list or a string with a default, although
    // leaving those out is fine. A record may also come as an array of its fields in order, and
    // trailing fields that have a default may then be missing.
    const struct {
        const char* label;
        const char* pointer;  // member set before reading
        const char* value;    // JSON; empty removes the member
        bool accepted;
    } cases[] = {
        {"extension 0", "/attempt/extensionMinutes", "0", true},
        {"extension max u32", "/attempt/extensionMinutes", "4294967295", true},
        {"extension -1", "/attempt/extensionMinutes", "-1", false},
        {"extension past u32", "/attempt/extensionMinutes", "4294967296", false},
        {"extension 5.0", "/attempt/extensionMinutes", "5.0", false},
        {"update null", "/update", "null", true},
        {"receipt null", "/receipt", "null", true},
        {"consent null", "/attempt/consentedAt", "null", true},
        {"company context null", "/role/companyContext", "null", false},
        {"messages null", "/messages", "null", false},
        {"negative seq", "/messages", R"([{"id":"m","seq":-3,"sender":"ana","body":"b","created_at":"t"}])", true},
        {"message without body", "/messages", R"([{"id":"m","seq":1,"sender":"ana","created_at":"t"}])", false},
        {"max revision", "/drafts", R"({"risks":{"body":"b","revision":18446744073709551615}})", true},
        {"revision past u64", "/drafts", R"({"risks":{"body":"b","revision":18446744073709551616}})", false},
        {"unknown key", "/attempt/Status", R"("x")", true},
        {"no window", "/attempt/window", "", false},
        {"candidate brief null", "/scenario/candidateBrief", "null", false},
        {"target minutes max", "/scenario/targetMinutes", "4294967295", true},
        {"target minutes string", "/scenario/targetMinutes", R"("30")", false},
        {"target minutes 30.0", "/scenario/targetMinutes", "30.0", false},
        {"stack with a number", "/scenario/stack", R"(["c++", 3])", false},
        {"teammate without name", "/scenario/teammates", R"([{"id":"t","title":"x"}])", false},
        {"empty starter root", "/scenario/starterRoot", R"("")", true},
        {"scenario as an array", "/scenario",
         R"(["T","S",[],[],[],{"windows":"w","unix":"u"},["w","u"],30,"Ana",[],60,10,[],[],[],[],[],[],[],[],"r"])", true},
        {"scenario array too short", "/scenario", R"(["T","S"])", false},
        {"teammate array without askAbout", "/scenario/teammates", R"([["t","Tom","Lead"]])", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new view for each case, so that changes do not add up.
        auto v = view_json();
        const json::Value::json_pointer p{c.pointer};
        // Assigning through the pointer also creates a member the view lacks, such as drafts.
        // Removal needs the parent object and the last part of the pointer, since erase works by
        // key.
        if (*c.value)
            v[p] = json::parse(c.value);
        else
            v[p.parent_pointer()].erase(p.back());
        // Only a ReadError counts as a refusal; any other exception leaves the lambda and fails
        // the test.
        const bool read = [&] {
            try {
                read_view_back(envelope(v));
                return true;
            } catch (const json::ReadError&) {
                return false;
            }
        }();
        EXPECT_EQ(read, c.accepted);
    }
}

TEST(EngRecords, NamesTheFirstMissingOrRepeatedField) {
    // Two fields are missing but the message names one, and that must be the one that comes first
    // in the record.
    auto state_without = view_json();
    state_without["attempt"].erase("status");
    state_without["attempt"].erase("window");
    EXPECT_NE(reading_error<eng::ViewEnvelope>(envelope(state_without)).find("missing field `status`"), std::string::npos);

    auto scenario_without = view_json();
    scenario_without["scenario"].erase("summary");
    // In the record summary comes before starterRoot, while alphabetically it would be the other
    // way round. Naming summary therefore shows that the record's own order decides.
    scenario_without["scenario"].erase("starterRoot");
    EXPECT_NE(reading_error<eng::ViewEnvelope>(envelope(scenario_without)).find("missing field `summary`"),
              std::string::npos);

    // The repeat is spliced into the text because a parsed value could not hold the key twice.
    // Both copies say "accepted": a known field is refused when repeated even if the values agree.
    auto text = envelope(view_json());
    const auto at = text.find(R"("status":"accepted")");
    text.insert(at, R"("status":"accepted",)");
    EXPECT_NE(reading_error<eng::ViewEnvelope>(text).find("duplicate field `status`"), std::string::npos);
}

TEST(EngRecords, KeepsTheLastOfARepeatedMapKeyAndIgnoresRepeatedUnknownKeys) {
    auto text = envelope(view_json());
    // Inserted in front of serverNow, the new members land inside the view object. The view has no
    // drafts of its own, so drafts appears once and only the risks key within it is repeated.
    text.insert(text.find(R"("serverNow")"),
                R"("drafts":{"risks":{"body":"old","revision":1},"risks":{"body":"new","revision":2}},"x":1,"x":2,)");
    const auto view = eng::read_json<eng::ViewEnvelope>(text).view;
    // Revision 1 with the body "old" must have been replaced, not kept beside the new entry; a map
    // reads a repeated key as an overwrite, unlike a record field.
    ASSERT_EQ(view.drafts.size(), 1u);
    EXPECT_EQ(view.drafts.at("risks").body, "new");
}

TEST(EngRecords, ReadsUploadsByTheirRules) {
    // Absent optional members are written as null and an absent file_list as an empty list, but a
    // file_list of null is refused. byte_size has to be a whole number, so 10.0 fails just as 1.5
    // does, and a size given as the string "3" is not converted. An unknown member such as extra
    // is dropped on writing.
    const struct { const char* json; bool accepted; const char* written; } cases[] = {
        {R"({"id":"u","status":"accepted","created_at":"t","extra":1})", true,
         R"({"id":"u","status":"accepted","original_filename":null,"byte_size":null,"sha256":null,"file_list":[],)"
         R"("rejection_code":null,"rejection_detail":null,"created_at":"t"})"},
        {R"({"id":"u","status":"s","created_at":"t","sha256":null,"file_list":[{"path":"a","size":3}]})", true,
         R"({"id":"u","status":"s","original_filename":null,"byte_size":null,"sha256":null,)"
         R"("file_list":[{"path":"a","size":3}],"rejection_code":null,"rejection_detail":null,"created_at":"t"})"},
        {R"({"id":"u","status":"s","created_at":"t","file_list":null})", false, ""},
        {R"({"id":"u","status":"s","created_at":"t","byte_size":-1})", false, ""},
        {R"({"id":"u","status":"s","created_at":"t","byte_size":1.5})", false, ""},
        {R"({"id":"u","status":"s","created_at":"t","byte_size":10.0})", false, ""},
        {R"({"id":"u","status":"s"})", false, ""},
        {R"({"id":"u","status":"s","created_at":"t","file_list":[{"path":"a"}]})", false, ""},
        {R"({"id":"u","status":"s","created_at":"t","file_list":[{"path":"a","size":"3"}]})", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Refused rows have no output to compare, so they end here.
        if (!c.accepted) {
            EXPECT_THROW(eng::read_json<eng::EngUpload>(c.json), json::ReadError);
            continue;
        }
        EXPECT_EQ(json::dump(eng::to_json(eng::read_json<eng::EngUpload>(c.json))), c.written);
    }
}

TEST(EngRecords, RefusesAReceiptMissingAnyKey) {
    const std::string text = R"({"attemptId":"a","submissionId":"s","archiveSha256":"h","archiveBytes":9,)"
                             R"("submittedAt":"t","late":false,"processing":"queued","alreadySubmitted":true})";
    const auto full = json::parse(text);
    // The full receipt must survive the round trip first; otherwise the refusals below could have
    // some other cause than the missing key.
    EXPECT_EQ(json::dump(eng::to_json(eng::from_json<eng::EngReceipt>(full))), text);
    // Walks over the keys of the sample itself, so a key added to the sample is tested for absence
    // without further work.
    for (const auto& [key, value] : full.items()) {
        SCOPED_TRACE(key);
        // The key is erased from a copy, because erasing from the object being walked would
        // invalidate the loop.
        auto without = full;
        without.erase(key);
        EXPECT_THROW(eng::from_json<eng::EngReceipt>(without), json::ReadError);
    }
    auto late_text = full;
    // The string "true" is not taken for a boolean.
    late_text["late"] = "true";
    EXPECT_THROW(eng::from_json<eng::EngReceipt>(late_text), json::ReadError);
}

TEST(EngRecords, FillsTheTaskListDefaults) {
    // An empty object is a complete list: no attempts, no invitations, and inboxVerified true
    // unless the platform says otherwise.
    EXPECT_EQ(json::dump(eng::to_json(eng::read_json<eng::EngTaskList>("{}"))),
              R"({"attempts":[],"invitations":[],"inboxVerified":true})");
    // The id stays "ABC" as received, so reading does not change the case of ids. The attempt
    // leaves out kind, which becomes "standard", and reportReleased, which becomes false.
    const auto list = eng::read_json<eng::EngTaskList>(
        R"({"attempts":[{"id":"ABC","status":"accepted","roleTitle":"R","allowedMinutes":60,"createdAt":"t"}],)"
        R"("invitations":[{"id":"i","roleTitle":"R","allowedMinutes":5,"expiresAt":"e"}],"inboxVerified":false})");
    EXPECT_EQ(json::dump(eng::to_json(list)),
              R"({"attempts":[{"id":"ABC","kind":"standard","status":"accepted","roleTitle":"R","organizationName":"",)"
              R"("allowedMinutes":60,"startedAt":null,"dueAt":null,"submittedAt":null,"createdAt":"t",)"
              R"("reportReleased":false}],"invitations":[{"id":"i","roleTitle":"R","organizationName":"",)"
              R"("allowedMinutes":5,"expiresAt":"e"}],"inboxVerified":false})");
    for (const char* bad : {R"("allowedMinutes":-5)", R"("allowedMinutes":12.5)", R"("allowedMinutes":1,"kind":null)"}) {
        SCOPED_TRACE(bad);
        // The text supplies the other required members, so a refusal can only come from the
        // spliced part. Doubled braces are literal ones for fmt, and the single pair takes the
        // spliced part.
        const auto text = fmt::format(R"({{"attempts":[{{"id":"a","status":"s","roleTitle":"R","createdAt":"t",{}}}]}})", bad);
        EXPECT_THROW(eng::read_json<eng::EngTaskList>(text), json::ReadError);
    }
}

TEST(EngRecords, ReadsReportsByTheirRules) {
    // No report key and a null report both mean that there is no report yet. An empty object is
    // different: it is a report, and so it must have its version.
    EXPECT_FALSE(eng::read_json<eng::ReportEnvelope>("{}").report);
    EXPECT_FALSE(eng::read_json<eng::ReportEnvelope>(R"({"report":null})").report);
    EXPECT_NE(reading_error<eng::ReportEnvelope>(R"({"report":{}})").find("missing field `version`"), std::string::npos);

    // These three members are the least a report can have; the rest is filled in, with
    // hiddenChecks as null and not as a zero count.
    const auto minimal = eng::read_json<eng::ReportEnvelope>(R"({"report":{"version":1,"rubricVersion":"r","summary":"s"}})");
    EXPECT_EQ(json::dump(eng::to_json(*minimal.report)),
              R"({"version":1,"releasedAt":null,"rubricVersion":"r","changeReason":null,"summary":"s","dimensions":[],)"
              R"("criteria":[],"strengths":[],"gaps":[],"limitations":[],"findings":[],"publicChecks":[],)"
              R"("hiddenChecks":null,"notAssessed":[],"improvements":[],"versions":[],"responses":[]})");

    // The members are added after the three required ones, and an empty expectation means the
    // report is read. Passed may exceed total, as 4294967295 of 4 shows, because the two are not
    // compared. Names are case-sensitive: Summary is unknown and ignored, while a second summary
    // is a repeat and refused.
    const struct { const char* members; const char* expect; } cases[] = {
        {R"("dimensions":null)", "invalid type"},
        {R"("criteria":[{"id":"c","label":"l","state":"s","stateKey":"met","rationale":"r"}])", ""},
        {R"("criteria":[{"id":"c","label":"l","requirement":null,"state":"s","stateKey":"k","rationale":"r"}])",
         "invalid type"},
        {R"("criteria":[{"id":"c","label":"l","stateKey":"k"}])", "missing field `state`"},
        {R"("hiddenChecks":{"passed":3})", "missing field `total`"},
        {R"("hiddenChecks":{"passed":-1,"total":4})", "invalid"},
        {R"("hiddenChecks":{"passed":3.0,"total":4})", "invalid"},
        {R"("hiddenChecks":{"passed":4294967295,"total":4})", ""},
        {R"("versions":[{"version":1,"current":"true"}])", "invalid type"},
        {R"("Summary":"x")", ""},
        {R"("summary":"again")", "duplicate field `summary`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const auto text =
            fmt::format(R"({{"report":{{"version":1,"rubricVersion":"r","summary":"s",{}}}}})", c.members);
        const auto error = reading_error<eng::ReportEnvelope>(text);
        if (!*c.expect)
            EXPECT_EQ(error, "read");
        else
            EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    // Two kinds of default meet in one criterion: an absent requirement becomes an empty string,
    // an absent observed becomes null.
    const auto criterion = eng::read_json<eng::ReportEnvelope>(
        R"({"report":{"version":1,"rubricVersion":"r","summary":"s","Summary":"x",)"
        R"("criteria":[{"id":"c","label":"l","state":"s","stateKey":"met","rationale":"r"}]}})");
    EXPECT_EQ(json::dump(eng::to_json(criterion.report->criteria.at(0))),
              R"({"id":"c","label":"l","requirement":"","state":"s","stateKey":"met","observed":null,"rationale":"r",)"
              R"("notCovered":""})");
    // The misspelt Summary does not stand in for the required summary, so the report is refused as
    // incomplete.
    EXPECT_EQ(reading_error<eng::ReportEnvelope>(R"({"report":{"version":1,"rubricVersion":"r","Summary":"x"}})")
                  .find("missing field `summary`") != std::string::npos,
              true);
}

TEST(EngRecords, ReadsCitationsByKind) {
    // The kind decides which members are read, wherever it stands in the object. A kind that is
    // not known, including File with a capital, becomes "other" and loses its remaining members
    // instead of failing the report. A hidden check keeps only its outcome; id and title are
    // dropped. Line numbers are not compared, so a start of 9 with an end of 3 is kept. In array
    // form the kind comes first and its fields follow in order.
    const struct { const char* json; const char* written; } cases[] = {
        {R"({"kind":"file","path":"a.py"})", R"({"kind":"file","path":"a.py","lineStart":null,"lineEnd":null})"},
        {R"({"kind":"file","path":"a.py","lineStart":9,"lineEnd":3})", R"({"kind":"file","path":"a.py","lineStart":9,"lineEnd":3})"},
        {R"({"messageId":"m1","kind":"message"})", R"({"kind":"message","messageId":"m1"})"},
        {R"({"kind":"handoff","field":"risks"})", R"({"kind":"handoff","field":"risks"})"},
        {R"({"kind":"public_check","id":"p","title":"t","outcome":"passed"})",
         R"({"kind":"public_check","id":"p","title":"t","outcome":"passed"})"},
        {R"({"kind":"hidden_check","outcome":"failed","id":"x","title":"y"})", R"({"kind":"hidden_check","outcome":"failed"})"},
        {R"({"kind":"File","path":"a"})", R"({"kind":"other"})"},
        {R"({"kind":"screenshot","url":"u"})", R"({"kind":"other"})"},
        {R"(["file","a.py",3])", R"({"kind":"file","path":"a.py","lineStart":3,"lineEnd":null})"},
        {R"(["something",1,2,3])", R"({"kind":"other"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(json::dump(eng::to_json(eng::from_json<eng::EngCitation>(json::parse(c.json)))), c.written);
    }
    // An unknown kind is tolerated, but a missing kind or one that is not a string is refused. The
    // array forms differ too: an empty array lacks its kind, whereas one with only "file" has a
    // kind and is too short for it.
    const struct { const char* json; const char* expect; } refused[] = {
        {R"({"kind":"file","path":"a","lineStart":-1})", "invalid"},
        {R"({"kind":"file","path":"a","lineStart":4294967296})", "invalid"},
        {R"({"kind":"file","path":"a","lineStart":12.0})", "invalid"},
        {R"({"kind":"file","path":"a","lineStart":"12"})", "invalid"},
        {R"({"path":"a"})", "missing field `kind`"},
        {R"({"kind":3})", "invalid type"},
        {R"({"kind":null})", "invalid type"},
        {R"([])", "missing field `kind`"},
        {R"(["file"])", "invalid length"},
        {R"({"kind":"public_check","id":"p","title":"t"})", "missing field `outcome`"},
        {R"({"kind":"message","messageId":"a","messageId":"b"})", "duplicate field `messageId`"},
        {R"("file")", "invalid type"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.json);
        // The citation is placed inside a whole report and read as text, because the row with
        // messageId twice would lose its repeat if it were parsed first.
        const auto text = fmt::format(
            R"({{"report":{{"version":1,"rubricVersion":"r","summary":"s","findings":[{{"id":"f","dimension":"d",)"
            R"("kind":"k","basis":"observed","statement":"s","citations":[{}]}}]}}}})",
            c.json);
        const auto error = reading_error<eng::ReportEnvelope>(text);
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
}

// A saved result is written without a body key; a conflict carries the body and revision handed to
// it, so the caller can show the other text.
TEST(EngRecords, WritesDraftSaveResults) {
    EXPECT_EQ(json::dump(eng::to_json(eng::EngDraftSave{eng::EngDraftSave::Kind::Saved, "", 4})),
              R"({"kind":"saved","revision":4})");
    EXPECT_EQ(json::dump(eng::to_json(eng::EngDraftSave{eng::EngDraftSave::Kind::Conflict, "theirs", 7})),
              R"({"kind":"conflict","body":"theirs","revision":7})");
}
