#pragma once

#include <filesystem>
#include <string_view>

// Files of a session workspace: the rule every path written into it passes, and the
// writer that never follows a link out of it.
namespace quorin::workspace {

// True for a relative path that may name a candidate's file: "/" between segments; no
// segment empty, ".", ".." or ".quorin" in any letter case (the metadata folder is the
// program's own); no ".." anywhere; no NUL or "\"; not absolute.
bool is_workspace_path(std::string_view path);

// Writes `bytes` to the file `path` inside `root` (created or truncated), creating the
// missing folders on the way. No link is followed, neither a folder on the way nor the
// file itself. Throws AppError PathEscape for a refused path or a link, Io otherwise.
void write_contained(const std::filesystem::path& root, std::string_view path, std::string_view bytes);

}  // namespace quorin::workspace
