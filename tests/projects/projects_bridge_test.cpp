// The linked-project commands through quorin-devbridge, as the interface drives them.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "support/bridge_process.hpp"
#include "support/eventually.hpp"
#include "support/signed_in.hpp"
#include "support/files.hpp"
#include "support/git.hpp"
#include "support/processes.hpp"
#include "support/temp_home.hpp"
#include "support/project_routes.hpp"
#include "sys/digest.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <regex>

using namespace quorin;
namespace fx = quorin::fake::auth_fixtures;
namespace stdfs = std::filesystem;
using Json = nlohmann::json;

namespace {

// The helpers below fix the code, the reference and the start of the message for one kind of
// error, so a test states just the text that follows it.
Json error_body(const char* code, const char* ref, const std::string& message) {
    return Json{{"code", code}, {"ref", ref}, {"message", message}};
}

Json execution(const std::string& text) { return error_body("execution_error", "QUORIN-E1009", "execution error: " + text); }
Json not_found(const std::string& text) { return error_body("not_found", "QUORIN-E1005", "file not found: " + text); }
Json io(const std::string& text) { return error_body("io_error", "QUORIN-E1010", "io error: " + text); }

// The (kind, bytes) entries of a collect_read_many answer.
std::vector<std::pair<int, std::string>> read_many_entries(const std::string& body) {
    // An entry is one byte of kind, four bytes of length with the lowest first, then that many
    // bytes. The bytes 0, 2, 0, 0, 0, "h", "i" are kind 0 with the content "hi".
    std::vector<std::pair<int, std::string>> out;
    std::size_t at = 0;
    while (at + 5 <= body.size()) {
        const int kind = static_cast<unsigned char>(body[at]);
        std::size_t length = 0;
        // The cast to unsigned char comes first because plain char may be signed: a byte of 0xff
        // would otherwise widen to a negative number and set the higher bits of the length too.
        for (int k = 0; k < 4; ++k) length |= static_cast<std::size_t>(static_cast<unsigned char>(body[at + 1 + k])) << (8 * k);
        at += 5;
        if (at + length > body.size()) break;
        out.emplace_back(kind, body.substr(at, length));
        at += length;
    }
    // Trailing bytes too few for a header end the loop with `at` before the end of the body, which
    // shows here.
    EXPECT_EQ(at, body.size()) << "a cut entry";
    return out;
}

// Gives a test its own home folder and a fake platform, with helpers that call commands and check
// the status. The bridge is started in the test body and not here, so a test can first lay out
// files, links and environment variables for it; being a local, it is also gone before the home
// and the platform are destroyed.
class ProjectsBridge : public ::testing::Test {
protected:
    // Runs after home and platform exist, in the order they are declared below, so the folders are
    // made inside the temporary home.
    ProjectsBridge() {
        fake::install_defaults(platform);
        test::point_at(platform);
        ::unsetenv("USERPROFILE");
        stdfs::create_directories(project());
        stdfs::create_directories(bin());
    }

    stdfs::path data() const { return home.path() / ".local/share" / QUORIN_APP_ID; }
    stdfs::path store_file() const { return data() / "projects" / "links.json"; }
    stdfs::path project() const { return home.path() / "work" / "demo"; }
    stdfs::path bin() const { return home.path() / "bin"; }

    // A wrong status is recorded with the command and the answer, and the test goes on with a null
    // value.
    Json ok(const test::BridgeProcess& bridge, const std::string& command, const Json& args = Json::object()) {
        const auto answer = bridge.call(command, args);
        EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
        return answer.status == 200 ? answer.json() : Json{};
    }

    // Some refusals are a JSON object and some plain text. The text is wrapped in braces exactly
    // as the expected values in the tests are, so both sides of a comparison have the same shape.
    Json failed(const test::BridgeProcess& bridge, const std::string& command, const Json& args) {
        const auto answer = bridge.call(command, args);
        EXPECT_EQ(answer.status, 400) << command << ": " << answer.body;
        return answer.content_type.rfind("application/json", 0) == 0 ? answer.json() : Json{answer.body};
    }

    std::string connect(const test::BridgeProcess& bridge, const stdfs::path& folder, const std::string& name = "Demo") {
        return ok(bridge, "projects_connect", {{"folder", folder.string()}, {"name", name}}).value("id", "");
    }

    // The assertion ends this helper and not the test that called it.
    void sign_in(const test::BridgeProcess& bridge, const fx::DemoUser& user = fx::CANDIDATE) {
        ASSERT_EQ(bridge.call("auth_sign_in_password", {{"email", user.email}, {"password", user.password}}).status, 200);
    }

    test::TempHome home;
    fake::FakePlatform platform;
};

}  // namespace

TEST_F(ProjectsBridge, RefusesWhatIsNoProjectFolderWithItsOwnTexts) {
    test::BridgeProcess bridge;
    // The app's data folder has to exist, so that its refusal cannot be the one for a missing
    // folder.
    stdfs::create_directories(data());
    stdfs::create_directory_symlink(project(), home.path() / "linked");
    const auto missing = home.path() / "missing";
    // The parent of the data folder is refused like the folder itself, since linking it would take
    // the app's data in. The missing folder is given with a space before and a newline after, and
    // the message shows the path without them.
    const struct {
        std::string folder;
        std::string name;
        Json error;
    } cases[] = {
        {"/", "Demo", execution("choose a project folder, not a whole drive")},
        {home.path().string(), "Demo", execution("choose a project folder, not your whole home folder")},
        {data().string(), "Demo", execution("choose a project folder outside Quorin's own app data")},
        {data().parent_path().string(), "Demo", execution("choose a project folder outside Quorin's own app data")},
        {(home.path() / "linked").string(), "Demo",
         execution("The folder is a symbolic link or junction. Choose the real folder instead.")},
        {" " + missing.string() + "\n", "Demo", execution(missing.string() + " does not exist.")},
        {project().string(), " !! ", execution("give the project a name of at least two letters or numbers")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(failed(bridge, "projects_connect", {{"folder", c.folder}, {"name", c.name}}), c.error);
    }
    // None of the refusals may leave a store file behind.
    EXPECT_FALSE(stdfs::exists(store_file()));
    // The link "x" does not exist either, yet the answer is about the missing name: arguments are
    // checked before the link is looked up.
    EXPECT_EQ(failed(bridge, "projects_rename", {{"linkId", "x"}}),
              Json{"invalid args `name` for command `projects_rename`: command projects_rename missing required key name"});
}

TEST_F(ProjectsBridge, LinksAFolderOnceAndStoresItInTheTwoSpaceForm) {
    test::BridgeProcess bridge;
    const auto view = ok(bridge, "projects_connect", {{"folder", project().string()}, {"name", "  My Demo  "}});
    std::vector<std::string> keys;
    // The loop read the keys of an answer that was already gone.
    const auto links = bridge.call("projects_links").json();
    for (const auto& [k, _] : links[0].items()) keys.push_back(k);
    // Pins the number of fields in a link, so a field added to the answer needs a change here.
    EXPECT_EQ(view.size(), 16u);
    // The link stores the resolved path, which can differ from project() when the temporary folder
    // is itself reached through a link.
    const auto canonical = stdfs::canonical(project()).string();
    EXPECT_EQ(view["folder"], canonical);
    EXPECT_EQ(view["name"], "My Demo");
    EXPECT_EQ(view["base"], platform.url());
    EXPECT_TRUE(view["account"].is_null());
    EXPECT_EQ(view["folderExists"], true);
    EXPECT_EQ(view["rootName"], "demo");
    EXPECT_TRUE(view["remote"].is_null());
    EXPECT_EQ(view["hasBaseline"], false);
    EXPECT_TRUE(std::regex_match(view["linkedAt"].get<std::string>(),
                                 std::regex{R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)"}));

    // The answer is compact and keeps the record's order.
    const auto raw = bridge.call("projects_links").body;
    // Compared as text, because a parsed Json object sorts its keys and would hide the order in
    // which they were written.
    EXPECT_EQ(raw.rfind(R"([{"id":")", 0), 0u) << raw;
    EXPECT_NE(raw.find(R"("lastCheck":null,"folderExists":true,"rootName":"demo","remote":null,"hasBaseline":false}])"),
              std::string::npos)
        << raw;

    const auto text = test::read_file(store_file());
    // Also compared as text: the indentation and "version" standing before "links" would be lost
    // by parsing.
    EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n  \"links\": [\n    {\n      \"id\": \"", 0), 0u) << text;
    EXPECT_NE(text.find("\n      \"exclusions\": [],\n"), std::string::npos);
    // The store file ends at its closing brace, without a newline.
    EXPECT_EQ(text.back(), '}');

    // A trailing slash still names the same folder, so the existing link comes back. The new name
    // is ignored and no second link is stored.
    const auto again = ok(bridge, "projects_connect", {{"folder", project().string() + "/"}, {"name", "Other"}});
    EXPECT_EQ(again["id"], view["id"]);
    EXPECT_EQ(again["name"], "My Demo");
    EXPECT_EQ(ok(bridge, "projects_links").size(), 1u);
}

TEST_F(ProjectsBridge, ChangesALinkAndLeavesOtherAccountsAlone) {
    test::BridgeProcess bridge;
    sign_in(bridge);
    const auto id = connect(bridge, project());
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(ok(bridge, "projects_links")[0]["account"], fx::CANDIDATE.id);

    EXPECT_EQ(ok(bridge, "projects_rename", {{"linkId", id}, {"name", "Renamed"}})["name"], "Renamed");
    // Four entries go in and two come out: "../x" is dropped, the second "z.txt" is merged with
    // the first, and the rest is sorted.
    const auto excluded =
        ok(bridge, "projects_set_exclusions", {{"linkId", id}, {"exclusions", {"z.txt", "build/", "../x", "z.txt"}}});
    EXPECT_EQ(excluded["exclusions"], (Json{"build/", "z.txt"}));
    const Json check{{"at", "2026-01-01T00:00:00Z"}, {"digest", "abc"}, {"added", 1}, {"changed", 2}, {"removed", 3}};
    EXPECT_TRUE(ok(bridge, "projects_save_check", {{"linkId", id}, {"check", check}}).is_null());
    EXPECT_EQ(ok(bridge, "projects_links")[0]["lastCheck"], check);
    // The check lacks its digest and is refused while the arguments are read, so the record saved
    // above is not touched.
    EXPECT_EQ(failed(bridge, "projects_save_check", {{"linkId", id}, {"check", {{"at", "t"}, {"added", 1}}}}),
              Json{"invalid args `check` for command `projects_save_check`: missing field `digest` in struct CheckRecord"});

    // There is no baseline until uploaded.json exists in the link's own collections folder. The
    // test writes that file itself, as no upload runs here, and hasBaseline then follows.
    EXPECT_TRUE(ok(bridge, "projects_baseline", {{"linkId", id}}).is_null());
    test::write_file(data() / "collections" / id / "uploaded.json", R"({"digest":"d","files":[]})");
    EXPECT_EQ(ok(bridge, "projects_baseline", {{"linkId", id}}), (Json{{"digest", "d"}, {"files", Json::array()}}));
    EXPECT_EQ(ok(bridge, "projects_links")[0]["hasBaseline"], true);

    auto store = Json::parse(test::read_file(store_file()));
    // The unfinished upload is planted straight in the store file, so that clearing it can be
    // tested without the platform taking part.
    store["links"][0]["pending"] = {{"digest", "d"}, {"startedAt", "t"}, {"stage", "save"}, {"error", "x"}};
    test::write_file(store_file(), store.dump());
    EXPECT_TRUE(ok(bridge, "projects_clear_pending", {{"linkId", id}}).is_null());
    EXPECT_TRUE(ok(bridge, "projects_links")[0]["pending"].is_null());

    // Another account sees none of it and cannot change it.
    ASSERT_EQ(bridge.call("auth_sign_out").status, 200);
    EXPECT_TRUE(ok(bridge, "projects_links").empty());
    // Signed out, the link's real id gets the same answer as an id that was never given out.
    EXPECT_EQ(failed(bridge, "projects_rename", {{"linkId", id}, {"name", "Mine"}}), not_found("connected project"));
    sign_in(bridge, fx::OTHER);
    EXPECT_TRUE(ok(bridge, "projects_links").empty());
    // Unlinking another account's link is answered as done but changes nothing. The proof is read
    // from the store file, because projects_links hides the link from this account anyway.
    EXPECT_TRUE(ok(bridge, "projects_unlink", {{"linkId", id}}).is_null());
    EXPECT_EQ(Json::parse(test::read_file(store_file()))["links"].size(), 1u);
    // Its own link of the same folder is a new one.
    EXPECT_NE(connect(bridge, project()), id);

    ASSERT_EQ(bridge.call("auth_sign_out").status, 200);
    sign_in(bridge);
    EXPECT_TRUE(ok(bridge, "projects_unlink", {{"linkId", id}}).is_null());
    // The baseline goes with the link, while the user's project folder stays, as checked at the
    // end.
    EXPECT_FALSE(stdfs::exists(data() / "collections" / id));
    // The other account's link to this folder is still stored; it is just not listed for this one.
    EXPECT_TRUE(ok(bridge, "projects_links").empty());
    EXPECT_EQ(failed(bridge, "projects_unlink", {{"linkId", "nope"}}), not_found("connected project"));
    EXPECT_TRUE(stdfs::exists(project()));
}

TEST_F(ProjectsBridge, OpensFoldersPagesAndEditors) {
    const auto recorded = home.path() / "code-args";
    test::write_file(bin() / "code", "#!/bin/sh\necho $$ > \"$CODE_ARGS.pid\"\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$CODE_ARGS.tmp\"\nmv \"$CODE_ARGS.tmp\" \"$CODE_ARGS\"\n");
    stdfs::permissions(bin() / "code", stdfs::perms::owner_all);
    test::write_file(bin() / "cursor", "not executable");
    // The search path starts with an empty and a relative entry, which the search for the editor
    // has to get past before it reaches bin.
    test::BridgeProcess bridge{{{"PATH", ":relative:" + bin().string() + ":/usr/bin:/bin"}, {"CODE_ARGS", recorded.string()}}};
    const auto id = connect(bridge, project());
    const auto canonical = stdfs::canonical(project()).string();

    EXPECT_TRUE(ok(bridge, "projects_open_folder", {{"linkId", id}, {"with", "folder"}}).is_null());
    // The id is given in capitals and expected in lower case in the address below.
    EXPECT_TRUE(ok(bridge, "projects_open_web", {{"target", "project"}, {"projectId", "0B7A6C2E-1D3F-4E5A-8B9C-0D1E2F3A4B5C"}})
                    .is_null());
    EXPECT_TRUE(ok(bridge, "projects_open_web", {{"target", "share"}, {"projectId", nullptr}}).is_null());
    // The three calls are reported in the order they were made, so this one comparison covers all
    // their targets.
    EXPECT_EQ(bridge.get("/__dev/opened").json(),
              (Json{canonical, platform.url() + "/app/candidate/projects/0b7a6c2e-1d3f-4e5a-8b9c-0d1e2f3a4b5c",
                    platform.url() + "/app/candidate/work-record#share"}));
    // A project page needs an id, while the share page above is opened with none.
    EXPECT_EQ(failed(bridge, "projects_open_web", {{"target", "project"}, {"projectId", nullptr}}), not_found("project"));
    EXPECT_EQ(failed(bridge, "projects_open_web", {{"target", "Share"}, {"projectId", nullptr}}),
              execution("unknown website page"));

    EXPECT_TRUE(ok(bridge, "projects_open_folder", {{"linkId", id}, {"with", "vscode"}}).is_null());
    // The command answers without waiting for the editor, so its record may appear a little later.
    ASSERT_TRUE(test::eventually([&] { return stdfs::exists(recorded); }));
    // The leading 1 is the argument count: the folder arrives as one argument and nothing is added
    // to it.
    EXPECT_EQ(test::read_file(recorded), "1\n" + canonical + "\n");
    // Once the editor has ended, nothing of it is left for the bridge to reap.
    const pid_t editor = std::stoi(test::read_file(recorded.string() + ".pid"));
    // The wait comes first because a child can be left as a zombie only after it has ended;
    // checking earlier would pass without proving anything.
    ASSERT_TRUE(test::eventually([&] { return test::has_ended(editor); }));
    EXPECT_TRUE(test::zombie_children(bridge.pid()).empty());

    // The command takes the interface's name for an editor: "vscode" starts the program `code`,
    // but "code" itself is not such a name.
    EXPECT_EQ(failed(bridge, "projects_open_folder", {{"linkId", id}, {"with", "code"}}), execution("unknown editor"));
    // A file that is not executable is no editor.
    EXPECT_EQ(failed(bridge, "projects_open_folder", {{"linkId", id}, {"with", "cursor"}}),
              not_found("the `cursor` command (install the editor's command-line launcher)"));
}

TEST_F(ProjectsBridge, AnswersThePickedFolderOrNull) {
    test::BridgeProcess bridge;
    // Sets through the development route what the folder dialog will answer. A null path gives a
    // null answer and not an error.
    ASSERT_EQ(bridge.post("/__dev/pick-folder", Json{{"path", project().string()}}.dump()).status, 200);
    EXPECT_EQ(ok(bridge, "projects_pick_folder"), project().string());
    ASSERT_EQ(bridge.post("/__dev/pick-folder", R"({"path":null})").status, 200);
    EXPECT_TRUE(ok(bridge, "projects_pick_folder").is_null());
}

TEST_F(ProjectsBridge, ListsAndReadsTheLinkedFolder) {
    test::write_file(project() / "README.md", "hi");
    // The length is given because the content begins with a NUL, which would make a plain C string
    // empty.
    test::write_file(project() / "data.bin", std::string("\0\x01\x02\xff", 4));
    test::write_file(project() / "empty", "");
    test::write_file(project() / "src" / "main.rs", "fn main() {}");
    test::write_file(project() / "node_modules" / "x.js", "x");
    test::write_file(home.path() / "outside" / "secret", "s");
    stdfs::create_symlink(project() / "README.md", project() / "link.md");
    stdfs::create_directory_symlink(home.path() / "outside", project() / "out");
    test::BridgeProcess bridge;
    const auto id = connect(bridge, project());
    // Resolved now, while the folder exists; the last check needs this path after the folder has
    // been removed.
    const auto canonical = stdfs::canonical(project()).string();

    const auto listing = bridge.call("collect_list", {{"linkId", id}});
    ASSERT_EQ(listing.status, 200) << listing.body;
    // The whole body is compared, which pins the order of keys and entries as well as the values.
    // Names are in byte order, so README.md stands before data.bin. A dependency folder is one
    // skipped entry with a slash at its end, while a link to a folder is reported as a link,
    // without the slash.
    EXPECT_EQ(listing.body,
              R"({"rootName":"demo","files":[{"path":"README.md","size":2},{"path":"data.bin","size":4},)"
              R"({"path":"empty","size":0},{"path":"src/main.rs","size":12}],"skipped":[)"
              R"({"path":"link.md","reason":"symlink","detail":"link not followed"},)"
              R"({"path":"node_modules/","reason":"dependency_or_build","detail":"folder not read"},)"
              R"({"path":"out","reason":"symlink","detail":"link not followed"}],"attributePaths":[]})");

    // The content comes back as raw bytes and not inside JSON, so a NUL and a byte that is not
    // valid UTF-8 survive.
    const auto bytes = bridge.call("collect_read", {{"linkId", id}, {"path", "data.bin"}});
    EXPECT_EQ(bytes.status, 200);
    EXPECT_EQ(bytes.content_type, "application/octet-stream");
    EXPECT_EQ(bytes.body, std::string("\0\x01\x02\xff", 4));
    const auto empty = bridge.call("collect_read", {{"linkId", id}, {"path", "empty"}});
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");

    // A link as the last part of the path and a link on the way to it are refused differently:
    // link.md is a link not followed, while out/secret leaves the project folder.
    const struct {
        const char* path;
        Json error;
    } refusals[] = {
        {"../x", io("not a safe relative path")},
        {"/etc/hosts", io("not a safe relative path")},
        {"link.md", error_body("integrity_error", "QUORIN-E1004", "assignment integrity check failed: link not followed")},
        {"out/secret", error_body("path_escape", "QUORIN-E1003", "path escapes the workspace")},
        {"src", io("not a regular file")},
        {"gone", io("No such file or directory")},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(failed(bridge, "collect_read", {{"linkId", id}, {"path", r.path}}), r.error);
    }
    // One byte more than 1,024 x 1,024 = 1,048,576.
    test::write_file(project() / "big", std::string(1'048'577, 'b'));
    EXPECT_EQ(failed(bridge, "collect_read", {{"linkId", id}, {"path", "big"}}), io("larger than 1 MB"));
    EXPECT_EQ(failed(bridge, "collect_read", {{"linkId", "0b7a6c2e-1d3f-4e5a-8b9c-0d1e2f3a4b5c"}, {"path", "x"}}),
              not_found("connected project"));

    // Many at once: each entry as its single read answers, in the order asked.
    Json paths = Json::array({"data.bin", "empty", "README.md"});
    // Refused paths are asked for together with readable ones: a bad path fails its own entry and
    // not the whole call.
    for (const auto& r : refusals) paths.push_back(r.path);
    paths.push_back("big");
    const auto many = bridge.call("collect_read_many", {{"linkId", id}, {"paths", paths}});
    ASSERT_EQ(many.status, 200) << many.body;
    EXPECT_EQ(many.content_type, "application/octet-stream");
    const auto entries = read_many_entries(many.body);
    ASSERT_EQ(entries.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto path = paths[i].get<std::string>();
        SCOPED_TRACE(path);
        // The single read serves as the expected value, so the two commands cannot drift apart
        // unnoticed.
        const auto one = bridge.call("collect_read", {{"linkId", id}, {"path", path}});
        if (one.status == 200) {
            EXPECT_EQ(entries[i].first, 0);
            EXPECT_EQ(entries[i].second, one.body);
        } else {
            // Kind 1 carries the error as JSON, with code and message but without the reference
            // that the single read also gives.
            EXPECT_EQ(entries[i].first, 1);
            auto single = one.json();
            single.erase("ref");
            EXPECT_EQ(Json::parse(entries[i].second), single);
        }
    }
    // The same name 1,001 times is still too many: the limit counts the paths asked for, not the
    // different files.
    EXPECT_EQ(failed(bridge, "collect_read_many", {{"linkId", id}, {"paths", Json(std::vector<std::string>(1'001, "README.md"))}}),
              execution("at most 1000 files are read in one call"));

    // The link stays when its folder disappears, so the error names the missing folder and does
    // not say that the project is not connected.
    stdfs::remove_all(project());
    EXPECT_EQ(failed(bridge, "collect_list", {{"linkId", id}}),
              not_found("the project folder (" + canonical + " does not exist.)"));
}

// A call for more bytes than one answer holds used to read them all into one reply.
TEST_F(ProjectsBridge, LeavesWhatPassesTheByteLimitForAnotherCall) {
    // The largest size that a single read accepts, so no file here is refused for its own size.
    const std::string mega(1'048'576, 'm');
    Json paths = Json::array();
    for (int i = 0; i < 18; ++i) {
        const auto name = "f" + std::to_string(i);
        test::write_file(project() / name, mega);
        paths.push_back(name);
    }
    test::BridgeProcess bridge;
    const auto id = connect(bridge, project());
    const auto many = bridge.call("collect_read_many", {{"linkId", id}, {"paths", paths}});
    ASSERT_EQ(many.status, 200) << many.body;
    const auto entries = read_many_entries(many.body);
    ASSERT_EQ(entries.size(), 18U);
    for (std::size_t i = 0; i < 18; ++i) {
        SCOPED_TRACE(i);
        // Sixteen files make 16 x 1,048,576 = 16,777,216 bytes and still fit. The last two are
        // answered with kind 2 and no content, which keeps the entries in step with the paths and
        // tells the caller which to ask for again.
        EXPECT_EQ(entries[i].first, i < 16 ? 0 : 2);
        EXPECT_EQ(entries[i].second, i < 16 ? mega : "");
    }
}

// Files the candidate excluded through git alone, and a submodule's .git file, used to
// reach the interface's listing and so the upload.
TEST_F(ProjectsBridge, ListsTheLinkedFolderWithoutWhatGitExcludes) {
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    test::git(project(), "init -q");
    test::write_file(project() / ".git" / "info" / "exclude", "notes-to-self.md\n");
    // No core.excludesFile is configured, so this is git's default place for it. The listing below
    // still gives core.excludesFile as the source of the pattern.
    test::write_file(home.path() / ".config" / "git" / "ignore", "*.swp\n");
    test::write_file(project() / "README.md", "hi");
    test::write_file(project() / "notes-to-self.md", "private");
    test::write_file(project() / "main.c.swp", "x");
    // A .git that is a file, not a folder. It is skipped alone, and lib/lib.c beside it is still
    // listed.
    test::write_file(project() / "lib" / ".git", "gitdir: ../.git/modules/lib\n");
    test::write_file(project() / "lib" / "lib.c", "x");
    // Names the answer's own writer must escape as the JSON writer does.
    test::write_file(project() / "caf\xc3\xa9 \"quoted\".md", "xyz");
    test::write_file(project() / "back\\slash", "");
    test::BridgeProcess bridge;
    const auto id = connect(bridge, project());
    const auto listing = bridge.call("collect_list", {{"linkId", id}});
    ASSERT_EQ(listing.status, 200) << listing.body;
    // The accented letter stays as its UTF-8 bytes and the quotes are escaped. The name with a
    // backslash is not offered as a file but skipped as an unsafe path, without a detail. The
    // entry lib/.git comes after notes-to-self.md because what lies in the top folder is reported
    // before what lies in its subfolder.
    EXPECT_EQ(listing.body,
              R"({"rootName":"demo","files":[{"path":"README.md","size":2},{"path":"caf)" "\xc3\xa9" R"( \"quoted\".md","size":3},)"
              R"({"path":"lib/lib.c","size":1}],"skipped":[)"
              R"({"path":".git/","reason":"dependency_or_build","detail":"folder not read"},)"
              R"({"path":"back\\slash","reason":"unsafe_path"},)"
              R"({"path":"main.c.swp","reason":"ignored","detail":"core.excludesFile: *.swp"},)"
              R"({"path":"notes-to-self.md","reason":"ignored","detail":".git/info/exclude: notes-to-self.md"},)"
              R"({"path":"lib/.git","reason":"dependency_or_build","detail":"git metadata"}],"attributePaths":[]})");
}

TEST_F(ProjectsBridge, ListsFiftyThousandEntriesButNotOneMore) {
    // 49,999 files and a dependency folder, whose own entries are never counted.
    for (int i = 0; i < 49'999; ++i) {
        const auto path = project() / ("f" + std::to_string(i));
        // Creating a file takes just an open and a close here, and the descriptor is closed at
        // once, since 49,999 open ones would pass the usual limit for a process.
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    test::write_file(project() / "node_modules" / "a", "");
    test::write_file(project() / "node_modules" / "b", "");
    test::BridgeProcess bridge;
    const auto id = connect(bridge, project());
    const auto listing = ok(bridge, "collect_list", {{"linkId", id}});
    EXPECT_EQ(listing["files"].size(), 49'999u);
    // The dependency folder is the 50,000th entry. The files a and b in it add nothing, or this
    // listing would already be refused.
    EXPECT_EQ(listing["skipped"].size(), 1u);

    // The 50,001st entry makes the whole call fail; no shortened listing is returned.
    test::write_file(project() / "one-more", "");
    EXPECT_EQ(failed(bridge, "collect_list", {{"linkId", id}}),
              execution("too_many_entries: The folder has more than 50000 entries outside dependency folders. Choose a "
                        "smaller folder."));
}

TEST_F(ProjectsBridge, WalksFortyLevelsDeep) {
    auto deep = project();
    std::string relative;
    // After the loop `relative` is "d/" 41 times, 82 characters, and names the same folder as
    // `deep`.
    for (int level = 1; level <= 41; ++level) {
        deep /= "d";
        relative += "d/";
    }
    test::write_file(deep / "f", "");
    test::write_file(deep.parent_path() / "f", "");
    test::BridgeProcess bridge;
    const auto listing = ok(bridge, "collect_list", {{"linkId", connect(bridge, project())}});
    // The first 80 characters are 40 levels, where the file is still listed. The folder at level
    // 41 is skipped as a whole, so its file f appears nowhere. The outer braces make an array that
    // holds one object.
    EXPECT_EQ(listing["files"], (Json{{{"path", relative.substr(0, 80) + "f"}, {"size", 0}}}));
    EXPECT_EQ(listing["skipped"], (Json{{{"path", relative}, {"reason", "over_limit"}, {"detail", "nested too deeply"}}}));
}

TEST_F(ProjectsBridge, ReadsTheGitStateOfTheLinkedFolder) {
    test::write_file(project() / "README.md", "hello\n");
    test::write_file(project() / "docs" / "guide.md", "guide\n");
    test::BridgeProcess bridge;
    const auto id = connect(bridge, project());
    const Json all{{"linkId", id}, {"selected", Json::array()}, {"attributePaths", Json::array()}};
    EXPECT_EQ(bridge.call("collect_git", all).body, R"({"status":"none"})");

    test::git(project(), "init -q");
    auto fresh = all;
    // Both files are untracked, but one is selected, and the count of 1 below shows that
    // unselected paths are left out.
    fresh["selected"] = {"README.md"};
    const auto initial = ok(bridge, "collect_git", fresh);
    // Before the first commit there is a branch but no commit for it to point to.
    EXPECT_TRUE(initial["head"]["revision"].is_null());
    EXPECT_EQ(initial["untrackedIncluded"], 1);
    EXPECT_EQ(initial["dirty"], true);

    test::git(project(), "add -A");
    test::git(project(), "commit -q -m first");
    const auto clean = bridge.call("collect_git", all);
    ASSERT_EQ(clean.status, 200);
    // The answer is checked in two pieces because the commit's id lies between them and changes
    // from run to run. Even with nothing changed, dirty is "unknown" and not false, for the reason
    // the text itself gives.
    EXPECT_EQ(clean.body.rfind(R"({"dirty":"unknown","dirtyBasis":"Working tree compared with the git index by reading )"
                               R"(files, without running git. Staged changes are not compared with HEAD, so a clean )"
                               R"(result is reported as unknown.","head":{"branch":"main","kind":"branch","revision":")",
                               0),
              0u)
        << clean.body;
    EXPECT_NE(clean.body.find(R"("layout":"standard","status":"ok","subdir":"","trackedModified":0,)"
                              R"("untrackedIncluded":0,"worktreeVsIndex":"matches"})"),
              std::string::npos)
        << clean.body;

    test::write_file(project() / "README.md", "changed\n");
    const auto edited = ok(bridge, "collect_git", all);
    EXPECT_EQ(edited["dirty"], true);
    // Adding a change to README.md alone gives a count of 1, as docs/guide.md still equals its
    // index entry.
    EXPECT_EQ(edited["trackedModified"], 1);
    EXPECT_EQ(edited["worktreeVsIndex"], "differs");

    // Only files named .gitattributes are read; the reader then refuses an unsafe path itself.
    test::write_file(project() / "x.gitattributes", "* filter=lfs\n");
    test::write_file(project() / "DOCS.gitattributes", "* filter=lfs\n");
    auto attributes = all;
    // None of the three may bring in a filter: the first only ends in the right name, the second
    // leaves the folder, the third differs in case. The result therefore stays "differs".
    attributes["attributePaths"] = {"x.gitattributes", "../.gitattributes", "docs/.GITATTRIBUTES"};
    EXPECT_EQ(ok(bridge, "collect_git", attributes)["worktreeVsIndex"], "differs");
    test::write_file(project() / "docs" / ".gitattributes", "*.md filter=lfs\n");
    test::git(project(), "config filter.lfs.clean 'git-lfs clean -- %f'");
    test::write_file(project() / "docs" / "guide.md", "GUIDE\n");  // the same size: only its content tells
    attributes["attributePaths"] = {"docs/.gitattributes"};
    const auto filtered = ok(bridge, "collect_git", attributes);
    // With a clean filter the index holds the filtered content, so comparing it with the bytes on
    // disk would tell nothing. The edited README.md does not change this: one filter makes the
    // whole comparison unknown.
    EXPECT_EQ(filtered["worktreeVsIndex"], "unknown");
    EXPECT_NE(filtered["dirtyBasis"].get<std::string>().find("Not compared: content filters are configured in .gitattributes."),
              std::string::npos);
    EXPECT_EQ(failed(bridge, "collect_git", {{"linkId", id}, {"selected", Json::array()}}),
              Json{"invalid args `attributePaths` for command `collect_git`: command collect_git missing required key "
                   "attributePaths"});
}

// A branch name with "#", a mode change, a retargeted link and a submodule with a new
// file used to give a refusal or pass unseen; each now counts as `git status` counts it.
TEST_F(ProjectsBridge, ReadsTheGitStateAsGitStatusTellsIt) {
    const auto origin = home.path() / "lib-origin";
    // A repository of its own, later added to the project as the submodule lib.
    test::write_file(origin / "lib.c", "int lib;\n");
    test::git(origin, "init -q");
    test::git(origin, "add -A");
    test::git(origin, "commit -q -m lib");
    test::write_file(project() / "README.md", "hello\n");
    test::write_file(project() / "run.sh", "#!/bin/sh\n");
    // The execute bit is set before the first commit, so that taking it away later is a change of
    // mode with the same content.
    stdfs::permissions(project() / "run.sh", stdfs::perms::owner_exec, stdfs::perm_options::add);
    stdfs::create_symlink("README.md", project() / "link");
    test::git(project(), "init -q");
    test::git(project(), "add -A");
    test::git(project(), "commit -q -m first");
    test::git(project(), "submodule add -q '" + origin.string() + "' lib");
    test::git(project(), "commit -q -m lib");
    test::git(project(), "checkout -q -b 'fix/issue#123'");

    stdfs::permissions(project() / "run.sh", stdfs::perms::owner_exec, stdfs::perm_options::remove);
    stdfs::remove(project() / "link");
    stdfs::create_symlink("run.sh", project() / "link");
    test::write_file(project() / "lib" / "new.c", "int added;\n");
    // Makes sure that git itself counts the three changes, namely the mode of run.sh, the target
    // of link and the new file in lib, before the bridge is held to that number.
    ASSERT_EQ(test::git_modified_count(project()), 3);

    test::BridgeProcess bridge;
    const auto id = connect(bridge, project());
    const auto listing = ok(bridge, "collect_list", {{"linkId", id}});
    Json selected = Json::array();
    for (const auto& file : listing["files"]) selected.push_back(file["path"]);
    // The submodule's new file has to be among the selected paths, or the count of 0 untracked
    // files below would prove nothing.
    ASSERT_NE(std::find(selected.begin(), selected.end(), "lib/new.c"), selected.end());
    const auto state = ok(bridge, "collect_git",
                          {{"linkId", id}, {"selected", selected}, {"attributePaths", listing["attributePaths"]}});
    EXPECT_EQ(state["status"], "ok");
    EXPECT_EQ(state["head"]["branch"], "fix/issue#123");
    EXPECT_EQ(state["trackedModified"], 3);
    // What lies in the submodule's folder is the submodule's to tell, as its state above.
    EXPECT_EQ(state["untrackedIncluded"], 0);

    // The submodule's own folder, linked on its own, is read though git set its core.worktree.
    // Its .git file used to be listed, and then counted as an untracked selected path.
    const auto sub_id = connect(bridge, project() / "lib", "Lib");
    const auto sub_listing = ok(bridge, "collect_list", {{"linkId", sub_id}});
    Json sub_selected = Json::array();
    for (const auto& file : sub_listing["files"]) sub_selected.push_back(file["path"]);
    // The submodule's .git file is missing from the list, so it cannot be counted as untracked
    // below.
    EXPECT_EQ(sub_selected, Json({"lib.c", "new.c"}));
    const auto sub = ok(bridge, "collect_git",
                        {{"linkId", sub_id}, {"selected", sub_selected}, {"attributePaths", sub_listing["attributePaths"]}});
    EXPECT_EQ(sub["layout"], "gitfile");
    // lib.c is unchanged, so the tracked files match the index, and the untracked new.c alone
    // makes the folder dirty.
    EXPECT_EQ(sub["worktreeVsIndex"], "matches");
    EXPECT_EQ(sub["untrackedIncluded"], 1);
    EXPECT_EQ(sub["dirty"], true);

    // A linked work tree's .git file, likewise: every listed file there is tracked.
    test::git(project(), "worktree add -q ../linked");
    const auto linked_id = connect(bridge, project().parent_path() / "linked", "Linked");
    const auto linked_listing = ok(bridge, "collect_list", {{"linkId", linked_id}});
    Json linked_selected = Json::array();
    for (const auto& file : linked_listing["files"]) linked_selected.push_back(file["path"]);
    EXPECT_EQ(std::find(linked_selected.begin(), linked_selected.end(), ".git"), linked_selected.end());
    const auto linked = ok(bridge, "collect_git", {{"linkId", linked_id},
                                                   {"selected", linked_selected},
                                                   {"attributePaths", linked_listing["attributePaths"]}});
    // The .git entry is a file here as in the submodule, yet the two are told apart as "worktree"
    // and "gitfile".
    EXPECT_EQ(linked["layout"], "worktree");
    EXPECT_EQ(linked["untrackedIncluded"], 0);
    // The submodule is not filled in a new work tree; its empty folder must not count as a change.
    EXPECT_EQ(linked["trackedModified"], 0);
}

TEST_F(ProjectsBridge, UploadsTheReviewedFilesAndCallsThePassport) {
    // The project routes are added on top of the default answers, before the bridge makes its
    // first call.
    test::project_routes::install_project_routes(platform);
    test::write_file(project() / "a.txt", "a");
    test::BridgeProcess bridge;
    sign_in(bridge);
    const auto id = connect(bridge, project());
    // The manifest describes a.txt as it is on disk, with its size and hash, and travels as a
    // string of JSON inside the arguments. Its digest "d-1" is made up by the test and is traced
    // through the preview and the stored baseline below.
    const Json manifest{{"files", {{{"path", "a.txt"}, {"size", 1}, {"sha256", sys::digest::sha256_hex("a")}}}},
                        {"digest", {{"algorithm", "sha256"}, {"value", "d-1"}}}};
    const Json preview{{"linkId", id}, {"name", "Demo"}, {"manifest", manifest.dump()}, {"intent", "preview"},
                       {"contentHash", nullptr}};
    const auto previewed = ok(bridge, "projects_upload", preview);
    EXPECT_EQ(previewed["ok"], true);
    EXPECT_EQ(previewed["body"]["collect"]["digest"], "d-1");
    // A preview leaves a pending record on the link, which the save then clears.
    EXPECT_EQ(ok(bridge, "projects_links")[0]["pending"]["stage"], "previewed");
    auto save = preview;
    save["intent"] = "save";
    // The save sends the preview's arguments again with the hash that the preview answered, which
    // ties it to the content that was shown.
    save["contentHash"] = previewed["body"]["preview"]["contentHash"];
    EXPECT_EQ(ok(bridge, "projects_upload", save)["body"]["projectId"], test::project_routes::PROJECT_ID);
    const auto link = ok(bridge, "projects_links")[0];
    EXPECT_TRUE(link["pending"].is_null());
    EXPECT_EQ(link["projectKey"], "upload/demo");
    // The save also stores the uploaded manifest as the baseline; no separate command is needed
    // for it.
    EXPECT_EQ(link["hasBaseline"], true);
    EXPECT_EQ(ok(bridge, "projects_baseline", {{"linkId", id}})["digest"], "d-1");

    EXPECT_EQ(ok(bridge, "projects_server_list")["projects"][0]["id"], test::project_routes::PROJECT_ID);
    // A reply with status 204 has no body, and it is passed on as a success with a null body.
    EXPECT_EQ(ok(bridge, "projects_import_action", {{"jobId", test::project_routes::JOB_ID}, {"action", "cancel"}}),
              (Json{{"ok", true}, {"status", 204}, {"body", nullptr}}));
    // The version is unsigned, so -1 is refused while the arguments are read, and the error names
    // that argument and not the project "x".
    EXPECT_EQ(failed(bridge, "projects_save_contribution", {{"projectId", "x"}, {"expectedVersion", -1}, {"contribution", 1}}),
              Json{"invalid args `expectedVersion` for command `projects_save_contribution`: invalid value: integer `-1`, "
                   "expected u64"});
}
