#pragma once

#include <filesystem>

// The linked projects' store and its folders.
namespace quorin::projects {

// "collections" in the application-data folder, where the per-link baselines are kept.
// Not created here. Throws AppError NoSession when the application-data folder is not set.
std::filesystem::path collections_dir();

}  // namespace quorin::projects
