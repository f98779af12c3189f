/*
 * Plays one fixed task attempt, shared by all signed-in users and kept in the fake's shared state:
 * setup steps, a revisioned copy of the files, team messages and submission receipts. Every route
 * goes through authored(), which checks the bearer token, takes the state lock and hands the
 * attempt to the handler. Setup runs from start through environment_ready to consent, a later step
 * being refused until the one before it is done; the other routes do not check these steps. Test
 * and terminal runs are imitated from the files in the request, without running anything. The
 * functions tests call directly change or read the same attempt and take the lock themselves.
 */
#include "fake_platform/fixtures_authored.hpp"

#include "fake_platform/fixtures_auth.hpp"
#include "sys/digest.hpp"
#include "sys/random.hpp"
#include "sys/time.hpp"

#include <algorithm>
#include <vector>

namespace quorin::fake::authored_fixtures {

namespace {

using nlohmann::json;

std::string now() { return sys::time::rfc3339(sys::time::now()); }

// Patterns match the whole path, so the bare route() does not also catch longer paths such as
// route("/files").
std::string route(std::string_view rest = "") {
    return std::string{"/api/eng/attempts/"} + ATTEMPT_ID + "/authored" + std::string{rest};
}

// The attempt's state; the caller holds the state lock.
json& attempt(FakePlatform& platform) {
    // Built on first use, with the starter files as revision 1. The step times are left out rather
    // than set to null, because the handlers and view() use contains() to tell whether a step is
    // done.
    auto& a = platform.state()["authored"];
    if (a.is_null())
        a = {{"status", "accepted"},
             {"closed", false},
             {"workspace", {{"revision", 1}, {"files", starter_files()}, {"updatedAt", now()}}},
             {"messages", json::array()},
             {"submissions", json::object()}};
    return a;
}

// Guards the later get<std::string>() calls, which throw on other types; find_file(),
// fingerprint() and receipt_for() rely on it having passed. An empty array passes, and repeated
// paths are not looked for.
bool is_file_list(const json& files) {
    return files.is_array() && std::all_of(files.begin(), files.end(), [](const json& f) {
               return f.is_object() && f.contains("path") && f["path"].is_string() && f.contains("content") &&
                      f["content"].is_string();
           });
}

json view(const json& a) {
    // Steps not yet reached appear as null here, while the "done" flags below come from the key
    // being present.
    const auto stamp = [&a](const char* key) { return a.value(key, json(nullptr)); };
    json v = {
        {"attempt",
         {{"id", ATTEMPT_ID}, {"status", a["status"]}, {"startedAt", stamp("startedAt")},
          {"environmentReadyAt", stamp("environmentReadyAt")}, {"environmentCheckSkipped", a.value("skipped", false)},
          {"consentedAt", stamp("consentedAt")}, {"submittedAt", stamp("submittedAt")}}},
        {"task",
         {{"title", "Invoice rounding"},
          {"summary", "Invoices round some totals down by a cent."},
          {"instructions", {"Make round_total round half up to the cent.", "Keep the function's signature."}},
          {"starterFiles", starter_files()}}},
        {"setup",
         {{"steps",
           {{{"id", "start"}, {"label", "Start the task"}, {"done", a.contains("startedAt")}},
            {{"id", "environment_ready"}, {"label", "Check your environment"}, {"done", a.contains("environmentReadyAt")}},
            {{"id", "consent"}, {"label", "Accept the task terms"}, {"done", a.contains("consentedAt")}}}}}},
        {"teammates", {{{"id", TEAMMATE_ID}, {"name", "Maya"}, {"role", "Finance lead"}}}},
    };
    // A closed task no longer shows the website copy.
    if (!a["closed"].get<bool>()) {
        // The fingerprint is worked out from the stored files at each call, so it cannot fall out
        // of step with them.
        const auto& w = a["workspace"];
        v["workspace"] = {{"revision", w["revision"]}, {"files", w["files"]}, {"filesSha256", fingerprint(w["files"])},
                          {"updatedAt", w["updatedAt"]}};
    }
    return v;
}

json collaboration(const json& a) {
    return {{"teammates", {{{"id", TEAMMATE_ID}, {"name", "Maya"}, {"role", "Finance lead"}}}},
            {"messages", a["messages"]}};
}

// Paths are compared exactly and the first match wins. The pointer leads into `files`, so it is
// valid only while that array lives unchanged.
const json* find_file(const json& files, const std::string& path) {
    for (const auto& f : files)
        if (f["path"] == path) return &f;
    return nullptr;
}

// The public test of the task: half-up rounding, which round() alone does not give.
json public_tests(const json& files) {
    // No Python runs: the test passes when src/invoice.py contains the text ROUND_HALF_UP
    // anywhere. The starter file, which calls round(amount, 2), fails, and so does a list without
    // that file.
    const auto* invoice = find_file(files, "src/invoice.py");
    const bool passed = invoice && (*invoice)["content"].get<std::string>().find("ROUND_HALF_UP") != std::string::npos;
    return {{"purpose", "workspace"},
            {"status", passed ? "passed" : "failed"},
            {"tests", {{{"name", "test_half_up"}, {"outcome", passed ? "passed" : "failed"}}}},
            {"ranAt", now()}};
}

// Recognises a few commands by their exact text after trimming and answers from `files`, not from
// the stored workspace. The result carries the input as it was sent, untrimmed.
json terminal_run(const std::string& input, const json& files) {
    auto command = input;
    // Turns "  ls\n" into "ls". For blank input the first search gives npos, so everything is
    // erased; the second also gives npos, and npos + 1 wraps to 0, which is a valid position in
    // the empty string.
    command.erase(0, command.find_first_not_of(" \t\r\n"));
    command.erase(command.find_last_not_of(" \t\r\n") + 1);
    std::string output;
    int exit_code = 0;
    if (command == "ls") {
        for (const auto& f : files) output += f["path"].get<std::string>() + "\n";
    } else if (command.rfind("cat ", 0) == 0) {
        // The whole rest is one path, so "cat a b" looks for a file named "a b". A bare "cat " has
        // lost its space to the trimming and falls through to the last branch.
        const auto path = command.substr(4);
        if (const auto* f = find_file(files, path)) {
            output = (*f)["content"].get<std::string>();
        } else {
            output = "cat: " + path + ": No such file or directory\n";
            exit_code = 1;
        }
    } else if (command == "python3 -m pytest" || command == "pytest") {
        const bool passed = public_tests(files)["status"] == "passed";
        output = passed ? "1 passed\n" : "1 failed\n";
        exit_code = passed ? 0 : 1;
    } else {
        // Without a space, find() gives npos and substr() takes the whole command. "git status" is
        // reported as "git: command not found", with the exit code a shell uses for that.
        output = command.substr(0, command.find(' ')) + ": command not found\n";
        exit_code = 127;
    }
    return {{"input", input}, {"exitCode", exit_code}, {"output", output}, {"ranAt", now()}};
}

// Needs a body whose id and files have been checked. Each call makes a new submission id and time,
// so the submit handler calls it only for a client id it has not seen.
json receipt_for(const json& body) {
    json files = json::array();
    for (const auto& f : body["files"]) {
        const auto content = f["content"].get<std::string>();
        // The size counts UTF-8 bytes, not characters: "é" counts as 2.
        files.push_back({{"path", f["path"]}, {"sha256", sys::digest::sha256_hex(content)}, {"bytes", content.size()}});
    }
    // Sorting makes the receipt's file list independent of the order in which the client sent the
    // files.
    std::sort(files.begin(), files.end(), [](const json& x, const json& y) { return x["path"] < y["path"]; });
    return {{"clientSubmissionId", body["client_submission_id"]},
            {"submissionId", sys::random::uuid_v4()},
            {"submittedAt", now()},
            {"files", files}};
}

// The request's JSON object; anything else reads as an empty object.
json body_of(const RecordedRequest& r) {
    // Handlers read fields with value(), which throws on anything but an object. With an empty
    // object, a bad body instead reaches their own checks as missing fields.
    auto body = json::parse(r.body, nullptr, false);
    return body.is_object() ? body : json::object();
}

// Runs `answer` for a signed-in request with the state lock held.
template <typename Answer>
Handler authored(FakePlatform& platform, Answer answer) {
    // authorized() must finish its token check before this lambda locks, because that check takes
    // the same non-recursive mutex. `answer` is captured by copy since the handler outlives this
    // call.
    return auth_fixtures::authorized(platform, [&platform, answer](const RecordedRequest& r, const std::smatch&) {
        std::lock_guard lock{platform.state_mutex()};
        return answer(r, attempt(platform));
    });
}

}  // namespace

// Returns a new array each time, so edits to the workspace never change the starter files shown
// with the task.
json starter_files() {
    return json::array({
        {{"path", "README.md"},
         {"content", "# Invoice rounding\n\nMake `round_total` in src/invoice.py round half up to the cent.\n"}},
        {{"path", "src/invoice.py"}, {"content", "def round_total(amount):\n    return round(amount, 2)\n"}},
        {{"path", "tests/test_invoice.py"},
         {"content", "from src.invoice import round_total\n\n\ndef test_half_up():\n    assert round_total(2.675) == 2.68\n"}},
    });
}

// Hashes one "path:sha256" line per file, sorted and joined, so the order of `files` does not
// matter but a changed path or byte does. The lines are sorted, not the paths: "a.b:" comes before
// "a:" because '.' is below ':', although the path "a" sorts before "a.b". Code that compares
// fingerprints must sort in the same way.
std::string fingerprint(const json& files) {
    std::vector<std::string> lines;
    for (const auto& f : files)
        lines.push_back(f["path"].get<std::string>() + ":" + sys::digest::sha256_hex(f["content"].get<std::string>()) + "\n");
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const auto& line : lines) joined += line;
    return sys::digest::sha256_hex(joined);
}

// Stores the revision as given, without counting up, and does not check the files, which must have
// string paths and contents. A client that still holds a different revision gets 409 at its next
// save.
void set_website_copy(FakePlatform& platform, std::uint64_t revision, const json& files) {
    std::lock_guard lock{platform.state_mutex()};
    attempt(platform)["workspace"] = {{"revision", revision}, {"files", files}, {"updatedAt", now()}};
}

// Returns copies, so the caller can read the result without the lock.
json website_copy(FakePlatform& platform) {
    std::lock_guard lock{platform.state_mutex()};
    const auto& w = attempt(platform)["workspace"];
    return {{"revision", w["revision"]}, {"files", w["files"]}};
}

// Does all of setup at once, keeping the times of steps already done.
void set_consented(FakePlatform& platform) {
    std::lock_guard lock{platform.state_mutex()};
    auto& a = attempt(platform);
    for (const char* step : {"startedAt", "environmentReadyAt", "consentedAt"})
        if (!a.contains(step)) a[step] = now();
    a["status"] = "in_progress";
}

// While closed, saving and submitting answer 404 and view() leaves out the workspace; the
// remaining routes do not look at the flag. The files are kept, so reopening shows them again.
void set_closed(FakePlatform& platform, bool closed) {
    std::lock_guard lock{platform.state_mutex()};
    attempt(platform)["closed"] = closed;
}

void install(FakePlatform& platform) {
    platform.on("GET", route(), authored(platform, [](const RecordedRequest&, json& a) {
        return Reply::json(200, {{"view", view(a)}});
    }));
    platform.on("POST", route(), authored(platform, [](const RecordedRequest& r, json& a) {
        const auto body = body_of(r);
        const auto action = body.value("action", "");
        if (action == "start") {
            // Each step's time is written once, so a repeated action keeps the first one.
            if (!a.contains("startedAt")) a["startedAt"] = now();
            a["status"] = "in_progress";
        } else if (action == "environment_ready") {
            if (!a.contains("startedAt")) return Reply::json(409, {{"error", "start the task first"}});
            if (!a.contains("environmentReadyAt")) a["environmentReadyAt"] = now();
            // Unlike the time, this follows the latest call, so repeating the action can change
            // it.
            a["skipped"] = body.value("continueWithoutCheck", false);
        } else if (action == "consent") {
            if (!a.contains("environmentReadyAt")) return Reply::json(409, {{"error", "check your environment first"}});
            if (!a.contains("consentedAt")) a["consentedAt"] = now();
        } else {
            return Reply::json(400, {{"error", "unknown action"}});
        }
        return Reply::json(200, {{"view", view(a)}});
    }));
    platform.on("PUT", route("/files"), authored(platform, [](const RecordedRequest& r, json& a) {
        const auto body = body_of(r);
        // The parser stores non-negative integers as unsigned, so -1, 1.5 and "1" all get 400. The
        // shape is checked before the closed flag, so a malformed save gets 400 even on a closed
        // task.
        if (!body.contains("baseRevision") || !body["baseRevision"].is_number_unsigned() ||
            !body.contains("files") || !is_file_list(body["files"]))
            return Reply::json(400, {{"error", "baseRevision and files are required"}});
        if (a["closed"].get<bool>()) return Reply::json(404, {{"error", "task closed"}});
        auto& w = a["workspace"];
        // A save must name the revision it was based on. If two clients both hold revision 3, the
        // first save makes it 4 and the second gets 409 with revision 4 and its files, from which
        // it can start again. A base above the current revision is refused too.
        if (body["baseRevision"] != w["revision"])
            return Reply::json(409, {{"error", "the website copy has changed"},
                                     {"current", {{"revision", w["revision"]}, {"files", w["files"]}}}});
        // The right side is built in full before the assignment, so it can still read the revision
        // it replaces.
        w = {{"revision", w["revision"].get<std::uint64_t>() + 1}, {"files", body["files"]}, {"updatedAt", now()}};
        return Reply::json(200, {{"revision", w["revision"]}, {"filesSha256", fingerprint(w["files"])}});
    }));
    platform.on("POST", route("/submit"), authored(platform, [](const RecordedRequest& r, json& a) {
        const auto body = body_of(r);
        if (!body.contains("client_submission_id") || !body["client_submission_id"].is_string() ||
            !body.contains("files") || !is_file_list(body["files"]))
            return Reply::json(400, {{"error", "client_submission_id and files are required"}});
        if (a["closed"].get<bool>()) return Reply::json(404, {{"error", "task closed"}});
        const auto id = body["client_submission_id"].get<std::string>();
        // The same submission sent again gets its first receipt.
        auto& submissions = a["submissions"];
        // Only the id is compared, so files sent with a repeated id are ignored. Submitting leaves
        // the workspace as it is.
        if (!submissions.contains(id)) submissions[id] = receipt_for(body);
        a["status"] = "submitted";
        // The attempt keeps the time of its first receipt; a later submission with a new id gets a
        // receipt of its own without moving it.
        if (!a.contains("submittedAt")) a["submittedAt"] = submissions[id]["submittedAt"];
        return Reply::json(200, {{"receipt", submissions[id]}});
    }));
    platform.on("GET", route("/report"), authored(platform, [](const RecordedRequest&, json& a) {
        // A null report means nothing has been submitted. After that the summary and counts are
        // fixed, and only releasedAt comes from the attempt.
        if (!a.contains("submittedAt")) return Reply::json(200, {{"report", nullptr}});
        return Reply::json(200, {{"report",
                                  {{"summary", "Rounding moved to decimal with half-up; the public test passes."},
                                   {"publicTests", {{"passed", 1}, {"total", 1}}},
                                   {"releasedAt", a["submittedAt"]}}}});
    }));
    platform.on("GET", route("/collaboration"), authored(platform, [](const RecordedRequest&, json& a) {
        return Reply::json(200, {{"collaboration", collaboration(a)}});
    }));
    platform.on("POST", route("/team"), authored(platform, [](const RecordedRequest& r, json& a) {
        const auto body = body_of(r);
        if (body.value("teammateId", "") != TEAMMATE_ID) return Reply::json(404, {{"error", "teammate not found"}});
        const auto client_id = body.value("clientMsgId", "");
        auto& messages = a["messages"];
        // A clientMsgId already in the list adds nothing, so a message can be sent again without
        // doubling. A new id "m1" adds two entries, "m1" from the candidate and "reply-m1" from
        // the teammate, and the answer holds the whole conversation either way.
        const bool known = std::any_of(messages.begin(), messages.end(), [&](const json& m) { return m["id"] == client_id; });
        if (!known) {
            messages.push_back({{"id", client_id}, {"from", "candidate"}, {"teammateId", TEAMMATE_ID},
                                {"body", body.value("body", "")}, {"sentAt", now()}});
            messages.push_back({{"id", "reply-" + client_id}, {"from", TEAMMATE_ID}, {"teammateId", TEAMMATE_ID},
                                {"body", "Thanks, that matches what finance expects."}, {"sentAt", now()}});
        }
        return Reply::json(200, {{"collaboration", collaboration(a)}});
    }));
    // Ignores the attempt: the command sees the files in the request, including edits not yet
    // saved to the website copy.
    platform.on("POST", route("/terminal"), authored(platform, [](const RecordedRequest& r, json&) {
        const auto body = body_of(r);
        if (!body.contains("input") || !body["input"].is_string() || !body.contains("files") ||
            !is_file_list(body["files"]))
            return Reply::json(400, {{"error", "input and files are required"}});
        return Reply::json(200, {{"run", terminal_run(body["input"].get<std::string>(), body["files"])}});
    }));
    platform.on("POST", route("/public-tests"), authored(platform, [](const RecordedRequest& r, json&) {
        const auto body = body_of(r);
        const auto purpose = body.value("purpose", "");
        // The environment check needs no files and always passes. Its run carries "output", while
        // a workspace run carries a list of "tests".
        if (purpose == "environment_check")
            return Reply::json(200, {{"run", {{"purpose", purpose}, {"status", "passed"}, {"output", "python 3.11 is ready"},
                                              {"ranAt", now()}}}});
        if (purpose != "workspace" || !body.contains("files") || !is_file_list(body["files"]))
            return Reply::json(400, {{"error", "unknown test run"}});
        return Reply::json(200, {{"run", public_tests(body["files"])}});
    }));
}

}  // namespace quorin::fake::authored_fixtures
