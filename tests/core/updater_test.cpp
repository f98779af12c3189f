/*
 * Tests the updater from reading keys and signatures to replacing a program on disk. The signature
 * tests hold its verdicts against those of the real minisign program, so /usr/bin/minisign must be
 * installed. The flow tests use Feed: an offer is placed in the fake platform, check() finds it,
 * and download_and_install() fetches it, verifies it and hands the file to a RecordingInstaller.
 * That order matters, because a version the last check did not find is refused.
 */
#include "core/updater.hpp"

#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_update.hpp"
#include "support/temp_home.hpp"
#include "sys/fs.hpp"
#include "sys/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <sys/stat.h>

using namespace quorin;
namespace fixtures = fake::update_fixtures;

namespace {

using fixtures::base64;

// Hands back the result without judging it: a non-zero exit is an expected answer when a bad
// signature is being verified, so callers look at exit_code themselves.
sys::process::Result minisign(const std::vector<std::string>& arguments) {
    sys::process::Command c;
    c.program = "/usr/bin/minisign";
    c.arguments = arguments;
    c.time_limit = std::chrono::seconds(20);
    return sys::process::run(c);
}

// A key pair made by minisign itself, and files it signs.
class MinisignKey {
public:
    // -W makes a key without a password, so minisign does not stop to ask for one. The file names
    // inside the folder are fixed, so two keys in one test need two folders.
    explicit MinisignKey(const std::filesystem::path& folder) : m_folder{folder} {
        const auto r = minisign({"-G", "-W", "-p", pub().string(), "-s", sec().string()});
        if (r.exit_code != 0) throw std::runtime_error{"minisign -G failed: " + r.err};
    }
    // The whole key file is encoded, its comment line included, because that is the form
    // read_public_key() takes.
    std::string public_key() const { return base64(sys::fs::read_file(pub())); }
    // The signature file of `data`, prehashed unless `legacy`.
    std::string sign(std::string_view data, bool legacy = false, const std::string& comment = "file:quorin.bin") const {
        const auto file = m_folder / "data";
        // Each call writes over the same data file and its signature, which is why the signature's
        // text is returned and not its path.
        sys::fs::write_durable(file, data);
        std::vector<std::string> args{"-S", "-W", "-s", sec().string(), "-m", file.string(), "-t", comment};
        // -l signs the bytes themselves; otherwise minisign signs their BLAKE2b hash. The updater
        // has to accept both.
        if (legacy) args.push_back("-l");
        const auto r = minisign(args);
        if (r.exit_code != 0) throw std::runtime_error{"minisign -S failed: " + r.err};
        return sys::fs::read_file(m_folder / "data.minisig");
    }

private:
    std::filesystem::path pub() const { return m_folder / "key.pub"; }
    std::filesystem::path sec() const { return m_folder / "key.sec"; }
    std::filesystem::path m_folder;
};

// The file with one character of line `line_index` changed.
std::string flip_line(const std::string& file, std::size_t line_index) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only lines that end in a newline are kept, and each is written back with one.
    for (auto end = file.find('\n'); end != std::string::npos; end = file.find('\n', start)) {
        lines.push_back(file.substr(start, end - start));
        start = end + 1;
    }
    auto& line = lines.at(line_index);
    // Column 20 of a base64 line starts at bit 120, which is byte 15. On the signature line the
    // first 10 bytes are the algorithm and the key id, so the change lands in the signature proper
    // and the key still matches. Swapping A and B also keeps the line valid base64.
    line[20] = line[20] == 'A' ? 'B' : 'A';
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

class RecordingInstaller : public updater::Installer {
public:
    void install(const std::filesystem::path& file, const updater::Update& update) override {
        // The file is read during the call, so the record does not depend on what happens to the
        // file afterwards.
        installed.push_back({update.version, sys::fs::read_file(file)});
        // Thrown after recording, so a failed try is counted in `installed` too.
        if (fail) throw std::runtime_error{"disk full"};
    }
    std::vector<std::pair<std::string, std::string>> installed;
    bool fail = false;
};

// One test's world. Updaters and progress callbacks made here work on its installer and events, so
// declare the Feed before them and let it outlive them.
struct Feed {
    test::TempHome home;
    fake::FakePlatform platform;
    RecordingInstaller installer;
    std::vector<json::Ordered> events;

    Feed() { fixtures::install(platform); }

    void offer(const nlohmann::json& spec) {
        // The state is shared with the platform that answers requests, so it is changed under the
        // platform's mutex. A later check() sees the new offer, even from an updater made earlier.
        std::lock_guard lock{platform.state_mutex()};
        platform.state()["update"] = spec;
    }
    updater::Updater updater(std::string pubkey = fixtures::public_key()) {
        auto s = updater::built_in(platform.url() + "/api/desktop/update/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}",
                                   pubkey);
        // Target and architecture are fixed so that the requested path is the same on whatever
        // machine runs the test. The version is left as built_in() sets it.
        s.target = "linux";
        s.arch = "x86_64";
        return updater::Updater{s, installer};
    }
    updater::Progress progress() {
        return [this](const json::Ordered& e) { events.push_back(e); };
    }
};

}  // namespace

TEST(Updater, AgreesWithMinisignOnItsOwnSignatures) {
    test::TempHome home;
    const MinisignKey key{home.path()};
    const auto pub = updater::read_public_key(key.public_key());
    const std::string data = "the release bytes\n";
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        // The tab checks that the trusted comment comes back from verify() whole, with its
        // separators.
        const auto signature = key.sign(data, legacy, "timestamp:1\tfile:quorin.bin");
        EXPECT_EQ(updater::verify(data, signature, pub), "timestamp:1\tfile:quorin.bin");
        sys::fs::write_durable(home.path() / "download", data);
        EXPECT_EQ(updater::verify_file(home.path() / "download", signature, pub), "timestamp:1\tfile:quorin.bin");
        // One letter differs and the length is the same, so only the contents can give the change
        // away.
        sys::fs::write_durable(home.path() / "download", "the release bytez\n");
        EXPECT_THROW(updater::verify_file(home.path() / "download", signature, pub), updater::Failure);
    }
}

TEST(Updater, RefusesWhatDoesNotVerify) {
    test::TempHome home;
    const MinisignKey key{home.path()};
    const MinisignKey other{home.path() / "other"};
    const auto pub = updater::read_public_key(key.public_key());
    const std::string data = "the release bytes\n";
    const auto good = key.sign(data);
    auto changed_comment = good;
    // Both names are 15 bytes long. The signature over the data stays good, so only the global
    // signature, which covers the trusted comment, can catch this.
    changed_comment.replace(changed_comment.find("file:quorin.bin"), 15, "file:quorin.exe");
    // The messages also fix the order of the checks. A changed signature line breaks the global
    // signature as well, since that covers it, yet the failure reported is the one about the
    // contents.
    const struct { const char* name; std::string data; std::string signature; const char* message; } cases[] = {
        {"a changed byte", "the release bytez\n", good, "the update's signature does not match its contents"},
        {"another key", data, other.sign(data), "the update was signed with another key"},
        {"a changed trusted comment", data, changed_comment, "the update's trusted comment does not verify"},
        {"a changed signature", data, flip_line(good, 1), "the update's signature does not match its contents"},
        {"a changed global signature", data, flip_line(good, 3), "the update's trusted comment does not verify"},
        {"no trusted comment", data, good.substr(0, good.find("trusted comment:")), "the update's signature cannot be read"},
        {"not a signature", data, "hello", "the update's signature cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            updater::verify(c.data, c.signature, pub);
            ADD_FAILURE() << "verified";
        } catch (const updater::Failure& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Signature files minisign refuses used to verify here (a long untrusted comment, one
// with a NUL), and one it takes (a trusted comment ending in "\r\r") did not.
TEST(Updater, ReadsSignatureFilesAsMinisignDoes) {
    test::TempHome home;
    const MinisignKey key{home.path()};
    const auto pub = updater::read_public_key(key.public_key());
    const std::string data = "the release bytes\n";
    sys::fs::write_durable(home.path() / "release", data);
    const auto good = key.sign(data, false, "timestamp:1\tfile:quorin.bin\tversion:0.2.4");
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = good.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(good.substr(start, end - start));
    // The lines are the untrusted comment, the signature, the trusted comment and the global
    // signature, in that order; the cases below index them as 0 to 3.
    ASSERT_EQ(lines.size(), 4u);
    const auto with = [&](std::size_t index, const std::string& line) {
        auto l = lines;
        l.at(index) = line;
        std::string out;
        for (const auto& x : l) out += x + "\n";
        return out;
    };
    const auto every_line_ending = [&](const std::string& end) {
        std::string out;
        for (const auto& x : lines) out += x + end;
        return out;
    };
    // `size` is the length of the whole line without its newline, prefix and `end` included.
    // untrusted(1023, "\r") is the 19-byte prefix, 1,003 letters and the \r, so it tests whether
    // the \r counts towards the limit. It does.
    const auto untrusted = [](std::size_t size, const std::string& end = "") {
        std::string line{"untrusted comment: "};
        line.resize(size - end.size(), 'u');
        return line + end;
    };
    // Strings holding a NUL are built with an explicit length (19 bytes of prefix and 3 more make
    // 22), as a plain literal would end at the NUL. Doubled \r is accepted on each line but the
    // signature's.
    const struct { const char* name; std::string signature; bool accepted; } cases[] = {
        {"as signed", good, true},
        {"an untrusted comment of 1,022 bytes", with(0, untrusted(1022)), true},
        {"an untrusted comment of 1,023 bytes", with(0, untrusted(1023)), false},
        {"an untrusted comment of 1,023 bytes ending in \\r", with(0, untrusted(1023, "\r")), false},
        {"an untrusted comment of 1,022 bytes ending in \\r", with(0, untrusted(1022, "\r")), true},
        {"an untrusted comment holding a NUL", with(0, std::string{"untrusted comment: a\0b", 22}), false},
        {"a trusted comment ending in \\r\\r", with(2, lines[2] + "\r\r"), true},
        {"a trusted comment ending in \\r", with(2, lines[2] + "\r"), true},
        {"every line ending in \\r", every_line_ending("\r\n"), true},
        {"a signature line ending in \\r\\r", with(1, lines[1] + "\r\r"), false},
        {"an untrusted comment ending in \\r\\r", with(0, lines[0] + "\r\r"), true},
        {"a trusted comment with a \\r inside", with(2, lines[2].substr(0, 25) + "\r" + lines[2].substr(25)), false},
        {"a trusted comment followed by a NUL", with(2, lines[2] + std::string{"\0x", 2}), false},
        {"a global signature ending in \\r\\r", with(3, lines[3] + "\r\r"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ours = true;
        try {
            updater::verify(data, c.signature, pub);
        } catch (const updater::Failure&) {
            ours = false;
        }
        EXPECT_EQ(ours, c.accepted);
        // minisign -V looks for the signature beside the file, under its name with .minisig added,
        // so each case replaces that file.
        sys::fs::write_durable(home.path() / "release.minisig", c.signature);
        const auto theirs = minisign({"-V", "-p", (home.path() / "key.pub").string(), "-m",
                                      (home.path() / "release").string()});
        // Both verdicts are held to the same column, so an entry that is wrong about minisign
        // fails here even if the updater agrees with it.
        EXPECT_EQ(theirs.exit_code == 0, c.accepted) << theirs.err;
    }
}

TEST(Updater, ReadsOnlyWellFormedPublicKeys) {
    test::TempHome home;
    const MinisignKey key{home.path()};
    const auto text = key.public_key();
    const auto pub = updater::read_public_key(text);
    EXPECT_EQ(text.size(), 152u);
    // The key id named in the untrusted comment is the one the key carries.
    const auto file = sys::fs::read_file(home.path() / "key.pub");
    // minisign names it as a hexadecimal number, without leading zeros.
    char id[17];
    // The id is stored with its lowest byte first, so it is printed from byte 7 down to byte 0.
    // Each call writes two digits and a NUL that the next one overwrites; the last NUL lands at
    // index 16, hence the 17 bytes.
    for (int i = 0; i < 8; ++i) std::snprintf(id + 2 * i, 3, "%02X", pub.id[7 - i]);
    std::string_view digits{id};
    // For an id of zeros alone the search finds nothing, and the minimum then removes 15 digits
    // and leaves one.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    EXPECT_NE(file.find("public key " + std::string{digits} + "\n"), std::string::npos) << file;
    // The last one has the right length, 2 bytes of algorithm, 8 of key id and 32 of key, but does
    // not begin with the algorithm's mark.
    for (const std::string& bad : std::vector<std::string>{"", "not base64!", base64("untrusted comment: x\n"), base64("hello\nRWQ=\n"),
                                  base64("untrusted comment: x\n" + base64(std::string(42, 'x')) + "\n")}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(updater::read_public_key(bad), updater::Failure);
    }
}

// The flow tests rely on signatures made by the fixtures. Here the updater and minisign must both
// accept one, so that those tests do not merely show the fixtures and the updater agreeing with
// each other.
TEST(Updater, TheFakeFeedSignsAsMinisignVerifies) {
    test::TempHome home;
    const auto data = fixtures::release_bytes("0.2.4");
    const auto signature = fixtures::sign(data, fixtures::Key::Release, "file:quorin.bin");
    EXPECT_EQ(updater::verify(data, signature, updater::read_public_key(fixtures::public_key())), "file:quorin.bin");

    sys::fs::write_durable(home.path() / "quorin.bin", data);
    sys::fs::write_durable(home.path() / "quorin.bin.minisig", signature);
    sys::fs::write_durable(home.path() / "key.b64", fixtures::public_key());
    sys::process::Command decode;
    // The published key is the base64 of a key file, and minisign wants the file itself. An
    // outside decoder keeps the updater's own out of this half of the test.
    decode.program = "/usr/bin/base64";
    decode.arguments = {"-d", (home.path() / "key.b64").string()};
    sys::fs::write_durable(home.path() / "key.pub", sys::process::run(decode).out);
    const auto r = minisign({"-V", "-p", (home.path() / "key.pub").string(), "-m", (home.path() / "quorin.bin").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(Updater, FillsTheEndpointForThisBuild) {
    auto s = updater::built_in("https://u.example/api/desktop/update/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}", "");
    // Only the architecture depends on the machine that builds the test. The linux, 0.2.3 and bin
    // in the expected address come from built_in().
    s.arch = "x86_64";
    EXPECT_EQ(updater::endpoint_url(s), "https://u.example/api/desktop/update/linux/x86_64/0.2.3?bundle=bin");
}

TEST(Updater, OffersOnlyAReleaseNewerThanThisBuild) {
    Feed f;
    auto u = f.updater();
    // With nothing offered, check() returns empty; that is not a failure.
    EXPECT_FALSE(u.check());
    // The build is 0.2.3, so the equal version marks the boundary and is not offered. One updater
    // serves all the cases, so an earlier find must not linger when the next offer is older.
    const struct { const char* version; bool offered; } cases[] = {
        {"0.2.4", true}, {"1.0.0", true}, {"0.2.3", false}, {"0.2.2", false}, {"0.1.9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        f.offer({{"version", c.version}});
        const auto found = u.check();
        EXPECT_EQ(found.has_value(), c.offered);
        if (found) {
            EXPECT_EQ(found->version, c.version);
        }
    }
    const auto asked = f.platform.requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().path, "/api/desktop/update/linux/x86_64/0.2.3");
    EXPECT_EQ(asked.back().query, "bundle=bin");
    EXPECT_EQ(asked.back().header("User-Agent"), "quorin-desktop/0.2.3");
}

TEST(Updater, AFeedThatFailsOrSendsNonsenseIsAFailure) {
    Feed f;
    auto u = f.updater();
    // The three groups stand for the target, the architecture and the current version.
    const std::string path = R"(/api/desktop/update/([^/]+)/([^/]+)/([^/]+))";
    f.platform.on("GET", path, fake::Reply::json(500, {{"error", "down"}}));
    EXPECT_THROW(u.check(), updater::Failure);
    // A newer version alone is not enough: the reply lacks the rest of what an update needs.
    f.platform.on("GET", path, fake::Reply::json(200, {{"version", "0.2.4"}}));
    EXPECT_THROW(u.check(), updater::Failure);
    // Sent as text because a JSON object built in code cannot hold the same key twice.
    f.platform.on("GET", path, fake::Reply::text(200, "{\"version\":\"0.2.4\",\"version\":\"0.2.5\"}"));
    EXPECT_THROW(u.check(), updater::Failure);
}

// The feed's release is signed naming its version, as every release is.
TEST(Updater, DownloadsVerifiesAndInstallsWithProgress) {
    Feed f;
    auto u = f.updater();
    f.offer({{"version", "0.2.4"}});
    ASSERT_TRUE(u.check());
    u.download_and_install("0.2.4", f.progress());
    ASSERT_EQ(f.installer.installed.size(), 1u);
    EXPECT_EQ(f.installer.installed[0].first, "0.2.4");
    EXPECT_EQ(f.installer.installed[0].second, fixtures::release_bytes("0.2.4"));

    // At least one Progress must stand between Started and Finished. How many there are is left
    // open, as it depends on how the download is split into chunks.
    ASSERT_GE(f.events.size(), 3u);
    EXPECT_EQ(f.events.front(), (json::Ordered{{"event", "Started"}, {"contentLength", 300 * 1024}}));
    EXPECT_EQ(f.events.back(), (json::Ordered{{"event", "Finished"}}));
    std::size_t received = 0;
    for (std::size_t i = 1; i + 1 < f.events.size(); ++i) {
        EXPECT_EQ(f.events[i]["event"], "Progress");
        received += f.events[i]["chunkLength"].get<std::size_t>();
    }
    // The chunk lengths are increments, not running totals, so they add up to the announced
    // 307,200 bytes.
    EXPECT_EQ(received, 300u * 1024);
}

TEST(Updater, InstallsNothingThatDoesNotVerifyOrWasNotChecked) {
    // A signed old release that the feed called newer used to install: the version came
    // from the unsigned feed alone. And the download used to come before the key check.
    const struct {
        const char* name;
        nlohmann::json offer;
        // The version asked of download_and_install(), which in one case differs from the one
        // offered.
        const char* version;
        // Whether check() reports the offer. It does even for the badly signed ones, since the
        // signature is judged only in download_and_install().
        bool pass_check;
        // Only the changed byte needs the file to be noticed. A wrong key or version shows in the
        // signature alone, and an unchecked version is refused before that.
        bool downloaded;
        const char* message;
    } cases[] = {
        {"a changed byte", {{"version", "0.2.4"}, {"variant", "tampered"}}, "0.2.4", true, true,
         "the update's signature does not match its contents"},
        {"another key", {{"version", "0.2.4"}, {"variant", "other-key"}}, "0.2.4", true, false,
         "the update was signed with another key"},
        {"an older release offered as newer", {{"version", "9.9.9"}, {"variant", "replayed"}}, "9.9.9", true, false,
         "the signature does not name version 9.9.9"},
        {"a release signed without its version", {{"version", "0.2.4"}, {"variant", "unversioned"}}, "0.2.4", true,
         false, "the signature does not name version 0.2.4"},
        {"another version than checked", {{"version", "0.2.4"}}, "0.2.5", true, false,
         "no update 0.2.5 was found by the last check"},
        {"the running version", {{"version", "0.2.3"}}, "0.2.3", false, false,
         "no update 0.2.3 was found by the last check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Feed for each case starts with no requests and no events, so the counts below
        // belong to this case alone.
        Feed f;
        auto u = f.updater();
        f.offer(c.offer);
        EXPECT_EQ(u.check().has_value(), c.pass_check);
        try {
            u.download_and_install(c.version, f.progress());
            ADD_FAILURE() << "installed";
        } catch (const updater::Failure& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(f.installer.installed.empty());
        const auto asked = f.platform.requests();
        const auto downloads = std::count_if(asked.begin(), asked.end(),
                                             [](const auto& r) { return r.path.starts_with("/downloads/"); });
        EXPECT_EQ(downloads, c.downloaded ? 1 : 0);
        // No event may be sent before the download starts, so a refusal ahead of it leaves the
        // list empty.
        EXPECT_EQ(f.events.empty(), !c.downloaded);
    }
}

TEST(Updater, ReadsTheVersionATrustedCommentNames) {
    // Fields are split at tabs alone, and a field must begin with "version:", so neither a space
    // nor "file:version:" introduces one. Two version fields give none, not the first. A trailing
    // space is kept, so "0.2.4 " does not pass for 0.2.4.
    const struct { const char* comment; std::optional<std::string> version; } cases[] = {
        {"timestamp:1767225600\tfile:quorin-0.2.4.bin\tversion:0.2.4", "0.2.4"},
        {"version:1.0.0", "1.0.0"},
        {"version:0.2.4\tfile:quorin.bin", "0.2.4"},
        {"timestamp:1767225600\tfile:quorin-0.2.4.bin", std::nullopt},
        {"file:version:0.2.4", std::nullopt},
        {"timestamp:1 version:0.2.4", std::nullopt},
        {"version:0.2.4\tversion:0.2.5", std::nullopt},
        {"version:0.2.4 ", "0.2.4 "},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(updater::signed_version(c.comment), c.version);
    }
}

TEST(Updater, AnInstallerFailureIsReportedAndTheNextTryRuns) {
    Feed f;
    auto u = f.updater();
    f.offer({{"version", "0.2.4"}});
    ASSERT_TRUE(u.check());
    f.installer.fail = true;
    try {
        u.download_and_install("0.2.4", f.progress());
        ADD_FAILURE() << "installed";
    } catch (const updater::Failure& e) {
        // The installer's own exception reaches the caller as a Failure, with its text after the
        // prefix.
        EXPECT_STREQ(e.what(), "could not put the update in place: disk full");
    }
    f.installer.fail = false;
    // There is no second check(): what the last one found must still hold after a failed install.
    u.download_and_install("0.2.4", f.progress());
    EXPECT_EQ(f.installer.installed.size(), 2u);
}

TEST(Updater, InstallsOverAProgramAsAnExecutable) {
    test::TempHome home;
    const auto target = home.path() / "bin" / "quorin-desktop";
    sys::fs::write_durable(target, "old program");
    const auto file = home.path() / "download";
    sys::fs::write_durable(file, "new program");
    updater::install_over(file, target);
    EXPECT_EQ(sys::fs::read_file(target), "new program");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // Nothing but the program is left in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator{target.parent_path()}, {}), 1);
}
