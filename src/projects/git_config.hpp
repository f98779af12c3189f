#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// git's configuration files, read the way git reads them for the few settings the
// linked-project readers follow: section and key names without regard to case, values
// unquoted and unescaped, "[include]" files followed, the last setting winning. Reads
// only; a file that cannot be read counts as empty, and a line git would refuse ends
// the reading of its file.
namespace quorin::git_config {

struct Setting {
    std::string key;    // "section.name" or "section.subsection.name"; section and name in lower case
    std::string value;  // none given ("[core] bare") reads as "true"
    std::filesystem::path file;  // where it was set, for paths relative to it
};

// Whether a file's "[include]" sections are followed.
enum class Includes { Follow, Skip };

class Config {
public:
    Config() = default;
    explicit Config(std::vector<Setting> settings) : m_settings{std::move(settings)} {}

    // Appends the settings of one file, and of the files it includes, in reading order.
    void read(const std::filesystem::path& file, Includes includes = Includes::Follow);

    // The last setting of `key` (written as in Setting::key), or none.
    const Setting* last(std::string_view key) const;

    // A boolean setting as git reads it (see `boolean`); `unset` when it is not set, or
    // set to something git would not take for a boolean.
    bool flag(std::string_view key, bool unset) const;

    const std::vector<Setting>& settings() const { return m_settings; }

private:
    void read(const std::filesystem::path& file, Includes includes, unsigned depth);

    std::vector<Setting> m_settings;
};

// A regular file's bytes, read the way git reads its configuration and exclude files:
// through links; none when it is missing, not a regular file, or over `limit` bytes.
std::optional<std::string> read_through_links(const std::filesystem::path& file, std::size_t limit);

// The settings one parses out of a text, for `file`; includes are not followed.
std::vector<Setting> parse(std::string_view text, const std::filesystem::path& file);

// A boolean setting as git reads it: true, yes, on and numbers other than 0 are true;
// false, no, off, 0 and the empty value false (words in any case); none for anything else.
std::optional<bool> boolean(std::string_view value);

// `boolean`, with none taken as false.
bool is_true(std::string_view value);

// The subsection of a "section.subsection.name" key that has this section and name
// ("submodule", "path" for "submodule.lib.path"), or none.
std::optional<std::string_view> subsection_of(std::string_view key, std::string_view section, std::string_view name);

// The configuration git uses in a repository: the system file (unless GIT_CONFIG_NOSYSTEM
// is set; GIT_CONFIG_SYSTEM names another), the user's files (GIT_CONFIG_GLOBAL, else
// $XDG_CONFIG_HOME/git/config and ~/.gitconfig), the repository's "config" in its
// common folder and, with extensions.worktreeConfig, "config.worktree" in its git folder.
Config for_repository(const std::filesystem::path& git_dir, const std::filesystem::path& common_dir);

// What git reads to learn a repository's form (core.bare, core.worktree, extensions.*):
// the repository's "config" and, with extensions.worktreeConfig, its "config.worktree",
// includes not followed; the system's and the user's files do not count there.
Config for_repository_format(const std::filesystem::path& git_dir, const std::filesystem::path& common_dir);

// A path setting as git expands it: "~/" from HOME and "~user/" from the user database;
// none when that cannot be done or the value is empty.
std::optional<std::filesystem::path> expand_path(std::string_view value);

// The file in git's folder of the user's configuration: $XDG_CONFIG_HOME/git/{name},
// else ~/.config/git/{name}.
std::optional<std::filesystem::path> xdg_config_file(std::string_view name);

// The exclude file git reads for a work tree: core.excludesFile expanded, a relative path
// taken from the top of `work_tree`; unset, git/ignore in the user's configuration folder
// (xdg_config_file). None when it is set empty or cannot be expanded.
std::optional<std::filesystem::path> excludes_file(const Config& config, const std::filesystem::path& work_tree);

// The user's attributes file, found as excludes_file finds the exclude file:
// core.attributesFile, else git/attributes in the user's configuration folder.
std::optional<std::filesystem::path> attributes_file(const Config& config, const std::filesystem::path& work_tree);

}  // namespace quorin::git_config
