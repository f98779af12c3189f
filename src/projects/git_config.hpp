#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

class Config {
public:
    // Appends the settings of one file, and of the files it includes, in reading order.
    void read(const std::filesystem::path& file);

    // The last setting of `key` (written as in Setting::key), or none.
    const Setting* last(std::string_view key) const;

    const std::vector<Setting>& settings() const { return m_settings; }

private:
    void read(const std::filesystem::path& file, unsigned depth);

    std::vector<Setting> m_settings;
};

// A regular file's bytes, read the way git reads its configuration and exclude files:
// through links; none when it is missing, not a regular file, or over `limit` bytes.
std::optional<std::string> read_through_links(const std::filesystem::path& file, std::size_t limit);

// The settings one parses out of a text, for `file`; includes are not followed.
std::vector<Setting> parse(std::string_view text, const std::filesystem::path& file);

// A boolean setting as git reads it: true, yes, on or a number other than 0, any case.
bool is_true(std::string_view value);

// The configuration git uses in a repository: the system file (unless GIT_CONFIG_NOSYSTEM
// is set; GIT_CONFIG_SYSTEM names another), the user's files (GIT_CONFIG_GLOBAL, else
// $XDG_CONFIG_HOME/git/config and ~/.gitconfig), the repository's "config" in its
// common folder and, with extensions.worktreeConfig, "config.worktree" in its git folder.
Config for_repository(const std::filesystem::path& git_dir, const std::filesystem::path& common_dir);

// A path setting as git expands it: "~/" from HOME and "~user/" from the user database;
// none when that cannot be done or the value is empty.
std::optional<std::filesystem::path> expand_path(std::string_view value);

// The file in git's folder of the user's configuration: $XDG_CONFIG_HOME/git/{name},
// else ~/.config/git/{name}.
std::optional<std::filesystem::path> xdg_config_file(std::string_view name);

}  // namespace quorin::git_config
