/*
 * Answers the routes of four authored attempts whose state is one JSON object each, kept together
 * under "workspace" in the shared state. for_attempt() takes the lock, finds the attempt through
 * attempts(), which builds all four on first use, and hands it to a handler that edits it in
 * place. The normal path is consent, environment_ready, start and submit, and a step whose
 * precondition is missing gets a 409. Status changes are copied to the task list by relist(). No
 * Python is run: test results come from searching the source text.
 */
#include "fake_platform/fixtures_workspace.hpp"

#include "fake_platform/fixtures_auth.hpp"
#include "sys/digest.hpp"
#include "sys/random.hpp"
#include "sys/time.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace quorin::fake::workspace_fixtures {

namespace {

using nlohmann::json;

// Together these set the deadline: 60 + 15 puts dueAt 75 minutes after the start. The released
// attempt's fixed dates keep the same distance, 09:20 to 10:35, so they have to change along with
// these.
constexpr int ALLOWED_MINUTES = 60;
constexpr int EXTENSION_MINUTES = 15;

std::string now() { return sys::time::rfc3339(sys::time::now()); }
std::string minutes_from_now(int minutes) { return sys::time::rfc3339(sys::time::now() + std::chrono::minutes{minutes}); }

// The parentheses make the id the first capture group, which for_attempt() reads as m[1]. The ids
// go into the pattern unescaped, so they must not contain regex metacharacters.
const std::string IDS = std::string{"("} + FRESH_ID + "|" + RELEASED_ID + "|" + WITHDRAWN_ID + "|" + EXPIRED_ID + ")";
// `rest` comes after the id, so a group added there would not move the id from m[1].
std::string route(std::string_view rest = "") { return "/api/eng/attempts/" + IDS + "/authored" + std::string{rest}; }

// The project with its bug in place: Python's round(2.675, 2) gives 2.67, because the nearest
// double lies just below 2.675. tests_on() fails the first test as long as src/invoice.py lacks
// the text ROUND_HALF_UP, so that word must not appear in this version of the file, not even in a
// remark.
json starter_files() {
    return json::array({
        {{"path", "README.md"}, {"content", "# Invoice rounding\n\nMake `round_total` in src/invoice.py round half up to the cent.\n"}},
        {{"path", "src/invoice.py"}, {"content", "def round_total(amount):\n    return round(amount, 2)\n"}},
        {{"path", "tests/test_public.py"},
         {"content",
          "import unittest\n\nfrom src.invoice import round_total\n\n\nclass PublicTests(unittest.TestCase):\n"
          "    def test_half_up(self):\n        self.assertEqual(round_total(2.675), 2.68)\n\n"
          "    def test_signature(self):\n        self.assertEqual(round_total(1), 1)\n"}},
    });
}

// Hashes one line per file, "path:sha256 of the content", and then hashes the joined lines.
// Sorting makes the result independent of the order in which a client lists its files, while
// renaming a file or changing one byte alters it. An empty list gives the SHA-256 of no bytes.
std::string fingerprint(const json& files) {
    std::vector<std::string> lines;
    for (const auto& f : files)
        lines.push_back(f["path"].get<std::string>() + ":" + sys::digest::sha256_hex(f["content"].get<std::string>()) + "\n");
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const auto& line : lines) joined += line;
    return sys::digest::sha256_hex(joined);
}

json usage() {
    return {"test",
            "python -m unittest [-v] [module or path ...]",
            "python -m unittest discover [-v] [-s dir] [-p pattern]",
            "python -m py_compile <file.py> ...",
            "python -m compileall [-q] <dir>",
            "python <file.py> [args ...]"};
}

// The ids AC1 and AC2 come back in report(), and the amounts 2.675, 2.67 and 2.68 recur in the
// starter test, the runner output and the teammate's messages, so a change to the scenario has to
// be carried through all of them.
json task() {
    return {
        {"title", "Invoice rounding"},
        {"summary", "Invoices round some totals down by a cent; finance wants half-up rounding."},
        {"specialtyTrack", "backend"},
        {"scenarioKey", "invoice-rounding-v1"},
        {"context", "Acme Retail bills customers from a small Python service.\nFinance found totals such as 2.675 billed as 2.67."},
        {"task", "Make round_total round half up to the cent, and keep its signature."},
        {"outcomes", {"Totals round half up to the cent.", "The public tests pass."}},
        {"acceptanceCriteria",
         {{{"id", "AC1"}, {"text", "round_total(2.675) returns 2.68."}},
          {{"id", "AC2"}, {"text", "round_total keeps its name and single argument."}}}},
        {"constraints", {"Use the standard library only."}},
        {"outOfScope", {"Currency conversion."}},
        {"setupInstructions", {"Open the project folder in your editor.", "Run the public tests once to see them fail."}},
        {"interface", "def round_total(amount: float) -> float"},
        {"aiPolicy", "AI assistants are allowed.\nSay in your statement which ones you used and for what."},
        {"howReviewed",
         {{{"label", "Correctness"}, {"explanation", "Hidden tests check rounding at every cent boundary."}},
          {{"label", "Handoff"}, {"explanation", "The tech lead reads your note."}}}},
        {"accommodations", {"Ask the employer for extra time if you need it."}},
        {"environment",
         {{"runtime", "python"},
          {"label", "Python 3.11"},
          {"testCommand", "python -m unittest discover -s tests"},
          {"publicTestCommand", "python -m unittest tests.test_public"},
          {"setupCommands", {"python -m unittest tests.test_public"}},
          {"setupMinutes", 10},
          {"taskMinutes", 45}}},
        {"submission",
         {{"handoffPrompts",
           {{{"id", "what_changed"}, {"label", "What did you change?"}, {"help", "A few sentences for the tech lead."}},
            {{"id", "risks"}, {"label", "What could go wrong?"}, {"help", ""}}}},
          {"requirements", {"Keep round_total's signature."}}}},
        {"starterFiles", starter_files()},
    };
}

// Translates the snake_case request into the camelCase receipt; absent fields become empty
// strings, zeros or empty containers. The hashes and sizes are those the client declared, not
// recomputed from the files. Each call draws a new submissionId and time, so a receipt that must
// stay the same has to be stored and not built again.
json receipt_of(const json& body, bool late) {
    json files = json::array();
    for (const auto& f : body.value("client_files", json::array()))
        files.push_back({{"path", f.value("path", "")}, {"bytes", f.value("bytes", 0)}, {"sha256", f.value("sha256", "")}});
    const auto archive = body.value("client_archive", json::object());
    return {{"submissionId", sys::random::uuid_v4()},
            {"clientSubmissionId", body.value("client_submission_id", "")},
            {"scenarioVersion", 3},
            {"submittedAt", now()},
            {"archiveSha256", archive.value("sha256", "")},
            {"archiveBytes", archive.value("bytes", 0)},
            {"clientArchive", archive},
            {"files", files},
            {"late", late},
            {"proves", {"Quorin received exactly these files at this time.", "The archive it evaluates has this SHA-256."}},
            {"doesNotProve", {"Who wrote the code.", "How long you worked on it."}}};
}

// The same text whatever was submitted; GET /report decides whether it is shown.
json report() {
    return {{"summary", "Rounding now uses decimal half-up.\nThe public and hidden tests pass."},
            {"reviewerNote", "Clear handoff note."},
            {"acceptance",
             {{{"id", "AC1"}, {"text", "round_total(2.675) returns 2.68."}, {"state", "confirmed"}},
              {{"id", "AC2"}, {"text", "round_total keeps its name and single argument."}, {"state", "confirmed"}}}},
            {"criteria",
             {{{"id", "c1"}, {"label", "Correctness"}, {"stateLabel", "Met"}, {"rationale", "Every boundary rounds half up."}}}},
            {"limitations", {"Only the submitted files were evaluated."}}};
}

// The keys set here are indexed directly elsewhere, so each attempt needs all of them. Dates are
// left out on purpose of meaning: an absent consentedAt is how the handlers recognise that consent
// is still to come, and view() turns absent dates into null. Storing a null here instead would
// count as consent.
json fresh_state() {
    return {{"status", "accepted"},
            {"workspace", {{"revision", 1}, {"files", starter_files()}, {"updatedAt", now()}}},
            {"runs", json::array()},
            {"messages",
             {{{"id", "s1"}, {"seq", 1}, {"sender", "teammate"}, {"kind", "scenario_event"}, {"teammateId", TEAMMATE_ID},
               {"body", "Heads up: finance saw 2.675 billed as 2.67 again this morning."}, {"createdAt", now()}}}},
            {"submissions", json::object()},
            {"evaluation", ""}};
}

// The attempts' state; the caller holds the state lock.
json& attempts(FakePlatform& platform) {
    // Indexing a missing key yields null, which marks the first use; later calls return the stored
    // object with its changes. The result is a reference into the shared state, so edits through
    // it persist.
    auto& s = platform.state()["workspace"];
    if (s.is_null()) {
        s = json::object();
        s[FRESH_ID] = fresh_state();
        // The other three attempts begin as copies of the fresh one and override what their stage
        // changes, so they too have the keys the handlers index.
        auto released = fresh_state();
        released["status"] = "submitted";
        released["consentedAt"] = "2025-02-01T09:00:00+00:00";
        released["startedAt"] = "2025-02-01T09:20:00+00:00";
        released["dueAt"] = "2025-02-01T10:35:00+00:00";
        released["evaluation"] = "released";
        released["receipt"] = receipt_of({{"client_submission_id", "c0ffee00-0000-4000-8000-000000000001"},
                                          {"client_archive", {{"sha256", std::string(64, 'a')}, {"bytes", 2048}}},
                                          {"client_files", {{{"path", "src/invoice.py"}, {"bytes", 120}, {"sha256", std::string(64, 'b')}}}}},
                                         false);
        s[RELEASED_ID] = released;
        auto withdrawn = fresh_state();
        withdrawn["status"] = "withdrawn";
        s[WITHDRAWN_ID] = withdrawn;
        auto expired = fresh_state();
        expired["status"] = "expired";
        expired["consentedAt"] = "2025-02-01T09:00:00+00:00";
        s[EXPIRED_ID] = expired;
    }
    return s;
}

// Runs are appended, so the last is the newest. It may be an environment check, although those are
// not counted by workspace_runs().
json latest_run(const json& a) {
    return a["runs"].empty() ? json(nullptr) : a["runs"].back();
}

// Counts what is charged against RUN_LIMIT. Environment checks share the array but are free: one
// check and two workspace runs give 2.
std::size_t workspace_runs(const json& a) {
    return static_cast<std::size_t>(
        std::count_if(a["runs"].begin(), a["runs"].end(), [](const json& r) { return r["purpose"] == "workspace"; }));
}

// Builds the whole answer anew from the stored attempt, so a client sees each change on its next
// read. The fingerprint is computed from the stored files here and is not kept beside them, which
// leaves nothing to fall out of step after a save.
json view(const std::string& id, const json& a) {
    // Gives null for a field the attempt has not reached yet, so the key is present in the answer
    // at each stage.
    const auto stamp = [&a](const char* key) { return a.value(key, json(nullptr)); };
    const auto& w = a["workspace"];
    return {{"kind", "authored"},
            {"serverNow", now()},
            {"attempt",
             {{"id", id},
              {"status", a["status"]},
              {"consentedAt", stamp("consentedAt")},
              {"startedAt", stamp("startedAt")},
              {"dueAt", stamp("dueAt")},
              {"submittedAt", stamp("submittedAt")},
              {"window", a.value("window", "open")},
              {"allowedMinutes", ALLOWED_MINUTES},
              {"extensionMinutes", EXTENSION_MINUTES},
              {"preflightRuntime", stamp("preflightRuntime")}}},
            {"role", {{"title", "Payments engineer"}, {"organizationName", "Acme Retail"}}},
            {"task", task()},
            {"workspace", {{"revision", w["revision"]}, {"files", w["files"]}, {"filesSha256", fingerprint(w["files"])}, {"updatedAt", w["updatedAt"]}}},
            {"publicRuns", {{"latest", latest_run(a)}, {"used", workspace_runs(a)}, {"limit", RUN_LIMIT}, {"minGapSeconds", 0}}},
            {"receipt", stamp("receipt")},
            {"evaluation", a["evaluation"]}};
}

// The pointer leads into `files` and is valid only while that array lives unchanged; null means no
// entry has this exact path.
const json* find_file(const json& files, const std::string& path) {
    for (const auto& f : files)
        if (f.value("path", "") == path) return &f;
    return nullptr;
}

// Judges the rounding by whether src/invoice.py contains ROUND_HALF_UP anywhere, even in a
// comment; a missing file counts as failed. The signature test passes regardless. terminal_run()
// reads the rounding result by position, so it must stay first.
json tests_on(const json& files) {
    const auto* invoice = find_file(files, "src/invoice.py");
    const bool half_up = invoice && (*invoice)["content"].get<std::string>().find("ROUND_HALF_UP") != std::string::npos;
    return {{{"name", "test_half_up"}, {"outcome", half_up ? "passed" : "failed"}},
            {{"name", "test_signature"}, {"outcome", "passed"}}};
}

// The status is "ran" even when a test fails; the verdict is in the tests and the output. The
// output is one of two fixed texts that speak of two tests and name test_half_up as the failure,
// so it fits the list from tests_on() and no other.
json run_of(const std::string& purpose, const json& tests) {
    const bool passed = std::all_of(tests.begin(), tests.end(), [](const json& t) { return t["outcome"] == "passed"; });
    return {{"purpose", purpose},
            {"status", "ran"},
            {"tests", tests},
            {"runnerLabel", "Quorin runner · Python 3.11"},
            {"isolated", true},
            {"durationMs", 1830},
            {"createdAt", now()},
            {"output", passed ? "..\nRan 2 tests\n\nOK\n" : "F.\nFAIL: test_half_up\nAssertionError: 2.67 != 2.68\n\nRan 2 tests\n\nFAILED (failures=1)\n"}};
}

// For text that is all whitespace the first search returns npos and erases everything; the second
// then returns npos too, and npos + 1 wraps to 0, which is a valid position in the empty string.
std::string trimmed(std::string text) {
    text.erase(0, text.find_first_not_of(" \t\r\n"));
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return text;
}

// Starts from a successful run with no output, and each branch changes only what differs. A
// refused command has a null exit code and the list of allowed ones, whereas a command that ran
// and failed keeps the outcome "ok" with a non-zero code.
json terminal_run(const std::string& input, const json& files) {
    const auto command = trimmed(input);
    json run = {{"outcome", "ok"}, {"message", nullptr}, {"allowed", json::array()}, {"stdout", ""}, {"stderr", ""},
                {"exitCode", 0},   {"durationMs", 420},  {"isolated", true},         {"truncated", false}};
    // Looks at the whole line before any command is recognised, so "cat README.md | wc" is refused
    // and not taken for a file with an odd name. Quoting does not exempt a character.
    if (command.find_first_of("|&;<>`$()") != std::string::npos) {
        run["outcome"] = "refused";
        run["message"] = "The sandbox has no shell: pipes, redirects and chaining are not available.";
        run["allowed"] = usage();
        run["exitCode"] = nullptr;
        return run;
    }
    // Must be tried before the plain "python " branch, which would take "-m" for a script path.
    // Arguments after the prefix do not change the result.
    if (command.rfind("python -m unittest", 0) == 0) {
        const auto tests = tests_on(files);
        const bool passed = tests[0]["outcome"] == "passed";
        // unittest reports on stderr, so stdout stays empty. Only the output text of this run is
        // borrowed; it is not added to the attempt's runs and uses up none of RUN_LIMIT.
        run["stderr"] = run_of("workspace", tests)["output"];
        run["exitCode"] = passed ? 0 : 1;
    } else if (command.rfind("cat ", 0) == 0) {
        // Everything after "cat " is one path, so "cat a b" looks for a file called "a b".
        if (const auto* f = find_file(files, command.substr(4))) {
            run["stdout"] = (*f)["content"];
        } else {
            run["stderr"] = "cat: " + command.substr(4) + ": No such file or directory\n";
            run["exitCode"] = 1;
        }
    } else if (command.rfind("python ", 0) == 0) {
        // Takes the word after "python ": in "python src/invoice.py -v" the next space is at 21,
        // and 21 - 7 gives the 14 characters of the path. With no further space, npos - 7 is still
        // larger than any line and substr stops at the end. A script that exists succeeds with no
        // output.
        const auto path = command.substr(7, command.find(' ', 7) - 7);
        if (!find_file(files, path)) {
            run["stderr"] = "python: can't open file '" + path + "': No such file or directory\n";
            run["exitCode"] = 2;
        }
    } else {
        run["outcome"] = "refused";
        run["message"] = command.substr(0, command.find(' ')) + " is not an approved command for this task.";
        run["allowed"] = usage();
        run["exitCode"] = nullptr;
    }
    return run;
}

// The messages stay readable in each stage; `open` tells whether POST /team would accept another
// one.
json collaboration(const json& a) {
    return {{"teammates",
             {{{"id", TEAMMATE_ID},
               {"name", "Maya Chen"},
               {"title", "Finance lead"},
               {"responsibilities", "Owns invoicing.\nDecides how totals are rounded."},
               {"topics", {"rounding rules", "invoice totals"}}}}},
            {"messages", a["messages"]},
            {"open", a["status"] == "in_progress"},
            {"eventDisclosure", "Scenario messages are written in advance and arrive at set times."}};
}

// The `false` makes the parser return a discarded value instead of throwing. That value, like an
// array or a bare number, is replaced by an empty object, so the handlers find their fields
// missing and can answer with an error status.
json body_of(const RecordedRequest& r) {
    auto body = json::parse(r.body, nullptr, false);
    return body.is_object() ? body : json::object();
}

// Runs `answer` for a signed-in request about one of these attempts, state lock held.
template <typename Answer>
Handler for_attempt(FakePlatform& platform, Answer answer) {
    return auth_fixtures::authorized(platform, [&platform, answer](const RecordedRequest& r, const std::smatch& m) {
        const std::string id = m[1];
        // Held until the answer has been built, so a handler's check and the change that follows
        // it cannot be split by another request. The attempt reference is meant for this call
        // alone and must not be kept.
        std::lock_guard lock{platform.state_mutex()};
        return answer(r, id, attempts(platform)[id]);
    });
}

Reply refused(int status, const char* error) { return Reply::json(status, {{"error", error}}); }

// The task list's entry of an attempt follows its status; the caller holds the state lock.
void relist(FakePlatform& platform, const std::string& id, const json& a) {
    // Matches by id because the list also holds entries from elsewhere. Only the status is copied;
    // an attempt that is not listed changes nothing.
    for (auto& entry : platform.state()["eng_listed"])
        if (entry.value("id", "") == id) entry["status"] = a["status"];
}

}  // namespace

// Lists two of the four attempts. The withdrawn and expired ones have to be opened by their id.
json listed() {
    const auto entry = [](const char* id, const char* status, bool released) {
        return json{{"id", id},
                    {"kind", "authored"},
                    {"status", status},
                    {"roleTitle", "Payments engineer"},
                    {"organizationName", "Acme Retail"},
                    {"allowedMinutes", ALLOWED_MINUTES},
                    {"createdAt", "2025-03-02T09:00:00+00:00"},
                    {"reportReleased", released}};
    };
    return json::array({entry(FRESH_ID, "accepted", false), entry(RELEASED_ID, "submitted", true)});
}

void install(FakePlatform& platform) {
    {
        std::lock_guard lock{platform.state_mutex()};
        auto& shown = platform.state()["eng_listed"];
        // Appends to a list that may already have entries, and creates it if there is none. Each
        // call adds both entries again, so install this once per platform.
        if (!shown.is_array()) shown = json::array();
        for (auto& entry : listed()) shown.push_back(std::move(entry));
    }
    platform.on("GET", route(), for_attempt(platform, [](const RecordedRequest&, const std::string& id, json& a) {
        return Reply::json(200, {{"view", view(id, a)}});
    }));
    platform.on("POST", route(), for_attempt(platform, [&platform](const RecordedRequest& r, const std::string& id, json& a) {
        const auto body = body_of(r);
        const auto action = body.value("action", "");
        if (action == "consent") {
            // Consenting again keeps the first time, which makes a repeated request harmless.
            if (!a.contains("consentedAt")) a["consentedAt"] = now();
        } else if (action == "environment_ready") {
            if (!a.contains("consentedAt")) return refused(409, "accept the task terms first");
            a["status"] = "preflight_passed";
            a["preflightRuntime"] = "Python 3.11.4 with unittest is ready.";
            a["environmentCheckSkipped"] = body.value("continueWithoutCheck", false);
        } else if (action == "start") {
            if (a["status"] != "preflight_passed") return refused(409, "finish setup first");
            a["status"] = "in_progress";
            a["startedAt"] = now();
            // The deadline is fixed here as a timestamp, 75 minutes ahead, and is not recomputed
            // on later reads.
            a["dueAt"] = minutes_from_now(ALLOWED_MINUTES + EXTENSION_MINUTES);
        } else {
            return refused(400, "unknown action");
        }
        // Reached only by accepted actions, since the refusals above return first. It has to
        // follow the change, because it copies the status as it stands now; for a consent that is
        // the old one.
        relist(platform, id, a);
        return Reply::json(200, {{"view", view(id, a)}});
    }));
    platform.on("POST", route("/public-tests"), for_attempt(platform, [](const RecordedRequest& r, const std::string&, json& a) {
        const auto body = body_of(r);
        const auto purpose = body.value("purpose", "");
        json run;
        if (purpose == "environment_check") {
            // Runs on the starter files, not on anything sent, so test_half_up is reported as
            // failed here by design of the task: the check shows that tests can run, not that they
            // pass.
            run = run_of(purpose, tests_on(starter_files()));
        } else if (purpose == "workspace" && body.contains("files") && body["files"].is_array()) {
            if (a["status"] != "in_progress") return refused(409, "start the task first");
            // Tested before the run is added, so exactly RUN_LIMIT workspace runs succeed and the
            // next is refused.
            if (workspace_runs(a) >= static_cast<std::size_t>(RUN_LIMIT)) return refused(409, "No public test runs are left.");
            run = run_of(purpose, tests_on(body["files"]));
        } else {
            return refused(400, "unknown test run");
        }
        a["runs"].push_back(run);
        return Reply::json(200, {{"run", run}});
    }));
    // Works on the files in the request rather than the saved copy, and leaves the attempt
    // unchanged, so unsaved edits can be tried.
    platform.on("POST", route("/terminal"), for_attempt(platform, [](const RecordedRequest& r, const std::string&, json& a) {
        const auto body = body_of(r);
        if (!body.contains("input") || !body["input"].is_string() || !body.contains("files") || !body["files"].is_array())
            return refused(400, "input and files are required");
        if (a["status"] != "in_progress") return refused(409, "start the task first");
        return Reply::json(200, {{"run", terminal_run(body["input"].get<std::string>(), body["files"])}});
    }));
    platform.on("GET", route("/collaboration"), for_attempt(platform, [](const RecordedRequest&, const std::string&, json& a) {
        return Reply::json(200, {{"collaboration", collaboration(a)}});
    }));
    platform.on("POST", route("/team"), for_attempt(platform, [](const RecordedRequest& r, const std::string&, json& a) {
        const auto body = body_of(r);
        if (body.value("teammateId", "") != TEAMMATE_ID) return refused(404, "teammate not found");
        if (a["status"] != "in_progress") return refused(409, "the thread is closed");
        const auto client_id = body.value("clientMsgId", "");
        auto& messages = a["messages"];
        // The client's own message id serves as the key: a message sent again adds neither a
        // second copy nor a second reply, and the answer still carries the full thread.
        const bool known = std::any_of(messages.begin(), messages.end(), [&](const json& m) { return m["id"] == client_id; });
        if (!known) {
            // Read before the first push_back changes the size. With just the opening message
            // stored, the candidate's message gets 2 and the reply 3; nothing is removed from the
            // thread, so the numbers have no gaps.
            const auto seq = messages.size() + 1;
            messages.push_back({{"id", client_id}, {"seq", seq}, {"sender", "candidate"}, {"kind", "message"},
                                {"toTeammateId", TEAMMATE_ID}, {"body", body.value("body", "")}, {"createdAt", now()}});
            messages.push_back({{"id", "reply-" + client_id}, {"seq", seq + 1}, {"sender", "teammate"}, {"kind", "message"},
                                {"teammateId", TEAMMATE_ID}, {"answeredFrom", nullptr},
                                {"body", "Finance rounds half up to the cent, so 2.675 should be billed as 2.68."},
                                {"createdAt", now()}});
        }
        return Reply::json(200, {{"collaboration", collaboration(a)}});
    }));
    platform.on("PUT", route("/files"), for_attempt(platform, [](const RecordedRequest& r, const std::string&, json& a) {
        const auto body = body_of(r);
        // A parsed whole number from zero up is stored as unsigned, so -1, 1.5 or "1" is answered
        // with 400.
        if (!body.contains("baseRevision") || !body["baseRevision"].is_number_unsigned() || !body.contains("files") ||
            !body["files"].is_array())
            return refused(400, "baseRevision and files are required");
        auto& w = a["workspace"];
        // Guards against overwriting a newer save. From revision 1, a save based on 1 makes it 2;
        // a second one also based on 1 then gets the 409 with revision 2 and its files, enough for
        // the client to merge and retry.
        if (body["baseRevision"] != w["revision"])
            return Reply::json(409, {{"error", "the website copy has changed"},
                                     {"current", {{"revision", w["revision"]}, {"files", w["files"]}}}});
        // The new object is complete before it replaces the old one, so reading the revision from
        // `w` on the right-hand side is sound.
        w = {{"revision", w["revision"].get<std::uint64_t>() + 1}, {"files", body["files"]}, {"updatedAt", now()}};
        return Reply::json(200, {{"revision", w["revision"]}, {"filesSha256", fingerprint(w["files"])}});
    }));
    platform.on("POST", route("/submit"), for_attempt(platform, [&platform](const RecordedRequest& r, const std::string& attempt, json& a) {
        const auto body = body_of(r);
        if (!body.contains("client_submission_id") || !body["client_submission_id"].is_string() || !body.contains("files"))
            return refused(400, "client_submission_id and files are required");
        const auto id = body["client_submission_id"].get<std::string>();
        auto& submissions = a["submissions"];
        // The same submission sent again gets its first receipt.
        if (!submissions.contains(id)) {
            // Checked only for an id not seen before. A retry after a lost answer finds its
            // receipt although the status is already "submitted", whereas a different id at that
            // point is refused.
            if (a["status"] != "in_progress") return refused(409, "the task is closed");
            submissions[id] = receipt_of(body, a.value("window", "open") == "late");
            a["status"] = "submitted";
            // Copied from the receipt rather than read from the clock again, so the attempt and
            // its receipt show the same time.
            a["submittedAt"] = submissions[id]["submittedAt"];
            a["receipt"] = submissions[id];
            // Keeps GET /report at null for this attempt, since that route wants "released".
            a["evaluation"] = "pending";
            relist(platform, attempt, a);
        }
        return Reply::json(200, {{"receipt", submissions[id]}});
    }));
    // An unreleased report is a 200 with null, not an error. Among these attempts only the one
    // seeded as released has a report, as no route here moves an evaluation to that state.
    platform.on("GET", route("/report"), for_attempt(platform, [](const RecordedRequest&, const std::string&, json& a) {
        return Reply::json(200, {{"report", a["evaluation"] == "released" ? report() : json(nullptr)}});
    }));
}

}  // namespace quorin::fake::workspace_fixtures
