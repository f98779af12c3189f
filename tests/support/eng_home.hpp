#pragma once

#include "eng/eng.hpp"
#include "support/temp_home.hpp"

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

}  // namespace quorin::test
