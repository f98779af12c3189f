#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::collect_ignore {
class IgnoreRules;
}
namespace quorin::sys::folder {
class Handle;
}

// The collector's side of a linked project folder: the path helpers, the folder listing
// under the built-in, ignore and safety rules, and the reading of one file.
namespace quorin::collect {

// --- paths and order ---------------------------------------------------------------

// The text under which a path is shown and stored: invalid UTF-8 replaced by U+FFFD,
// and a Windows verbatim prefix ("\\?\" or "\\?\UNC\") turned into the ordinary form.
std::string display_path(const std::filesystem::path& path);

// A chosen folder checked as a project root: the canonical folder, or the text that
// says why it cannot be one (each caller decides the error kind).
struct RootCheck {
    std::optional<std::filesystem::path> root;
    std::string refusal;
};

// The folder must exist, be a folder and not be a link; the path is used as given.
RootCheck resolve_root(const std::filesystem::path& folder);

// Whether `path` is `root` itself or lies below it, compared component by component.
bool is_under(const std::filesystem::path& path, const std::filesystem::path& root);

// `root` with each "/"-separated piece of `relative` appended; checks nothing, so the
// caller passes a path that is_safe_relative_path accepted or one it built itself.
std::filesystem::path join_rel(const std::filesystem::path& root, std::string_view relative);

// The last component, or "project" when there is none.
std::string root_name(const std::filesystem::path& root);

// Not empty, no leading "/", no "\", no drive letter and colon at the start, and no
// empty, "." or ".." segment.
bool is_safe_relative_path(std::string_view relative);

// The interface's default string order: UTF-16 code units compared one by one.
std::strong_ordering js_cmp(std::string_view a, std::string_view b);

// --- the listing -------------------------------------------------------------------

// Dependency and build folders that are never walked, in the order the interface's
// collector keeps them (compared exactly).
extern const std::array<std::string_view, 60> BUILTIN_FOLDERS;

bool is_ai_transcript_dir(std::string_view name);
bool is_ai_transcript_file(std::string_view name);
// Any folder piece an AI tool's folder, or the last piece a transcript file.
bool is_ai_transcript_path(std::string_view relative);

// Any piece ".git": a repository's git folder, or the file that points a submodule or a
// linked work tree at its own.
bool is_git_metadata_path(std::string_view relative);

// Whether the names of the regular files directly inside a folder "coverage", in the
// order the system gave them, make it a coverage report rather than code.
bool is_coverage_report(const std::vector<std::string>& names);

struct ListedFile {
    std::string path;
    std::uint64_t size = 0;
};

struct Skip {
    std::string path;
    std::string reason;
    std::optional<std::string> detail;
};

struct Listing {
    std::vector<ListedFile> files;
    std::vector<Skip> skipped;
    std::vector<std::string> attribute_paths;
};

// A listing that gave nothing: a folder could not be read, or there were too many entries.
class ListError : public std::runtime_error {
public:
    enum class Kind { Refused, TooManyEntries };
    ListError(Kind kind, const std::string& text) : std::runtime_error{text}, m_kind{kind} {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The most read of one ignore or exclude file.
inline constexpr std::size_t IGNORE_FILE_LIMIT = 262'144;

// Adds the rules of the ignore file `file` of `folder` (at `base` in the walk) when it is
// a regular file of at most IGNORE_FILE_LIMIT bytes; one that cannot be read adds none,
// as git passes over it.
void add_ignore_file(collect_ignore::IgnoreRules& rules, const sys::folder::Handle& folder, const std::string& base,
                     const std::string& file);

// The exclude rules of the git repository that holds a folder, which git applies besides
// the ignore files: the texts of "info/exclude" and of core.excludesFile, and where the
// folder lies in the work tree ("" at its top). Empty outside a repository.
struct GitExcludes {
    struct File {
        std::string source;  // collect_ignore::INFO_EXCLUDE or collect_ignore::EXCLUDES_FILE
        std::string text;
    };
    std::string within;
    std::vector<File> files;
};

// Walks `root` (a canonical folder) breadth-first without following a link, names in
// js_cmp order within each folder, pruning before it descends. Folders are decided by
// every ignore rule; files are listed whatever the ignore files say (the interface
// applies those), except that, when the repository's exclude rules are in play, every
// file the rules leave out is skipped here, so that a privately excluded file never
// leaves the listing. Throws ListError.
Listing list(const std::filesystem::path& root, std::uint64_t max_entries, std::uint64_t max_depth,
             const GitExcludes& excludes = {});

// --- reading one file --------------------------------------------------------------

// Why a file was not read: it is a link, it lies outside the folder, or another reason.
class ReadRefusal : public std::runtime_error {
public:
    enum class Kind { Link, Outside, Text };
    ReadRefusal(Kind kind, const std::string& text);
    Kind kind() const { return m_kind; }
    // "link not followed", "resolves outside the folder", or the carried text.
    std::string message() const { return what(); }

private:
    Kind m_kind;
};

inline constexpr std::size_t READ_LIMIT = 1'048'576;

// The whole regular file at `relative` below `root`, at most READ_LIMIT bytes and exactly
// as large as when it was first looked at. Every folder on the way is opened relative to
// its parent and never through a link. Throws ReadRefusal.
std::string read(const std::filesystem::path& root, std::string_view relative);

// --- small metadata files ------------------------------------------------------------

// The most read from one metadata file.
inline constexpr std::size_t METADATA_LIMIT = 1'048'576;

// The text of a regular file (not a link) of at most METADATA_LIMIT bytes, invalid
// UTF-8 replaced; none for anything else or when it cannot be read.
std::optional<std::string> read_text(const std::filesystem::path& path);

// Whether the entry itself is there (a dangling link is).
bool exists(const std::filesystem::path& path);

// The text without the Unicode white space and U+FEFF at its ends.
std::string_view js_trim(std::string_view text);

// `target` (absolute, or relative to `base`) with "." and ".." resolved on the text
// alone: links are not resolved and nothing is read.
std::filesystem::path resolve_lexical(const std::filesystem::path& base, std::string_view target);

}  // namespace quorin::collect
