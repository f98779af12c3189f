#pragma once

#include "eng/eng.hpp"
#include "support/bridge_process.hpp"
#include "support/eng_home.hpp"
#include "sys/fs.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <stdlib.h>

namespace quorin::test {

// An attempt with a local record and its project folder in a temporary home, as the
// starter download leaves them, for the dev bridge started on that home.
struct AttemptHome {
    static constexpr const char* ID = "3f2a9c4e-1b7d-4e8a-9c6f-2d4b8a1e7c35";
    static constexpr const char* ROOT = "orders";

    TempHome home;
    std::filesystem::path app_data = home.path() / ".local/share" / QUORIN_APP_ID;
    // A Documents folder whose name holds a space, as the user dirs may name it; the
    // dev bridge finds it through XDG_DOCUMENTS_DIR and puts the task folders in it.
    std::filesystem::path documents = [this] {
        const auto dir = home.path() / "My Documents";
        std::filesystem::create_directories(dir);
        ::setenv("XDG_DOCUMENTS_DIR", dir.c_str(), 1);
        return dir;
    }();
    std::filesystem::path project = [this] {
        eng::init(app_data, documents);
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
