#pragma once

#include "eng/eng.hpp"
#include "support/bridge_process.hpp"
#include "support/eng_home.hpp"
#include "sys/fs.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace quorin::test {

// An attempt with a local record and its project folder in a temporary home, as the
// starter download leaves them, for the dev bridge started on that home.
struct AttemptHome {
    static constexpr const char* ID = "3f2a9c4e-1b7d-4e8a-9c6f-2d4b8a1e7c35";
    static constexpr const char* ROOT = "orders";

    TempHome home;
    std::filesystem::path app_data = home.path() / ".local/share" / QUORIN_APP_ID;
    // Before init: with Documents there, the task folders go into Documents/Quorin.
    const bool documents = std::filesystem::create_directories(home.path() / "Documents");
    std::filesystem::path project = [this] {
        eng::init(app_data, home.path() / "Documents");
        auto record = record_for(ID, ROOT);
        record.starter_files.clear();
        eng::save_local(record);
        const auto dir = eng::planned_project_dir(ID, ROOT);
        std::filesystem::create_directories(dir);
        return dir;
    }();

    void write(const std::string& path, const std::string& content = "x") const {
        std::filesystem::create_directories((project / path).parent_path());
        std::ofstream{project / path, std::ios::binary} << content;
    }
    std::string read(const std::string& path) const { return sys::fs::read_file(project / path); }
    std::filesystem::path state(const std::string& extension) const { return eng::state_file(ID, extension); }
};

}  // namespace quorin::test
