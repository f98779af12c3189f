/*
 * Checks how capture session folders on disk become a listing, a link state and a coverage record,
 * and how session cards are fetched from the platform. Most of the folder tests build a state
 * folder with CliFolder, which points QUORIN_CLI_HOME at a temporary home, then call the library
 * directly and look at the JSON it produces. That JSON is compared as text where key order matters
 * and parsed where the values are enough. The readers of session.json, sync.json and the coverage
 * manifest also get tables of good and bad input. The cards tests run signed in against a fake
 * platform, whose replies they change and whose requests they count.
 */
#include "capture/capture_sessions.hpp"

#include "fake_platform/fixtures_capture.hpp"
#include "service/auth.hpp"
#include "support/errors.hpp"
#include "support/signed_in_test.hpp"
#include "support/temp_home.hpp"
#include "support/unprivileged.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorin;
namespace stdfs = std::filesystem;
using Json = nlohmann::json;
using test::error_of;

namespace {

// The tool's state folder in a fresh home, named by QUORIN_CLI_HOME.
class CliFolder {
public:
    // The variable outlives this object, but the last argument makes setenv overwrite, so the next
    // CliFolder takes over with its own root.
    CliFolder() { ::setenv("QUORIN_CLI_HOME", root.c_str(), 1); }

    // Naming the path creates nothing. Until a test writes a file or makes a folder, the state
    // root itself does not exist, and StateFolderAndLinkState starts from that.
    stdfs::path sessions() const { return root / "capture" / "sessions"; }

    // Missing parent folders are made on the way, so a test can name a deep path at once. Binary
    // mode keeps the bytes exactly as given.
    void file(const stdfs::path& path, const std::string& content) const {
        stdfs::create_directories(path.parent_path());
        std::ofstream{path, std::ios::binary} << content;
    }
    // A session folder holding `record` as its session.json.
    stdfs::path session(const std::string& name, const Json& record) const {
        const auto dir = sessions() / name;
        file(dir / "session.json", record.dump());
        return dir;
    }
    // A session folder holding a valid record of that name.
    stdfs::path started(const std::string& name, const std::string& started_at) const {
        return session(name, record(name, started_at));
    }
    // Folder and record get the same name here, which the listing requires. Tests that want a
    // mismatch pass a record of their own.
    stdfs::path session(const std::string& name) const { return session(name, record(name)); }

    // A minimal valid record: serverSessionId, stoppedAt and the adapter's toolVersion are left
    // out because they are optional. Json::array pins the adapters down as an array holding one
    // object, whatever the nested braces might otherwise be read as.
    static Json record(const std::string& id, const std::string& started_at = "2025-03-01T10:00:00Z") {
        return {{"version", 1},
                {"clientSessionId", id},
                {"root", "/home/ana/ledger"},
                {"label", "ledger work"},
                {"consent", {{"projectFiles", true}, {"aiContent", false}}},
                {"status", "active"},
                {"startedAt", started_at},
                {"serverStopped", false},
                {"adapters", Json::array({{{"adapter", "cursor"}, {"adapterVersion", "1.2.0"}}})}};
    }

    // Members are initialised in the order they are declared, so home has to stay above root,
    // which is built from its path.
    test::TempHome home;
    stdfs::path root = home.path() / "cli";
};

// The answer as written, keys in their order.
std::string listed_text() { return json::dump(capture_sessions::to_json(capture_sessions::capture_list_sessions())); }
// Parsing loses the order of the keys, so tests that care about it use listed_text instead.
Json listed() { return Json::parse(listed_text()); }

// The ids keep the order of the listing, which lets the same helper check both filtering and
// sorting.
std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    const auto list = listed();
    for (const auto& row : list.at("sessions")) ids.push_back(row.at("clientSessionId"));
    return ids;
}

// Every path below `root` with its kind, size and content, to see that nothing changed.
std::string tree(const stdfs::path& root) {
    std::string out;
    for (const auto& entry : stdfs::recursive_directory_iterator{root}) {
        // symlink_status gives the kind of the entry itself and not of its target, so replacing a
        // file by a link to an equal file would show up.
        out += entry.path().string() + " " + std::to_string(static_cast<int>(entry.symlink_status().type()));
        // is_regular_file follows links, hence the second condition. Pipes fail the first one and
        // are never opened, which matters because reading a pipe without a writer would block.
        if (entry.is_regular_file() && !entry.is_symlink()) {
            std::ifstream in{entry.path(), std::ios::binary};
            out += " " + std::string{std::istreambuf_iterator<char>{in}, {}};
        }
        out += "\n";
    }
    return out;
}

}  // namespace

// The root comes from QUORIN_CLI_HOME if that holds something after trimming, then from
// USERPROFILE, then from HOME, and at last from the working folder. A value that is empty or not
// UTF-8 is passed over at each step.
TEST(CaptureSessions, StateRootFromTheEnvironment) {
    // Trimming covers Unicode blanks: the bytes e2 80 83 are an em space and disappear like the
    // tab. The home folders are not trimmed, so " /h " keeps both of its blanks in the result. A
    // relative CLI home stays relative.
    const struct {
        const char* cli_home;  // nullptr: unset
        const char* userprofile;
        const char* home;
        const char* root;
    } cases[] = {
        {"  /tmp/cli  ", "/u", "/h", "/tmp/cli"},
        {"\t/tmp/cli\xe2\x80\x83", nullptr, "/h", "/tmp/cli"},
        {"relative/cli", nullptr, "/h", "relative/cli"},
        {"   ", nullptr, "/h", "/h/Library/Application Support/Quorin/cli"},
        {"/tmp/\xff", nullptr, "/h", "/h/Library/Application Support/Quorin/cli"},
        {nullptr, "/u", "/h", "/u/Library/Application Support/Quorin/cli"},
        // An empty home used to give a folder below the working folder.
        {nullptr, "", "/h", "/h/Library/Application Support/Quorin/cli"},
        {nullptr, "", "", "./Library/Application Support/Quorin/cli"},
        {nullptr, "/u\xff", "/h", "/h/Library/Application Support/Quorin/cli"},
        {nullptr, nullptr, nullptr, "./Library/Application Support/Quorin/cli"},
        {nullptr, nullptr, " /h ", " /h /Library/Application Support/Quorin/cli"},
    };
    // Unset and empty are different inputs in the table, so a null pointer removes the variable
    // instead of setting it to an empty text.
    const auto set = [](const char* name, const char* value) {
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        set("QUORIN_CLI_HOME", c.cli_home);
        set("USERPROFILE", c.userprofile);
        set("HOME", c.home);
        EXPECT_EQ(capture_sessions::cli_state_root().string(), c.root);
    }
}

// A record is taken whole or not at all: one required key that is missing or has the wrong type
// makes the reader return nothing.
TEST(CaptureSessions, ReadsOnlyValidSessionRecords) {
    const auto base = CliFolder::record("s");
    // Works on the finished text, for input a Json value cannot hold, such as a repeated key or
    // broken UTF-8. The text searched for must occur, because replace throws when find has
    // returned npos.
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Changes a copy, so a case starts from the complete record and differs from it in one point.
    const auto with = [&](const std::function<void(Json&)>& change) {
        auto r = base;
        change(r);
        return r.dump();
    };
    // Unknown keys are ignored, and the optional serverSessionId, stoppedAt and toolVersion may be
    // null but not of another type. The version must be written as an integer that fits 32 bits,
    // so 1.0 and 4294967296 are both refused. For the repeated key, substr(1) cuts the opening
    // brace off the record so that a second label can be put in front.
    const struct {
        const char* what;
        std::string text;
        bool valid;
    } cases[] = {
        {"complete", base.dump(), true},
        {"unknown keys", with([](Json& r) { r["extra"] = {1, 2}; }), true},
        {"version 2", with([](Json& r) { r["version"] = 2; }), true},  // read; the listing leaves it out
        {"version as text", with([](Json& r) { r["version"] = "1"; }), false},
        {"version 1.0", replaced(base.dump(), R"("version":1)", R"("version":1.0)"), false},
        {"version past 32 bits", with([](Json& r) { r["version"] = 4294967296LL; }), false},
        {"without adapters", with([](Json& r) { r.erase("adapters"); }), false},
        {"null label", with([](Json& r) { r["label"] = nullptr; }), false},
        {"null server id", with([](Json& r) { r["serverSessionId"] = nullptr; }), true},
        {"server id as number", with([](Json& r) { r["serverSessionId"] = 3; }), false},
        {"stoppedAt null", with([](Json& r) { r["stoppedAt"] = nullptr; }), true},
        {"consent without aiContent", with([](Json& r) { r["consent"].erase("aiContent"); }), false},
        {"consent as text", with([](Json& r) { r["consent"] = "yes"; }), false},
        {"adapter without version", with([](Json& r) { r["adapters"][0].erase("adapterVersion"); }), false},
        {"adapter tool version null", with([](Json& r) { r["adapters"][0]["toolVersion"] = nullptr; }), true},
        {"adapter tool version number", with([](Json& r) { r["adapters"][0]["toolVersion"] = 1; }), false},
        {"adapter as text", with([](Json& r) { r["adapters"] = {"cursor"}; }), false},
        {"repeated key", R"({"label":"a",)" + base.dump().substr(1), false},
        {"trailing data", base.dump() + " {}", false},
        {"an array", "[1]", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(capture_sessions::read_local_session(c.text).has_value(), c.valid);
    }

    // A key repeated inside an adapter entry is refused as well, even though the last of the two
    // values is a valid one.
    EXPECT_FALSE(capture_sessions::read_local_session(
        replaced(base.dump(), R"("adapter":"cursor")", R"("adapter":"codex-app-server","adapter":"cursor")")));
    // The bad bytes are put in after the dump, since dump itself throws on text that is not UTF-8.
    EXPECT_FALSE(capture_sessions::read_local_session(replaced(base.dump(), "ledger work", "ledg\xff\xfe work")));
    // An optional field that is present is kept as text, and those left out read as nullopt, not
    // as empty strings.
    const auto read = capture_sessions::read_local_session(with([](Json& r) { r["serverSessionId"] = "srv"; }));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->server_session_id, "srv");
    EXPECT_EQ(read->adapters.at(0).tool_version, std::nullopt);
    EXPECT_EQ(read->stopped_at, std::nullopt);
}

TEST(CaptureSessions, SyncRecordWithOtherTypesIsAbsent) {
    const struct {
        const char* text;
        bool present;
    } cases[] = {
        {"{}", true},
        {R"({"sent":3,"rejected":null,"lastError":"","lastSuccessAt":"2025-03-01T10:00:00Z","other":[1]})", true},
        {R"({"sent":"3"})", false},
        {R"({"sent":-1})", false},
        {R"({"sent":4294967296})", false},
        {R"({"duplicates":1.5})", false},
        {R"({"lastError":7})", false},
        {R"({"sent":1,"sent":2})", false},
        {"[]", false},
        {"nope", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(capture_sessions::read_sync_record(c.text).has_value(), c.present);
    }
}

// A folder is listed if it is a real directory whose session.json is a regular file, parses, has
// version 1 and names exactly that folder. Every entry but "good" breaks one of these conditions.
TEST(CaptureSessions, ListsOnlyFoldersMatchingTheirRecord) {
    CliFolder cli;
    cli.session("good");
    // The names differ in case alone, so the comparison must not fold case.
    auto upper = CliFolder::record("S1");
    cli.session("s1", upper);
    // This record parses, as the table above shows, and is dropped by the listing because of its
    // version.
    auto v2 = CliFolder::record("v2");
    v2["version"] = 2;
    cli.session("v2", v2);
    // The trailing blank is in the record but not in the folder name, and it is not trimmed away
    // before comparing.
    auto spaced = CliFolder::record("padded ");
    cli.session("padded", spaced);
    auto no_adapters = CliFolder::record("bare");
    no_adapters.erase("adapters");
    cli.session("bare", no_adapters);
    stdfs::create_directories(cli.sessions() / "empty-folder");
    // The record matches the file's own name, so it is left out for lying directly among the
    // folders.
    cli.file(cli.sessions() / "loose.json", CliFolder::record("loose.json").dump());
    // A link to a valid session folder is not followed.
    const auto elsewhere = cli.home.path() / "elsewhere" / "linked";
    // The target holds a valid record under the link's name. If the link were followed, "linked"
    // would appear in the listing.
    cli.file(elsewhere / "session.json", CliFolder::record("linked").dump());
    stdfs::create_directory_symlink(elsewhere, cli.sessions() / "linked");
    // Neither is a session.json that is a link, and a pipe in its place is never waited on.
    cli.file(cli.home.path() / "outside.json", CliFolder::record("via-link").dump());
    stdfs::create_directories(cli.sessions() / "via-link");
    stdfs::create_symlink(cli.home.path() / "outside.json", cli.sessions() / "via-link" / "session.json");
    stdfs::create_directories(cli.sessions() / "piped");
    ASSERT_EQ(::mkfifo((cli.sessions() / "piped" / "session.json").c_str(), 0600), 0);

    // The snapshot is compared again after listing, which has to leave the user's folders
    // untouched, the rejected ones included.
    const auto before = tree(cli.root);
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"good"});
    EXPECT_EQ(tree(cli.root), before);
}

// Pins one complete row as text, including key order and the values derived from sync.json and the
// adapter.
TEST(CaptureSessions, RowOfOneSession) {
    CliFolder cli;
    auto record = CliFolder::record("9a-session", "2025-03-01T10:00:00Z");
    record["serverSessionId"] = fake::capture_fixtures::CARDS_SESSION_ID;
    // The literal is split because a hex escape takes every hex digit that follows it: joined up,
    // the "d" of "dger" would become part of \xa9.
    record["root"] = "/home/ana/l\xc3\xa9" "dger";
    record["stoppedAt"] = "2025-03-01T11:00:00Z";
    record["status"] = "stopped";
    record["serverStopped"] = true;
    // The unknown key "x" must not reach the row, which repeats the three known adapter fields and
    // nothing else.
    record["adapters"] = {{{"adapter", "claude-code"}, {"adapterVersion", "0.4.1"}, {"toolVersion", "2.1"}, {"x", 1}}};
    const auto dir = cli.session("9a-session", record);
    // The 41 becomes eventsSentTotal. With an empty outbox, a confirmed stop and no error, the
    // success time gives "Up to date on Quorin".
    cli.file(dir / "sync.json", R"({"sent":41,"lastSuccessAt":"2025-03-01T11:00:05Z"})");
    const auto text = listed_text();
    const auto start = text.find(R"({"clientSessionId")");
    ASSERT_NE(start, std::string::npos);
    // The text "]}}]" closes the blind spots, the coverage, the row and the list of sessions.
    // Adding 3 keeps the first three of these brackets and cuts the last, leaving exactly the row.
    // The delimiter x is needed where the text itself contains a closing parenthesis followed by a
    // quote.
    EXPECT_EQ(text.substr(start, text.find("]}}]") + 3 - start),
              std::string{R"({"clientSessionId":"9a-session","serverSessionId":")"} +
                  fake::capture_fixtures::CARDS_SESSION_ID +
                  R"(","status":"stopped","label":"ledger work","rootDisplay":"/home/ana/l)" "\xc3\xa9" R"(dger",)"
                  R"("startedAt":"2025-03-01T10:00:00Z","stoppedAt":"2025-03-01T11:00:00Z",)"
                  R"("adapters":[{"adapter":"claude-code","adapterVersion":"0.4.1","toolVersion":"2.1"}],)"
                  R"("consent":{"projectFiles":true,"aiContent":false},"eventsInOutbox":0,"eventsSentTotal":41,)"
                  R"("droppedOnClient":{},"pendingUpload":false,"uploadStatus":"Up to date on Quorin","serverStopped":true,)"
                  R"("coverage":{"source":"local_estimate","coverageStatus":"partial_consent_or_drops",)"
                  R"("countsByCategory":{},"unsupportedEventsCount":null,"missingEventSignals":)"
                  R"(["Edits outside Claude Code tool calls","Hidden model chain-of-thought",)"
                  R"x("PreToolUse permission gating (not installed)"],"blindSpots":)x"
                  R"(["Only events from installed hooks inside the recorded folder are visible.",)"
                  R"("Missing capture means unknown, not manual authorship."]}})");
}

// Outbox entries are counted by extension, while drops are grouped by the part of the name before
// the first dot.
TEST(CaptureSessions, CountsOutboxAndDrops) {
    CliFolder cli;
    const auto dir = cli.session("s");
    // The extension must be exactly .json, so b.JSON and c.json.tmp do not count. A name that is
    // just ".json" has no extension, whereas "..json" has one.
    for (const char* name : {"a.json", "b.JSON", ".json", "c.json.tmp", "..json", "e.b.json"}) cli.file(dir / "outbox" / name, "{}");
    // The kind of the entry is not looked at, so a folder with a matching name is counted too.
    stdfs::create_directories(dir / "outbox" / "d.json");
    // The two network files add up to 2, and "noext" is its own group. In .DS_Store nothing stands
    // before the dot, so it is left out. The byte ff is not UTF-8 and comes out as the replacement
    // character, since the answer has to be valid JSON text.
    for (const char* name : {"network.1.json", "network.2.json", "fs.json", "noext", ".DS_Store", "bad\xff.json"})
        cli.file(dir / "drops" / name, "{}");
    const auto row = listed().at("sessions").at(0);
    EXPECT_EQ(row.at("eventsInOutbox"), 4);  // a.json, ..json, e.b.json and the folder d.json
    EXPECT_EQ(row.at("droppedOnClient"), (Json{{"network", 2}, {"fs", 1}, {"noext", 1}, {"bad\xef\xbf\xbd", 1}}));
    EXPECT_EQ(row.at("uploadStatus"), "4 event(s) waiting to send");
    EXPECT_EQ(row.at("pendingUpload"), true);

    // An outbox or drops that is a file, or a link, counts nothing.
    stdfs::remove_all(dir / "outbox");
    stdfs::remove_all(dir / "drops");
    cli.file(dir / "outbox", "x");
    // The linked folder holds an entry that would be counted as "x" if the link were followed.
    stdfs::create_directories(cli.home.path() / "drops-elsewhere" / "x.json");
    stdfs::create_directory_symlink(cli.home.path() / "drops-elsewhere", dir / "drops");
    const auto bare = listed().at("sessions").at(0);
    EXPECT_EQ(bare.at("eventsInOutbox"), 0);
    EXPECT_EQ(bare.at("droppedOnClient"), Json::object());
}

// Waiting files decide first, even over an error and an unconfirmed stop. Without them an
// unconfirmed stop is reported, a non-empty error wins over an earlier success, and a success time
// gives "Up to date on Quorin". When none of these applies, nothing is waiting.
TEST(CaptureSessions, UploadStatusRules) {
    // The status is compared exactly, so "Stopped" does not count as stopped. With "sent" given as
    // text the whole sync record is absent, so its success time is lost as well and the total is
    // 0.
    const struct {
        const char* what;
        int outbox;
        const char* status;
        bool server_stopped;
        const char* sync;  // nullptr: no sync.json
        const char* text;
        // True for waiting files and for a stop not yet confirmed. A failed send alone does not
        // set it.
        bool pending;
        int sent;
    } cases[] = {
        {"outbox first", 3, "stopped", false, R"({"lastError":"boom"})", "3 event(s) waiting to send", true, 0},
        {"stopped locally", 0, "stopped", false, R"({"sent":5})", "Stopped locally; stop not confirmed on Quorin yet", true, 5},
        {"stopped and confirmed", 0, "stopped", true, nullptr, "Nothing waiting to send", false, 0},
        {"Stopped is not stopped", 0, "Stopped", false, nullptr, "Nothing waiting to send", false, 0},
        {"no sync record", 0, "active", false, nullptr, "Nothing waiting to send", false, 0},
        {"empty error, success", 0, "active", false, R"({"lastError":"","lastSuccessAt":"2025-03-01T10:00:00Z"})",
         "Up to date on Quorin", false, 0},
        {"error", 0, "active", false, R"({"sent":2,"lastError":"HTTP 503","lastSuccessAt":"2025-03-01T10:00:00Z"})",
         "Last send failed: HTTP 503", false, 2},
        {"never succeeded", 0, "active", false, R"({"sent":2,"lastError":null})", "Nothing waiting to send", false, 2},
        {"sent as text", 0, "active", false, R"({"sent":"9","lastSuccessAt":"2025-03-01T10:00:00Z"})",
         "Nothing waiting to send", false, 0},
        {"sync not JSON", 0, "active", false, "{", "Nothing waiting to send", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for every case keeps the outbox and sync.json of the previous one out of
        // the result.
        CliFolder cli;
        auto record = CliFolder::record("s");
        record["status"] = c.status;
        record["serverStopped"] = c.server_stopped;
        const auto dir = cli.session("s", record);
        for (int i = 0; i < c.outbox; ++i) cli.file(dir / "outbox" / (std::to_string(i) + ".json"), "{}");
        // No file is written for a null pointer, so a missing sync.json is tested apart from one
        // that cannot be parsed. Both end in the same status.
        if (c.sync) cli.file(dir / "sync.json", c.sync);
        const auto row = listed().at("sessions").at(0);
        EXPECT_EQ(row.at("uploadStatus"), c.text);
        EXPECT_EQ(row.at("pendingUpload"), c.pending);
        EXPECT_EQ(row.at("eventsSentTotal"), c.sent);
    }
}

// Sorts by start time, latest first, and breaks ties by folder name in descending order.
TEST(CaptureSessions, NewestFirstThenGreaterFolderName) {
    CliFolder cli;
    cli.started("aaa", "2025-03-02T08:00:00Z");
    cli.started("bbb", "2025-03-01T08:00:00Z");
    cli.started("ccc", "2025-03-01T08:00:00Z");
    cli.started("ddd", "2025-02-28T08:00:00Z");
    // Shares its start time with "bbb" and "ccc". Capital letters come before small ones in byte
    // order, so descending order puts "Zed" behind both. Ignoring case would put it in front.
    cli.started("Zed", "2025-03-01T08:00:00Z");
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"aaa", "ccc", "bbb", "Zed", "ddd"}));
}

// Takes one state folder through its stages: missing, empty, with a file where the sessions
// belong, and with real sessions. The steps build on each other, so their order matters.
TEST(CaptureSessions, StateFolderAndLinkState) {
    CliFolder cli;
    // Kept as text for the check on key order; the lambda below parses it for single values. Both
    // read the disk anew at each call.
    const auto link_text = [] { return json::dump(capture_sessions::to_json(capture_sessions::cli_link_state())); };
    const auto link_state = [&] { return Json::parse(link_text()); };
    const std::string note =
        "The Quorin CLI keeps its own sign-in on this computer. This app reads capture session folders only; it does "
        "not share the CLI's credentials.";
    // QUORIN_CLI_HOME is set here, but the folder does not exist yet. The root is reported as null
    // in that case, not as the path that was looked for.
    EXPECT_EQ(link_text(),
              R"({"cliStateRoot":null,"captureFolderPresent":false,"sessionCount":0,"note":")" + note + "\"}");
    EXPECT_EQ(listed_text(),
              R"({"cliStateRoot":null,"sessions":[],"disclosureNote":"Recording only covers what happened inside )"
              R"(capture sessions you started for a chosen project folder, while hooks were installed there. )"
              R"(Missing capture means unknown, not that work was done without AI."})");

    // Once the folder exists its path is shown, although there is still no capture folder in it.
    stdfs::create_directories(cli.root);
    EXPECT_EQ(link_state().at("cliStateRoot"), cli.root.string());
    EXPECT_EQ(link_state().at("captureFolderPresent"), false);
    EXPECT_EQ(listed().at("cliStateRoot"), cli.root.string());

    // Writing the file also creates the "capture" folder above it. The capture folder now counts
    // as present, and the listing is empty instead of failing.
    cli.file(cli.root / "capture" / "sessions", "not a folder");
    EXPECT_EQ(link_state().at("captureFolderPresent"), true);
    EXPECT_EQ(listed().at("sessions"), Json::array());

    // The file has to go first, because a folder of the same name could not be created in its
    // place.
    stdfs::remove(cli.root / "capture" / "sessions");
    cli.session("one");
    cli.session("two");
    // This record lacks nearly all of its required keys. Three folders exist and two are counted,
    // so the count follows the rules of the listing.
    cli.session("broken", Json{{"version", 1}});
    EXPECT_EQ(link_state().at("sessionCount"), 2);
}

// A sessions folder that exists but cannot be read must give an error. An empty list would look as
// if there were no sessions.
TEST(CaptureSessions, UnlistableSessionsFolderFails) {
    CliFolder cli;
    cli.session("one");
    // Open to the user the check runs as, but the sessions folder itself cannot be read.
    for (const auto& p : {cli.home.path(), cli.root, cli.root / "capture"})
        stdfs::permissions(p, stdfs::perms::owner_all | stdfs::perms::others_read | stdfs::perms::others_exec);
    // Root can read a folder whatever its permissions say, so the calls below run with ordinary
    // rights.
    stdfs::permissions(cli.sessions(), stdfs::perms::none);
    // Both messages are joined with a bar into one text, so a single run without privileges covers
    // both commands.
    const auto result = test::unprivileged([] {
        return error_of([] { capture_sessions::capture_list_sessions(); }) + "|" +
               error_of([] { capture_sessions::cli_link_state(); });
    });
    // Access is given back before the skip or the comparison, so the folder can be read and
    // deleted again whatever the outcome.
    stdfs::permissions(cli.sessions(), stdfs::perms::owner_all);
    // Where the rights cannot be dropped the test proves nothing, so it is skipped instead of
    // failed.
    if (result == "could not drop root") GTEST_SKIP() << result;
    EXPECT_EQ(result, "execution error: could not read CLI capture folder: Permission denied|"
                      "execution error: could not read CLI capture folder: Permission denied");
}

// The signals come in the order they are declared, which differs from the alphabetical order in a
// coverage record.
TEST(CaptureCoverage, AdapterSignals) {
    EXPECT_EQ(capture_sessions::adapter_missing_signals("cursor"),
              (std::vector<std::string>{"Cursor Tab inline completions", "Manual keystrokes outside agent hooks",
                                        "Cloud background agents not in this folder"}));
    EXPECT_EQ(capture_sessions::adapter_missing_signals("codex-app-server"),
              (std::vector<std::string>{"Independent Codex sessions not started through Quorin", "Codex cloud runs",
                                        "Reasoning token streams"}));
    EXPECT_EQ(capture_sessions::adapter_missing_signals("claude-code"),
              (std::vector<std::string>{"PreToolUse permission gating (not installed)", "Hidden model chain-of-thought",
                                        "Edits outside Claude Code tool calls"}));
    // Names must match exactly. A capital letter, a trailing blank or an empty name each lead to
    // the single line for unknown adapters.
    for (const char* other : {"Cursor", "claude-code ", ""}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(capture_sessions::adapter_missing_signals(other),
                  std::vector<std::string>{"Unknown adapter \xe2\x80\x94 coverage limits not declared"});
    }
}

// A manifest that parses as JSON supplies the coverage, whatever its shape. If it is missing, not
// JSON or not UTF-8, a local estimate with fixed blind spots is used.
TEST(CaptureCoverage, FromTheManifestOrTheLocalEstimate) {
    // These two blind spots belong to the local estimate. A manifest without usable ones gets an
    // empty list instead.
    const std::string fixed = R"(["Only events from installed hooks inside the recorded folder are visible.",)"
                              R"("Missing capture means unknown, not manual authorship."])";
    // The same three signals as in AdapterSignals, but sorted.
    const std::string cursor = R"(["Cloud background agents not in this folder","Cursor Tab inline completions",)"
                               R"("Manual keystrokes outside agent hooks"])";
    // The camelCase key wins over its snake_case form whenever it is present, even when its value
    // is null or of the wrong type: "blindSpots":"none" gives an empty list and the other form
    // stays unused. Counts are kept if they are whole numbers from 0 up, so -1, 2.5, "4", 3.0 and
    // 1e2 are dropped. Larger ones stop at the 32-bit maximum, so 4294967297 becomes 4294967295.
    const struct {
        const char* what;
        // The adapters' signals are merged, sorted and freed of duplicates, so naming claude-code
        // twice adds nothing. With no adapters, the manifest's blind spots stand in as missing
        // signals, in their own order and with "one" still listed twice; the number 3 among them
        // is dropped.
        std::vector<const char*> adapters;
        // Without a value no file is written, which differs from a file with useless content,
        // though both lead to the local estimate.
        std::optional<std::string> manifest;
        std::string coverage;
    } cases[] = {
        {"no manifest",
         {"claude-code", "cursor", "claude-code"},
         std::nullopt,
         R"({"source":"local_estimate","coverageStatus":"partial_consent_or_drops","countsByCategory":{},)"
         R"("unsupportedEventsCount":null,"missingEventSignals":["Cloud background agents not in this folder",)"
         R"("Cursor Tab inline completions","Edits outside Claude Code tool calls","Hidden model chain-of-thought",)"
         R"x("Manual keystrokes outside agent hooks","PreToolUse permission gating (not installed)"],"blindSpots":)x" +
             fixed + "}"},
        {"no manifest, no adapters", {}, std::nullopt,
         R"({"source":"local_estimate","coverageStatus":"partial_consent_or_drops","countsByCategory":{},)"
         R"("unsupportedEventsCount":null,"missingEventSignals":[],"blindSpots":)" + fixed + "}"},
        {"not JSON", {"cursor"}, "coverage: full",
         R"({"source":"local_estimate","coverageStatus":"partial_consent_or_drops","countsByCategory":{},)"
         R"("unsupportedEventsCount":null,"missingEventSignals":)" + cursor + R"(,"blindSpots":)" + fixed + "}"},
        {"not UTF-8", {}, "{\"coverageStatus\":\"f\xffull\"}",
         R"({"source":"local_estimate","coverageStatus":"partial_consent_or_drops","countsByCategory":{},)"
         R"("unsupportedEventsCount":null,"missingEventSignals":[],"blindSpots":)" + fixed + "}"},
        {"an array", {"cursor"}, "[]",
         R"({"source":"manifest_file","coverageStatus":null,"countsByCategory":{},"unsupportedEventsCount":null,)"
         R"("missingEventSignals":)" + cursor + R"(,"blindSpots":[]})"},
        {"counts of every kind", {}, R"({"countsByCategory":{"a":3,"b":-1,"c":2.5,"d":"4","e":0,"f":3.0,"g":1e2}})",
         R"({"source":"manifest_file","coverageStatus":null,"countsByCategory":{"a":3,"e":0},)"
         R"("unsupportedEventsCount":null,"missingEventSignals":[],"blindSpots":[]})"},
        // Counts past 32 bits used to be cut to their low bits, so 4294967296 showed as 0.
        {"counts past 32 bits", {},
         R"({"countsByCategory":{"big":4294967296,"max":18446744073709551615},"unsupportedEventsCount":4294967297})",
         R"({"source":"manifest_file","coverageStatus":null,"countsByCategory":{"big":4294967295,"max":4294967295},)"
         R"("unsupportedEventsCount":4294967295,"missingEventSignals":[],"blindSpots":[]})"},
        {"camelCase null wins", {}, R"({"coverageStatus":null,"coverage_status":"complete"})",
         R"({"source":"manifest_file","coverageStatus":null,"countsByCategory":{},"unsupportedEventsCount":null,)"
         R"("missingEventSignals":[],"blindSpots":[]})"},
        {"mixed forms", {"cursor"},
         R"({"coverage_status":"partial","countsByCategory":{"tool":2},"counts_by_category":{"x":9},)"
         R"("unsupported_events_count":7,"blindSpots":"none","blind_spots":["ignored"],"other":1})",
         R"({"source":"manifest_file","coverageStatus":"partial","countsByCategory":{"tool":2},)"
         R"("unsupportedEventsCount":7,"missingEventSignals":)" + cursor + R"(,"blindSpots":[]})"},
        {"snake case only", {},
         R"({"coverage_status":"ok","counts_by_category":{"x":1},"unsupported_events_count":-2,)"
         R"("blind_spots":["one","two",3,"one"]})",
         R"({"source":"manifest_file","coverageStatus":"ok","countsByCategory":{"x":1},"unsupportedEventsCount":null,)"
         R"("missingEventSignals":["one","two","one"],"blindSpots":["one","two","one"]})"},
        {"unknown adapter", {"Cursor"}, R"({"blindSpots":["b"]})",
         R"({"source":"manifest_file","coverageStatus":null,"countsByCategory":{},"unsupportedEventsCount":null,)"
         R"("missingEventSignals":["Unknown adapter \u2014 coverage limits not declared"],"blindSpots":["b"]})"},
    };
    // One home serves all cases, since the manifest path is handed over directly and no
    // environment variable is involved.
    test::TempHome home;
    const auto manifest = home.path() / "coverage-manifest.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<capture_sessions::CaptureAdapterView> adapters;
        for (const char* a : c.adapters) adapters.push_back({a, "1", std::nullopt});
        // Removes the manifest of the previous case, which a case without one would otherwise
        // read. On the first round there is nothing to remove, and that is not an error.
        stdfs::remove(manifest);
        if (c.manifest) std::ofstream{manifest, std::ios::binary} << *c.manifest;
        const auto coverage = capture_sessions::coverage_from_manifest(adapters, manifest);
        EXPECT_EQ(Json::parse(json::dump(capture_sessions::to_json(coverage))), Json::parse(c.coverage));
        // Key order is part of the record.
        EXPECT_EQ(json::dump(capture_sessions::to_json(coverage)).rfind(R"({"source":)", 0), 0u);
    }
}

// Shows that the listing finds the manifest by its fixed name beside session.json. If it were not
// picked up, the source would be "local_estimate" and the counts empty.
TEST(CaptureCoverage, ListedRowsTakeTheirFoldersManifest) {
    CliFolder cli;
    const auto dir = cli.session("s");
    cli.file(dir / "coverage-manifest.json", R"({"coverageStatus":"complete","countsByCategory":{"tool":4}})");
    const auto coverage = listed().at("sessions").at(0).at("coverage");
    EXPECT_EQ(coverage.at("source"), "manifest_file");
    EXPECT_EQ(coverage.at("countsByCategory"), (Json{{"tool", 4}}));
}

namespace {

using CaptureCards = test::SignedInTest;

constexpr const char* ID = fake::capture_fixtures::CARDS_SESSION_ID;

}  // namespace

// The platform's JSON is returned unchanged, without being fitted to a shape of its own.
TEST_F(CaptureCards, PassesTheAnswerOn) {
    EXPECT_EQ(capture_sessions::capture_session_cards(ID), fake::capture_fixtures::session_cards());
    std::string upper = ID;
    // toupper is undefined for negative values, so the character is made unsigned before the call.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(capture_sessions::capture_session_cards(upper), fake::capture_fixtures::session_cards());
    const auto path = std::string{"/api/capture/sessions/"} + ID + "/cards";
    // Both calls arrived under the same path, so the upper-case id was turned into lower case
    // before it was sent.
    EXPECT_EQ(sent("GET", path).size(), 2u);

    // A body of null is valid JSON and is passed on like any other answer, not taken for a
    // failure.
    platform.on("GET", path, fake::Reply::text(200, "null", "application/json"));
    EXPECT_TRUE(capture_sessions::capture_session_cards(ID).is_null());
}

// Ids are not trimmed, unlike the CLI home, so a blank at either end is enough to refuse one. The
// check happens locally, which the empty request log confirms.
TEST_F(CaptureCards, RefusesBadIdsWithoutARequest) {
    const std::string id = ID;
    for (const std::string& bad : {" " + id, id + " ", id.substr(1), std::string{"not-a-session"}, std::string{}}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(error_of([&] { capture_sessions::capture_session_cards(bad); }), "file not found: that capture session");
    }
    EXPECT_TRUE(platform.requests().empty());
}

// A 404 and a 401 get fixed texts and the server's own words are left out. With a 500 the "error"
// field is passed on, and without such JSON the status line stands in for it. A 200 that is not
// JSON is reported as a bad response.
TEST_F(CaptureCards, FailureAnswers) {
    const auto path = std::string{"/api/capture/sessions/"} + ID + "/cards";
    const struct {
        fake::Reply reply;
        const char* text;
    } cases[] = {
        {fake::Reply::json(404, {{"error", "nope"}}),
         "file not found: this capture session for the account signed in to this app"},
        {fake::Reply::json(500, {{"error", "busy"}}), "platform error: load session cards: busy"},
        {fake::Reply::text(503, "<html>down</html>", "text/html"),
         "platform error: load session cards: HTTP 503 Service Unavailable"},
        {fake::Reply::text(200, "<html>", "text/html"),
         "platform error: bad session cards response: error decoding response body"},
        {fake::Reply::json(401, {{"error", "expired"}}),
         "platform error: load session cards: Quorin did not accept the request; try again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Setting the same path again replaces the reply of the previous case.
        platform.on("GET", path, c.reply);
        EXPECT_EQ(error_of([] { capture_sessions::capture_session_cards(ID); }), c.text);
    }
    // An address nobody answers on.
    ::setenv("QUORIN_PLATFORM_URL", "http://127.0.0.1:1", 1);
    // The start of the message is compared and the rest left open, because it describes the
    // connection failure and can vary between systems.
    EXPECT_EQ(error_of([] { capture_sessions::capture_session_cards(ID); }).rfind("platform error: could not reach Quorin: ", 0), 0u);
}

// With no sign-in, a good and a malformed id give the same error, so the sign-in is checked before
// the id.
TEST_F(CaptureCards, SignInComesFirst) {
    auth::auth_sign_out();
    // Cleared after signing out, so that a request made by the sign-out itself cannot upset the
    // last check.
    platform.clear_log();
    for (const char* id : {ID, " bad"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(error_of([&] { capture_sessions::capture_session_cards(id); }),
                  "authentication required: sign in first, then open the session's cards");
    }
    EXPECT_TRUE(platform.requests().empty());
}
