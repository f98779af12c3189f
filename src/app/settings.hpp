#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The settings page: where the client talks to and keeps its data, and how much space
// that data takes. No state of its own.
namespace quorin::settings {

struct AppInfo {
    std::string server_url;
    std::string app_version;
    std::optional<std::string> data_folder;
};

struct StorageItem {
    std::string id;
    std::string label;
    std::optional<std::string> path;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    bool removable = false;
};

struct StorageReport {
    std::vector<StorageItem> items;
    std::uint64_t unsent_submissions = 0;
};

struct Measure {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

// At most this many entries are examined per measured tree.
inline constexpr std::uint64_t MEASURE_LIMIT = 200'000;

json::Ordered to_json(const AppInfo& info);
json::Ordered to_json(const StorageItem& item);
json::Ordered to_json(const StorageReport& report);

// Never fails.
AppInfo settings_info();

// Throws AppError NoSession when the application-data folder is not set.
StorageReport settings_storage();

// Deletes everything inside the collections folder and answers the bytes it held.
// Throws AppError NoSession or Io; a failure keeps what was deleted before it.
std::uint64_t settings_clear_collections();

// Sizes and counts the files below `root`, which is opened even through a link; links
// inside are neither counted nor followed. Never fails.
Measure measure(const std::filesystem::path& root);

}  // namespace quorin::settings
