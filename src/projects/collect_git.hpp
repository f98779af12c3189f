#pragma once

#include "core/json.hpp"
#include "projects/collect.hpp"
#include "projects/collect_ignore.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The git reader of a linked folder: it reads the repository's own files, never runs
// git and never writes. Every record it builds is a json::Value, whose keys come out
// in byte order.
namespace quorin::collect {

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

// The repository whose ".git" entry stands in `folder` itself, refused as locate refuses
// it, or neither when there is none.
Located examine(const std::filesystem::path& folder);

// The folder of the shared files ("config", "packed-refs", the shared refs): the one
// named by "commondir", else the git folder itself.
std::filesystem::path common_dir(const Repository& repository);

// The address of the remote "origin" without its user information, or none.
std::optional<std::string> origin_remote(const std::filesystem::path& folder);

// An address without what comes before the last "@" of its authority.
std::string without_user_info(std::string_view url);

// 40 or 64 characters of 0-9 and a-f.
bool is_object_id(std::string_view text);

// The target of a symbolic ref text ("ref: refs/heads/main"), or none.
std::optional<std::string> symbolic_target(std::string_view text);

// A ref name that git allows (git check-ref-format) below "refs/".
bool is_safe_ref_name(std::string_view name);

// A ref resolved through loose and packed refs: its object id, none when it does not
// exist, or the error text that stops the read; `name` is the ref at the end of the
// chain of symbolic refs. Loose refs are read below the git folders only, and never
// through a link: a ref behind one does not exist there.
struct RefResolution {
    std::optional<std::string> id;
    std::optional<std::string> error;
    std::string name;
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

// A repository's form, from the files git reads for it (git_config::for_repository_format)
// as git reads them: the last setting wins, booleans and quoted values as git takes them.
struct RepositoryFormat {
    bool bare = false;                          // core.bare
    bool reftable = false;                      // extensions.refStorage, or a "reftable" entry
    ObjectFormat objects = ObjectFormat::Sha1;  // extensions.objectFormat
    std::optional<std::string> worktree;        // core.worktree, when set to something
};
RepositoryFormat repository_format(const std::filesystem::path& git_dir, const std::filesystem::path& common);

// One entry of the git index, as the comparison needs it.
struct IndexEntry {
    std::string path;       // relative to the work tree, "/"-separated
    std::string object_id;  // lower-case hexadecimal
    std::uint32_t mode = 0;
    std::uint32_t size = 0;  // the file's size modulo 2^32
    std::uint32_t modified_seconds = 0;
    std::uint32_t modified_nanoseconds = 0;
    std::uint32_t changed_seconds = 0;  // the status-change time
    std::uint32_t changed_nanoseconds = 0;
    std::uint32_t inode = 0;
    std::uint32_t user = 0;
    std::uint32_t group = 0;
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

// How git turns a tracked path's working-tree bytes into what it compares, by the path's
// attributes: a content filter (filter= a driver the configuration gives a clean or
// process command, ident, working-tree-encoding), CRLF line ends turned into LF for text
// (text, text=input, eol=lf, eol=crlf, crlf), the same unless the bytes look binary or
// the index already holds CRLF for the path (text=auto, and with core.autocrlf every path
// whose attributes leave text unspecified), or nothing.
class Attributes {
public:
    enum class Conversion { None, LineEnds, AutoLineEnds, Filter };

    // No rule: files are compared byte for byte.
    Attributes() = default;

    // As core.autocrlf true or input.
    void set_autocrlf(bool on) { m_autocrlf = on; }
    // The filter drivers that git's configuration gives a command.
    void set_filter_drivers(std::vector<std::string> drivers) { m_drivers = std::move(drivers); }

    // The rules of one attributes file that applies below `base` (the work tree's
    // relative folder, "" for the top). Files are added lowest precedence first: the
    // top folder's, deeper folders' after their parents', "info/attributes" last. Macros
    // ("[attr]") count only from `top_level` files.
    void add(std::string_view base, std::string_view text, bool top_level);

    Conversion conversion(std::string_view path) const;

private:
    enum class State { Unspecified, Set, Unset, Value };
    struct Assignment {
        std::string attribute;
        State state = State::Unspecified;
        std::string value;
    };
    struct Rule {
        std::string base;  // the folder of its attributes file, "" for the top
        std::size_t base_chars = 0;  // its length in characters
        std::vector<collect_ignore::IgnoreRule> patterns;  // one line's (a quoted one may hold more)
        std::vector<Assignment> assignments;
    };

    bool m_autocrlf = false;
    std::vector<std::string> m_drivers;
    std::vector<Rule> m_rules;
    std::vector<std::pair<std::string, std::vector<Assignment>>> m_macros;
};

// What the repository's settings say about comparing its working tree with its index.
struct CompareRules {
    ObjectFormat format = ObjectFormat::Sha1;
    bool file_mode = true;   // core.fileMode: the owner's execute bit counts
    bool symlinks = true;    // core.symlinks: links are checked out as links
    bool trust_ctime = true;  // core.trustctime
    bool full_stat = true;   // core.checkStat other than "minimal"
    // The index file's own modification time: an entry not older than it may have changed
    // since it was recorded without its size or times showing it (racily clean).
    std::optional<std::chrono::nanoseconds> index_time;
    Attributes attributes;
    // Every ".gitattributes" known below the work tree, relative to it: a submodule takes
    // those below its own folder.
    std::vector<std::string> attribute_files;
    // What git leaves out of a submodule's state, by the submodule's path: "all",
    // "dirty", "untracked" or "none", from the configuration or ".gitmodules"; for the
    // others, from diff.ignoreSubmodules.
    std::map<std::string, std::string, std::less<>> submodule_ignore;
    std::string submodule_ignore_default = "none";
};

// How many tracked paths under `subdir` differ from the index, read without running git,
// and the text that stopped the comparison, if one did. A conflicted path counts once; a
// submodule counts once when its checked-out commit or its files differ.
struct Comparison {
    std::uint32_t modified = 0;
    std::optional<std::string> stop;
};
inline constexpr std::size_t MAX_COMPARED = 20'000;
Comparison compare_worktree(const std::filesystem::path& work_tree, const std::vector<IndexEntry>& entries,
                            std::string_view subdir, const CompareRules& rules,
                            std::size_t max_compared = MAX_COMPARED);

// The git state of a linked folder: the none, unsupported, partial or complete record.
// Never fails; what cannot be read is said inside the record.
json::Value git_info(const std::filesystem::path& folder, const std::vector<std::string>& selected,
                     const std::vector<std::string>& attribute_paths);

// The exclude rules git applies in the repository that holds `folder`, besides its ignore
// files: "info/exclude" of the repository and the file of core.excludesFile (by default
// $XDG_CONFIG_HOME/git/ignore), each read when it is a regular file, links followed, of
// at most IGNORE_FILE_LIMIT bytes; and where `folder` lies in the work tree. Empty for a
// folder in no repository, in a bare one, or where git's folder is refused.
GitExcludes git_excludes(const std::filesystem::path& folder);

}  // namespace quorin::collect
