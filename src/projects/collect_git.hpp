#pragma once

#include "core/json.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// git's object id of a blob with these bytes: the digest of "blob {size}\0" and the bytes,
// SHA-256 for SHA-256 repositories, else SHA-1, in lower-case hexadecimal.
enum class ObjectFormat { Sha1, Sha256 };
std::string blob_oid(std::string_view bytes, ObjectFormat format);

}  // namespace quorin::collect
