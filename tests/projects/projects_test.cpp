#include "projects/projects.hpp"

#include "core/error.hpp"
#include "session/session.hpp"
#include "support/errors.hpp"
#include "support/recording.hpp"
#include "support/signed_in_test.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"
#include "sys/folder_picker.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

using namespace quorin;
namespace stdfs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Stored links are matched against the platform address in use, so the fixture puts this same text
// into the environment and link_json writes it into records. If the two differed, the links would
// be hidden and lookups would end in "file not found".
constexpr const char* BASE = "https://platform.example";
constexpr const char* ID_A = "0b7a6c2e-1d3f-4e5a-8b9c-0d1e2f3a4b5c";
constexpr const char* ID_B = "1c8b7d3f-2e4a-4f6b-9cad-1e2f3a4b5c6d";

// Builds a record with all twelve stored keys present, using null or an empty array where nothing
// is set. Starting from a complete record lets a test remove or replace one key and know that this
// key alone decides the result. The null account makes the link visible without a sign-in.
Json link_json(const std::string& id, const std::string& folder, const Json& account = nullptr,
               const std::string& base = BASE) {
    return Json{{"id", id},         {"base", base},          {"account", account},   {"folder", folder},
                {"name", "Demo"},   {"linkedAt", "2026-01-02T03:04:05.006Z"}, {"projectKey", nullptr},
                {"exclusions", Json::array()}, {"lastUpload", nullptr}, {"history", Json::array()},
                {"pending", nullptr}, {"lastCheck", nullptr}};
}

// A data folder, the platform base and a store file written by the test.
class Projects : public ::testing::Test {
protected:
    // The address and the data folder are in place before session::init, and the project folder
    // exists before a test connects it. The home member is built before this body runs, so the
    // path helpers can already be used here.
    Projects() {
        ::setenv("QUORIN_PLATFORM_URL", BASE, 1);
        ::unsetenv("USERPROFILE");
        stdfs::create_directories(data());
        session::init(data());
        stdfs::create_directories(folder());
    }

    // The data folder sits two levels below the home folder. This gives the refusal test a parent
    // folder that contains the app data but is not the home folder itself, so the two refusals can
    // be told apart.
    stdfs::path data() const { return home.path() / "app" / "data"; }
    // Spelled out by hand instead of calling projects::store_path, so that a moved store file
    // shows up as a failure rather than moving the expectation with it.
    stdfs::path store_file() const { return data() / "projects" / "links.json"; }
    stdfs::path folder() const { return home.path() / "work" / "demo"; }

    // Writes the file directly, past save_store and its lock, so a test can store records that the
    // library itself would not produce, such as two links with the same id.
    void store_links(std::initializer_list<Json> links) {
        Json list = Json::array();
        for (const auto& l : links) list.push_back(l);
        test::write_file(store_file(), Json{{"version", 1}, {"links", list}}.dump());
    }

    // Parses the raw file and not the result of load_store, because load_store drops unknown keys
    // and answers an empty store for damaged text. Json::parse throws when the file is not valid
    // JSON, which fails the test.
    Json stored() const { return Json::parse(test::read_file(store_file())); }

    test::TempHome home;
};

}  // namespace

TEST_F(Projects, CollectionsLiveInTheDataFolder) {
    EXPECT_EQ(projects::collections_dir(), data() / "collections");
    EXPECT_EQ(projects::baseline_path(ID_A), data() / "collections" / ID_A / "uploaded.json");
    EXPECT_EQ(projects::store_path(), store_file());
}

// A plain TEST without the fixture, so nothing here calls session::init. The three calls must
// report the missing session instead of falling back to some other folder.
TEST(ProjectsWithoutData, EveryStoreOperationNeedsTheDataFolder) {
    EXPECT_EQ(test::error_of([] { projects::load_store(); }), "no active session");
    EXPECT_EQ(test::error_of([] { projects::collections_dir(); }), "no active session");
    EXPECT_EQ(test::error_of([] { projects::projects_links(); }), "no active session");
}

// A fault in one record or in the head empties the whole result: load_store does not throw and
// does not keep the readable part. The expected link count therefore tells acceptance (1) from
// refusal (0).
TEST_F(Projects, ReadsTheStoreStrictly) {
    const auto good = link_json(ID_A, "/w");
    // Works on a copy, so the good record stays whole for the cases that follow.
    auto without = [&](const char* key) {
        auto l = good;
        l.erase(key);
        return l;
    };
    auto with = [&](const char* key, const Json& value) {
        auto l = good;
        l[key] = value;
        return l;
    };
    // The number is put in as text because 18446744073709551616 is 2^64, one more than a 64-bit
    // unsigned integer holds, and so cannot be written as an integer in the Json value. The
    // replaced piece, "added":0 with its quotes, is 9 characters long, and the compact dump puts
    // no space after the colon.
    auto over_64_bits = Json{{"version", 1}, {"links", {with("lastCheck", {{"at", "a"}, {"digest", "d"}, {"added", 0},
                                                                          {"changed", 0}, {"removed", 0}})}}}
                            .dump();
    over_64_bits.replace(over_64_bits.find("\"added\":0"), 9, "\"added\":18446744073709551616");
    // Missing and null are different things here. Exclusions may be left out but not be null,
    // while git in an upload record may be null but not be left out. The version may be 7, but
    // 1.5, -1 or no version at all empties the result.
    const struct {
        const char* name;
        std::string text;
        std::size_t links;
    } cases[] = {
        {"a good store", Json{{"version", 1}, {"links", {good}}}.dump(), 1},
        {"any version", Json{{"version", 7}, {"links", {good}}}.dump(), 1},
        {"an empty file", "", 0},
        {"white space", " \n\t ", 0},
        {"no version", Json{{"links", {good}}}.dump(), 0},
        {"a version that is no integer", Json{{"version", 1.5}, {"links", {good}}}.dump(), 0},
        {"a negative version", Json{{"version", -1}, {"links", {good}}}.dump(), 0},
        {"null exclusions", Json{{"version", 1}, {"links", {with("exclusions", nullptr)}}}.dump(), 0},
        {"no linkedAt", Json{{"version", 1}, {"links", {without("linkedAt")}}}.dump(), 0},
        {"no exclusions or history", Json{{"version", 1}, {"links", {without("exclusions")}}}.dump(), 1},
        {"no account", Json{{"version", 1}, {"links", {without("account")}}}.dump(), 1},
        {"an unknown key", Json{{"version", 1}, {"links", {with("colour", Json{{"x", 1}})}}}.dump(), 1},
        {"a key given twice", R"({"version":1,"version":1,"links":[]})", 0},
        {"trailing text", Json{{"version", 1}, {"links", {good}}}.dump() + " x", 0},
        {"git null in an upload", Json{{"version", 1}, {"links", {with("history", {{{"digest", "d"}, {"contentHash", ""},
                {"projectId", "p"}, {"receiptId", nullptr}, {"reusedExistingVersion", false}, {"at", "t"},
                {"fileCount", 1}, {"git", nullptr}}})}}}.dump(), 1},
        {"no git in an upload", Json{{"version", 1}, {"links", {with("history", {{{"digest", "d"}, {"contentHash", ""},
                {"projectId", "p"}, {"receiptId", nullptr}, {"reusedExistingVersion", false}, {"at", "t"},
                {"fileCount", 1}}})}}}.dump(), 0},
        {"a count over 64 bits", over_64_bits, 0},
    };
    // Accepted and refused texts take turns at the same path, so load_store has to read the file
    // again on each call; a remembered result would fail the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(store_file(), c.text);
        EXPECT_EQ(projects::load_store().links.size(), c.links);
    }
}

// Two ways of writing are compared. save_store keeps the version it is given, 9 here, while a
// change made through set_pending puts 1 in its place.
TEST_F(Projects, WritesTheStoreInTwoSpaceFormWithEveryKey) {
    projects::LinkStore store;
    store.version = 9;
    projects::ProjectLink l;
    l.id = ID_A;
    l.base = BASE;
    l.folder = "/w";
    l.name = "Demo";
    l.linked_at = "2026-01-02T03:04:05.006Z";
    store.links.push_back(l);
    projects::save_store(store);
    // The comparison is byte for byte: key order, two-space indent, null for unset values, empty
    // arrays on one line and no line break after the last brace.
    EXPECT_EQ(test::read_file(store_file()), R"({
  "version": 9,
  "links": [
    {
      "id": "0b7a6c2e-1d3f-4e5a-8b9c-0d1e2f3a4b5c",
      "base": "https://platform.example",
      "account": null,
      "folder": "/w",
      "name": "Demo",
      "linkedAt": "2026-01-02T03:04:05.006Z",
      "projectKey": null,
      "exclusions": [],
      "lastUpload": null,
      "history": [],
      "pending": null,
      "lastCheck": null
    }
  ]
})");
    // A change always stores version 1, and drops what the records do not know.
    auto with_unknown = stored();
    // Adds a key that the link record has no field for. Reading accepts it, but it cannot survive
    // being read into records and written out again.
    with_unknown["links"][0]["colour"] = "blue";
    test::write_file(store_file(), with_unknown.dump());
    // No link has this id, yet the call still rewrites the file. That makes it a handy change that
    // touches no record.
    projects::set_pending(ID_B, std::nullopt);
    EXPECT_EQ(stored()["version"], 1);
    EXPECT_FALSE(stored()["links"][0].contains("colour"));
}

// A change used to write an empty store over a links.json that did not parse, losing
// every link it still held.
TEST_F(Projects, SetsADamagedStoreAsideBeforeAChange) {
    // Cut off in the middle of the array, so the text cannot be parsed at all, unlike a store that
    // parses but breaks a rule.
    test::write_file(store_file(), "{\"version\":1,\"links\":[ damaged");
    EXPECT_TRUE(projects::load_store().links.empty());
    EXPECT_EQ(test::read_file(store_file()), "{\"version\":1,\"links\":[ damaged");  // a read changes nothing

    // The first change after the damage moves the old text to links.json.damaged and then writes a
    // new store, which holds just the link made here.
    projects::projects_connect(folder().string(), "Demo");
    EXPECT_EQ(test::read_file(data() / "projects" / "links.json.damaged"), "{\"version\":1,\"links\":[ damaged");
    EXPECT_EQ(stored()["links"].size(), 1u);

    // Damages the store a second time while the first copy is still there. The new copy must take
    // the name with -2, because reusing the first name would overwrite text that someone may still
    // want to recover.
    test::write_file(store_file(), "not json");
    projects::set_pending(ID_A, std::nullopt);
    EXPECT_EQ(test::read_file(data() / "projects" / "links.json.damaged-2"), "not json");
    EXPECT_EQ(test::read_file(data() / "projects" / "links.json.damaged"), "{\"version\":1,\"links\":[ damaged");
}

// with_store hands its callback a store to change and saves it after the callback returns. An
// exception has to skip the save, reach the caller unchanged in type and release the lock on the
// way out.
TEST_F(Projects, AChangeThatFailsSavesNothing) {
    store_links({link_json(ID_A, "/w")});
    const auto before = test::read_file(store_file());
    // The links are cleared before the throw, so a save that happened in spite of the exception
    // would be visible as a changed file.
    EXPECT_THROW(projects::with_store([](projects::LinkStore& s) {
                     s.links.clear();
                     throw error::AppError{error::Kind::Execution, "stop"};
                 }),
                 error::AppError);
    EXPECT_EQ(test::read_file(store_file()), before);
    // The lock is free again.
    projects::with_store([](projects::LinkStore&) {});
}

// Eight threads each mark a different link. Reading, changing and writing must happen under one
// lock: if two threads read the same store, the later write would wipe out the mark of the earlier
// one.
TEST_F(Projects, ConcurrentChangesAreAllKept) {
    Json links = Json::array();
    std::vector<std::string> ids;
    for (int i = 0; i < 8; ++i) {
        // The fixed part has 34 characters and the two hex digits bring it to 36, the length of a
        // full id; i = 7 gives an id that ends in 4b07.
        ids.push_back(fmt::format("0b7a6c2e-1d3f-4e5a-8b9c-0d1e2f3a4b{:02x}", i));
        links.push_back(link_json(ids.back(), "/w" + std::to_string(i)));
    }
    test::write_file(store_file(), Json{{"version", 1}, {"links", links}}.dump());
    std::vector<std::thread> threads;
    for (const auto& id : ids)
        threads.emplace_back([&, id] {
            projects::set_pending(id, projects::PendingUpload{"d", "t", "save", std::nullopt});
        });
    // The store is read only after every thread has finished, so a mark that is absent is lost and
    // not merely late.
    for (auto& t : threads) t.join();
    // The loop ran over the links of a store document that was already gone.
    const auto store = stored();
    for (const auto& l : store["links"]) EXPECT_EQ(l["pending"]["stage"], "save") << l["id"];
}

// The cases fix the order of steps: lower the letters, turn a run of unsuitable characters into
// one dash, trim dashes and dots at the ends, then cut at 80. A dash in the name is kept and is
// not part of a run, so "a - b" gives "a---b" while "a  b" gives "a-b". Results shorter than two
// characters count as no slug. With 79 letters and " b" the 81 characters are cut to 80, which
// leaves the dash at the end.
TEST(ProjectsSlug, MakesUploadSlugs) {
    const struct {
        std::string name;
        std::optional<std::string> slug;
    } cases[] = {
        {"  My Project!  ", "my-project"},
        {"ab", "ab"},
        {"a", std::nullopt},
        {"!!", std::nullopt},
        {"\xc3\x89\xc3\x89", std::nullopt},  // two accented capitals
        {"--..--", std::nullopt},
        {"7", std::nullopt},
        {"a - b", "a---b"},
        {"a  b", "a-b"},
        {".hidden.", "hidden"},
        {"Caf\xc3\xa9 Bar", "caf-bar"},
        {"x_y.z-1", "x_y.z-1"},
        {std::string(100, 'A'), std::string(80, 'a')},
        {std::string(79, 'a') + " b", std::string(79, 'a') + "-"},  // the cut is not trimmed again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(projects::upload_slug(c.name), c.slug);
    }
}

TEST(ProjectsTime, WritesMillisecondsAndZ) {
    // regex_match needs the whole text to fit, so extra digits or a zone offset would fail. With a
    // fixed width, comparing two such times as text also puts them in time order, and the upload
    // tests compare history entries that way.
    const std::regex form{R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)"};
    EXPECT_TRUE(std::regex_match(projects::now(), form)) << projects::now();
}

// Each refusal has its own message, and the full text is compared, so a case cannot pass because
// some other check caught it first.
TEST_F(Projects, ConnectRefusesWhatIsNoProjectFolder) {
    const auto file = home.path() / "file.txt";
    test::write_file(file, "x");
    // The target is a folder that could be connected under its real path, so the link itself is
    // the sole reason for the refusal.
    stdfs::create_directory_symlink(folder(), home.path() / "linked");
    stdfs::create_directories(data() / "inside");
    // The app data's parent is refused as well, since connecting it would take in the app data
    // below it. The case with blanks and a line break around the path shows that the text is
    // trimmed before it is checked and before it goes into the message.
    const struct {
        std::string folder;
        std::string name;
        std::string error;
    } cases[] = {
        {"/", "Demo", "execution error: choose a project folder, not a whole drive"},
        {home.path().string(), "Demo", "execution error: choose a project folder, not your whole home folder"},
        {data().string(), "Demo", "execution error: choose a project folder outside Quorin's own app data"},
        {(data() / "inside").string(), "Demo", "execution error: choose a project folder outside Quorin's own app data"},
        {data().parent_path().string(), "Demo",
         "execution error: choose a project folder outside Quorin's own app data"},
        {(home.path() / "linked").string(), "Demo",
         "execution error: The folder is a symbolic link or junction. Choose the real folder instead."},
        {"  " + (home.path() / "gone").string() + "\n", "Demo",
         "execution error: " + (home.path() / "gone").string() + " does not exist."},
        {file.string(), "Demo", "execution error: " + file.string() + " is not a folder."},
        {folder().string(), "!", "execution error: give the project a name of at least two letters or numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(test::error_of([&] { projects::projects_connect(c.folder, c.name); }), c.error);
    }
    // The store file does not exist at the start of this test, so its absence now proves that no
    // refused call got as far as saving.
    EXPECT_FALSE(stdfs::exists(store_file()));
}

TEST_F(Projects, ConnectMakesOneLinkPerFolderText) {
    // Blanks around the folder are dropped, and a name of 100 characters is cut to 80 instead of
    // being refused.
    const auto view = projects::projects_connect(" " + folder().string() + " ", std::string(100, 'n'));
    EXPECT_EQ(view.link.name, std::string(80, 'n'));
    // The stored folder is the canonical path. Connecting again compares against this form, so the
    // test must resolve its own path too, in case the temporary folder is reached through a link.
    EXPECT_EQ(view.link.folder, stdfs::canonical(folder()).string());
    EXPECT_EQ(view.link.base, BASE);
    EXPECT_EQ(view.link.account, std::nullopt);
    EXPECT_TRUE(view.folder_exists);
    EXPECT_EQ(view.root_name, "demo");
    // A freshly made id must come back unchanged from valid_link_id; otherwise later lookups,
    // which tidy the id they are given, could not find it.
    EXPECT_EQ(view.link.id, projects::valid_link_id(view.link.id));

    // Connecting a known folder returns the existing link and ignores the new name. Renaming is
    // left to projects_rename.
    const auto again = projects::projects_connect(folder().string(), "Other name");
    EXPECT_EQ(again.link.id, view.link.id);
    EXPECT_EQ(again.link.name, view.link.name);

    // Folder names differ by letter case here: another spelling is another folder.
    stdfs::create_directories(home.path() / "work" / "Demo");
    const auto upper = projects::projects_connect((home.path() / "work" / "Demo").string(), "Upper");
    EXPECT_NE(upper.link.id, view.link.id);
    EXPECT_EQ(stored()["links"].size(), 2u);
}

// A link outlives its folder: it is still listed, with the folder marked as gone, so that the user
// can see it and unlink it.
TEST_F(Projects, ViewsAFolderThatIsGone) {
    store_links({link_json(ID_A, (home.path() / "gone").string())});
    const auto links = projects::projects_links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_FALSE(links[0].folder_exists);
    // The path ends in "gone", but the view shows "Demo", so for a folder that no longer exists
    // the root name comes from the link's own name.
    EXPECT_EQ(links[0].root_name, "Demo");
    EXPECT_EQ(links[0].remote, std::nullopt);
    EXPECT_FALSE(links[0].has_baseline);
    // The 16 keys match the twelve stored ones plus the four that the view adds: whether the
    // folder exists, the root name, the remote and whether there is a baseline.
    EXPECT_EQ(projects::to_json(links[0]).size(), 16u);
}

// One link belongs to another address and one to an account while nobody is signed in. Both are
// hidden, and looking them up gives the same error as a malformed id, so the answer does not
// reveal that they exist.
TEST_F(Projects, ShowsOnlyTheLinksOfThisPlatform) {
    store_links({link_json(ID_A, folder().string(), nullptr, "https://other.example"),
                 link_json(ID_B, folder().string(), "someone")});
    EXPECT_TRUE(projects::projects_links().empty());
    EXPECT_EQ(test::error_of([] { projects::link(ID_A); }), "file not found: connected project");
    EXPECT_EQ(test::error_of([] { projects::link(ID_B); }), "file not found: connected project");
    EXPECT_EQ(test::error_of([] { projects::link("not-an-id"); }), "file not found: connected project");
}

TEST_F(Projects, FindsALinkByAnyCaseOrBlanksOfItsId) {
    store_links({link_json(ID_A, folder().string())});
    std::string upper = ID_A;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(projects::link(" " + upper + "\t").id, ID_A);
}

TEST_F(Projects, StoresOnlySafeExclusions) {
    store_links({link_json(ID_A, folder().string())});
    // Mixes duplicates, a folder with one closing slash, paths that climb out or start at the
    // root, doubled slashes, and lengths on both sides of 240.
    std::vector<std::string> sent{"src/main.rs", "src/main.rs", "build/", "../x", "/etc", "a//b", std::string(241, 'x'),
                                  "dir//", std::string(240, 'y')};
    // Padding to four digits makes text order equal number order. The list then holds more valid
    // entries than the 2000 that are kept.
    for (int i = 0; i < 2500; ++i) sent.push_back(fmt::format("f{:04}", i));
    const auto view = projects::projects_set_exclusions(ID_A, sent);
    const auto& kept = view.link.exclusions;
    ASSERT_EQ(kept.size(), 2000u);
    // The refused "../x", "/etc" and "a//b" would sort before "build/", and "dir//" would sort
    // between "build/" and "f0000". These two positions therefore prove that all four were
    // dropped.
    EXPECT_EQ(kept[0], "build/");
    EXPECT_EQ(kept[1], "f0000");
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "src/main.rs"), 0);  // sorted past the cut
    EXPECT_EQ(stored()["links"][0]["exclusions"].size(), 2000u);

    // A short list stays below the cut, which shows that the path and the name of exactly 240
    // characters are accepted and that the duplicate is stored once. The new list replaces the old
    // one, so an empty list clears it.
    const auto small = projects::projects_set_exclusions(ID_A, {"src/main.rs", std::string(240, 'y'), "src/main.rs"});
    EXPECT_EQ(small.link.exclusions, (std::vector<std::string>{"src/main.rs", std::string(240, 'y')}));
    EXPECT_TRUE(projects::projects_set_exclusions(ID_A, {}).link.exclusions.empty());
}

TEST_F(Projects, RenamesSavesChecksAndClearsPending) {
    auto l = link_json(ID_A, folder().string());
    l["pending"] = {{"digest", "d"}, {"startedAt", "t"}, {"stage", "save"}, {"error", "x"}};
    store_links({l});
    EXPECT_EQ(projects::projects_rename(ID_A, "  New name  ").link.name, "New name");
    EXPECT_EQ(test::error_of([] { projects::projects_rename(ID_A, "."); }),
              "execution error: give the project a name of at least two letters or numbers");
    // The second check replaces the first, since a link keeps one last check and no list of them.
    projects::projects_save_check(ID_A, {"t1", "d1", 1, 2, 3});
    projects::projects_save_check(ID_A, {"t2", "d2", 4, 5, 6});
    EXPECT_EQ(stored()["links"][0]["lastCheck"], (Json{{"at", "t2"}, {"digest", "d2"}, {"added", 4}, {"changed", 5},
                                                     {"removed", 6}}));
    projects::projects_clear_pending(ID_A);
    EXPECT_TRUE(stored()["links"][0]["pending"].is_null());
    // The refused name "." and the later changes to the check and the mark have left the earlier
    // rename in place.
    EXPECT_EQ(stored()["links"][0]["name"], "New name");
}

// A missing baseline and an unreadable one both read as null, but has_baseline turns true as soon
// as the file is there. A caller must therefore still expect null when has_baseline is true.
TEST_F(Projects, ReadsTheBaselineWhenThereIsOne) {
    store_links({link_json(ID_A, folder().string())});
    EXPECT_TRUE(projects::projects_baseline(ID_A).is_null());
    EXPECT_FALSE(projects::projects_links()[0].has_baseline);
    test::write_file(projects::baseline_path(ID_A), "not json");
    EXPECT_TRUE(projects::projects_baseline(ID_A).is_null());
    EXPECT_TRUE(projects::projects_links()[0].has_baseline);
    test::write_file(projects::baseline_path(ID_A), R"({"digest":"d","files":[]})");
    EXPECT_EQ(projects::projects_baseline(ID_A), (Json{{"digest", "d"}, {"files", Json::array()}}));
}

TEST_F(Projects, UnlinksAndDropsTheCachedFolder) {
    // Two records share an id and differ in their account. Unlinking removes just the record
    // visible to the current user, although the cached folder, which is named after the id alone,
    // goes with it.
    store_links({link_json(ID_A, folder().string()), link_json(ID_A, folder().string(), "someone")});
    test::write_file(data() / "collections" / ID_A / "uploaded.json", "{}");
    test::write_file(data() / "collections" / ID_B / "uploaded.json", "{}");
    projects::projects_unlink(ID_A);
    EXPECT_EQ(stored()["links"].size(), 1u);  // the other account's link stays
    EXPECT_FALSE(stdfs::exists(data() / "collections" / ID_A));
    // An id without a link still loses its cached folder.
    projects::projects_unlink(ID_B);
    EXPECT_FALSE(stdfs::exists(data() / "collections" / ID_B));
    // A malformed id is refused before it can become part of a path to delete. An id in good form
    // without a link is accepted, as the call above shows.
    EXPECT_EQ(test::error_of([] { projects::projects_unlink("nope"); }), "file not found: connected project");
    // Unlinking removes the app's own cache and leaves the user's project folder alone.
    EXPECT_TRUE(stdfs::exists(folder()));
}

// Unlinking used to delete through a link: a "collections" or cached folder that is a
// link points at something that is not ours.
TEST_F(Projects, UnlinkNeverDeletesThroughALink) {
    const auto elsewhere = home.path() / "elsewhere";
    test::write_file(elsewhere / ID_A / "keep", "k");
    test::write_file(elsewhere / "own" / "keep", "k");
    // First the upper level is the link: data/collections leads elsewhere, and the target holds a
    // folder with the very id that is unlinked. Looking at the last path part alone would find an
    // ordinary folder there.
    stdfs::create_directory_symlink(elsewhere, data() / "collections");
    projects::projects_unlink(ID_A);
    EXPECT_TRUE(stdfs::exists(elsewhere / ID_A / "keep"));

    // std::filesystem::remove takes away the symbolic link itself and not its target, so the files
    // in elsewhere remain for the second half, where the id's own folder is the link.
    stdfs::remove(data() / "collections");
    stdfs::create_directories(data() / "collections");
    stdfs::create_directory_symlink(elsewhere / "own", data() / "collections" / ID_B);
    projects::projects_unlink(ID_B);
    EXPECT_TRUE(stdfs::exists(elsewhere / "own" / "keep"));
}

// Covers how an address is put together: closing slashes of the base are dropped, work_record
// becomes work-record, share opens that page at an anchor, and a project id is trimmed and lowered
// before use.
TEST_F(Projects, OpensWebsitePages) {
    test::RecordingOpener opener;
    ::setenv("QUORIN_PLATFORM_URL", "https://platform.example///", 1);
    projects::projects_open_web("share", std::nullopt);
    projects::projects_open_web("project", std::string{" 0B7A6C2E-1D3F-4E5A-8B9C-0D1E2F3A4B5C "});
    for (const char* t : {"profile", "settings", "analytics", "work_record", "connections", "applications"})
        projects::projects_open_web(t, std::nullopt);
    EXPECT_EQ(opener.opened(), (std::vector<std::string>{
                                   "https://platform.example/app/candidate/work-record#share",
                                   "https://platform.example/app/candidate/projects/0b7a6c2e-1d3f-4e5a-8b9c-0d1e2f3a4b5c",
                                   "https://platform.example/app/candidate/profile",
                                   "https://platform.example/app/candidate/settings",
                                   "https://platform.example/app/candidate/analytics",
                                   "https://platform.example/app/candidate/work-record",
                                   "https://platform.example/app/candidate/connections",
                                   "https://platform.example/app/candidate/applications",
                               }));
    // Page names are matched exactly, so a capital letter makes the name unknown. A project page
    // without a usable id is reported as not found instead of opening a broken address.
    EXPECT_EQ(test::error_of([] { projects::projects_open_web("Share", std::nullopt); }),
              "execution error: unknown website page");
    EXPECT_EQ(test::error_of([] { projects::projects_open_web("project", std::nullopt); }), "file not found: project");
    EXPECT_EQ(test::error_of([] { projects::projects_open_web("project", std::string{"x"}); }), "file not found: project");
    opener.set_failing(true);
    EXPECT_EQ(test::error_of([] { projects::projects_open_web("profile", std::nullopt); }),
              "execution error: could not open Quorin on the web: no browser available");
}

TEST_F(Projects, OpensTheFolderInTheFileManager) {
    test::RecordingOpener opener;
    // The second link points at a missing folder, so it can show which of two possible errors is
    // reported first.
    store_links({link_json(ID_A, folder().string()), link_json(ID_B, (home.path() / "gone").string())});
    projects::projects_open_folder(ID_A, "folder");
    EXPECT_EQ(opener.opened(), (std::vector<std::string>{stdfs::canonical(folder()).string()}));
    EXPECT_EQ(test::error_of([] { projects::projects_open_folder(ID_A, "code"); }), "execution error: unknown editor");
    // The folder is checked before the editor is looked at.
    EXPECT_EQ(test::error_of([] { projects::projects_open_folder(ID_B, "code"); }),
              "file not found: the project folder (" + (home.path() / "gone").string() + " does not exist.)");
    opener.set_failing(true);
    EXPECT_EQ(test::error_of([] { projects::projects_open_folder(ID_A, "folder"); }),
              "execution error: could not open the folder: no browser available");
}

namespace {

// Answers every pick with a set choice, and remembers the titles it was shown with.
class ScriptedPicker : public sys::folder_picker::FolderPicker {
public:
    // Installs a pointer to this object for the whole process. The destructor must take it out
    // again, or a later pick would call an object that no longer exists; the picker therefore has
    // to outlive the calls made in its test.
    ScriptedPicker() { sys::folder_picker::install(this); }
    ~ScriptedPicker() override { sys::folder_picker::install(nullptr); }
    sys::folder_picker::Choice pick_folder(const std::string& title) override {
        // The title is recorded before the failure is raised, so a dialog that failed also counts
        // as shown.
        titles.push_back(title);
        if (fail) throw std::runtime_error{"no display"};
        return next;
    }
    sys::folder_picker::Choice next;
    bool fail = false;
    std::vector<std::string> titles;
};

}  // namespace

TEST(ProjectsPicker, AnswersTheChosenFolderOrNone) {
    ScriptedPicker picker;
    // The choice has not been set yet, and a default one means that no folder was picked. That is
    // a normal answer and not an error.
    EXPECT_EQ(projects::projects_pick_folder(), std::nullopt);
    // The byte 0xff cannot occur in UTF-8, so it comes back as the replacement character U+FFFD,
    // which is the three bytes ef bf bd.
    picker.next = {sys::folder_picker::Outcome::Chosen, "/home/me/\xff", ""};
    EXPECT_EQ(projects::projects_pick_folder(), "/home/me/\xef\xbf\xbd");
    picker.next = {sys::folder_picker::Outcome::NotLocal, "", "not on this computer"};
    EXPECT_EQ(test::error_of([] { projects::projects_pick_folder(); }),
              "execution error: that folder cannot be used: not on this computer");
    picker.fail = true;
    EXPECT_EQ(test::error_of([] { projects::projects_pick_folder(); }),
              "execution error: the folder dialog failed: no display");
    // Four picks were made, and the two that ended in errors had shown the same title.
    EXPECT_EQ(picker.titles, std::vector<std::string>(4, "Choose a project folder"));
}

namespace {

// Adds a session and a work folder to the signed-in base fixture. Links made here carry the
// account, unlike those in the first fixture, which have none.
class ProjectsSignedIn : public test::SignedInTest {
protected:
    ProjectsSignedIn() {
        session::init(home.path() / "data");
        stdfs::create_directories(home.path() / "work");
    }
    stdfs::path store_file() const { return home.path() / "data" / "projects" / "links.json"; }
};

}  // namespace

TEST_F(ProjectsSignedIn, KeepsEachAccountsLinksApart) {
    const auto mine = fake::auth_fixtures::CANDIDATE.id;
    const auto other = fake::auth_fixtures::OTHER.id;
    const auto folder = (home.path() / "work").string();
    // The records must carry the fake platform's own address, or they would be hidden for their
    // address before the account was looked at.
    const auto base = platform.url();
    // The other account's link uses the canonical form of the very folder connected below, so a
    // search by folder alone would find it and wrongly reuse it.
    test::write_file(store_file(), Json{{"version", 1},
                             {"links",
                              {link_json(ID_A, stdfs::canonical(folder).string(), other, base),
                               link_json(ID_B, "/nowhere", nullptr, base)}}}
                            .dump());
    // Another account's link is not found; one without an account is everyone's.
    EXPECT_EQ(test::error_of([] { projects::link(ID_A); }), "file not found: connected project");
    EXPECT_EQ(projects::link(ID_B).id, ID_B);
    ASSERT_EQ(projects::projects_links().size(), 1u);

    // The same folder gets a link of this account's own.
    const auto view = projects::projects_connect(folder, "Mine");
    EXPECT_NE(view.link.id, ID_A);
    EXPECT_EQ(view.link.account, std::string{mine});
    // Counts the new link and the one without an account; the other account's link stays hidden.
    EXPECT_EQ(projects::projects_links().size(), 2u);
}
