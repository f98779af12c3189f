// The reviewed-file upload against the fake platform.
#include "projects/projects.hpp"

#include "core/error.hpp"
#include "support/project_routes.hpp"
#include "session/session.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/signed_in_test.hpp"
#include "sys/digest.hpp"
#include "sys/zip.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <random>
#include <regex>
#include <thread>

using namespace quorin;
namespace stdfs = std::filesystem;
namespace px = quorin::test::project_routes;
using Json = nlohmann::json;

namespace {

// Used both to replace the fake's answer and to pick out the recorded requests, so the two stay on
// the same route.
constexpr const char* UPLOADS = "/api/passport/uploads";

// Puts the low byte first, as ZIP stores its numbers: the bytes 21 28 give 0x2821. The casts keep
// a byte of 0x80 or more from becoming negative and spilling into the other half. The caller must
// make sure that at + 1 lies inside the view, because operator[] does not check.
std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
// The upper half is widened to 32 unsigned bits before the shift, since shifting it as an int
// could reach the sign bit. The bytes 50 4b 03 04 give 0x04034b50.
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | (std::uint32_t{le16(b, at + 2)} << 16); }

// Takes one request on 127.0.0.1, keeps its bytes whole and answers it with `answer`:
// the form's bytes as they went out, which a parsing server does not keep.
class RawCapture {
public:
    // Opens the listening socket in the constructor and starts the thread last, when the port is
    // known. A client may connect before the thread reaches accept, because the kernel queues it
    // once listen has succeeded.
    explicit RawCapture(std::string answer) : m_answer{std::move(answer)} {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroing the structure leaves the port at 0, which asks the kernel for a free one. Tests
        // running side by side therefore do not compete for a fixed port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // getsockname comes last because the real port is known only after bind; it overwrites the
        // address with the one in use.
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 1) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error{"no socket"};
        m_port = ntohs(address.sin_port);
        m_thread = std::thread{[this] { serve(); }};
    }
    // The order matters. On Linux the shutdown wakes a thread still waiting in accept, so the join
    // cannot hang when no client came. The descriptor is closed after the join, so its number
    // cannot be reused while the thread still needs it.
    ~RawCapture() {
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Waits until the serving thread has the whole request. It can be called once per object,
    // because a second get_future on the same promise throws.
    std::string request() { return m_request.get_future().get(); }

private:
    void serve() {
        const int c = ::accept(m_listen, nullptr, nullptr);
        // The promise is still given an empty text here, so a test waiting in request() gets an
        // answer instead of blocking.
        if (c < 0) return m_request.set_value({});
        std::string in;
        char buffer[65536];
        // Appends what one read delivers and returns false at the end of the stream or on an
        // error, which ends both loops below.
        auto more = [&] {
            const auto n = ::read(c, buffer, sizeof buffer);
            if (n > 0) in.append(buffer, static_cast<std::size_t>(n));
            return n > 0;
        };
        // One read may bring part of the headers or the headers together with the first body
        // bytes. Everything stays in one string, so nothing read too early is lost.
        while (in.find("\r\n\r\n") == std::string::npos && more()) {
        }
        const auto head_end = in.find("\r\n\r\n") + 4;
        std::smatch m;
        const std::string head = in.substr(0, head_end);
        std::size_t length = 0;
        // Header names do not depend on letter case, hence the icase flag. Without the header the
        // length stays 0 and no body is waited for.
        if (std::regex_search(head, m, std::regex{"content-length: *([0-9]+)", std::regex::icase})) length = std::stoul(m[1]);
        // A client that sends this header holds its body back until it gets the interim answer or
        // grows tired of waiting. The answer is 25 bytes long: 21 for the status line and 4 for
        // the two line ends.
        if (std::regex_search(head, std::regex{"expect: *100-continue", std::regex::icase}))
            [[maybe_unused]] auto sent = ::write(c, "HTTP/1.1 100 Continue\r\n\r\n", 25);
        // Counts from the end of the headers, so body bytes that arrived with them are included. A
        // client that hangs up early ends the loop too.
        while (in.size() < head_end + length && more()) {
        }
        const auto reply = fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                                       "Connection: close\r\n\r\n{}",
                                       m_answer.size(), m_answer);
        [[maybe_unused]] auto written = ::write(c, reply.data(), reply.size());
        ::close(c);
        // Handed over after the reply has been sent, so a test that holds the bytes knows that the
        // exchange is finished.
        m_request.set_value(in);
    }

    std::string m_answer;
    int m_listen = -1;
    int m_port = 0;
    std::promise<std::string> m_request;
    std::thread m_thread;
};

// Signs in, installs the project routes on the fake platform and connects one folder, whose link
// the tests then upload to. The files array is the manifest under construction: add() puts a file
// on disk and in the array together, manifest() turns the array into text, and upload() sends it.
// Tests reach the refusals by letting disk and array drift apart.
class Upload : public test::SignedInTest {
protected:
    // The folder has to exist before projects_connect, which refuses a missing one, and the
    // session must be open because the link is stored in its data folder.
    Upload() {
        px::install_project_routes(platform);
        session::init(home.path() / "data");
        stdfs::create_directories(folder());
        link_id = projects::projects_connect(folder().string(), "Demo").link.id;
    }

    stdfs::path folder() const { return home.path() / "work" / "demo"; }

    // Writes the file and lists it in the manifest as reviewed now.
    void add(const std::string& path, const std::string& bytes) {
        // Size and hash are taken from the bytes given, so the entry matches the disk until a test
        // changes one of them.
        test::write_file(folder() / path, bytes);
        files.push_back({{"path", path}, {"size", bytes.size()}, {"sha256", sys::digest::sha256_hex(bytes)}});
    }

    // Keys in extra are set last and so replace the defaults of the same name. The digest value is
    // a fixed text and not a hash of the files; tests look for it again in the mark, the record
    // and the baseline.
    std::string manifest(const Json& extra = Json::object()) const {
        Json m{{"version", 1}, {"adapter", "quorin-collect-v1"}, {"files", files},
               {"digest", {{"algorithm", "sha256"}, {"value", "digest-1"}}}};
        for (const auto& [k, v] : extra.items()) m[k] = v;
        return m.dump();
    }

    // Builds the manifest at the time of the call, so files added since the last upload are
    // included. The limit can be shortened to reach the timeout without a long wait.
    projects::UploadOutcome upload(const std::string& intent, const std::optional<std::string>& content_hash = std::nullopt,
                                   const std::string& name = "Demo",
                                   std::chrono::milliseconds limit = projects::UPLOAD_TIMEOUT) {
        return projects::projects_upload(link_id, name, manifest(), intent, content_hash, limit);
    }

    // Looks the link up anew, so a test sees what the upload stored and not an older copy.
    projects::ProjectLink stored() const { return projects::link(link_id); }

    // The qualified call is needed because this method hides the base class's method of the same
    // name, which takes the route.
    std::vector<fake::RecordedRequest> sent() const { return this->test::SignedInTest::sent("POST", UPLOADS); }

    std::string link_id;
    Json files = Json::array();
};

}  // namespace

// Follows the two steps of an upload. A preview leaves a mark in the stage "previewed" and no
// upload record; a save clears the mark and writes the record, the history entry, the last check
// and the baseline.
TEST_F(Upload, PreviewsThenSavesTheReviewedFiles) {
    add("README.md", "hello\n");
    add("src/caf\xc3\xa9.txt", std::string(3000, 'x'));
    const auto preview = upload("preview");
    EXPECT_TRUE(preview.ok);
    EXPECT_EQ(preview.status, 200);
    EXPECT_EQ(preview.body["preview"]["contentHash"], "preview-hash-1");
    // Asserted rather than expected, because the following lines read through the optional, which
    // is undefined when it is empty.
    ASSERT_TRUE(stored().pending);
    EXPECT_EQ(stored().pending->stage, "previewed");
    EXPECT_EQ(stored().pending->error, std::nullopt);
    EXPECT_EQ(stored().pending->digest, "digest-1");

    // Passes on the hash that the preview returned, which links the save to the content that was
    // previewed. The same value appears in the upload record below.
    const auto saved = upload("save", std::string{"preview-hash-1"});
    // Compares the text and not the values, so the order of the keys and the explicit nulls are
    // fixed as well.
    EXPECT_EQ(json::dump(projects::to_json(saved)),
              fmt::format(R"({{"ok":true,"status":200,"code":null,"error":null,"path":null,"body":{}}})",
                          saved.body.dump()));
    const auto link = stored();
    EXPECT_FALSE(link.pending);
    // The key is "upload/" followed by the slug of the name, so "Demo" gives "upload/demo".
    EXPECT_EQ(link.project_key, "upload/demo");
    ASSERT_TRUE(link.last_upload);
    EXPECT_EQ(link.last_upload->project_id, px::PROJECT_ID);
    EXPECT_EQ(link.last_upload->receipt_id, px::RECEIPT_ID);
    EXPECT_EQ(link.last_upload->content_hash, "preview-hash-1");
    EXPECT_EQ(link.last_upload->file_count, 2u);
    EXPECT_TRUE(link.last_upload->git.is_null());
    ASSERT_EQ(link.history.size(), 1u);
    ASSERT_TRUE(link.last_check);
    // A save also counts as a check: it gets the same time and digest with no differences, because
    // what was just uploaded is the new point of comparison.
    EXPECT_EQ(link.last_check->at, link.last_upload->at);
    EXPECT_EQ(link.last_check->digest, "digest-1");
    // The counts are unsigned, so none of them can be negative and cancel out another in the sum.
    EXPECT_EQ(link.last_check->added + link.last_check->changed + link.last_check->removed, 0u);
    // The baseline is compact, has its keys in alphabetical order and keeps the accented letter as
    // raw UTF-8. Parts that the manifest lacks are written as null. The doubled braces are fmt's
    // way of writing a single one.
    EXPECT_EQ(test::read_file(projects::baseline_path(link_id)),
              fmt::format(R"({{"digest":"digest-1","files":[{{"path":"README.md","sha256":"{}","size":6}},)"
                          "{{\"path\":\"src/caf\xc3\xa9.txt\",\"sha256\":\"{}\",\"size\":3000}}],\"git\":null,\"skipped\":null,"
                          R"("skippedTotal":null}})",
                          sys::digest::sha256_hex("hello\n"), sys::digest::sha256_hex(std::string(3000, 'x'))));
    EXPECT_TRUE(projects::view(link).has_baseline);
}

TEST_F(Upload, SendsTheFormPartsInOrderWithTheArchive) {
    add("README.md", "hello\n");
    add("src/caf\xc3\xa9.txt", "caf\xc3\xa9");
    const auto text = manifest();
    // The identity service stays the fake; the platform is a server that keeps the bytes.
    RawCapture capture{R"({"projectId":"p-1"})"};
    ::setenv("QUORIN_PLATFORM_URL", capture.url().c_str(), 1);
    // Connected after the address has changed, because a link records the address in use and would
    // not be found under another one. This gives a second link for the same folder.
    const auto raw_link = projects::projects_connect(folder().string(), "Demo").link.id;
    // An empty hash is not the same as none: the form still gets a contentHash part, with nothing
    // in it. Without a hash the part is left out, as a later test shows.
    ASSERT_TRUE(projects::projects_upload(raw_link, "  My Project!  ", text, "save", std::string{""}).ok);
    const auto raw = capture.request();
    const auto body_at = raw.find("\r\n\r\n") + 4;
    const auto head = raw.substr(0, body_at);
    const auto body = raw.substr(body_at);
    std::smatch type;
    // The boundary is random, so the test checks its shape and then builds the expected parts from
    // the captured value.
    ASSERT_TRUE(std::regex_search(head, type, std::regex{R"(\r\nContent-Type: multipart/form-data; boundary=(quorin-[0-9a-f]{32})\r\n)"}))
        << head;
    EXPECT_TRUE(head.starts_with("POST /api/passport/uploads HTTP/1.1\r\n"));
    EXPECT_NE(head.find("\r\nAuthorization: Bearer "), std::string::npos);
    const std::string boundary = type[1];
    const std::string part_head = "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    const auto file_head = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"my-project.zip\"\r\n"
                           "Content-Type: application/zip\r\n\r\n";
    ASSERT_TRUE(body.starts_with(file_head));
    // The search begins after the first part's headers, so the first match marks the end of the
    // archive and the start of the text parts.
    const auto texts_at = body.find("\r\n--" + boundary + "\r\n", file_head.size());
    ASSERT_NE(texts_at, std::string::npos);
    const auto zip = body.substr(file_head.size(), texts_at - file_head.size());
    // Fixes the order name, intent, manifest, contentHash after the file. The name is trimmed but
    // not turned into a slug, unlike the file name above, and the manifest goes out exactly as it
    // was passed in, so the platform sees the reviewed text.
    EXPECT_EQ(body.substr(texts_at),
              "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"name\"" + part_head + "My Project!\r\n--" +
                  boundary + "\r\nContent-Disposition: form-data; name=\"intent\"" + part_head + "save\r\n--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"manifest\"" + part_head + text + "\r\n--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"contentHash\"" + part_head + "\r\n--" + boundary + "--\r\n");

    // The archive: the manifest's paths as they are, in order, 2000-01-01 00:00, 0644,
    // Deflate, the UTF-8 flag only for a name that is not ASCII, no extra field, sizes
    // in the local header.
    const std::vector<std::pair<std::string, std::string>> expected{{"README.md", "hello\n"},
                                                                    {"src/caf\xc3\xa9.txt", "caf\xc3\xa9"}};
    // Walks the local headers from the first byte. The signature check at each step shows that the
    // previous step landed exactly on the next header.
    std::size_t at = 0;
    for (const auto& [name, data] : expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(le32(zip, at), 0x04034b50u);
        const auto flags = le16(zip, at + 6);
        // With this bit set, the sizes would follow the data and the header would hold zeros, so
        // the step at the end of the loop could not work.
        EXPECT_EQ(flags & 0x0008, 0) << "no data descriptor";
        EXPECT_EQ(flags & 0x0800, name.find('\xc3') != std::string::npos ? 0x0800 : 0);
        EXPECT_EQ(le16(zip, at + 8), 8) << "Deflate";
        EXPECT_EQ(le16(zip, at + 10), 0x0000) << "time";
        // In this date format the year since 1980 sits in the top 7 bits, the month in the next 4
        // and the day in the last 5. 0x2821 splits into 20, 1 and 1, which is 2000-01-01.
        EXPECT_EQ(le16(zip, at + 12), 0x2821) << "date";
        EXPECT_EQ(le32(zip, at + 22), data.size());
        EXPECT_EQ(le16(zip, at + 26), name.size());
        EXPECT_EQ(le16(zip, at + 28), 0) << "extra field";
        EXPECT_EQ(zip.substr(at + 30, name.size()), name);
        // The fixed header takes 30 bytes, then come the name and the packed data, whose length is
        // stored at offset 18. The extra field adds nothing, as it was just checked to be empty.
        at += 30 + name.size() + le32(zip, at + 18);
    }
    // After the last file the central directory must follow at once, so there is no third entry
    // and no filler in between.
    ASSERT_EQ(le32(zip, at), 0x02014b50u);
    // The upper 16 bits hold the Unix mode: 0100000 for a regular file plus the permissions 0644.
    EXPECT_EQ(le32(zip, at + 38) >> 16, 0100644u);
    EXPECT_EQ(le16(zip, at + 30), 0) << "no extra field in the directory";
    sys::zip::Reader reader{zip};
    for (const auto& [name, data] : expected) {
        const auto entry = reader.next();
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, name);
        // Asks for one byte more than expected, so an entry that is too long would not pass as
        // equal.
        EXPECT_EQ(reader.read(data.size() + 1), data);
    }
    EXPECT_FALSE(reader.next());
}

// The intent is compared exactly. A different letter case or a stray blank falls back to a
// preview, the choice that stores no upload record.
TEST_F(Upload, TakesOnlySaveAsASave) {
    add("a.txt", "a");
    upload("Save");
    upload("save ");
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) EXPECT_EQ(r.form_part("intent")->content, "preview");
    EXPECT_EQ(stored().pending->stage, "previewed");
    EXPECT_EQ(requests[0].form_part("contentHash"), nullptr);
}

// Every refusal here happens before anything is sent, and none of them may disturb the mark left
// by an earlier upload.
TEST_F(Upload, RefusesWhatCannotBePackedAndSendsNothing) {
    add("a.txt", "a");
    // An earlier mark with its own error text is put in place first. A refused call that set or
    // cleared the mark would change that text, which is compared at the end.
    projects::set_pending(link_id, projects::PendingUpload{"old", "t", "save", std::string{"earlier"}});
    const auto before = stored().pending;

    auto refused = [&](const std::string& manifest_text, const std::string& name = "Demo") {
        return test::error_of([&] { projects::projects_upload(link_id, name, manifest_text, "save", std::nullopt); });
    };
    const auto good = manifest();
    EXPECT_EQ(refused(good, "!"), "execution error: give the project a name of at least two letters or numbers");
    EXPECT_EQ(refused(R"({"files":[]})"),
              "execution error: the collection manifest is not valid: missing field `digest` in struct ManifestHead");
    EXPECT_EQ(refused(R"({"files":[{"path":"a.txt","size":1}],"digest":{"value":"d"}})"),
              "execution error: the collection manifest is not valid: missing field `sha256` in struct ManifestFile");
    // rfind with position 0 can match only at the very start, so this is a prefix check. The rest
    // of the message is left open.
    EXPECT_EQ(refused(R"({"files":[],"files":[],"digest":{"value":"d"}})").rfind(
                  "execution error: the collection manifest is not valid: duplicate field `files`", 0),
              0u);
    EXPECT_EQ(refused(good + "x").rfind("execution error: the collection manifest is not valid: ", 0), 0u);

    // Changed after review: grown by a byte, or hashed in upper case.
    test::write_file(folder() / "a.txt", "ab");
    // The file now has two bytes while the manifest lists one. The upload must contain what the
    // user reviewed, so the difference is an error and the new content is not taken instead.
    EXPECT_EQ(refused(good), "assignment integrity check failed: a.txt changed after you reviewed it; review the project again");
    test::write_file(folder() / "a.txt", "a");
    auto upper = Json::parse(good);
    auto hash = upper["files"][0]["sha256"].get<std::string>();
    for (auto& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper["files"][0]["sha256"] = hash;
    // The content is back to the reviewed byte, and only the letter case of the hash differs.
    // Hashes are compared as text, so the lower-case form is required.
    EXPECT_EQ(refused(upper.dump()),
              "assignment integrity check failed: a.txt changed after you reviewed it; review the project again");

    // No such file is on disk, yet the message speaks of a transcript and not of a failed read.
    // The path is therefore judged before the file is opened.
    auto transcript = Json::parse(good);
    transcript["files"][0]["path"] = ".claude/notes.md";
    EXPECT_EQ(refused(transcript.dump()),
              "assignment integrity check failed: .claude/notes.md is an AI tool transcript or chat history file; these "
              "are never uploaded with project files");
    // A submodule's .git file, or anything below a git folder, used to be packed like any file.
    test::write_file(folder() / "sub" / ".git", "gitdir: ../.git/modules/sub\n");
    // The first path exists and the second does not, and both get the same refusal. The check
    // covers a .git part at the end of a path as well as one with something below it.
    for (const char* path : {"sub/.git", ".git/config"}) {
        auto metadata = Json::parse(good);
        metadata["files"][0]["path"] = path;
        EXPECT_EQ(refused(metadata.dump()), fmt::format("assignment integrity check failed: {} is git metadata; it is "
                                                        "never uploaded with project files",
                                                        path));
    }
    auto missing = Json::parse(good);
    missing["files"][0]["path"] = "gone.txt";
    EXPECT_EQ(refused(missing.dump()),
              "assignment integrity check failed: gone.txt could not be read again (No such file or directory)");
    auto twice = Json::parse(good);
    // The same path listed twice passes the checks on the file itself but cannot be packed twice.
    twice["files"].push_back(twice["files"][0]);
    EXPECT_EQ(refused(twice.dump()).rfind("io error: ", 0), 0u);

    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(stored().pending->error, before->error);
}

TEST_F(Upload, AcceptsAnEmptyListAndAManifestWithoutItsOptionalParts) {
    const auto outcome = upload("save");
    EXPECT_TRUE(outcome.ok);
    const auto archive = sent().at(0).form_part("file")->content;
    // A ZIP without entries consists of the 22-byte end record alone, so an empty project still
    // sends a valid archive.
    EXPECT_EQ(archive.size(), 22u) << "only the end record";
    EXPECT_EQ(test::read_file(projects::baseline_path(link_id)),
              R"({"digest":"digest-1","files":[],"git":null,"skipped":null,"skippedTotal":null})");
}

// The manifest's git and skipped parts are carried over without being interpreted: git goes into
// the upload record and the baseline, skipped and its total into the baseline.
TEST_F(Upload, StoresTheManifestsGitAndSkippedParts) {
    add("a.txt", "a");
    const Json git{{"status", "ok"}, {"dirty", true}};
    projects::projects_upload(link_id, "Demo", manifest({{"git", git}, {"skipped", {{{"path", "x/"}}}}, {"skippedTotal", 4}}),
                              "save", std::nullopt);
    EXPECT_EQ(stored().last_upload->git, git);
    // No hash was passed to this save, and the record stores that as an empty text.
    EXPECT_EQ(stored().last_upload->content_hash, "");
    EXPECT_EQ(test::read_file(projects::baseline_path(link_id)),
              fmt::format(R"({{"digest":"digest-1","files":[{{"path":"a.txt","sha256":"{}","size":1}}],)"
                          R"("git":{{"dirty":true,"status":"ok"}},"skipped":[{{"path":"x/"}}],"skippedTotal":4}})",
                          sys::digest::sha256_hex("a")));
}

// Packing used to read and hold every listed file before it looked at the archive's size.
TEST_F(Upload, PacksExactlyFiveMebibytesButNotOneByteMore) {
    // The fixed seed gives the same bytes on every run. Random bytes hardly shrink when packed, so
    // the archive's size follows the length of the data closely enough to be aimed at.
    std::mt19937_64 random{7};
    auto noise = [&](std::size_t n) {
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(random());
        return s;
    };
    // What one entry adds to the archive, measured with the writer the packing uses.
    auto entry_size = [](const std::string& name, const std::string& data) {
        // Packs one entry alone and takes off the 22-byte end record, which an archive has once
        // however many files it holds. The sum of these values plus a single 22 is then the size
        // of the full archive. The time does not matter, as its field has a fixed width.
        sys::zip::Writer w{6};
        w.add(name, data, std::chrono::system_clock::now(), 0644);
        return w.size() - 22;
    };
    std::vector<std::pair<std::string, std::string>> chunks;
    std::uint64_t total = 22;
    // Four files of 1 MiB leave a little under 1 MiB for the last one, so the pool below is long
    // enough to reach the limit.
    for (int i = 0; i < 4; ++i) {
        chunks.emplace_back(fmt::format("part{}.bin", i), noise(1'048'576));
        total += entry_size(chunks.back().first, chunks.back().second);
    }
    // The last file fills what is left, found by its length.
    const std::string last = "last.bin";
    const auto pool = noise(1'048'576);
    // A binary search for the shortest length at which the archive reaches the limit. It may land
    // on the limit or slightly beyond, because one more byte of data can add several bytes to the
    // archive.
    std::size_t low = 0, high = pool.size();
    while (low < high) {
        const auto mid = (low + high) / 2;
        if (total + entry_size(last, pool.substr(0, mid)) < projects::MAX_UPLOAD_ARCHIVE) low = mid + 1;
        else high = mid;
    }
    std::string name = last;
    while (total + entry_size(name, pool.substr(0, low)) != projects::MAX_UPLOAD_ARCHIVE) {
        // A length at a block boundary can jump past the mark: a longer name fills the gap.
        ASSERT_LT(name.size(), 40u);
        // Takes one byte of data away and adds one letter to the name. A name is stored twice, in
        // the local header and in the directory, so the letter adds 2 bytes. The data then grows
        // again until the limit is reached, and the outer loop checks whether it was hit exactly.
        low -= 1;
        name = "x" + name;
        while (total + entry_size(name, pool.substr(0, low)) < projects::MAX_UPLOAD_ARCHIVE) ++low;
    }
    for (const auto& [n, data] : chunks) add(n, data);
    add(name, pool.substr(0, low));
    ASSERT_TRUE(upload("preview").ok);
    // An archive of exactly the limit is accepted; the limit itself is still allowed.
    EXPECT_EQ(sent().back().form_part("file")->content.size(), projects::MAX_UPLOAD_ARCHIVE);

    // The manifest is brought in line with the longer file. Otherwise the upload would be refused
    // as changed after review and the size check would not be reached.
    files.back()["size"] = low + 1;
    files.back()["sha256"] = sys::digest::sha256_hex(pool.substr(0, low + 1));
    test::write_file(folder() / name, pool.substr(0, low + 1));
    EXPECT_EQ(test::error_of([&] { upload("preview"); }),
              "execution error: even without dependency and build folders this project is over 5 MB once packed; "
              "remove large files from the upload or connect a smaller folder");
    // Still the one request from the accepted preview, so the oversized archive was not sent.
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(Upload, KeepsTheFiftyNewestUploads) {
    add("a.txt", "a");
    // One save more than the history holds, so the oldest entry has to drop out.
    for (int i = 0; i < 51; ++i) ASSERT_TRUE(upload("save").ok);
    const auto link = stored();
    ASSERT_EQ(link.history.size(), 50u);
    // New entries go to the front: the first one has the time of the last upload, and the end of
    // the list is where old ones fall off.
    EXPECT_EQ(link.history.front().at, link.last_upload->at);
    EXPECT_GE(link.history.front().at, link.history.back().at);
}

// Each answer decides what happens to the mark. The 503 and the incomplete save keep it with an
// error text, while the 404 and the 401 remove it. The fake's route is replaced before each step,
// and the steps share one link, so each mark is left over from the step before.
TEST_F(Upload, TellsEveryAnswerApart) {
    add("a.txt", "a");
    // 503 with a text: a refusal, and the mark keeps it.
    platform.on("POST", UPLOADS, fake::Reply::json(503, {{"error", "analysis is paused"}, {"code", "paused"}}));
    auto outcome = upload("save");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.status, 503);
    EXPECT_EQ(outcome.error, "analysis is paused");
    EXPECT_EQ(outcome.code, "paused");
    EXPECT_EQ(stored().pending->error, "analysis is paused");
    EXPECT_EQ(stored().pending->stage, "save");

    // 404 without JSON: the status is the text, and the mark goes.
    platform.on("POST", UPLOADS, fake::Reply::text(404, "<html>nope</html>", "text/html"));
    outcome = upload("save");
    // The body is not JSON, so it is dropped as null and the status supplies the error text. None
    // of the page's HTML reaches the user.
    EXPECT_EQ(json::dump(projects::to_json(outcome)),
              R"({"ok":false,"status":404,"code":null,"error":"Quorin answered HTTP 404","path":null,"body":null})");
    EXPECT_FALSE(stored().pending);

    // 422 naming a file.
    platform.on("POST", UPLOADS, fake::Reply::json(422, {{"error", "bad file"}, {"path", "a.txt"}, {"code", 7}}));
    outcome = upload("preview");
    EXPECT_EQ(outcome.path, "a.txt");
    EXPECT_EQ(outcome.code, std::nullopt);  // not a text

    // A save answer without a project id: no record, no baseline, a mark that says so.
    platform.on("POST", UPLOADS, fake::Reply::json(200, {{"ok", true}}));
    // The server answered 200, but without a project id there is nothing to record. The mark stays
    // in the stage "save", so the unfinished upload remains visible and can be repeated.
    EXPECT_EQ(test::error_of([&] { upload("save"); }),
              "platform error: the server's save response was incomplete; saving again is safe");
    EXPECT_EQ(stored().pending->error, "The server's save response was incomplete. Saving again is safe.");
    EXPECT_EQ(stored().pending->stage, "save");
    EXPECT_FALSE(stored().last_upload);
    EXPECT_FALSE(stdfs::exists(projects::baseline_path(link_id)));

    // 401: the sign-in is renewed and the upload fails; the mark goes.
    platform.on("POST", UPLOADS, fake::Reply::json(401, {{"error", "expired"}}));
    EXPECT_EQ(test::error_of([&] { upload("save"); }),
              "platform error: upload project: Quorin did not accept the request; try again");
    EXPECT_FALSE(stored().pending);
}

TEST_F(Upload, MarksAnUploadThatGotNoAnswer) {
    add("a.txt", "a");
    // The fake answers after 1500 ms while the call waits 300 ms, a gap wide enough that a slow
    // machine does not change the outcome.
    platform.on("POST", UPLOADS, [](const fake::RecordedRequest&, const std::smatch&) {
        std::this_thread::sleep_for(std::chrono::milliseconds{1500});
        return fake::Reply::json(200, {{"projectId", "late"}});
    });
    EXPECT_EQ(test::error_of([&] { upload("save", std::nullopt, "Demo", std::chrono::milliseconds{300}); }),
              "platform error: the upload was interrupted before Quorin answered: timed out");
    // Without an answer it is unknown whether the platform took the upload. The link therefore
    // gets a mark with the reason and no upload record, even though the fake would have sent a
    // project id later.
    EXPECT_EQ(stored().pending->error, "the upload was interrupted before Quorin answered: timed out");
    EXPECT_FALSE(stored().last_upload);
}

TEST_F(Upload, NeedsASignInAndALink) {
    add("a.txt", "a");
    EXPECT_EQ(test::error_of([&] { projects::projects_upload("nope", "Demo", manifest(), "save", std::nullopt); }),
              "file not found: connected project");
    auth::auth_sign_out();
    // After signing out, the link of this account would be hidden too. The message about signing
    // in shows that the sign-in is checked before the link is looked up.
    EXPECT_EQ(test::error_of([&] { upload("save"); }), "authentication required: sign in first, then analyze a project");
    EXPECT_TRUE(sent().empty());
}

TEST(UploadBody, WritesTheFormByteForByte) {
    // Uses a short boundary and plain text for the archive, so the whole form can be written out.
    // The quotes in the name stay as they are, because the name is a part's content and not a
    // header value. The last boundary ends in two dashes.
    EXPECT_EQ(projects::multipart_body("B", "ZIP", {{"name", "My \"x\""}, {"intent", "save"}}, "my.zip"),
              "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"my.zip\"\r\nContent-Type: application/zip"
              "\r\n\r\nZIP\r\n--B\r\nContent-Disposition: form-data; name=\"name\"\r\nContent-Type: text/plain; "
              "charset=utf-8\r\n\r\nMy \"x\"\r\n--B\r\nContent-Disposition: form-data; name=\"intent\"\r\nContent-Type: "
              "text/plain; charset=utf-8\r\n\r\nsave\r\n--B--\r\n");
}

TEST_F(Upload, MarksAnUploadThatFoundNoPlatform) {
    // The identity service still answers; the platform's address has nobody listening.
    ::setenv("QUORIN_PLATFORM_URL", "http://127.0.0.1:9", 1);
    // Connected after the address has changed, so the link belongs to the silent address and the
    // upload gets as far as trying to connect.
    const auto offline = projects::projects_connect(folder().string(), "Demo").link.id;
    add("a.txt", "a");
    EXPECT_EQ(test::error_of([&] { projects::projects_upload(offline, "Demo", manifest(), "save", std::nullopt); }),
              "platform error: the upload was interrupted before Quorin answered: no connection");
    // A refused connection is marked in the same way as a timeout, and only the reason at the end
    // of the text differs.
    EXPECT_EQ(projects::link(offline).pending->error, "the upload was interrupted before Quorin answered: no connection");
}
