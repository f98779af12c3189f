#pragma once

#include "eng/eng.hpp"
#include "support/temp_home.hpp"
#include "sys/fs.hpp"

#include <filesystem>

namespace quorin::test {

// A temporary home with the engineering-task roots fixed inside it: the state folder
// in "data", the task folders in "Documents" (or in "data" when there is none).
struct EngHome {
    TempHome home;
    std::filesystem::path app_data = home.path() / "data";
    explicit EngHome(bool documents = true) {
        eng::init(app_data, documents ? std::optional{home.path() / "Documents"} : std::nullopt);
    }
};

// A local record as a preparation of the starter `root` would store it (init first).
inline eng::EngLocalState record_for(const std::string& id, const std::string& root = "starter") {
    eng::EngLocalState r;
    r.attempt_id = id;
    r.project_dir = sys::fs::display_path(eng::planned_project_dir(id, root));
    r.starter_root = root;
    r.starter_sha256 = std::string(64, 'a');
    r.materialized_at = "2025-03-01T09:30:15+00:00";
    r.starter_files = {{"README.md", std::string(64, 'b'), 12}};
    return r;
}

}  // namespace quorin::test
