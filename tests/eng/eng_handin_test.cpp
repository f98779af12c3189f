#include "eng/eng_handin.hpp"

#include "eng/eng.hpp"
#include "support/eng_home.hpp"
#include "support/errors.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <fstream>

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
