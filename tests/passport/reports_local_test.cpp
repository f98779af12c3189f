// The report project's copy on this computer, the evidence check against it, and the
// editor and web pages, through quorin-devbridge as the interface calls them.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_reports.hpp"
#include "support/bridge_process.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/platform_bridge.hpp"
#include "passport/reports.hpp"
#include "session/session.hpp"
#include "support/temp_home.hpp"
#include "sys/digest.hpp"
#include "sys/folder_picker.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <thread>

#include <sys/stat.h>

using namespace quorin;
namespace stdfs = std::filesystem;
using Json = nlohmann::json;
using test::message_of;
namespace rf = fake::reports_fixtures;

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative char values. Tests
// use this to show that ids and digests are accepted in capitals.
std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Gives each test its own home folder and fake platform, with a bridge process started on demand
// by start(). Tests reach the code through bridge calls and then look at the files left under the
// home folder. Those that need a file to be there beforehand, such as links.json, write it before
// calling start().
class ReportsLocal : public ::testing::Test {
protected:
    ReportsLocal() {
        fake::install_defaults(platform);
        stdfs::create_directories(copy());
    }

    // Extra entries are handed on to the bridge process; the editor test uses them to replace
    // PATH.
    test::BridgeProcess start(std::map<std::string, std::string> extra = {}) {
        return test::platform_bridge(home, platform, std::move(extra));
    }

    stdfs::path data() const { return home.path() / ".local/share" / QUORIN_APP_ID; }
    stdfs::path folders_file() const { return data() / "reports" / "report_folders.json"; }
    // The stored folder is compared with this path as text, and the bridge stores the canonical
    // form, so the home path itself must not run through a link.
    stdfs::path copy() const { return home.path() / "work" / "ledger"; }
    // The platform address, the account and the project id joined by bars, so one project can have
    // a different folder for each account and platform. The id goes in as given and must be lower
    // case here, since that is how the bridge stores it.
    std::string key(const std::string& id = rf::PROJECT_ID) const {
        return platform.url() + "|" + fake::auth_fixtures::CANDIDATE.id + "|" + id;
    }

    // The dialog's answer has to be set before the call that opens the dialog; a null path stands
    // for cancelling. A refusal comes back as an object with only "failed", so asking it for
    // "source" throws and the test cannot go on by mistake.
    static Json pick(const test::BridgeProcess& bridge, const Json& path, const std::string& id = rf::PROJECT_ID) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in
        // a function that returns one.
        EXPECT_EQ(bridge.post("/__dev/pick-folder", Json{{"path", path}}.dump()).status, 200);
        const auto answer = bridge.call("report_pick_folder", {{"projectId", id}});
        return answer.status == 200 ? answer.json() : Json{{"failed", message_of(answer)}};
    }

    // The defaults send a null blob id and an empty digest, which suits tests that expect a
    // refusal before anything is compared. A failure carries both message and code, so one
    // comparison checks the two.
    static Json check(const test::BridgeProcess& bridge, const std::string& path, unsigned start, unsigned end,
                      const Json& blob = nullptr, const std::string& cited = "") {
        const auto answer = bridge.call("report_check_local", {{"projectId", rf::PROJECT_ID},
                                                               {"path", path},
                                                               {"startLine", start},
                                                               {"endLine", end},
                                                               {"citedSha256", cited},
                                                               {"fileBlobSha", blob}});
        return answer.status == 200 ? answer.json() : Json{{"failed", message_of(answer)}, {"code", answer.json().at("code")}};
    }

    // A linked project on this platform for the candidate whose upload history names `project_id`.
    void link_uploads_of(const std::string& project_id, const stdfs::path& folder, bool in_last_upload) {
        const Json upload{{"digest", "d"},   {"contentHash", "c"},          {"projectId", project_id},
                          {"receiptId", nullptr}, {"reusedExistingVersion", false}, {"at", "2026-01-02T03:04:05.006Z"},
                          {"fileCount", 1},  {"git", nullptr}};
        // The same upload under another project's id. When in_last_upload is false, the wanted id
        // stands only in the second history entry, so the link can be found only by looking past
        // lastUpload.
        Json other = upload;
        other["projectId"] = "00000000-0000-4000-8000-000000000000";
        // base and account have to agree with the signed-in session, the same two values that
        // key() puts before the project id.
        const Json link{{"id", "0b7a6c2e-1d3f-4e5a-8b9c-0d1e2f3a4b5c"},
                        {"base", platform.url()},
                        {"account", fake::auth_fixtures::CANDIDATE.id},
                        {"folder", folder.string()},
                        {"name", "ledger"},
                        {"linkedAt", "2026-01-02T03:04:05.006Z"},
                        {"projectKey", nullptr},
                        {"exclusions", Json::array()},
                        {"lastUpload", in_last_upload ? upload : other},
                        {"history", in_last_upload ? Json::array({upload}) : Json::array({other, upload})},
                        {"pending", nullptr},
                        {"lastCheck", nullptr}};
        test::write_file(data() / "projects" / "links.json", Json{{"version", 1}, {"links", {link}}}.dump());
    }

    test::TempHome home;
    fake::FakePlatform platform;
};

}  // namespace

TEST_F(ReportsLocal, PickStoresTheChoiceUnderItsKey) {
    const auto bridge = start();
    ASSERT_TRUE(test::bridge_sign_in(bridge));
    EXPECT_TRUE(bridge.call("report_local_folder", {{"projectId", rf::PROJECT_ID}}).json().is_null());

    // Through a link to a parent folder: the canonical folder is stored.
    stdfs::create_directory_symlink(home.path() / "work", home.path() / "via");
    const Json chosen{{"folder", copy().string()}, {"source", "chosen"}, {"exists", true}};
    // The id is sent in capitals and the path runs through a link, yet the entry read below has
    // the lower-case id and the real folder.
    EXPECT_EQ(pick(bridge, (home.path() / "via" / "ledger").string(), upper(rf::PROJECT_ID)), chosen);
    // The whole file is compared: two spaces of indent and no line break at the end.
    EXPECT_EQ(test::read_file(folders_file()), "{\n  \"" + key() + "\": \"" + copy().string() + "\"\n}");
    EXPECT_EQ(bridge.call("report_local_folder", {{"projectId", upper(rf::PROJECT_ID)}}).json(), chosen);

    // A second project goes in beside it, keys in byte order.
    EXPECT_EQ(pick(bridge, copy().string(), rf::OLDER_ID).at("source"), "chosen");
    // Both keys start with the same platform and account, so the project ids alone decide the
    // order, and the one picked later comes first.
    EXPECT_EQ(test::read_file(folders_file()), "{\n  \"" + key(rf::OLDER_ID) + "\": \"" + copy().string() + "\",\n  \"" +
                                                   key() + "\": \"" + copy().string() + "\"\n}");

    // Cancelling answers null and writes nothing; so does forgetting what is not there.
    const auto before = test::read_file(folders_file());
    EXPECT_TRUE(pick(bridge, nullptr).is_null());
    // This id was never stored. Forgetting answers with the folder that applies afterwards, and
    // here there is none.
    EXPECT_TRUE(bridge.call("report_forget_folder", {{"projectId", rf::FOREIGN_ID}}).json().is_null());
    EXPECT_EQ(test::read_file(folders_file()), before);

    // Removes one entry and leaves the other as it was.
    EXPECT_TRUE(bridge.call("report_forget_folder", {{"projectId", rf::OLDER_ID}}).json().is_null());
    EXPECT_EQ(test::read_file(folders_file()), "{\n  \"" + key() + "\": \"" + copy().string() + "\"\n}");

    // A folder that has gone still applies, and says so.
    stdfs::remove_all(copy());
    // The stored choice is not dropped when its folder disappears; the answer still names it, with
    // exists set to false.
    EXPECT_EQ(bridge.call("report_local_folder", {{"projectId", rf::PROJECT_ID}}).json().at("exists"), false);
}

// A link is refused when it is the chosen folder itself; the test above showed that a link further
// up the path is resolved and accepted.
TEST_F(ReportsLocal, PickRefusals) {
    const auto bridge = start();
    ASSERT_TRUE(test::bridge_sign_in(bridge));
    stdfs::create_directory_symlink(copy(), home.path() / "link-to-copy");
    EXPECT_EQ(pick(bridge, (home.path() / "link-to-copy").string()).at("failed"),
              "execution error: The folder is a symbolic link or junction. Choose the real folder instead.");
    EXPECT_EQ(pick(bridge, copy().string(), "not-an-id").at("failed"), "file not found: that report");
    // Neither refusal may leave a file behind, not even an empty one.
    EXPECT_FALSE(stdfs::exists(folders_file()));
}

TEST_F(ReportsLocal, ADamagedFileCountsAsEmpty) {
    // This is valid JSON of the wrong shape, so the loader has to check for a map and not only for
    // a parse error.
    test::write_file(folders_file(), R"(["not", "a", "map"])");
    const auto bridge = start();
    ASSERT_TRUE(test::bridge_sign_in(bridge));
    EXPECT_TRUE(bridge.call("report_local_folder", {{"projectId", rf::PROJECT_ID}}).json().is_null());
    EXPECT_EQ(pick(bridge, copy().string()).at("source"), "chosen");
    // The pick replaces the three-element list with a map holding just the new entry.
    EXPECT_EQ(Json::parse(test::read_file(folders_file())).size(), 1u);
}

TEST_F(ReportsLocal, ALinkedProjectWins) {
    const auto linked = home.path() / "linked" / "ledger";
    stdfs::create_directories(linked);
    // Passing false puts the project only in the older history, which is enough for the link to
    // count.
    link_uploads_of(rf::PROJECT_ID, linked, false);
    const auto bridge = start();
    ASSERT_TRUE(test::bridge_sign_in(bridge));
    const Json connected{{"folder", linked.string()}, {"source", "connected"}, {"exists", true}};
    EXPECT_EQ(bridge.call("report_local_folder", {{"projectId", rf::PROJECT_ID}}).json(), connected);
    // A pick is stored but the link still applies, before and after forgetting.
    EXPECT_EQ(pick(bridge, copy().string()), connected);
    EXPECT_EQ(Json::parse(test::read_file(folders_file())).at(key()), copy().string());
    EXPECT_EQ(bridge.call("report_forget_folder", {{"projectId", rf::PROJECT_ID}}).json(), connected);

    stdfs::remove_all(linked);
    // A link whose folder is gone is still reported, just as a chosen folder is.
    EXPECT_EQ(bridge.call("report_local_folder", {{"projectId", rf::PROJECT_ID}}).json().at("exists"), false);
}

// Walks through the answers from nothing known to a full match. A file whose blob id agrees is
// same_snapshot; failing that, cited lines whose digest agrees give lines_match; otherwise the
// answer is older_snapshot. fileMatchesSnapshot is null when no file was compared or no blob id
// was given, and true or false otherwise.
TEST_F(ReportsLocal, EvidenceStates) {
    const auto bridge = start();
    ASSERT_TRUE(test::bridge_sign_in(bridge));
    const std::string file = rf::CITED_FILE;
    // The blob id covers the whole file and the sha256 below only the cited lines. Both come from
    // the report fixture, so they hold only as long as CITED_FILE is the text that fixture
    // describes.
    const auto blob = rf::report()["findings"][0]["evidence"][0]["fileBlobSha"].get<std::string>();
    const auto cited = rf::report()["findings"][0]["evidence"][0]["sha256"].get<std::string>();
    EXPECT_EQ(check(bridge, rf::CITED_PATH, rf::CITED_START, rf::CITED_END, blob, cited),
              (Json{{"state", "no_folder"},
                    {"detail", "Choose your copy of this project on this computer to compare and open cited files."},
                    {"localLinesSha256", nullptr},
                    {"fileMatchesSnapshot", nullptr}}));
    ASSERT_EQ(pick(bridge, copy().string()).at("source"), "chosen");

    EXPECT_EQ(check(bridge, rf::CITED_PATH, 3, 4, blob, cited),
              (Json{{"state", "missing_file"},
                    {"detail", "ledger/post.go is not in your copy of the project. It may have been moved or deleted since the snapshot."},
                    {"localLinesSha256", nullptr},
                    {"fileMatchesSnapshot", nullptr}}));
    stdfs::create_directories(copy() / "ledger");
    // A folder at the cited path counts as a missing file.
    EXPECT_EQ(check(bridge, "ledger", 3, 4, blob, cited).at("state"), "missing_file");

    test::write_file(copy() / rf::CITED_PATH, file);
    // Both digests are sent in capitals and still match, while localLinesSha256 comes back in
    // lower case.
    EXPECT_EQ(check(bridge, rf::CITED_PATH, 3, 4, upper(blob), upper(cited)),
              (Json{{"state", "same_snapshot"},
                    {"detail", "Your local file is identical to the snapshot this report was built on."},
                    {"localLinesSha256", cited},
                    {"fileMatchesSnapshot", true}}));
    // Backslashes are read as separators, so a path written the Windows way finds the same file.
    EXPECT_EQ(check(bridge, "ledger\\post.go", 3, 4, blob, cited).at("state"), "same_snapshot");
    // A leading "./" and a doubled slash are tidied away. The empty blob id counts as none given,
    // so the best possible answer is lines_match, with fileMatchesSnapshot null instead of false.
    EXPECT_EQ(check(bridge, "./ledger//post.go", 3, 4, "", cited),
              (Json{{"state", "lines_match"},
                    {"detail", "The cited lines match the snapshot this report was built on."},
                    {"localLinesSha256", cited},
                    {"fileMatchesSnapshot", nullptr}}));

    // A CRLF copy is the same file.
    std::string crlf;
    for (const char c : file) crlf += c == '\n' ? std::string{"\r\n"} : std::string(1, c);
    test::write_file(copy() / rf::CITED_PATH, crlf);
    // A blob id depends on every byte, so it can match here only because line endings are brought
    // to LF before hashing.
    EXPECT_EQ(check(bridge, rf::CITED_PATH, 3, 4, blob, cited).at("state"), "same_snapshot");

    // Another line changed: the cited ones still match.
    test::write_file(copy() / rf::CITED_PATH, "// edited\n" + file.substr(file.find('\n') + 1));
    EXPECT_EQ(check(bridge, rf::CITED_PATH, 3, 4, blob, cited),
              (Json{{"state", "lines_match"},
                    {"detail", "The cited lines match the snapshot. Other parts of the file have changed since it was analyzed."},
                    {"localLinesSha256", cited},
                    {"fileMatchesSnapshot", false}}));
    // Outside the file.
    const auto outside = check(bridge, rf::CITED_PATH, 3, 40, blob, cited);
    // The range ends past the last line, so there is no digest of the lines. It is not cut down to
    // the part that exists, which would compare something other than what was cited.
    EXPECT_EQ(outside,
              (Json{{"state", "older_snapshot"},
                    {"detail", "This finding refers to an older snapshot. Your local file differs at lines 3-40, so the "
                               "editor may open on different code. The report itself is unchanged."},
                    {"localLinesSha256", nullptr},
                    {"fileMatchesSnapshot", false}}));
    // Lines are counted from 1, so a range starting at 0 is outside the file and gets no digest.
    EXPECT_EQ(check(bridge, rf::CITED_PATH, 0, 1, nullptr, cited).at("localLinesSha256"), nullptr);
    // A range that ends before it starts is answered as a mismatch, not as an error.
    EXPECT_EQ(check(bridge, rf::CITED_PATH, 4, 3, nullptr, cited).at("state"), "older_snapshot");

    // An empty file against the empty blob.
    test::write_file(copy() / "empty.txt", "");
    EXPECT_EQ(check(bridge, "empty.txt", 1, 1, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391", sys::digest::sha256_hex("")),
              (Json{{"state", "same_snapshot"},
                    {"detail", "Your local file is identical to the snapshot this report was built on."},
                    {"localLinesSha256", sys::digest::sha256_hex("")},
                    {"fileMatchesSnapshot", true}}));
}

TEST_F(ReportsLocal, EvidencePathRefusalsAndLimits) {
    const auto bridge = start();
    ASSERT_TRUE(test::bridge_sign_in(bridge));
    ASSERT_EQ(pick(bridge, copy().string()).at("source"), "chosen");
    test::write_file(home.path() / "secret.txt", "outside\n");
    // The name itself is harmless, so only following the link can show that it leads out of the
    // chosen folder.
    stdfs::create_symlink(home.path() / "secret.txt", copy() / "leak.txt");
    // Covers parent steps, absolute paths in both styles, a drive prefix, an empty path, 401
    // characters, a NUL byte and the link made above. "a/../b" is refused although it would end up
    // inside the folder. The NUL case gives its length of 3, since the string would otherwise stop
    // after the "a".
    for (const std::string& bad : {std::string{"../secret.txt"}, std::string{"/etc/hosts"}, std::string{"\\etc\\hosts"},
                                   std::string{"C:secret.txt"}, std::string{"a/../b"}, std::string{"a\\..\\b"},
                                   std::string{""}, std::string(401, 'a'), std::string{"a\0b", 3}, std::string{"leak.txt"}}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(check(bridge, bad, 1, 1), (Json{{"failed", "path escapes the workspace"}, {"code", "path_escape"}}));
    }

    // 8 x 1024 x 1024 bytes, the largest size still compared; one more byte below gives the error.
    std::string big(8'388'608, 'x');
    test::write_file(copy() / "big.txt", big);
    EXPECT_EQ(check(bridge, "big.txt", 1, 1, nullptr, sys::digest::sha256_hex(big)).at("state"), "lines_match");
    test::write_file(copy() / "big.txt", big + "x");
    EXPECT_EQ(check(bridge, "big.txt", 1, 1), (Json{{"failed", "execution error: that file is too large to compare"},
                                                     {"code", "execution_error"}}));
    // A pipe in the file's place is never waited on.
    ASSERT_EQ(::mkfifo((copy() / "pipe.txt").c_str(), 0600), 0);
    EXPECT_EQ(check(bridge, "pipe.txt", 1, 1).at("state"), "missing_file");

    // A chosen folder that has gone is an error, not "no folder".
    stdfs::remove_all(copy());
    // The choice is still stored, so the message names the vanished folder instead of asking for
    // one to be chosen.
    EXPECT_EQ(check(bridge, "a.txt", 1, 1),
              (Json{{"failed", "file not found: the project folder " + copy().string()}, {"code", "not_found"}}));
}

TEST_F(ReportsLocal, OpensTheCitedFileInTheEditor) {
    const auto bin = home.path() / "bin";
    const auto record = home.path() / "editor-args.txt";
    // Written aside and moved into place, so that the file is whole once it is there.
    test::write_file(bin / "code", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() +
                                       ".tmp'\n/bin/mv '" + record.string() + ".tmp' '" + record.string() + "'\n");
    stdfs::permissions(bin / "code", stdfs::perms::owner_all);
    // With only this folder in PATH, "code" is the script above, and an editor installed on the
    // machine cannot be found by accident.
    const auto bridge = start({{"PATH", bin.string()}});
    ASSERT_TRUE(test::bridge_sign_in(bridge));
    // Success gives the body, which is "null", and failure gives the message, so both can be
    // compared as text.
    const auto open = [&](const std::string& editor, const std::string& path, unsigned line) {
        const auto answer = bridge.call("report_open_in_editor",
                                        {{"projectId", rf::PROJECT_ID}, {"editor", editor}, {"path", path}, {"line", line}});
        return answer.status == 200 ? answer.body : message_of(answer);
    };
    EXPECT_EQ(open("vscode", rf::CITED_PATH, 1), "file not found: a folder for this project on this computer");
    ASSERT_EQ(pick(bridge, copy().string()).at("source"), "chosen");
    test::write_file(copy() / rf::CITED_PATH, rf::CITED_FILE);

    // The editor is named "vscode"; "code" is only the command it runs and is not accepted as a
    // name.
    EXPECT_EQ(open("code", rf::CITED_PATH, 1), "execution error: unknown editor");
    // A folder inside the project is refused, since only a file can be opened at a line.
    EXPECT_EQ(open("vscode", "ledger", 1), "file not found: ledger in the project folder");
    EXPECT_EQ(open("cursor", rf::CITED_PATH, 1),
              "file not found: the `cursor` command (install the editor's command-line launcher)");
    EXPECT_EQ(open("vscode", rf::CITED_PATH, 0), "null");
    // The editor may still be running when the call answers, so the test waits for its record
    // instead of reading it at once.
    ASSERT_TRUE(test::eventually([&] { return stdfs::exists(record); }));
    // "-g" and the path with its line arrive as two separate arguments.
    EXPECT_EQ(test::read_file(record), "-g\n" + (copy() / rf::CITED_PATH).string() + ":1\n");

    // A second bridge on the same home finds the folder chosen earlier, so the missing command is
    // the only thing left to fail. Its PATH names a folder that was never made.
    const auto without = test::platform_bridge(home, platform, {{"PATH", (home.path() / "nothing").string()}});
    ASSERT_TRUE(test::bridge_sign_in(without));
    const auto answer = without.call("report_open_in_editor",
                                     {{"projectId", rf::PROJECT_ID}, {"editor", "vscode"}, {"path", rf::CITED_PATH}, {"line", 42}});
    EXPECT_EQ(message_of(answer), "file not found: the `code` command (install the editor's command-line launcher)");
}

TEST_F(ReportsLocal, OpensReportPagesOnTheWeb) {
    const auto bridge = start();
    ASSERT_TRUE(test::bridge_sign_in(bridge));
    // The id goes in as capitals and stands in the address in lower case.
    EXPECT_EQ(bridge.call("report_open_web", {{"target", "project"}, {"id", upper(rf::PROJECT_ID)}}).body, "null");
    EXPECT_EQ(bridge.call("report_open_web", {{"target", "attempt"}, {"id", rf::OLDER_ID}}).body, "null");
    // The preview page belongs to the account, so its id is not checked and does not appear in the
    // address.
    EXPECT_EQ(bridge.call("report_open_web", {{"target", "profile_preview"}, {"id", "ignored"}}).body, "null");
    EXPECT_EQ(bridge.get("/__dev/opened").json(),
              (Json{platform.url() + "/app/candidate/projects/" + rf::PROJECT_ID, platform.url() + "/assess/" + rf::OLDER_ID,
                    platform.url() + "/app/candidate/work-record/preview"}));
    // Page names must match exactly, capitals included.
    EXPECT_EQ(message_of(bridge.call("report_open_web", {{"target", "Project"}, {"id", rf::PROJECT_ID}})),
              "execution error: unknown page");
    // A project page without an id is reported as an unknown page, whereas a malformed id below is
    // reported as a report that cannot be found.
    EXPECT_EQ(message_of(bridge.call("report_open_web", {{"target", "project"}, {"id", nullptr}})), "execution error: unknown page");
    EXPECT_EQ(message_of(bridge.call("report_open_web", {{"target", "attempt"}, {"id", "x"}})), "file not found: that report");
    // Still the three pages from before, so none of the refusals opened anything.
    EXPECT_EQ(bridge.get("/__dev/opened").json().size(), 3u);
}

namespace {

// Answers every dialog with the same folder.
class FixedPicker : public sys::folder_picker::FolderPicker {
public:
    // Registers a plain pointer to this object, and the destructor takes it out again. The object
    // must therefore outlive every thread that may open a dialog, and two of them must not be
    // alive at once.
    explicit FixedPicker(std::string path) : m_path{std::move(path)} { sys::folder_picker::install(this); }
    ~FixedPicker() override { sys::folder_picker::install(nullptr); }
    // Called from the picking thread as well as the main one. It only reads m_path, which does not
    // change after construction, so it needs no lock.
    sys::folder_picker::Choice pick_folder(const std::string& title) override {
        EXPECT_EQ(title, "Choose your copy of this project");
        return {sys::folder_picker::Outcome::Chosen, m_path, ""};
    }

private:
    std::string m_path;
};

// Pads the number to twelve digits to form a valid id: 7 ends in 000000000007 and 1039 in
// 000000001039.
std::string nth_id(int n) { return fmt::format("00000000-0000-4000-8000-{:012}", n); }

}  // namespace

// Picks and forgets at the same moment used to lose one another's change, since each
// loaded the file, changed its copy and wrote it back.
TEST(ReportFolders, PicksAndForgetsAtOnceKeepEveryChange) {
    test::TempHome home;
    ::setenv("QUORIN_PLATFORM_URL", "https://platform.example", 1);
    // This test calls the functions in its own process and not through the bridge, so both threads
    // work on the same session and the same file.
    session::init(home.path() / "data");
    const auto folder = home.path() / "copy";
    stdfs::create_directories(folder);
    // Lives until the end of the test, past both joins, so the picking thread always finds it
    // installed.
    FixedPicker picker{folder.string()};
    // Being constexpr, it can be used in the thread lambdas without a capture.
    constexpr int EACH = 40;
    // Stores ids 1000 to 1039 first, so that every forget below has an entry to remove.
    for (int i = 0; i < EACH; ++i) reports::report_pick_folder(nth_id(1000 + i));

    // Adds ids 0 to 39 while the other thread removes 1000 to 1039. The two sets do not overlap,
    // so the end result is the same in whatever order the calls fall.
    std::thread picks{[] {
        for (int i = 0; i < EACH; ++i) reports::report_pick_folder(nth_id(i));
    }};
    std::thread forgets{[] {
        for (int i = 0; i < EACH; ++i) reports::report_forget_folder(nth_id(1000 + i));
    }};
    picks.join();
    forgets.join();

    // Read only after both joins, when no more writes can come.
    const auto stored = reports::load_folders(reports::folders_path());
    // 40 were stored, 40 added and 40 removed. A lost pick would make this smaller and a lost
    // forget larger.
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(EACH));
    // One lost pick and one lost forget would cancel out in the count, so each picked id is also
    // looked up by its key.
    for (int i = 0; i < EACH; ++i) EXPECT_EQ(stored.count(reports::folder_key(nth_id(i))), 1u) << i;
}
