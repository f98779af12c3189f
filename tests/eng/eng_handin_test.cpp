#include "eng/eng_handin.hpp"

#include "core/diagnostics_ring.hpp"
#include "core/error.hpp"
#include "eng/eng.hpp"
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_eng.hpp"
#include "fake_platform/fixtures_handin.hpp"
#include "support/eng_home.hpp"
#include "support/errors.hpp"
#include "support/proxy.hpp"
#include "support/recording.hpp"
#include "support/signed_in.hpp"
#include "support/undeletable.hpp"
#include "support/unzip.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"
#include "sys/time.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>


using namespace quorin;
namespace stdfs = std::filesystem;

namespace {

constexpr const char* ID = "0a1b2c3d-8b86-d011-b42d-00c04fc964ff";

eng::EngLocalState prepared() {
    auto r = test::record_for(ID, "R");
    r.starter_files = {{"gone.py", std::string(64, 'c'), 1}, {"main.py", sys::digest::sha256_hex("print(1)\n"), 9}};
    return r;
}

}  // namespace

TEST(EngHandin, PreviewsThePlanOfThePreparedFolder) {
    test::EngHome home;
    EXPECT_EQ(test::error_of([] { eng::eng_package_preview("not-an-id"); }), "file not found: engineering task");
    EXPECT_EQ(test::error_of([] { eng::eng_package_preview(ID); }),
              "file not found: the project folder for this task (download the starter first)");

    auto record = prepared();
    eng::save_local(record);
    EXPECT_EQ(test::error_of([] { eng::eng_package_preview(ID); }),
              "file not found: the project folder for this task (prepare it again from the setup step)");

    const auto dir = eng::planned_project_dir(ID, "R");
    stdfs::create_directories(dir);
    std::ofstream{dir / "main.py"} << "print(1)\n";
    std::ofstream{dir / "new.py"} << "new";
    const auto plan = eng::eng_package_preview("  0A1B2C3D-8B86-D011-B42D-00C04FC964FF\n");
    EXPECT_EQ(json::dump(eng_package::to_json(plan)),
              R"({"root":"R","included":[{"path":"main.py","bytes":9,"change":"unchanged"},{"path":"new.py","bytes":3,"change":"added"}],"excluded":[],"removedFromStarter":["gone.py"],"totalBytes":12,"problems":[]})");

    record.project_dir = sys::fs::display_path(dir.parent_path());
    eng::save_local(record);
    EXPECT_EQ(test::error_of([] { eng::eng_package_preview(ID); }), "path escapes the workspace");
}

TEST(EngHandin, AllowsOnlyTheStoragesOwnSignedUploadAddresses) {
    const std::string path = "/storage/v1/object/upload/sign/eng-submissions/a/b.zip";
    const struct { std::string address; std::string base; bool allowed; } cases[] = {
        {"http://localhost:54321" + path + "?token=t", "http://localhost:54321", true},
        {"http://127.0.0.1:54321" + path + "?token=t", "http://127.0.0.1:54321", true},
        {"http://LOCALHOST:54321" + path + "?token=t", "http://localhost:54321/", true},
        {"http://10.0.0.5:54321" + path + "?token=t", "http://10.0.0.5:54321", false},
        {"http://storage.example" + path + "?token=t", "http://storage.example", false},
        {"https://storage.example:443" + path + "?token=t", "https://storage.example", true},
        {"https://storage.example" + path + "?token=t", "https://storage.example:443/ignored?x=1", true},
        {"https://storage.example:8443" + path + "?token=t", "https://storage.example", false},
        {"https://other.example" + path + "?token=t", "https://storage.example", false},
        {"https://evil.example" + path + "?token=t", "http://localhost:54321", false},
        {"http://localhost:54321" + path + "?token=t", "https://localhost:54321", false},
        {"https://user:pw@storage.example" + path + "?token=t", "https://storage.example", false},
        {"https://user@storage.example" + path + "?token=t", "https://storage.example", false},
        {"https://storage.example" + path + "?token=", "https://storage.example", false},
        {"https://storage.example" + path + "?Token=t", "https://storage.example", false},
        {"https://storage.example" + path, "https://storage.example", false},
        {"https://storage.example" + path + "?a=1&b=&token=t", "https://storage.example", true},
        {"https://storage.example" + path + "?%74oken=t", "https://storage.example", true},
        {"https://storage.example" + path + "?token=+", "https://storage.example", true},
        {"https://storage.example/storage/v1/object/upload/sign/eng-submissions?token=t", "https://storage.example",
         false},
        {"https://storage.example/storage/v1/object/upload/sign/other-bucket/a.zip?token=t", "https://storage.example",
         false},
        {"https://storage.example/storage/v1/object/upload/sign/eng-submissions/../../public/a.zip?token=t",
         "https://storage.example", false},
        {"https://storage.example/x/../storage/v1/object/upload/sign/eng-submissions/a.zip?token=t",
         "https://storage.example", true},
        {"ftp://storage.example" + path + "?token=t", "ftp://storage.example", false},
        {"not a url", "https://storage.example", false},
        {"https://storage.example" + path + "?token=t", "not a url", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + " against " + c.base);
        EXPECT_EQ(eng::signed_upload_url_allowed(c.address, c.base), c.allowed);
    }
}

// --- the upload and the submission, in-process against the fake platform -------------

namespace {

namespace ex = quorin::fake::eng_fixtures;
namespace hx = quorin::fake::handin_fixtures;
using fake::Reply;
using Json = nlohmann::json;

constexpr const char* ADDRESS_REFUSED =
    "assignment integrity check failed: the upload address from the platform is not this deployment's file storage; "
    "nothing was sent";

// Storage that never answers a PUT, on the host of an identity service that works.
std::optional<test::Canned> drop_puts(const std::string& head) {
    if (head.rfind("PUT ", 0) == 0) return test::Canned{};
    return std::nullopt;
}

class EngHandinUpload : public ::testing::Test {
protected:
    EngHandinUpload() {
        fake::install_defaults(platform);
        test::point_at(platform);
        test::sign_in();
        eng::eng_prepare_workspace(ex::ATTEMPT_ID);
        platform.clear_log();
    }

    stdfs::path project() const { return eng::planned_project_dir(ex::ATTEMPT_ID, ex::STARTER_ROOT); }
    std::string attempt_path(const std::string& rest) const {
        return std::string{"/api/eng/attempts/"} + ex::ATTEMPT_ID + rest;
    }
    std::vector<fake::RecordedRequest> puts() const {
        std::vector<fake::RecordedRequest> out;
        for (const auto& r : platform.requests())
            if (r.method == "PUT") out.push_back(r);
        return out;
    }
    std::size_t finalizes() const {
        std::size_t n = 0;
        for (const auto& r : platform.requests())
            n += r.method == "POST" && r.path.find("/finalize") != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const auto& p : events.payloads("eng-upload-progress")) {
            EXPECT_EQ(p["attempt_id"], ex::ATTEMPT_ID);
            out.push_back(p["phase"].get<std::string>());
        }
        return out;
    }
    // The platform's answer to the upload check, whatever arrived in storage.
    void check_answers(const Json& upload) {
        platform.on("POST", attempt_path("/uploads/([0-9a-f-]{36})/finalize"), Reply::json(200, {{"upload", upload}}));
    }
    void start_answers(const std::string& upload_id, const std::string& signed_url) {
        platform.on("POST", attempt_path("/uploads"),
                    Reply::json(200, {{"uploadId", upload_id}, {"signedUrl", signed_url}}));
    }
    std::string storage_url(const std::string& base) const {
        return base + hx::STORAGE_PREFIX + ex::ATTEMPT_ID + "/" + UPLOAD_ID + ".zip?token=t";
    }

    static constexpr const char* UPLOAD_ID = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    test::EngHome home;
    fake::FakePlatform platform;
    test::RecordingEmitter events;
};

Json upload_record(const std::string& status, const Json& sha256) {
    return {{"id", "up-1"}, {"status", status}, {"sha256", sha256}, {"created_at", "2025-03-01T10:00:00+00:00"},
            {"extra", "ignored"}};
}

}  // namespace

TEST_F(EngHandinUpload, SendsTheArchiveToTheSignedAddressAndRemembersIt) {
    const auto outcome = eng::eng_upload_package(std::string{" "} + ex::ATTEMPT_ID);
    EXPECT_EQ(phases(), (std::vector<std::string>{"packaging", "uploading", "validating"}));

    const auto start = platform.requests().at(0);
    EXPECT_EQ(start.path, attempt_path("/uploads"));
    const auto put = puts().at(0);
    EXPECT_EQ(start.body, fmt::format(R"({{"byteSize":{},"fileName":"orders-service.zip"}})", put.body.size()));
    EXPECT_EQ(put.path.rfind(hx::STORAGE_PREFIX, 0), 0u);
    EXPECT_EQ(put.header("apikey"), fake::auth_fixtures::ANON_KEY);
    EXPECT_EQ(put.header("x-upsert"), "false");
    EXPECT_EQ(put.header("Content-Type"), "application/zip");
    EXPECT_EQ(put.header("User-Agent"), "quorin-desktop/0.2.3");
    EXPECT_EQ(put.header("Authorization"), "");
    EXPECT_EQ(put.header("Cookie"), "");
    const auto finalize = platform.requests().back();
    EXPECT_EQ(finalize.path, attempt_path("/uploads/" + outcome.upload.id + "/finalize"));
    EXPECT_EQ(finalize.body, "{}");

    EXPECT_EQ(outcome.local_sha256, sys::digest::sha256_hex(put.body));
    EXPECT_EQ(outcome.local_bytes, put.body.size());
    EXPECT_EQ(outcome.file_count, 4u);
    EXPECT_TRUE(outcome.matches_local);
    EXPECT_EQ(outcome.upload.status, "accepted");
    std::vector<std::string> names;
    for (const auto& [entry, data] : test::unzip(put.body)) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"orders-service/README.md", "orders-service/preflight.py",
                                               "orders-service/src/totals.py", "orders-service/tests/test_totals.py"}));
    const auto answer = json::dump(eng::to_json(outcome));
    EXPECT_EQ(answer.rfind(R"({"upload":{"id":")", 0), 0u);
    EXPECT_NE(answer.find(fmt::format(R"(}},"localSha256":"{}","localBytes":{},"fileCount":4,"matchesLocal":true}})",
                                      outcome.local_sha256, outcome.local_bytes)),
              std::string::npos);

    const auto stored = eng::load_local(ex::ATTEMPT_ID)->last_package;
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sha256, outcome.local_sha256);
    EXPECT_EQ(stored->bytes, outcome.local_bytes);
    EXPECT_EQ(stored->file_count, 4u);
    EXPECT_EQ(stored->upload_id, outcome.upload.id);
    EXPECT_EQ(stored->upload_status, "accepted");
    EXPECT_EQ(stored->server_sha256, outcome.local_sha256);
    EXPECT_TRUE(sys::time::parse_rfc3339(stored->created_at));
}

TEST_F(EngHandinUpload, LetsTheUploadCheckDecideAfterThePut) {
    const struct {
        const char* label;
        Reply storage;
        std::string status;
        bool same_hash;
        bool upper_hash;
        std::string outcome;  // "matches", "differs" or the error
    } cases[] = {
        {"storage failed, platform accepted", Reply::json(500, {{"error", "x"}}), "accepted", true, false, "matches"},
        {"storage took it, platform rejected", Reply::json(200, Json::object()), "rejected", true, false, "differs"},
        {"storage refused, platform pending", Reply::json(403, {{"error", "x"}}), "pending", true, false,
         "platform error: the upload did not complete (storage answered HTTP 403). Nothing was submitted; try again"},
        {"storage redirected", [] {
             auto r = Reply::text(302, "");
             r.headers.emplace_back("Location", "/elsewhere");
             return r;
         }(),
         "pending", true, false,
         "platform error: the upload did not complete (storage answered HTTP 302). Nothing was submitted; try again"},
        {"status in another case", Reply::json(200, Json::object()), "Accepted", true, false, "differs"},
        {"status in another case after a failed put", Reply::json(500, Json::object()), "Accepted", true, false,
         "platform error: the upload did not complete (storage answered HTTP 500). Nothing was submitted; try again"},
        {"hash in upper case", Reply::json(200, Json::object()), "accepted", true, true, "matches"},
        {"another hash", Reply::json(200, Json::object()), "accepted", false, false, "differs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto before = eng::load_local(ex::ATTEMPT_ID)->last_package;
        platform.on("PUT", std::string{hx::STORAGE_PREFIX} + ".*", c.storage);
        // The hash the archive will have: packing the same folder in the same second.
        std::string hash = c.same_hash ? "" : std::string(64, 'f');
        platform.on("POST", attempt_path("/uploads/([0-9a-f-]{36})/finalize"),
                    [&](const fake::RecordedRequest&, const std::smatch&) {
                        std::string sha = hash;
                        if (sha.empty()) {
                            for (const auto& r : platform.requests())
                                if (r.method == "PUT") sha = sys::digest::sha256_hex(r.body);
                            if (c.upper_hash)
                                for (auto& ch : sha) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                        }
                        return Reply::json(200, {{"upload", upload_record(c.status, sha)}});
                    });
        platform.clear_log();
        std::string outcome;
        try {
            const auto o = eng::eng_upload_package(ex::ATTEMPT_ID);
            outcome = o.matches_local ? "matches" : "differs";
            const auto stored = eng::load_local(ex::ATTEMPT_ID)->last_package;
            EXPECT_EQ(stored->upload_status, c.status);
            EXPECT_EQ(stored->upload_id, "up-1");
        } catch (...) {
            outcome = error::from_current_exception().to_string();
            const auto after = eng::load_local(ex::ATTEMPT_ID)->last_package;
            EXPECT_EQ(after.has_value(), before.has_value()) << "a failed upload leaves the record as it was";
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(puts().size(), 1u);
        EXPECT_EQ(platform.count("GET", "/elsewhere"), 0u);
    }
}

// The identity service's settings are kept once obtained, so this case makes its own
// sign-in with the storage behind the proxy.
TEST(EngHandinStorage, ReportsAPutThatGotNoAnswer) {
    test::EngHome home;
    fake::FakePlatform platform;
    fake::install_defaults(platform);
    test::Proxy storage{platform.port(), drop_puts};
    test::point_at(platform);
    ::setenv("QUORIN_SUPABASE_URL", storage.url().c_str(), 1);
    test::sign_in();
    eng::eng_prepare_workspace(ex::ATTEMPT_ID);
    const std::string upload_id = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    platform.on("POST", std::string{"/api/eng/attempts/"} + ex::ATTEMPT_ID + "/uploads",
                Reply::json(200, {{"uploadId", upload_id},
                                  {"signedUrl", storage.url() + hx::STORAGE_PREFIX + ex::ATTEMPT_ID + "/" + upload_id +
                                                    ".zip?token=t"}}));
    platform.on("POST", std::string{"/api/eng/attempts/"} + ex::ATTEMPT_ID + "/uploads/" + upload_id + "/finalize",
                Reply::json(200, {{"upload", upload_record("rejected", nullptr)}}));
    platform.clear_log();

    const auto error = test::error_of([] { eng::eng_upload_package(ex::ATTEMPT_ID); });
    EXPECT_EQ(error,
              "platform error: the upload did not complete (the server closed the connection without an answer). "
              "Nothing was submitted; try again");
    EXPECT_EQ(platform.count("POST", std::string{"/api/eng/attempts/"} + ex::ATTEMPT_ID + "/uploads/" + upload_id +
                                         "/finalize"),
              1u);
    EXPECT_EQ(platform.count("PUT", std::string{hx::STORAGE_PREFIX} + ex::ATTEMPT_ID + "/" + upload_id + ".zip"), 0u);
}

TEST_F(EngHandinUpload, AFailedCheckIsTheErrorWhateverThePutDid) {
    platform.on("PUT", std::string{hx::STORAGE_PREFIX} + ".*", Reply::json(500, Json::object()));
    platform.on("POST", attempt_path("/uploads/([0-9a-f-]{36})/finalize"), Reply::json(503, {{"error", "checks paused"}}));
    EXPECT_EQ(test::error_of([] { eng::eng_upload_package(ex::ATTEMPT_ID); }),
              "platform error: check upload: checks paused");
    check_answers(Json{{"status", "accepted"}});
    EXPECT_EQ(test::error_of([] { eng::eng_upload_package(ex::ATTEMPT_ID); }),
              "platform error: check upload: unexpected response (error decoding response body)");
    EXPECT_FALSE(eng::load_local(ex::ATTEMPT_ID)->last_package);
}

TEST_F(EngHandinUpload, TakesAnUpperCaseUploadIdInItsCanonicalForm) {
    start_answers(std::string{"  "} + "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", storage_url(platform.url()));
    check_answers(upload_record("accepted", nullptr));
    const auto outcome = eng::eng_upload_package(ex::ATTEMPT_ID);
    EXPECT_FALSE(outcome.matches_local);
    EXPECT_EQ(platform.count("POST", attempt_path(std::string{"/uploads/"} + UPLOAD_ID + "/finalize")), 1u);
    const auto stored = eng::load_local(ex::ATTEMPT_ID)->last_package;
    EXPECT_EQ(stored->upload_id, "up-1");
    EXPECT_EQ(stored->server_sha256, std::nullopt);
    EXPECT_EQ(json::dump(eng::to_json(outcome.upload)),
              R"({"id":"up-1","status":"accepted","original_filename":null,"byte_size":null,"sha256":null,"file_list":[],"rejection_code":null,"rejection_detail":null,"created_at":"2025-03-01T10:00:00+00:00"})");

    start_answers("not-a-uuid", storage_url(platform.url()));
    EXPECT_EQ(test::error_of([] { eng::eng_upload_package(ex::ATTEMPT_ID); }), "file not found: engineering task");
}

TEST_F(EngHandinUpload, RefusesAnAddressOffTheStorageBeforeSendingAnything) {
    const auto port = std::to_string(platform.port());
    const std::string path = std::string{hx::STORAGE_PREFIX} + ex::ATTEMPT_ID + "/" + UPLOAD_ID + ".zip?token=t";
    const std::string refused[] = {
        "http://127.0.0.1:" + port + "/storage/v1/object/upload/sign/other/" + UPLOAD_ID + ".zip?token=t",
        "http://localhost:" + port + path,
        "http://127.0.0.1:" + std::to_string(platform.port() == 65535 ? 1 : platform.port() + 1) + path,
        "http://user:secret@127.0.0.1:" + port + path,
        "http://127.0.0.1:" + port + std::string{hx::STORAGE_PREFIX} + ex::ATTEMPT_ID + "/" + UPLOAD_ID + ".zip",
        "https://127.0.0.1:" + port + path,
    };
    for (const auto& address : refused) {
        SCOPED_TRACE(address);
        events.clear();
        platform.clear_log();
        start_answers(UPLOAD_ID, address);
        EXPECT_EQ(test::error_of([] { eng::eng_upload_package(ex::ATTEMPT_ID); }), ADDRESS_REFUSED);
        EXPECT_TRUE(puts().empty());
        EXPECT_EQ(finalizes(), 0u);
        EXPECT_EQ(phases(), (std::vector<std::string>{"packaging", "uploading"}));
    }
}

TEST_F(EngHandinUpload, StopsAfterPackagingWhenThePlanHasProblems) {
    std::ofstream{project() / "data.bin"} << std::string(1'048'577, 'd');
    EXPECT_EQ(test::error_of([] { eng::eng_upload_package(ex::ATTEMPT_ID); }),
              "execution error: data.bin is larger than 1 MB. Remove large data or generated files.");
    EXPECT_EQ(phases(), std::vector<std::string>{"packaging"});
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(EngHandinUpload, KeepsAReceiptStoredWhileTheUploadRan) {
    platform.on("POST", attempt_path("/uploads/([0-9a-f-]{36})/finalize"),
                [](const fake::RecordedRequest&, const std::smatch&) {
                    // A submission finishing while this upload waits for its check.
                    eng::update_local(ex::ATTEMPT_ID, [](eng::EngLocalState& r) {
                        r.receipt = eng::EngReceipt{ex::ATTEMPT_ID, "s-1", std::string(64, 'a'), 1, "t", false, "queued", false};
                    });
                    return Reply::json(200, {{"upload", upload_record("accepted", nullptr)}});
                });
    eng::eng_upload_package(ex::ATTEMPT_ID);
    const auto record = eng::load_local(ex::ATTEMPT_ID);
    EXPECT_TRUE(record->last_package);
    ASSERT_TRUE(record->receipt);
    EXPECT_EQ(record->receipt->submission_id, "s-1");
}

// The package used to be reported as failed when the platform held it but the local
// record could not be written.
TEST_F(EngHandinUpload, AnswersTheOutcomeWhenOnlyRememberingItFails) {
    test::Undeletable frozen{eng::state_file(ex::ATTEMPT_ID, "json").parent_path()};
    if (!frozen.active()) GTEST_SKIP() << "the file system cannot hold a folder unchanged";
    const auto outcome = eng::eng_upload_package(ex::ATTEMPT_ID);
    EXPECT_TRUE(outcome.matches_local);
    EXPECT_FALSE(eng::load_local(ex::ATTEMPT_ID)->last_package);
    const auto notes = diagnostics::errors();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().code, "io_error");
    EXPECT_EQ(notes.back().message.rfind("the package was uploaded, but this computer could not remember it: io error: ", 0),
              0u)
        << notes.back().message;
}

TEST_F(EngHandinUpload, SubmitsTheAnswersAndKeepsTheReceipt) {
    const auto upload = eng::eng_upload_package(ex::ATTEMPT_ID);
    platform.clear_log();
    const std::string spaces = "   ";
    const std::map<std::string, std::string> answers = {
        {"what_changed", "Rounding moved to one place."}, {"risks", spaces}, {"testing", ""},
        {"ai_use", "none"}, {"next_steps", "Cover refunds."}};
    std::string upper_id = upload.upload.id;
    for (auto& c : upper_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto receipt = eng::eng_submit(ex::ATTEMPT_ID, " " + upper_id + "\n", answers);
    EXPECT_EQ(platform.requests().at(0).body,
              fmt::format(R"({{"ai_use":"none","next_steps":"Cover refunds.","risks":"   ","testing":"","uploadId":"{}","what_changed":"Rounding moved to one place."}})",
                          upload.upload.id));
    EXPECT_EQ(receipt.attempt_id, ex::ATTEMPT_ID);
    EXPECT_EQ(receipt.archive_sha256, upload.local_sha256);
    EXPECT_FALSE(receipt.already_submitted);
    const auto record = eng::load_local(ex::ATTEMPT_ID);
    EXPECT_EQ(json::dump(eng::to_json(*record->receipt)), json::dump(eng::to_json(receipt)));
    EXPECT_TRUE(record->last_package) << "the rest of the record stays";

    const auto again = eng::eng_submit(ex::ATTEMPT_ID, upload.upload.id, {});
    EXPECT_EQ(platform.requests().back().body, fmt::format(R"({{"uploadId":"{}"}})", upload.upload.id));
    EXPECT_TRUE(again.already_submitted);
    EXPECT_TRUE(eng::load_local(ex::ATTEMPT_ID)->receipt->already_submitted);
}

TEST_F(EngHandinUpload, ChecksTheAnswersBeforeSending) {
    // 8,000 characters of two bytes each.
    std::string longest;
    for (int i = 0; i < 8'000; ++i) longest += "\xc3\xa9";
    const struct { std::map<std::string, std::string> answers; std::string outcome; } cases[] = {
        {{{"Risks", "x"}}, "execution error: unknown handoff field: Risks"},
        {{{"message", "x"}}, "execution error: unknown handoff field: message"},
        {{{"uploadId", "x"}}, "execution error: unknown handoff field: uploadId"},
        {{{"risks", longest + "e"}}, "execution error: keep each answer under 8,000 characters"},
        {{{"ai_use", longest + "e"}, {"zzz", "x"}}, "execution error: keep each answer under 8,000 characters"},
        {{{"risks", longest}}, "sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        platform.clear_log();
        std::string outcome = "sent";
        try {
            eng::eng_submit(ex::ATTEMPT_ID, UPLOAD_ID, c.answers);
        } catch (const error::AppError& e) {
            outcome = e.to_string();
        }
        if (c.outcome == "sent") {
            EXPECT_EQ(outcome, "platform error: submit: that upload cannot be submitted");
            EXPECT_EQ(platform.count("POST", attempt_path("/submit")), 1u);
        } else {
            EXPECT_EQ(outcome, c.outcome);
            EXPECT_TRUE(platform.requests().empty());
        }
    }
    EXPECT_EQ(test::error_of([] { eng::eng_submit(ex::ATTEMPT_ID, "up-1", {}); }), "file not found: engineering task");
    EXPECT_EQ(test::error_of([] { eng::eng_submit("x", UPLOAD_ID, {}); }), "file not found: engineering task");
}

TEST_F(EngHandinUpload, AnUnreadableReceiptLeavesTheEarlierOne) {
    const auto upload = eng::eng_upload_package(ex::ATTEMPT_ID);
    const auto first = eng::eng_submit(ex::ATTEMPT_ID, upload.upload.id, {});
    Json receipt = eng::to_json(first);
    receipt.erase("processing");
    platform.on("POST", attempt_path("/submit"), Reply::json(200, {{"receipt", receipt}}));
    EXPECT_EQ(test::error_of([&] { eng::eng_submit(ex::ATTEMPT_ID, upload.upload.id, {}); }),
              "platform error: submit: unexpected response (error decoding response body)");
    EXPECT_EQ(eng::load_local(ex::ATTEMPT_ID)->receipt->submission_id, first.submission_id);
}

TEST_F(EngHandinUpload, AnswersTheReceiptWithoutALocalRecord) {
    const auto upload = eng::eng_upload_package(ex::ATTEMPT_ID);
    stdfs::remove(eng::state_file(ex::ATTEMPT_ID, "json"));
    const auto receipt = eng::eng_submit(ex::ATTEMPT_ID, upload.upload.id, {});
    EXPECT_EQ(receipt.attempt_id, ex::ATTEMPT_ID);
    EXPECT_FALSE(stdfs::exists(eng::state_file(ex::ATTEMPT_ID, "json")));
}

// A submission the platform took used to be reported as failed when its receipt could
// not be kept on this computer.
TEST_F(EngHandinUpload, AnswersTheReceiptWhenKeepingItFails) {
    const auto upload = eng::eng_upload_package(ex::ATTEMPT_ID);
    const auto file = eng::state_file(ex::ATTEMPT_ID, "json");
    stdfs::remove(file);
    stdfs::create_directory(file);  // a record that cannot be read
    const auto receipt = eng::eng_submit(ex::ATTEMPT_ID, upload.upload.id, {});
    EXPECT_EQ(receipt.archive_sha256, upload.local_sha256);
    const auto notes = diagnostics::errors();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().code, "io_error");
    EXPECT_EQ(notes.back().message.rfind(
                  "the submission was received, but this computer could not keep its receipt: io error: ", 0),
              0u)
        << notes.back().message;
}
