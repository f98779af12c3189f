#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The setup hook and deep-link routing, shared by the desktop shell and the dev bridge.
namespace quorin::startup {

struct Folders {
    std::filesystem::path app_data;
    std::optional<std::filesystem::path> documents;
};

// The application-data and Documents folders; throws std::runtime_error
// "app data dir must resolve: ..." when there is no application-data folder.
Folders resolve_folders();

// Fixes the folder roots, starts the session workbench with its recovery, clears what
// writes cut short by a crash left behind, and hands the links that opened the program
// to the assignment and workroom handlers.
void setup(const Folders& folders, const std::vector<std::string>& start_urls);

// Routes one batch of deep links opened while running: `payload` must be a JSON array
// of absolute URLs, else the whole batch is ignored.
void on_deep_link(const std::string& payload);

}  // namespace quorin::startup
