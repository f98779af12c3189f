// The authored-task workspace through quorin-devbridge against the fake platform: the
// website view and steps, the project folder, the files status and the backup sync with
// its conflicts, as the interface drives them.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_authored.hpp"
#include "support/authored_bridge.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

using namespace quorin;
namespace ax = quorin::fake::authored_fixtures;
namespace stdfs = std::filesystem;
using fake::Reply;
using Json = nlohmann::json;

namespace {

const std::string AUTHORED = test::authored_path();
const std::string FILES = test::authored_path("/files");
// Used alone when the sync gave up for now, and as a prefix with the reason in brackets when a
// request failed, so both messages start the same.
const std::string PENDING = "Saved on this computer. Quorin has not accepted it yet; the app sends it again automatically.";

// The tests run bridge commands and check three things against each other: the answer, the
// requests the fake platform logged, and the files on disk. The log keeps growing until clear_log,
// so a test clears it before it counts requests.
class AuthoredBridge : public test::AuthoredBridgeTest {
protected:
    // The state and detail of a files status or sync.
    std::pair<std::string, Json> state_of(const std::string& command) const {
        const auto s = ok(command);
        // An absent state reads as "" and an absent detail as null, so a changed answer shows up
        // as a failed comparison and not as an exception.
        return {s.value("state", ""), s.value("detail", Json{})};
    }

    // Read from disk on every call, so the tests see what was stored and not what an answer
    // claimed.
    Json outbox() const { return Json::parse(sys::fs::read_file(state("outbox.json"))); }
    std::vector<fake::RecordedRequest> puts() const { return requests_to("PUT", FILES); }
    // Prepared from the starter: nothing accepted yet.
    void prepare_from_starter() {
        ax::set_consented(platform);
        // Revision 0 with no files stands for a website that holds no copy yet. Preparing then
        // falls back to the starter and records nothing as accepted.
        ax::set_website_copy(platform, 0, Json::array());
        ok("eng_authored_prepare");
        platform.clear_log();
    }
    // The demo platform's own route again, in place of a test's.
    void answer_puts() {
        platform.off("PUT", FILES);
        ax::install(platform);
    }
};

// Differs from the starter in src/invoice.py only. As a website copy it is edited work; written
// locally as well, it makes both sides equal.
Json edited_copy() {
    auto files = ax::starter_files();
    files[1]["content"] = "from decimal import ROUND_HALF_UP\n";
    return files;
}

}  // namespace

TEST_F(AuthoredBridge, LoadsTheViewAndSendsOnlyKnownSteps) {
    // The id arrives in upper case with blanks and a newline around it. The request still reaches
    // the usual path, so it is trimmed and lower-cased before the path is built.
    const auto view = bridge.call("eng_authored_view", {{"attemptId", "  A7C3E1F5-9B2D-4F6A-8E0C-3D5B7F9A1C2E \n"}});
    ASSERT_EQ(view.status, 200) << view.body;
    EXPECT_EQ(view.json()["task"]["title"], "Invoice rounding");
    EXPECT_EQ(platform.requests().back().path, AUTHORED);

    // Steps are matched exactly: case, blanks and the hyphen all matter, and "consented" is not
    // "consent".
    for (const char* step : {"Start", " start", "environment-ready", "consented", ""}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(refusal("eng_authored_action", {{"action", step}}), "execution error: unknown setup step");
    }
    // Both the id and the step are wrong here, and the answer is about the id, so that is checked
    // first.
    EXPECT_EQ(bridge.call("eng_authored_action", {{"attemptId", "nope"}, {"action", "Start"}}).json()["message"],
              "file not found: engineering task");
    // The one request is the view loaded above. Unknown steps and bad ids are refused without
    // asking the platform.
    EXPECT_EQ(platform.requests().size(), 1u);

    EXPECT_NE(ok("eng_authored_action", {{"action", "start"}})["attempt"]["startedAt"], nullptr);
    // The flag is sent as false even though the caller left it out, so the platform gets an
    // explicit value each time.
    EXPECT_EQ(platform.requests().back().body, R"({"action":"start","continueWithoutCheck":false})");
    ok("eng_authored_action", {{"action", "environment_ready"}, {"continueWithoutCheck", true}});
    EXPECT_EQ(platform.requests().back().body, R"({"action":"environment_ready","continueWithoutCheck":true})");

    // A view that is null is a valid answer and is passed on as null. A body without the key, or
    // one that is not an object, is an error; nullptr in the table marks those rows.
    const struct { Reply reply; const char* answer; } views[] = {
        {Reply::json(200, {{"view", nullptr}, {"serverNow", "x"}}), "null"},
        {Reply::json(200, Json::object()), nullptr},
        {Reply::json(200, Json::array({{{"view", 1}}})), nullptr},
    };
    for (const auto& v : views) {
        platform.on("GET", AUTHORED, v.reply);
        const auto answer = call("eng_authored_view");
        if (v.answer)
            EXPECT_EQ(answer.body, v.answer);
        else
            EXPECT_EQ(answer.json()["message"], "platform error: load work sample: unexpected response (no view)");
    }
    platform.on("POST", AUTHORED, Reply::json(200, {{"step", "done"}}));
    EXPECT_EQ(refusal("eng_authored_action", {{"action", "consent"}}),
              "platform error: update work sample: unexpected response (no view)");
}

TEST_F(AuthoredBridge, PreparesOnlyAfterTheTermsAreAccepted) {
    EXPECT_EQ(refusal("eng_authored_prepare"), "execution error: accept the task terms before preparing the project");
    // The refusal comes before anything is written, so a later attempt starts from a clean state.
    EXPECT_FALSE(stdfs::exists(attempt_dir()));
    EXPECT_FALSE(stdfs::exists(state("json")));
}

TEST_F(AuthoredBridge, PreparesFromTheStarterWhenTheWebsiteHoldsNoCopy) {
    prepare_from_starter();
    const auto record = Json::parse(sys::fs::read_file(state("json")));
    EXPECT_EQ(record["attemptId"], ax::ATTEMPT_ID);
    EXPECT_EQ(record["projectDir"], project().string());
    EXPECT_EQ(record["starterRoot"], "project");
    ASSERT_EQ(record["starterFiles"].size(), 3u);
    EXPECT_EQ(record["starterFiles"][0]["path"], "README.md");
    // The content must arrive byte for byte, as later comparisons with the website rest on
    // fingerprints of these files.
    EXPECT_EQ(sys::fs::read_file(project() / "src/invoice.py"), ax::starter_files()[1]["content"].get<std::string>());
    // The files are first written to this staging folder. It must be gone at the end, and the
    // project folder appears only when it is complete.
    EXPECT_FALSE(stdfs::exists(attempt_dir() / ".project.partial"));
    // No outbox means that no revision is known yet. The first sync has to fetch its base from the
    // website.
    EXPECT_FALSE(stdfs::exists(state("outbox.json")));

    // In place: answered as stored, without asking the platform.
    EXPECT_EQ(ok("eng_authored_prepare"), record);
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(AuthoredBridge, PreparesFromTheWebsiteCopyAndCountsItAccepted) {
    ax::set_consented(platform);
    auto copy = edited_copy();
    // The website holds files that no package takes along: they are written, not counted.
    copy.push_back({{"path", ".env"}, {"content", "TOKEN=1"}});
    copy.push_back({{"path", "build/out.txt"}, {"content", "o"}});
    ax::set_website_copy(platform, 7, copy);
    const auto record = ok("eng_authored_prepare");
    EXPECT_EQ(sys::fs::read_file(project() / "src/invoice.py"), "from decimal import ROUND_HALF_UP\n");
    EXPECT_EQ(sys::fs::read_file(project() / ".env"), "TOKEN=1");
    // The record keeps describing the starter although the edited copy was written: the size is
    // that of the starter's file. It serves as the reference for what was changed.
    EXPECT_EQ(record["starterFiles"][1]["path"], "src/invoice.py");
    EXPECT_EQ(record["starterFiles"][1]["bytes"], ax::starter_files()[1]["content"].get<std::string>().size());

    const auto accepted = outbox()["accepted"];
    EXPECT_EQ(accepted["revision"], 7);
    // No PUT has been answered, so there is no hash from the platform to store. The local
    // fingerprint covers edited_copy() without .env and build/out.txt; counting those would make
    // the untouched folder look changed.
    EXPECT_EQ(accepted["filesSha256"], nullptr);
    EXPECT_EQ(accepted["localFingerprint"], ax::fingerprint(edited_copy()));
    EXPECT_EQ(outbox()["conflict"], nullptr);
    // An untouched folder is what the website holds.
    EXPECT_EQ(state_of("eng_authored_files_status"), (std::pair<std::string, Json>{"accepted", nullptr}));
    platform.clear_log();
    // The folder's fingerprint equals the accepted one, so the sync answers from the stored state
    // and sends nothing.
    EXPECT_EQ(ok("eng_authored_sync_files")["state"], "accepted");
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(AuthoredBridge, LeavesAFolderInTheWayUntouched) {
    ax::set_consented(platform);
    stdfs::create_directories(project());
    // One hidden file is enough to make the folder count as occupied, so the check must not skip
    // dot files.
    std::ofstream{project() / ".keep"} << "mine";
    EXPECT_EQ(refusal("eng_authored_prepare"),
              "io error: a project folder for this task already exists; it was left untouched");
    stdfs::remove_all(project());
    std::ofstream{project()} << "a file";
    EXPECT_EQ(refusal("eng_authored_prepare"),
              "io error: a project folder for this task already exists; it was left untouched");
    EXPECT_EQ(sys::fs::read_file(project()), "a file");
    // A refusal leaves no staging folder, record or outbox. Any of them would make a later call
    // believe that the project had been prepared.
    EXPECT_FALSE(stdfs::exists(attempt_dir() / ".project.partial"));
    EXPECT_FALSE(stdfs::exists(state("json")));
    EXPECT_FALSE(stdfs::exists(state("outbox.json")));

    // An empty folder, and a staging folder left by a crashed run, give way.
    stdfs::remove(project());
    stdfs::create_directories(project());
    stdfs::create_directories(attempt_dir() / ".project.partial" / "old");
    ok("eng_authored_prepare");
    EXPECT_TRUE(stdfs::is_regular_file(project() / "README.md"));
    EXPECT_FALSE(stdfs::exists(attempt_dir() / ".project.partial"));
}

TEST_F(AuthoredBridge, TellsTheFolderStateWithoutAsking) {
    auto local = ok("eng_authored_local");
    // The whole object is compared, so all four keys are present, with null where nothing is
    // known, even before the project exists.
    EXPECT_EQ(local, (Json{{"local", nullptr}, {"plannedProjectDir", project().string()}, {"folderState", "not_created"},
                           {"lastAccepted", nullptr}}));
    ax::set_consented(platform);
    const auto record = ok("eng_authored_prepare");
    local = ok("eng_authored_local");
    EXPECT_EQ(local["folderState"], "ready");
    EXPECT_EQ(local["local"], record);
    EXPECT_EQ(local["lastAccepted"]["revision"], 1);

    stdfs::remove_all(project());
    platform.clear_log();
    local = ok("eng_authored_local");
    // The record is still on disk, but without its folder it is not reported as local. The
    // accepted revision stays, as the backup on the website is not affected by the loss.
    EXPECT_EQ(local["folderState"], "missing");
    EXPECT_EQ(local["local"], nullptr);
    EXPECT_EQ(local["plannedProjectDir"], project().string());
    EXPECT_EQ(local["lastAccepted"]["revision"], 1);
    EXPECT_EQ(state_of("eng_authored_files_status").first, "missing");
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(AuthoredBridge, BacksUpEditsAndTellsWhatIsPending) {
    ax::set_consented(platform);
    ok("eng_authored_prepare");
    platform.clear_log();
    write("src/invoice.py", "from decimal import ROUND_HALF_UP\n");
    // The status compares fingerprints and only reports. Sending is left to the sync.
    EXPECT_EQ(state_of("eng_authored_files_status"), (std::pair<std::string, Json>{"pending", nullptr}));
    EXPECT_TRUE(platform.requests().empty());

    const auto synced = ok("eng_authored_sync_files");
    EXPECT_EQ(synced["state"], "accepted");
    EXPECT_EQ(synced["accepted"]["revision"], 2);
    // The hash the platform returned equals the fingerprint of the files it now stores, so both
    // sides compute it in the same way.
    EXPECT_EQ(synced["accepted"]["filesSha256"], ax::fingerprint(ax::website_copy(platform)["files"]));
    EXPECT_EQ(synced["serverRevision"], nullptr);
    EXPECT_EQ(synced["backupDir"], nullptr);
    ASSERT_EQ(puts().size(), 1u);
    const auto body = Json::parse(puts()[0].body);
    EXPECT_EQ(body["baseRevision"], 1);
    EXPECT_EQ(body["files"][1], (Json{{"content", "from decimal import ROUND_HALF_UP\n"}, {"path", "src/invoice.py"}}));
    // Fixes the start of the body as text: the keys are in alphabetical order and the files in
    // path order, with no blanks between them.
    EXPECT_EQ(puts()[0].body.rfind(R"({"baseRevision":1,"files":[{"content":"# Invoice rounding)", 0), 0u);
    EXPECT_EQ(state_of("eng_authored_files_status").first, "accepted");

    // The copy moves on to newer revisions of the same files, twice: pending.
    write("src/invoice.py", "edited again\n");
    const auto same_files = ax::website_copy(platform)["files"];
    int next = 3;
    // Each refusal names a newer revision whose files are those accepted last, so nothing was
    // edited on the website and the sync may retry on the new base. It sends on base 2, then on
    // base 3, and gives up after the second refusal instead of looping.
    platform.on("PUT", FILES, [&](const fake::RecordedRequest&, const std::smatch&) {
        return Reply::json(409, {{"current", {{"revision", next++}, {"files", same_files}}}});
    });
    platform.clear_log();
    EXPECT_EQ(state_of("eng_authored_sync_files"), (std::pair<std::string, Json>{"pending", PENDING}));
    ASSERT_EQ(puts().size(), 2u);
    EXPECT_EQ(Json::parse(puts()[0].body)["baseRevision"], 2);
    EXPECT_EQ(Json::parse(puts()[1].body)["baseRevision"], 3);

    // Each answer is final for its sync, so one PUT is sent. A 500 may pass and is "interrupted";
    // a refusal with or without a reason is "blocked". The conflict has to be the last row,
    // because it stays open and later syncs would send nothing.
    const struct { const char* name; Reply reply; std::string state; Json detail; } answers[] = {
        {"a server error", Reply::text(500, ""), "interrupted",
         PENDING + " (platform error: save files: HTTP 500 Internal Server Error)"},
        {"a refusal with its reason", Reply::json(422, {{"error", "files too large"}}), "blocked", "files too large"},
        {"a refusal without one", Reply::text(409, "<html>no</html>", "text/html"), "blocked", "Quorin did not accept the files."},
        {"a copy that differs from both", Reply::json(409, {{"current", {{"revision", 9}, {"files", ax::starter_files()}}}}),
         "conflict", nullptr},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        platform.on("PUT", FILES, a.reply);
        platform.clear_log();
        EXPECT_EQ(state_of("eng_authored_sync_files"), (std::pair<std::string, Json>{a.state, a.detail}));
        EXPECT_EQ(puts().size(), 1u);
    }
    // The conflict stays open: nothing is compared or sent.
    platform.clear_log();
    const auto conflict = ok("eng_authored_files_status");
    EXPECT_EQ(conflict["state"], "conflict");
    // The revision comes from the refused PUT and was stored with the conflict, so the status can
    // name it without a request.
    EXPECT_EQ(conflict["serverRevision"], 9);
    EXPECT_EQ(ok("eng_authored_sync_files")["state"], "conflict");
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(AuthoredBridge, NeitherSendsNorCountsWhatCannotBeSent) {
    ax::set_consented(platform);
    ok("eng_authored_prepare");
    // The bytes 0x89 and 0xFF make this invalid UTF-8. The extension plays no part, as the file is
    // named .txt.
    write("logo.txt", "\x89PNG\xff");
    const std::string not_text =
        "execution error: logo.txt is not a text file. Work samples accept text files only; remove it or move it out of "
        "the project folder.";
    platform.clear_log();
    // One such file blocks the whole sync; the others are not sent without it. Status and sync
    // give the same reason, so the user sees it before anything is tried.
    EXPECT_EQ(state_of("eng_authored_files_status"), (std::pair<std::string, Json>{"blocked", not_text}));
    EXPECT_EQ(state_of("eng_authored_sync_files"), (std::pair<std::string, Json>{"blocked", not_text}));
    EXPECT_TRUE(platform.requests().empty());
    stdfs::remove(project() / "logo.txt");

    write("README.md", "changed");
    // A success without a revision cannot serve as the next base. It is an error, and the outbox
    // stays byte for byte as it was, so the edit still counts as not accepted.
    platform.on("PUT", FILES, Reply::json(200, {{"filesSha256", "x"}}));
    const auto before = sys::fs::read_file(state("outbox.json"));
    EXPECT_EQ(refusal("eng_authored_sync_files"), "platform error: save files: unexpected response (no revision)");
    EXPECT_EQ(sys::fs::read_file(state("outbox.json")), before);
}

TEST_F(AuthoredBridge, TheFirstSyncTakesItsBaseFromTheWebsite) {
    prepare_from_starter();
    write("src/invoice.py", "from decimal import ROUND_HALF_UP\n");

    // The task closed: no copy to compare with.
    ax::set_closed(platform, true);
    // Without a stored base the sync must ask for the website copy, and a closed task does not
    // provide one. It stops there and does not guess a base.
    EXPECT_EQ(state_of("eng_authored_sync_files"),
              (std::pair<std::string, Json>{
                  "interrupted",
                  PENDING + " (platform error: save files: the website copy is not available while the task is closed)"}));
    ax::set_closed(platform, false);

    // The website already holds these files: accepted without a PUT.
    ax::set_website_copy(platform, 4, edited_copy());
    platform.clear_log();
    auto synced = ok("eng_authored_sync_files");
    EXPECT_EQ(synced["state"], "accepted");
    EXPECT_EQ(synced["accepted"]["revision"], 4);
    EXPECT_EQ(synced["accepted"]["filesSha256"], nullptr);
    EXPECT_TRUE(puts().empty());
}

TEST_F(AuthoredBridge, TheFirstSyncOfAnUntouchedStarterSendsAtItsRevision) {
    prepare_from_starter();
    // The website still holds the plain starter, so no work there can be lost. The local edit is
    // sent on base 3 and becomes revision 4.
    ax::set_website_copy(platform, 3, ax::starter_files());
    write("src/invoice.py", "from decimal import ROUND_HALF_UP\n");
    const auto synced = ok("eng_authored_sync_files");
    ASSERT_EQ(puts().size(), 1u);
    EXPECT_EQ(Json::parse(puts()[0].body)["baseRevision"], 3);
    EXPECT_EQ(synced["accepted"]["revision"], 4);
    EXPECT_EQ(synced["accepted"]["filesSha256"], ax::fingerprint(edited_copy()));
}

TEST_F(AuthoredBridge, KeepsTheLocalFilesOverAnEditedWebsiteCopy) {
    prepare_from_starter();
    // Here the website differs from both the starter and the local files. Either version may be
    // wanted, so nothing is sent until the user has chosen.
    ax::set_website_copy(platform, 5, edited_copy());
    write("src/invoice.py", "mine\n");
    const auto conflict = ok("eng_authored_sync_files");
    EXPECT_EQ(conflict["state"], "conflict");
    EXPECT_EQ(conflict["serverRevision"], 5);
    EXPECT_TRUE(puts().empty());

    const auto before = sys::fs::read_file(state("outbox.json"));
    // An unknown choice is refused while a conflict is open and leaves it open, as the unchanged
    // outbox shows.
    EXPECT_EQ(refusal("eng_authored_resolve_files", {{"choice", "Keep_Local"}}), "execution error: unknown choice");
    EXPECT_EQ(sys::fs::read_file(state("outbox.json")), before);

    const auto kept = ok("eng_authored_resolve_files", {{"choice", "keep_local"}});
    ASSERT_EQ(puts().size(), 1u);
    // The base is the revision that the conflict recorded. The PUT replaces exactly the version
    // the user decided against and gives revision 6.
    EXPECT_EQ(Json::parse(puts()[0].body)["baseRevision"], 5);
    EXPECT_EQ(kept["state"], "accepted");
    EXPECT_EQ(kept["accepted"]["revision"], 6);
    EXPECT_EQ(ax::website_copy(platform)["files"][1]["content"], "mine\n");

    // No conflict: any choice is the sync's answer.
    EXPECT_EQ(ok("eng_authored_resolve_files", {{"choice", "whatever"}})["state"], "accepted");
}

TEST_F(AuthoredBridge, TakesTheWebsiteCopyAndKeepsTheOldFolderAsABackup) {
    prepare_from_starter();
    ax::set_website_copy(platform, 5, edited_copy());
    write("src/invoice.py", "mine\n");
    write("notes.txt", "my notes\n");
    EXPECT_EQ(ok("eng_authored_sync_files")["state"], "conflict");
    // A staging folder from an interrupted run. It must be cleared first, or its contents would
    // end up in the new project folder.
    stdfs::create_directories(attempt_dir() / ".project.website" / "left-over");

    // A copy that cannot be written touches nothing.
    Json too_many = Json::array();
    // 501 files fail the check on the number of files, the same one a starter has to pass. It runs
    // before the folders are exchanged.
    for (int i = 0; i < 501; ++i) too_many.push_back({{"path", fmt::format("f{}.txt", i)}, {"content", ""}});
    ax::set_website_copy(platform, 5, too_many);
    EXPECT_EQ(refusal("eng_authored_resolve_files", {{"choice", "use_website"}}),
              "assignment integrity check failed: the starter has an unexpected number of files");
    EXPECT_EQ(sys::fs::read_file(project() / "src/invoice.py"), "mine\n");
    // The conflict is still open after the failure, so the user can choose again.
    EXPECT_EQ(outbox()["conflict"]["serverRevision"], 5);

    ax::set_website_copy(platform, 5, edited_copy());
    const auto taken = ok("eng_authored_resolve_files", {{"choice", "use_website"}});
    EXPECT_EQ(taken["state"], "accepted");
    EXPECT_EQ(taken["serverRevision"], nullptr);
    EXPECT_EQ(taken["detail"], nullptr);
    EXPECT_EQ(taken["accepted"]["revision"], 5);
    // Nothing was sent, yet the hash is set here, unlike after preparing from a website copy,
    // where it is null.
    EXPECT_EQ(taken["accepted"]["filesSha256"], ax::fingerprint(edited_copy()));
    const std::string backup = taken["backupDir"];
    // The folder carries the first eight characters of the attempt id, and the backup's name ends
    // in a date and a time, which keeps backups made at different times apart.
    EXPECT_TRUE(std::regex_match(backup, std::regex{".*/engineering-a7c3e1f5/project-before-website-copy-[0-9]{8}-[0-9]{6}"}))
        << backup;
    EXPECT_EQ(sys::fs::read_file(stdfs::path{backup} / "src/invoice.py"), "mine\n");
    EXPECT_EQ(sys::fs::read_file(stdfs::path{backup} / "notes.txt"), "my notes\n");
    EXPECT_EQ(sys::fs::read_file(project() / "src/invoice.py"), "from decimal import ROUND_HALF_UP\n");
    // The old folder is moved aside as a whole and not merged, so a file that only existed locally
    // is found in the backup alone.
    EXPECT_FALSE(stdfs::exists(project() / "notes.txt"));
    EXPECT_FALSE(stdfs::exists(attempt_dir() / ".project.website"));
    EXPECT_EQ(outbox()["conflict"], nullptr);
    platform.clear_log();
    // The new folder matches the accepted fingerprint, so the exchange does not leave an edit
    // pending that the next sync would send.
    EXPECT_EQ(state_of("eng_authored_files_status"), (std::pair<std::string, Json>{"accepted", nullptr}));
    EXPECT_EQ(ok("eng_authored_sync_files")["state"], "accepted");
    EXPECT_TRUE(platform.requests().empty());
}
