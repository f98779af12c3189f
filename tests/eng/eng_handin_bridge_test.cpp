// Previewing, uploading and submitting an attempt through quorin-devbridge against the
// fake platform and its package storage, as the interface drives them.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_eng.hpp"
#include "fake_platform/fixtures_handin.hpp"
#include "support/bridge_on_fake.hpp"
#include "support/bridge_process.hpp"
#include "support/event_stream.hpp"
#include "support/signed_in.hpp"
#include "support/temp_home.hpp"
#include "support/unzip.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quorin;
namespace fx = quorin::fake::auth_fixtures;
namespace ex = quorin::fake::eng_fixtures;
namespace hx = quorin::fake::handin_fixtures;
namespace stdfs = std::filesystem;
using fake::Reply;
using Json = nlohmann::json;

namespace {

class HandinBridge : public ::testing::Test, protected test::BridgeOnFake {
protected:
    HandinBridge() {
        EXPECT_EQ(bridge.call("auth_sign_in_password", {{"email", fx::CANDIDATE.email}, {"password", fx::CANDIDATE.password}})
                      .status,
                  200);
        EXPECT_EQ(bridge.call("eng_prepare_workspace", attempt).status, 200);
        platform.clear_log();
    }

    Json ok(const std::string& command, const Json& args) {
        const auto answer = bridge.call(command, args);
        EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
        return answer.status == 200 ? answer.json() : Json{};
    }

    stdfs::path project() const {
        return home.path() / "Documents" / "Quorin" / "engineering-3f2a9c4e" / ex::STARTER_ROOT;
    }
    Json record() const {
        return Json::parse(sys::fs::read_file(home.path() / ".local/share" / QUORIN_APP_ID / "eng" /
                                              (std::string{ex::ATTEMPT_ID} + ".json")));
    }
    void write(const std::string& path, const std::string& content) const {
        stdfs::create_directories((project() / path).parent_path());
        std::ofstream{project() / path, std::ios::binary} << content;
    }
    std::vector<fake::RecordedRequest> puts() const {
        std::vector<fake::RecordedRequest> out;
        for (const auto& r : platform.requests())
            if (r.method == "PUT") out.push_back(r);
        return out;
    }

    const Json attempt{{"attemptId", ex::ATTEMPT_ID}};
};

}  // namespace

TEST_F(HandinBridge, PreviewListsWhatGoesInWhatStaysOutAndWhy) {
    write("src/totals.py", "def total(items):\n    return round(sum(items), 2)\n");
    stdfs::remove(project() / "README.md");
    write("notes.md", "notes");
    write(".env", "TOKEN=1");
    write(".env.example", "TOKEN=");
    write(".DS_Store", "x");
    write("fixtures.zip", "PK");
    write("node_modules/left-pad/index.js", "module.exports = 1;");
    write("src/__pycache__/totals.pyc", "x");
    stdfs::create_symlink("/etc", project() / "etc");
    write("src\\win.py", "x");
    stdfs::resize_file(project() / "notes.md", 1'048'577);

    const auto answer = bridge.call("eng_package_preview", attempt);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const auto size = [&](const char* path) { return stdfs::file_size(project() / path); };
    EXPECT_EQ(answer.body,
              fmt::format(R"({{"root":"orders-service","included":[)"
                          R"({{"path":".env.example","bytes":6,"change":"added"}},)"
                          R"({{"path":"notes.md","bytes":1048577,"change":"added"}},)"
                          R"({{"path":"preflight.py","bytes":{},"change":"unchanged"}},)"
                          R"({{"path":"src/totals.py","bytes":50,"change":"modified"}},)"
                          R"({{"path":"src\\win.py","bytes":1,"change":"added"}},)"
                          R"({{"path":"tests/test_totals.py","bytes":{},"change":"unchanged"}}],)"
                          R"("excluded":[)"
                          R"({{"path":".DS_Store","reason":"system_file"}},)"
                          R"({{"path":".env","reason":"possible_secret"}},)"
                          R"({{"path":"etc","reason":"link"}},)"
                          R"({{"path":"fixtures.zip","reason":"nested_archive"}},)"
                          R"({{"path":"node_modules/","reason":"ignored_folder"}},)"
                          R"({{"path":"src/__pycache__/","reason":"ignored_folder"}}],)"
                          R"("removedFromStarter":["README.md"],)"
                          R"("totalBytes":{},)"
                          R"("problems":["notes.md is larger than 1 MB. Remove large data or generated files.",)"
                          R"("The name src\\win.py cannot be packed (\\, : and control characters are not allowed). Rename it and check again."]}})",
                          size("preflight.py"), size("tests/test_totals.py"),
                          6 + size("preflight.py") + 1'048'577 + 50 + 1 + size("tests/test_totals.py")));

    // The same plan refuses the upload before anything is sent.
    const auto refused = bridge.call("eng_upload_package", attempt);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["code"], "execution_error");
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(HandinBridge, UploadsInThreePhasesAndSubmitsWithAReceipt) {
    test::EventStream events{bridge.port()};
    write("src/totals.py", "def total(items):\n    return round(sum(items), 2)\n");
    const auto outcome = ok("eng_upload_package", attempt);

    EXPECT_EQ(events.wait_for("eng-upload-progress", 3),
              (std::vector<Json>{{{"attempt_id", ex::ATTEMPT_ID}, {"phase", "packaging"}},
                                 {{"attempt_id", ex::ATTEMPT_ID}, {"phase", "uploading"}},
                                 {{"attempt_id", ex::ATTEMPT_ID}, {"phase", "validating"}}}));
    const auto requests = platform.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, std::string{"/api/eng/attempts/"} + ex::ATTEMPT_ID + "/uploads");
    const auto& put = requests[1];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.path, std::string{hx::STORAGE_PREFIX} + ex::ATTEMPT_ID + "/" + outcome["upload"]["id"].get<std::string>() +
                            ".zip");
    EXPECT_EQ(put.query.rfind("token=tok-", 0), 0u);
    EXPECT_EQ(put.header("apikey"), fx::ANON_KEY);
    EXPECT_EQ(put.header("x-upsert"), "false");
    EXPECT_EQ(put.header("Content-Type"), "application/zip");
    EXPECT_EQ(put.header("Authorization"), "");
    EXPECT_EQ(requests[2].path, std::string{"/api/eng/attempts/"} + ex::ATTEMPT_ID + "/uploads/" +
                                    outcome["upload"]["id"].get<std::string>() + "/finalize");
    const auto entries = test::unzip(put.body);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[2].first.name, "orders-service/src/totals.py");
    EXPECT_EQ(entries[2].second, "def total(items):\n    return round(sum(items), 2)\n");

    const auto sha256 = sys::digest::sha256_hex(put.body);
    EXPECT_EQ(outcome["upload"]["status"], "accepted");
    EXPECT_EQ(outcome["upload"]["sha256"], sha256);
    EXPECT_EQ(outcome["upload"]["file_list"].size(), 4u);
    EXPECT_EQ(outcome["localSha256"], sha256);
    EXPECT_EQ(outcome["localBytes"], put.body.size());
    EXPECT_EQ(outcome["fileCount"], 4);
    EXPECT_EQ(outcome["matchesLocal"], true);
    const auto package = record()["lastPackage"];
    EXPECT_EQ(package["sha256"], sha256);
    EXPECT_EQ(package["uploadId"], outcome["upload"]["id"]);
    EXPECT_EQ(package["uploadStatus"], "accepted");
    EXPECT_EQ(package["serverSha256"], sha256);

    const auto receipt = ok("eng_submit", {{"attemptId", ex::ATTEMPT_ID},
                                           {"uploadId", outcome["upload"]["id"]},
                                           {"answers", {{"what_changed", "Rounded once."}, {"risks", "Refunds."}}}});
    EXPECT_EQ(platform.requests().back().body,
              fmt::format(R"({{"risks":"Refunds.","uploadId":"{}","what_changed":"Rounded once."}})",
                          outcome["upload"]["id"].get<std::string>()));
    EXPECT_EQ(receipt["attemptId"], ex::ATTEMPT_ID);
    EXPECT_EQ(receipt["archiveSha256"], sha256);
    EXPECT_EQ(receipt["archiveBytes"], put.body.size());
    EXPECT_EQ(receipt["processing"], "queued");
    EXPECT_EQ(receipt["alreadySubmitted"], false);
    EXPECT_EQ(record()["receipt"], receipt);
    EXPECT_EQ(record()["lastPackage"], package);

    const auto unknown = bridge.call("eng_submit", {{"attemptId", ex::ATTEMPT_ID},
                                                    {"uploadId", outcome["upload"]["id"]},
                                                    {"answers", {{"message", "hi"}}}});
    EXPECT_EQ(unknown.json(), (Json{{"code", "execution_error"},
                                    {"ref", "QUORIN-E1009"},
                                    {"message", "execution error: unknown handoff field: message"}}));
}

TEST_F(HandinBridge, RefusesASignedAddressOffTheStorageBeforeSendingIt) {
    const std::string upload_id = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    const auto port = std::to_string(platform.port());
    const std::string path = std::string{hx::STORAGE_PREFIX} + ex::ATTEMPT_ID + "/" + upload_id + ".zip?token=t";
    const struct { const char* label; std::string address; } cases[] = {
        {"off the storage path", "http://127.0.0.1:" + port + "/storage/v1/object/upload/sign/avatars/a.zip?token=t"},
        {"another host", "http://localhost:" + port + path},
        {"with userinfo", "http://candidate:secret@127.0.0.1:" + port + path},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        platform.on("POST", std::string{"/api/eng/attempts/"} + ex::ATTEMPT_ID + "/uploads",
                    Reply::json(200, {{"uploadId", upload_id}, {"signedUrl", c.address}}));
        platform.clear_log();
        const auto answer = bridge.call("eng_upload_package", attempt);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.json(), (Json{{"code", "integrity_error"},
                                       {"ref", "QUORIN-E1004"},
                                       {"message", "assignment integrity check failed: the upload address from the "
                                                   "platform is not this deployment's file storage; nothing was sent"}}));
        EXPECT_EQ(platform.requests().size(), 1u) << "only the upload start";
        EXPECT_TRUE(puts().empty());
    }
    EXPECT_EQ(record()["lastPackage"], nullptr);
}
