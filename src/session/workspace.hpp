#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Files of a session workspace: the rule every path written into it passes, the writer
// that never follows a link out of it, and the editor's list, read and write commands.
namespace quorin::workspace {

// True for a relative path that may name a candidate's file: "/" between segments; no
// segment empty, ".", ".." or ".quorin" in any letter case (the metadata folder is the
// program's own); no ".." anywhere; no NUL or "\"; not absolute.
bool is_workspace_path(std::string_view path);

// Whether `name` is the temporary a workspace write leaves in ".quorin" when it is
// interrupted: "write-", 16 lower-case hexadecimal digits, ".tmp".
bool is_write_temporary(std::string_view name);

// Writes `bytes` to the file `path` inside `root`, creating the missing folders on the
// way. The bytes go to a temporary file in root's ".quorin" folder, flushed, which then
// replaces the file, so a crash leaves the old content or the new one whole. No link is
// followed, neither a folder on the way nor the file itself. Throws AppError PathEscape
// for a refused path or a link, Io otherwise.
void write_contained(const std::filesystem::path& root, std::string_view path, std::string_view bytes);

struct FileEntry {
    std::string path;
    std::uint64_t rev = 0;
    std::uint64_t bytes = 0;
};

struct FileContent {
    std::string path;
    std::string content;
    std::uint64_t rev = 0;
};

struct WriteRequest {
    std::string path;
    std::string content;
    std::uint64_t rev = 0;
    // An object {"path", "content", "rev"} or the list of the three; throws json::ReadError.
    static WriteRequest read(const json::Value& value);
};

json::Ordered to_json(const FileEntry& entry);
json::Ordered to_json(const FileContent& content);
// The same, the text moved in rather than copied (a file can be megabytes).
json::Ordered to_json(FileContent&& content);

// Every file of the active session's workspace, ascending by path; folders named
// ".quorin" are left out and links are listed, never entered. Throws NoSession,
// AlreadySubmitted or Io.
std::vector<FileEntry> list_files();

// Throws NoSession, AlreadySubmitted, PathEscape, or NotFound for anything that is not
// a readable UTF-8 regular file (a link included).
FileContent read_file(const std::string& path);

// Saves a whole file when `rev` is the file's current revision (0 for a file without
// one), raises the revision, marks the file unsynced and logs "file_saved". Throws
// NoSession or AlreadySubmitted, then RevisionConflict before the path is looked at,
// then PathEscape or Io.
FileContent write_file(const WriteRequest& request);

}  // namespace quorin::workspace
