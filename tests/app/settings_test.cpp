/*
 * Checks the settings calls against real files in a temporary home: the info they report, how they
 * measure storage and count unsent submissions, and how they clear the cached collections. The
 * calls under test mostly take no folder, so a test first builds an Installed, whose constructor
 * gives the app its data folder, and then plants files with write. The first test expects no data
 * folder at all, so it needs a process in which no earlier set-up is still in force. The measuring
 * tests pass their own folder and need no installation.
 */
#include "app/settings.hpp"

#include "authored/eng_freeze.hpp"
#include "core/error.hpp"
#include "eng/eng.hpp"
#include "session/session.hpp"
#include "support/temp_home.hpp"
#include "support/undeletable.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

using namespace quorin;
namespace stdfs = std::filesystem;

namespace {

// Callers pass paths whose parent folders do not exist yet and rely on write_durable to make them.
// The flush is left out because nothing here has to survive a crash.
void write(const stdfs::path& path, std::string_view bytes) { sys::fs::write_durable(path, bytes, sys::fs::Flush::No); }

// Replaces the state in the finished JSON, so a test gives the state as it is written on disk
// while every other field stays as to_json produces it.
std::string record_in_state(const char* state) {
    eng_freeze::FrozenSubmission r;
    r.client_submission_id = "dsk_0123456789abcdef0123456789abcdef";
    r.attempt_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    r.frozen_at = "2024-01-01T00:00:00+00:00";
    r.archive_sha256 = std::string(64, 'a');
    r.root = "project";
    auto j = eng_freeze::to_json(r);
    j["state"] = state;
    return json::dump_pretty(j);
}

// A started installation: app data in the temporary home, no Documents folder.
struct Installed {
    // Must stay above app_data: members are initialised in the order they are declared, and
    // app_data is built from home.path().
    test::TempHome home;
    stdfs::path app_data = home.path() / "data";
    Installed() {
        eng::init(app_data, std::nullopt);
        session::init(app_data);
    }
};

// Recording the missing error does not throw, so it cannot end up in the handler below. An
// exception of another type is not caught here and fails the test in GoogleTest itself.
void expect_error(const std::function<void()>& run, error::Kind kind) {
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const error::AppError& e) {
        EXPECT_EQ(e.kind(), kind) << e.to_string();
    }
}

}  // namespace

TEST(Settings, BeforeStartUpThereIsNoDataFolder) {
    ::setenv("QUORIN_PLATFORM_URL", "http://127.0.0.1:9/", 1);
    const auto info = settings::settings_info();
    // Compared as text, which also fixes the key order and shows that a missing folder is written
    // as null instead of being left out. The slash that ends the configured address is dropped.
    EXPECT_EQ(settings::to_json(info).dump(), R"({"serverUrl":"http://127.0.0.1:9","appVersion":"0.2.3","dataFolder":null})");
    // Without a data folder both calls answer NoSession, not an empty report or a count of zero.
    expect_error([] { settings::settings_storage(); }, error::Kind::NoSession);
    expect_error([] { settings::settings_clear_collections(); }, error::Kind::NoSession);
}

TEST(Settings, InfoShowsTheDataFolder) {
    Installed app;
    EXPECT_EQ(settings::settings_info().data_folder, app.app_data.string());
}

TEST(Settings, AFreshInstallationReportsFiveEmptyRows) {
    Installed app;
    const auto report = settings::to_json(settings::settings_storage());
    const auto a = app.app_data.string();
    // The folder is pasted into raw JSON, so its path must hold nothing that JSON would want
    // escaped, such as a quote or a backslash.
    const auto expected = json::Ordered::parse(R"({"items":[
        {"id":"task_folders","label":"Engineering task folders","path":")" + a + R"(/eng-workspaces","bytes":0,"files":0,"removable":false},
        {"id":"simulation_workspaces","label":"Simulation workspaces","path":")" + a + R"(/sessions","bytes":0,"files":0,"removable":false},
        {"id":"task_records","label":"Task records, drafts and frozen submissions","path":")" + a + R"(/eng","bytes":0,"files":0,"removable":false},
        {"id":"cached_collections","label":"Cached collections","path":")" + a + R"(/collections","bytes":0,"files":0,"removable":true},
        {"id":"project_links","label":"Connected folder list","path":")" + a + R"(/projects","bytes":0,"files":0,"removable":false}
    ],"unsentSubmissions":0})");
    EXPECT_EQ(report, expected);
    // Reporting on a folder that is not there must not create it.
    EXPECT_FALSE(stdfs::exists(app.app_data / "collections"));
}

TEST(Settings, RowsMeasureTheirFolders) {
    Installed app;
    write(app.app_data / "sessions" / "s1" / "a.txt", std::string(10, 'a'));
    write(app.app_data / "collections" / "link1" / "baseline.json", std::string(7, 'b'));
    // A file in place of a folder measures nothing.
    write(app.app_data / "projects", "not a folder");
    const auto report = settings::settings_storage();
    // Rows are picked by position, in the order the fresh report above fixes: 1 is the simulation
    // workspaces, 3 the cached collections and 4 the connected folder list.
    EXPECT_EQ(report.items[1].bytes, 10u);
    EXPECT_EQ(report.items[1].files, 1u);
    EXPECT_EQ(report.items[3].bytes, 7u);
    EXPECT_EQ(report.items[4].path, (app.app_data / "projects").string());
    EXPECT_EQ(report.items[4].bytes, 0u);
    EXPECT_EQ(report.items[4].files, 0u);
}

TEST(Settings, CountsEverySubmissionThatWasNotAccepted) {
    Installed app;
    const auto state = app.app_data / "eng";
    // The entries vary around the ".submission" suffix: a folder without a record, a plain file
    // that carries the suffix, a folder with more text after it and one with nothing before it.
    // Three of the seven must count; only the total is compared, not which entries make it up.
    write(state / "a.submission" / "intent.json", record_in_state("accepted"));
    write(state / "b.submission" / "intent.json", record_in_state("rejected"));
    stdfs::create_directories(state / "c.submission");
    write(state / "d.submission", "a file");
    write(state / "e.json", "{}");
    write(state / "f.submission.bak" / "intent.json", record_in_state("frozen"));
    write(state / ".submission" / "intent.json", record_in_state("frozen"));
    EXPECT_EQ(settings::settings_storage().unsent_submissions, 3u);

    write(state / "g.submission" / "intent.json", "{damaged");
    write(state / "h.submission" / "intent.json", record_in_state("interrupted"));
    // The two additions raise the count from 3 to 5, so a record that does not parse counts as
    // unsent and neither stops the report nor drops out of it.
    EXPECT_EQ(settings::settings_storage().unsent_submissions, 5u);
}

TEST(SettingsMeasure, CountsFilesNotFoldersOrLinks) {
    test::TempHome home;
    const auto root = home.path() / "m";
    write(root / "ten", std::string(10, 'x'));
    write(root / "sub" / "twenty", std::string(20, 'y'));
    stdfs::create_directories(root / "empty");
    write(home.path() / "large", std::string(100'000, 'z'));
    stdfs::create_symlink(home.path() / "large", root / "link-to-large");
    // This link leads to a folder that contains root itself, so a walk that followed it would come
    // round to root again.
    stdfs::create_symlink(home.path(), root / "link-to-folder");
    const auto m = settings::measure(root);
    // 10 + 20 bytes from the two real files. Following the first link would add 100,000 bytes, and
    // the empty folder adds no file.
    EXPECT_EQ(m.bytes, 30u);
    EXPECT_EQ(m.files, 2u);

    // The root itself is opened through a link.
    stdfs::create_symlink(root, home.path() / "root-link");
    EXPECT_EQ(settings::measure(home.path() / "root-link").files, 2u);
    EXPECT_EQ(settings::measure(home.path() / "missing").files, 0u);
}

TEST(SettingsMeasure, StopsAfterTwoHundredThousandEntries) {
    test::TempHome home;
    const auto root = home.path() / "many";
    stdfs::create_directories(root);
    // The loop must make more files than MEASURE_LIMIT or the cut-off is never reached. The folder
    // is flat and holds only files, so the number of entries seen equals the number of files
    // counted.
    for (int i = 0; i < 250'000; ++i) {
        const auto path = root / std::to_string(i);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_EQ(settings::measure(root).files, settings::MEASURE_LIMIT);
}

TEST(SettingsClearCollections, AnswersZeroForAMissingFolderAndCreatesNothing) {
    Installed app;
    EXPECT_EQ(settings::settings_clear_collections(), 0u);
    EXPECT_FALSE(stdfs::exists(app.app_data / "collections"));
    // A plain file under the folder's name is neither deleted nor counted.
    write(app.app_data / "collections", "a file");
    EXPECT_EQ(settings::settings_clear_collections(), 0u);
    EXPECT_TRUE(stdfs::is_regular_file(app.app_data / "collections"));
}

TEST(SettingsClearCollections, EmptiesTheFolderAndAnswersItsBytes) {
    Installed app;
    const auto collections = app.app_data / "collections";
    write(collections / "link-a" / "baseline.json", std::string(11, 'a'));
    write(collections / "link-b" / "nested" / "baseline.json", std::string(22, 'b'));
    write(collections / "stray.tmp", std::string(3, 'c'));
    write(app.app_data / "elsewhere" / "keep", "keep");
    stdfs::create_symlink(app.app_data / "elsewhere", collections / "link-out");
    // 11 + 22 + 3 bytes. The link is removed like any other entry, but the 4 bytes behind it are
    // not counted and the file there stays.
    EXPECT_EQ(settings::settings_clear_collections(), 36u);
    EXPECT_TRUE(stdfs::is_directory(collections));
    EXPECT_TRUE(stdfs::is_empty(collections));
    EXPECT_TRUE(stdfs::exists(app.app_data / "elsewhere" / "keep"));
}

// A "collections" link used to be followed, deleting whatever folder it named.
TEST(SettingsClearCollections, LeavesALinkedCollectionsFolderAlone) {
    Installed app;
    write(app.home.path() / "precious" / "work.txt", "work");
    // create_symlink does not make missing parent folders, so the data folder has to exist first.
    stdfs::create_directories(app.app_data);
    stdfs::create_symlink(app.home.path() / "precious", app.app_data / "collections");
    EXPECT_EQ(settings::settings_clear_collections(), 0u);
    EXPECT_TRUE(stdfs::exists(app.home.path() / "precious" / "work.txt"));
}

TEST(SettingsClearCollections, StopsAtTheFirstEntryThatCannotBeDeleted) {
    Installed app;
    const auto collections = app.app_data / "collections";
    for (const char* name : {"a", "b", "c", "d", "e"}) write(collections / name / "baseline.json", "x");
    std::vector<std::string> order;
    // The order of a directory listing is unspecified, so it is read here instead of assumed. The
    // check below relies on the clearing pass meeting the entries in this same order.
    for (const auto& entry : stdfs::directory_iterator{collections}) order.push_back(entry.path().filename());
    const std::string blocked = order[2];
    test::Undeletable guard{collections / blocked};
    if (!guard.active()) GTEST_SKIP() << "this file system cannot pin a folder";

    try {
        settings::settings_clear_collections();
        ADD_FAILURE() << "no error";
    } catch (const error::AppError& e) {
        EXPECT_EQ(e.kind(), error::Kind::Io);
    }
    // The third entry is blocked, so the two before it are gone, while it and the two after it
    // remain: the pass neither skips over a failure nor puts back what it has deleted.
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(stdfs::exists(collections / order[i]), i >= 2);
    }
}
