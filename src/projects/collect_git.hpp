#pragma once

#include "core/json.hpp"
#include "projects/collect.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The git reader of a linked folder: it reads the repository's own files, never runs
// git and never writes. Every record it builds is a json::Value, whose keys come out
// in byte order.
namespace quorin::collect {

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

// {"detail", "layout": code, "status": "unsupported"}.
json::Value unsupported(std::string_view code, std::string_view detail);

struct Repository {
    std::filesystem::path work_tree;  // the folder holding ".git"
    std::filesystem::path git_dir;
    std::string layout;  // "standard", "gitfile" or "worktree"
};

// The repository holding a folder: found, refused with an unsupported record, or
// neither (none found in the folder and its 63 nearest ancestors).
struct Located {
    std::optional<Repository> repository;
    std::optional<json::Value> refusal;
};
Located locate(const std::filesystem::path& start);

// The folder of the shared files ("config", "packed-refs", the shared refs): the one
// named by "commondir", else the git folder itself.
std::filesystem::path common_dir(const Repository& repository);

// The address of the remote "origin" without its user information, or none.
std::optional<std::string> origin_remote(const std::filesystem::path& folder);

// An address without what comes before the last "@" of its authority.
std::string without_user_info(std::string_view url);

// 40 or 64 characters of 0-9 and a-f.
bool is_object_id(std::string_view text);

// The value of `key` (ASCII case ignored) on the first line that sets it, whatever its
// section, in lower case; none when no line does.
std::optional<std::string> config_value(std::string_view config, std::string_view key);

// The target of a symbolic ref text ("ref: refs/heads/main"), or none.
std::optional<std::string> symbolic_target(std::string_view text);

// A ref resolved through loose and packed refs: its object id, none when it does not
// exist, or the error text that stops the read.
struct RefResolution {
    std::optional<std::string> id;
    std::optional<std::string> error;
};
RefResolution resolve_ref(const std::filesystem::path& git_dir, const std::filesystem::path& common,
                          const std::string& name, unsigned depth);

// Whether one of `words` stands in `text` as a whole word.
bool has_word(std::string_view text, const std::vector<std::string_view>& words);

// HEAD as its record ({"branch", "kind", "revision"}), or the reason it cannot be read.
struct HeadRead {
    std::optional<json::Value> record;
    std::string reason;
};
HeadRead read_head(const std::filesystem::path& git_dir, const std::filesystem::path& common);

// git's object id of a blob with these bytes: the digest of "blob {size}\0" and the bytes,
// SHA-256 for SHA-256 repositories, else SHA-1, in lower-case hexadecimal.
enum class ObjectFormat { Sha1, Sha256 };
std::string blob_oid(std::string_view bytes, ObjectFormat format);

// One entry of the git index, as the comparison needs it.
struct IndexEntry {
    std::string path;       // relative to the work tree, "/"-separated
    std::string object_id;  // lower-case hexadecimal
    std::uint32_t mode = 0;
    std::uint32_t size = 0;  // the file's size modulo 2^32
    std::uint32_t modified_seconds = 0;
    std::uint32_t modified_nanoseconds = 0;
    std::uint16_t stage = 0;
    bool assume_valid = false;
    bool skip_worktree = false;
};

// The entries of an index file (versions 2 to 4) in file order, or the error text.
struct ParsedIndex {
    std::vector<IndexEntry> entries;
    std::optional<std::string> error;
};
ParsedIndex parse_git_index(std::string_view bytes, ObjectFormat format);

// How many tracked files under `subdir` differ from the index, read without running git,
// and the text that stopped the comparison, if one did.
struct Comparison {
    std::uint32_t modified = 0;
    std::optional<std::string> stop;
};
enum class LineEndings { Exact, AlsoWithoutCarriageReturns };
inline constexpr std::size_t MAX_COMPARED = 20'000;
Comparison compare_worktree(const std::filesystem::path& work_tree, const std::vector<IndexEntry>& entries,
                            std::string_view subdir, ObjectFormat format, LineEndings line_endings,
                            std::size_t max_compared = MAX_COMPARED);

// The git state of a linked folder: the none, unsupported, partial or complete record.
// Never fails; what cannot be read is said inside the record.
json::Value git_info(const std::filesystem::path& folder, const std::vector<std::string>& selected,
                     const std::vector<std::string>& attribute_paths);

}  // namespace quorin::collect

namespace quorin::collect {

// The exclude rules git applies in the repository that holds `folder`, besides its ignore
// files: "info/exclude" of the repository and the file of core.excludesFile (by default
// $XDG_CONFIG_HOME/git/ignore), each read when it is a regular file, links followed, of
// at most IGNORE_FILE_LIMIT bytes; and where `folder` lies in the work tree. Empty for a
// folder in no repository, in a bare one, or where git's folder is refused.
GitExcludes git_excludes(const std::filesystem::path& folder);

}  // namespace quorin::collect
