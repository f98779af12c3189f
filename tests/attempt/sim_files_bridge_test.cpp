// The editor's file commands through quorin-devbridge, on an attempt whose project
// folder the starter download has left in place.
#include "attempt/sim_files.hpp"

#include "support/attempt_home.hpp"
#include "support/bridge_process.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"
#include "sys/time.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quorin;
namespace stdfs = std::filesystem;
using Json = nlohmann::json;

namespace {

// The tests probe this limit from both sides: a file of exactly MIB bytes is read and saved, one
// of MIB + 1 is refused.
constexpr std::size_t MIB = 1'048'576;

class SimFilesBridge : public ::testing::Test {
protected:
    // GoogleTest's ASSERT macros need a void function, so a wrong status is recorded with EXPECT
    // and null is returned. A command that succeeds without a result also gives null, and the
    // status check is what tells the two apart.
    Json ok(const std::string& command, const Json& args) {
        const auto answer = bridge.call(command, args);
        EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
        return answer.status == 200 ? answer.json() : Json{};
    }
    // The error body of a failed command, or the shell's text of a refused one.
    std::string failure(const std::string& command, const Json& args) {
        const auto answer = bridge.call(command, args);
        EXPECT_EQ(answer.status, 400) << command << ": " << answer.body;
        // Matches the start of the header, so a charset parameter after the type does not matter.
        // A JSON body becomes "code: message", for example "not_found" and "file not found:
        // missing.txt" joined by a colon and a space.
        if (answer.content_type.rfind("application/json", 0) != 0) return answer.body;
        const auto body = answer.json();
        return body.value("code", "") + ": " + body.value("message", "");
    }
    Json file_args(const std::string& path) const { return Json{{"attemptId", test::AttemptHome::ID}, {"path", path}}; }
    // Leaves baseSha256 out, and a save without it overwrites whatever is on disk. Tests that want
    // the guard add the key themselves.
    Json write_args(const std::string& path, const std::string& content) const {
        auto args = file_args(path);
        args["content"] = content;
        return args;
    }
    // A log that does not exist yet gives an empty vector, because the stream fails to open and
    // the loop body does not run. A line that is not JSON makes parse throw, so call this before a
    // test pads the log with resize_file, which fills with zero bytes.
    std::vector<Json> activity() const {
        std::vector<Json> out;
        std::ifstream in{attempt.state("activity.jsonl")};
        for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
        return out;
    }

    // Members are constructed in declaration order and destroyed in reverse, so the attempt's home
    // is there before the bridge and outlives it.
    test::AttemptHome attempt;
    test::BridgeProcess bridge;
    const Json id{{"attemptId", test::AttemptHome::ID}};
};

}  // namespace

TEST_F(SimFilesBridge, RefusesEveryPathThatCouldLeaveTheFolder) {
    attempt.write("src/app.py");
    // The link target is relative to the link's own folder, so lib/app.py leads to the real
    // src/app.py. It is refused although the file it reaches lies inside the project.
    stdfs::create_symlink("src", attempt.project / "lib");
    // A path is judged by its form, not by where it would end up: a/../b stays in the project once
    // resolved, yet is refused. The other cases are an empty path, an absolute one, a backslash, a
    // colon, a trailing dot or space, excessive length and a symlinked folder.
    const std::vector<std::string> refused = {"",      "/etc/hosts", "a/../b", "a\\b", "c:x", "notes.",
                                              "x ",    std::string(322, 'a'), "lib/app.py"};
    for (const auto& path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failure("sim_files_read", file_args(path)), "path_escape: path escapes the workspace");
        EXPECT_EQ(failure("sim_files_write", write_args(path, "x")), "path_escape: path escapes the workspace");
    }
    EXPECT_FALSE(stdfs::exists(attempt.home.path() / "b"));
    // A leading dot is allowed, unlike a trailing one, and a save creates the parent folders that
    // do not exist yet.
    for (const std::string path : {".env", "new/deeper/file.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ok("sim_files_write", write_args(path, "v=1"))["status"], "saved");
        EXPECT_EQ(ok("sim_files_read", file_args(path))["content"], "v=1");
    }
}

TEST_F(SimFilesBridge, ReadsAndWritesUpToOneMebibyteAndNotAByteMore) {
    const std::string max(MIB, 'a');
    attempt.write("max.txt", max);
    // Written straight to disk, since the save command would refuse a file of this size.
    attempt.write("big.txt", max + "a");

    const auto read = ok("sim_files_read", file_args("max.txt"));
    EXPECT_EQ(read["bytes"], MIB);
    EXPECT_EQ(read["sha256"], sys::digest::sha256_hex(max));
    // The prefix shows up twice because failure() puts the code execution_error before a message
    // that itself starts with "execution error: ".
    EXPECT_EQ(failure("sim_files_read", file_args("big.txt")),
              "execution_error: execution error: big.txt is larger than 1 MB, so it opens only in your own editor");

    EXPECT_EQ(ok("sim_files_write", write_args("out.txt", max))["file"]["bytes"], MIB);
    EXPECT_EQ(failure("sim_files_write", write_args("out2.txt", max + "a")),
              "execution_error: execution error: out2.txt would be larger than 1 MB; work samples accept files up to 1 MB");
    // The size is refused before anything reaches the disk, so not even an empty or shortened file
    // may be left.
    EXPECT_FALSE(stdfs::exists(attempt.project / "out2.txt"));
    EXPECT_EQ(failure("sim_files_read", file_args("missing.txt")), "not_found: file not found: missing.txt");
}

TEST_F(SimFilesBridge, AStaleBaseAnswersConflictWithTheDisksVersionAndWritesNothing) {
    attempt.write("src/app.py", "mine");
    // This is the hash of "mine". The next write goes around the bridge, as another editor would,
    // and makes the hash stale.
    const auto base = ok("sim_files_read", file_args("src/app.py"))["sha256"].get<std::string>();
    attempt.write("src/app.py", "changed outside");

    auto args = write_args("src/app.py", "my edit");
    args["baseSha256"] = base;
    const auto answer = bridge.call("sim_files_write", args);
    // A conflict is a normal 200 answer told apart by its status field, so a caller that checks
    // for errors alone would take it for a save.
    ASSERT_EQ(answer.status, 200) << answer.body;
    const auto conflict = answer.json();
    EXPECT_EQ(conflict["status"], "conflict");
    // The answer carries the disk's content and hash, which gives the caller both the text to
    // compare and the base for a second try.
    EXPECT_EQ(conflict["file"]["content"], "changed outside");
    EXPECT_EQ(conflict["file"]["sha256"], sys::digest::sha256_hex("changed outside"));
    EXPECT_EQ(attempt.read("src/app.py"), "changed outside");
    // The log stays empty because the refused save adds no line and attempt.write does not go
    // through the bridge.
    EXPECT_TRUE(activity().empty());

    // With the current hash the save goes through; a null base means no guard.
    args["baseSha256"] = conflict["file"]["sha256"];
    EXPECT_EQ(ok("sim_files_write", args)["status"], "saved");
    // The disk now holds "my edit", so the hash still in args is out of date and would bring a
    // conflict. Null is what lets the next save through.
    args["baseSha256"] = nullptr;
    args["content"] = "unguarded";
    EXPECT_EQ(ok("sim_files_write", args)["status"], "saved");
    EXPECT_EQ(attempt.read("src/app.py"), "unguarded");
}

TEST_F(SimFilesBridge, ASaveAddsItsLineToTheActivityLog) {
    const auto saved = bridge.call("sim_files_write", write_args("notes.md", "hello"));
    ASSERT_EQ(saved.status, 200);
    // Compares the raw text because parsing into Json sorts the keys, which would hide a change in
    // their order.
    EXPECT_EQ(saved.body.rfind(R"({"status":"saved","file":{"path":"notes.md","content":"hello","sha256":")", 0), 0u)
        << saved.body;
    const auto lines = activity();
    ASSERT_EQ(lines.size(), 1u);
    const auto text = sys::fs::read_file(attempt.state("activity.jsonl"));
    // The search starts at the quote that closes the "at" value, which skips the changing
    // timestamp. The rest is compared to the end of the file, so the key order, the single newline
    // and the 5 bytes of "hello" are all fixed.
    EXPECT_EQ(text.substr(text.find(R"(","bytes")")),
              fmt::format(R"(","bytes":5,"kind":"file_saved","path":"notes.md","sha256":"{}","source":"builtin"}})"
                          "\n",
                          sys::digest::sha256_hex("hello")));
    EXPECT_TRUE(sys::time::parse_rfc3339(lines[0]["at"].get<std::string>()));

    // A log past its cap takes no more lines, and saves still answer "saved".
    stdfs::resize_file(attempt.state("activity.jsonl"), sim_files::MAX_ACTIVITY_BYTES + 1);
    EXPECT_EQ(ok("sim_files_write", write_args("notes.md", "again"))["status"], "saved");
    // The size is unchanged to the byte, so not even part of a line was appended.
    EXPECT_EQ(stdfs::file_size(attempt.state("activity.jsonl")), sim_files::MAX_ACTIVITY_BYTES + 1);
}

TEST_F(SimFilesBridge, ListsWhatTheEditorShowsAndTruncatesAtItsLimit) {
    // Every folder here gets a file, so one that stopped being skipped would add an entry and
    // break the count of two below.
    for (const auto* folder : {".git", ".idea", ".venv", "__pycache__", ".mypy_cache", ".ruff_cache", ".pytest_cache",
                               ".vscode", "venv", "node_modules", "__MACOSX", "env", "dist", "build", ".tox", ".eggs"})
        attempt.write(std::string{folder} + "/inside.txt");
    attempt.write("src/app.py", "print(1)\n");
    attempt.write(".env");
    // A name of this pattern is kept out of the listing, although .env shows that a leading dot
    // alone does not hide a file.
    attempt.write(".app.py.0123456789abcdef.quorin-save");
    // Links to folders and to files are both left out, so src/app.py is listed once, under its
    // real path.
    stdfs::create_symlink("src", attempt.project / "lib");
    stdfs::create_symlink("src/app.py", attempt.project / "alias.py");

    const auto listing = ok("sim_files_list", id);
    EXPECT_EQ(listing["truncated"], false);
    // Must be an ASSERT, because the lines below index into the array.
    ASSERT_EQ(listing["files"].size(), 2u);
    EXPECT_EQ(listing["files"][0]["path"], ".env");
    EXPECT_EQ(listing["files"][1]["path"], "src/app.py");
    // The text "print(1)" is 8 bytes and the newline makes 9.
    EXPECT_EQ(listing["files"][1]["bytes"], 9);

    // Starts from an empty folder so that the count is exact: f0000 to f1999 are 2,000 files and
    // still fit, and "g" is the one too many.
    stdfs::remove_all(attempt.project);
    stdfs::create_directories(attempt.project);
    for (int i = 0; i < 2'000; ++i) attempt.write(fmt::format("f{:04}", i));
    EXPECT_EQ(ok("sim_files_list", id)["truncated"], false);
    attempt.write("g");
    const auto full = ok("sim_files_list", id);
    EXPECT_EQ(full["truncated"], true);
    EXPECT_EQ(full["files"].size(), 2'000u);
}

TEST_F(SimFilesBridge, AnAttemptWithoutItsFolderIsRefused) {
    // The three refusals share the code not_found and differ in the message: first an id that is
    // not a UUID, then a well-formed id with no project here, then a known attempt whose folder is
    // gone.
    EXPECT_EQ(failure("sim_files_list", Json{{"attemptId", "nope"}}), "not_found: file not found: engineering task");
    EXPECT_EQ(failure("sim_files_list", Json{{"attemptId", "11111111-2222-4333-8444-555555555555"}}),
              "not_found: file not found: the project folder for this task (download the starter first)");
    stdfs::remove_all(attempt.project);
    EXPECT_EQ(failure("sim_files_read", file_args("a.txt")),
              "not_found: file not found: the project folder for this task");
}

TEST_F(SimFilesBridge, RecordsTheInterfacesEventsAndRefusesBadOnes) {
    // The lines are read back below through attempt.state, so an id in upper case has to lead to
    // the same attempt's log.
    const std::string upper = "3F2A9C4E-1B7D-4E8A-9C6F-2D4B8A1E7C35";
    const auto record = [&](const Json& event) { return Json{{"attemptId", upper}, {"event", event}}; };
    EXPECT_EQ(ok("sim_files_record", record({{"kind", "terminal_command"}, {"command", "pytest -q"}, {"outcome", "ran"}})),
              nullptr);
    EXPECT_EQ(ok("sim_files_record", record({{"kind", "external_change"}, {"path", "src/a.py"}, {"change", "deleted"}})),
              nullptr);
    EXPECT_EQ(ok("sim_files_record", record({{"kind", "conflict_resolved"}, {"path", "a.py"}, {"choice", "keep_mine"}})),
              nullptr);
    const auto lines = activity();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["source"], "builtin");
    // The event kind external_change is stored as file_change with the source "external", so the
    // logged kind is not simply the one sent in.
    EXPECT_EQ(lines[1]["kind"], "file_change");
    EXPECT_EQ(lines[1]["source"], "external");
    EXPECT_EQ(lines[2]["choice"], "keep_mine");

    // The shell's argument reading refuses a malformed event before anything is written.
    for (const auto& event : {Json{{"path", "a"}, {"change", "added"}}, Json{{"kind", "renamed"}},
                              Json{{"kind", "terminal_command"}, {"command", "ls"}},
                              Json{{"kind", "terminal_command"}, {"command", 1}, {"outcome", "ran"}}, Json("ls")}) {
        SCOPED_TRACE(event.dump());
        // Compares the start alone, because the rest of the text depends on what is wrong with the
        // event.
        EXPECT_EQ(failure("sim_files_record", record(event)).rfind("invalid args `event` for command `sim_files_record`: ", 0),
                  0u);
    }
    // This event has the right shape, so it gets past argument reading, and the command itself
    // refuses the value. That is why the answer now carries an error code.
    EXPECT_EQ(failure("sim_files_record", record({{"kind", "terminal_command"}, {"command", "ls"}, {"outcome", "done"}})),
              "execution_error: execution error: not a valid command outcome");
    EXPECT_EQ(failure("sim_files_record", record({{"kind", "external_change"}, {"path", "../x"}, {"change", "added"}})),
              "execution_error: execution error: not a valid file change");
    EXPECT_EQ(failure("sim_files_record", Json{{"attemptId", "x"},
                                               {"event", {{"kind", "terminal_command"}, {"command", "ls"}, {"outcome", "ran"}}}}),
              "not_found: file not found: engineering task");
    // Still the three lines from the start, so none of the refused events was logged.
    EXPECT_EQ(activity().size(), 3u);

    // Exactly at the cap one more line goes in; past it, none, and the command still succeeds.
    stdfs::resize_file(attempt.state("activity.jsonl"), sim_files::MAX_ACTIVITY_BYTES);
    const Json ls = {{"kind", "terminal_command"}, {"command", "ls"}, {"outcome", "ran"}};
    EXPECT_EQ(ok("sim_files_record", record(ls)), nullptr);
    const auto grown = stdfs::file_size(attempt.state("activity.jsonl"));
    // The size is checked before the append, so the last line accepted may carry the log past the
    // cap.
    EXPECT_GT(grown, sim_files::MAX_ACTIVITY_BYTES);
    EXPECT_EQ(ok("sim_files_record", record(ls)), nullptr);
    EXPECT_EQ(stdfs::file_size(attempt.state("activity.jsonl")), grown);
}

TEST_F(SimFilesBridge, TheManifestHashesWhatWouldBePackedSortedByteWise) {
    auto record = *eng::load_local(test::AttemptHome::ID);
    // README.md is in the starter but is not written below, so it must turn up under
    // removedFromStarter. The sizes match the hashed texts, 6 bytes for "readme" and 1 for "a".
    record.starter_files = {{"README.md", sys::digest::sha256_hex("readme"), 6},
                            {"a.txt", sys::digest::sha256_hex("a"), 1}};
    eng::save_local(record);
    // The names pin the sort order: B (0x42) comes before a (0x61), and after the shared "a" come
    // - (0x2D), . (0x2E) and / (0x2F). Sorting folder by folder or ignoring case would give
    // another order.
    attempt.write("a.txt", "a");
    attempt.write("B.txt", "B");
    attempt.write("a-b", "ab");
    attempt.write("a/b", "a/b");
    attempt.write(".env", "TOKEN=1");
    // An ignored folder is reported once, with a trailing slash, and not file by file.
    attempt.write("node_modules/x/index.js");
    // One byte over the limit is still hashed and listed; it adds an entry to problems and does
    // not make the command fail.
    attempt.write("huge.bin", std::string(MIB + 1, 'h'));

    const auto manifest = ok("sim_files_manifest", id);
    const auto entry = [](const char* path, const std::string& content) {
        return Json{{"path", path}, {"bytes", content.size()}, {"sha256", sys::digest::sha256_hex(content)}};
    };
    EXPECT_EQ(manifest["files"], Json::array({entry("B.txt", "B"), entry("a-b", "ab"), entry("a.txt", "a"),
                                              entry("a/b", "a/b"), entry("huge.bin", std::string(MIB + 1, 'h'))}));
    EXPECT_EQ(manifest["removedFromStarter"], Json::array({"README.md"}));
    EXPECT_EQ(manifest["excluded"], Json::parse(R"([{"path":".env","reason":"possible_secret"},)"
                                                R"({"path":"node_modules/","reason":"ignored_folder"}])"));
    EXPECT_EQ(manifest["problems"], Json::array({"huge.bin is larger than 1 MB. Remove large data or generated files."}));
    const auto body = bridge.call("sim_files_manifest", id).body;
    const auto files = body.find(R"("files":)");
    const auto removed = body.find(R"("removedFromStarter":)");
    const auto excluded = body.find(R"("excluded":)");
    const auto problems = body.find(R"("problems":)");
    // Position 1 is right after the opening brace, so "files" has to be the first key.
    EXPECT_TRUE(files == 1 && files < removed && removed < excluded && excluded < problems) << body;

    stdfs::remove_all(attempt.project);
    EXPECT_EQ(failure("sim_files_manifest", id),
              "not_found: file not found: the project folder for this task (prepare it again from the setup step)");
}
