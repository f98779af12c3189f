/*
 * Builds one flat list of git settings from the configuration files that apply to a repository and
 * answers questions from it. Config::read loads a file, parse turns its text into settings, and an
 * include is read at the point where it stands, so list order is precedence order. Lookups run
 * from the end, which is why for_repository has to read the lowest-ranking file first. A file that
 * can't be read adds nothing, and a malformed line ends its file but keeps the settings before it.
 */
#include "projects/git_config.hpp"

#include "core/text.hpp"
#include "sys/folder.hpp"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace quorin::git_config {

namespace stdfs = std::filesystem;

namespace {

// In bytes. Config::read takes a larger file as if it were absent, not cut short.
constexpr std::size_t CONFIG_LIMIT = 1'048'576;
// The file that a caller names has depth 0, so a chain of ten includes below it is followed and an
// eleventh is not. This also ends a file that includes itself.
constexpr unsigned MAX_INCLUDE_DEPTH = 10;

// git's own character classes, which know ASCII only.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_key_char(int c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '-'; }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

// Returns a copy and keeps an unset variable apart from an empty one, a difference that the
// callers below rely on.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string{value};
}

// The characters of a configuration text as git's reader hands them out: "\r\n" as one
// "\n", and a "\n" at the end of the text.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text{text} {
        // A UTF-8 byte order mark would otherwise be the first character parse sees, and as it is
        // no letter, parsing would end there.
        if (m_text.starts_with("\xef\xbb\xbf")) m_text.remove_prefix(3);
    }
    bool eof() const { return m_eof; }
    // The end shows only on the read past the last byte: "a" gives 'a', then "\n" with eof() true.
    // A last line without a line break is therefore completed first, and callers test eof() after
    // handling the "\n". Bytes come back as 0 to 255.
    int next() {
        if (m_at >= m_text.size()) {
            m_eof = true;
            return '\n';
        }
        const auto c = static_cast<unsigned char>(m_text[m_at++]);
        if (c == '\r' && m_at < m_text.size() && m_text[m_at] == '\n') {
            ++m_at;
            return '\n';
        }
        return c;
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
    bool m_eof = false;
};

// "[section]", "[section.sub]" or "[section "sub"]" after its "[": the stem of its keys.
std::optional<std::string> section(Reader& in) {
    std::string name;
    for (;;) {
        int c = in.next();
        if (in.eof()) return std::nullopt;
        if (c == ']') return name;
        if (is_space(c)) {
            while (is_space(c)) {
                if (c == '\n') return std::nullopt;
                c = in.next();
            }
            if (c != '"') return std::nullopt;
            // The quoted part keeps its case while the rest is lowered: [Remote "Origin"] gives
            // "remote.Origin", but [Remote.Origin] gives "remote.origin".
            name += '.';
            for (;;) {
                c = in.next();
                if (c == '\n') return std::nullopt;
                if (c == '"') break;
                // A backslash just makes the next character literal here, so \" is a quote and \t
                // is a plain "t", unlike in value().
                if (c == '\\') {
                    c = in.next();
                    if (c == '\n') return std::nullopt;
                }
                name += static_cast<char>(c);
            }
            if (in.next() != ']') return std::nullopt;
            return name;
        }
        if (!is_key_char(c) && c != '.') return std::nullopt;
        name += lower(c);
    }
}

// The value after "=", to the end of its line: quotes removed, escapes turned into their
// characters, a comment outside quotes dropped, and white space outside quotes kept only
// between words.
std::optional<std::string> value(Reader& in) {
    std::string out;
    bool quote = false;
    bool comment = false;
    // White space seen since the last word, held back until another word follows. Leading space
    // isn't counted, and space before a comment or the line end is dropped with the count. Each
    // character comes out as one blank, tabs included.
    std::size_t spaces = 0;
    for (;;) {
        int c = in.next();
        if (c == '\n') {
            if (quote) return std::nullopt;
            return out;
        }
        if (comment) continue;
        if (is_space(c) && !quote) {
            if (!out.empty()) ++spaces;
            continue;
        }
        if (!quote && (c == ';' || c == '#')) {
            comment = true;
            continue;
        }
        out.append(spaces, ' ');
        spaces = 0;
        if (c == '\\') {
            c = in.next();
            switch (c) {
            // A backslash at the line end joins the next line to the value; an open quote stays
            // open across it.
            case '\n': continue;
            case 't': c = '\t'; break;
            case 'b': c = '\b'; break;
            case 'n': c = '\n'; break;
            case '\\':
            case '"': break;
            default: return std::nullopt;
            }
            out += static_cast<char>(c);
            continue;
        }
        if (c == '"') {
            quote = !quote;
            continue;
        }
        out += static_cast<char>(c);
    }
}

// git hands each setting on as C strings: a NUL byte ends its name or its value there,
// whatever the line held after it.
std::string up_to_nul(std::string text) {
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

}  // namespace

std::optional<std::string> read_through_links(const stdfs::path& file, std::size_t limit) {
    try {
        auto opened = sys::folder::RegularFile::open(file, sys::folder::Links::Follow);
        if (!opened || opened->size() > limit) return std::nullopt;
        // Asking for one byte more than allowed reveals a file that grew after its size was
        // checked.
        auto bytes = opened->read_all(limit + 1);
        if (bytes.size() > limit) return std::nullopt;
        return bytes;
    } catch (const stdfs::filesystem_error&) {
        return std::nullopt;
    }
}

std::vector<Setting> parse(std::string_view text, const stdfs::path& file) {
    std::vector<Setting> out;
    Reader in{text};
    std::string stem;
    bool comment = false;
    for (;;) {
        const int c = in.next();
        if (c == '\n') {
            if (in.eof()) return out;
            comment = false;
            continue;
        }
        // A section header doesn't use up its line, so "[core] bare = true" on one line gives
        // "core.bare".
        if (comment || is_space(c)) continue;
        if (c == '#' || c == ';') {
            comment = true;
            continue;
        }
        if (c == '[') {
            auto name = section(in);
            if (!name || name->empty()) return out;
            stem = *name + ".";
            continue;
        }
        if (!is_alpha(c)) return out;
        std::string key = stem;
        key += lower(c);
        int d;
        for (;;) {
            d = in.next();
            if (in.eof() || !is_key_char(d)) break;
            key += lower(d);
        }
        while (d == ' ' || d == '\t') d = in.next();
        // A name without "=" counts as "true", whereas "name =" has an empty value, which
        // boolean() reads as false.
        if (d == '\n') {
            out.push_back(Setting{up_to_nul(std::move(key)), "true", file});
            if (in.eof()) return out;
            continue;
        }
        if (d != '=') return out;
        auto v = value(in);
        if (!v) return out;
        out.push_back(Setting{up_to_nul(std::move(key)), up_to_nul(std::move(*v)), file});
        if (in.eof()) return out;
    }
}

void Config::read(const stdfs::path& file, Includes includes) { read(file, includes, 0); }

void Config::read(const stdfs::path& file, Includes includes, unsigned depth) {
    const auto text = read_through_links(file, CONFIG_LIMIT);
    if (!text) return;
    for (auto& setting : parse(*text, file)) {
        const bool include = includes == Includes::Follow && setting.key == "include.path";
        const auto target = include ? expand_path(setting.value) : std::nullopt;
        // The include setting goes in before the settings of its target, and those before the rest
        // of this file, so later lines here override what was included. The target is worked out
        // above because the move empties the setting.
        m_settings.push_back(std::move(setting));
        if (!target || depth + 1 > MAX_INCLUDE_DEPTH) continue;
        // A relative include is relative to the file that names it.
        read(target->is_absolute() ? *target : file.parent_path() / *target, includes, depth + 1);
    }
}

// Gives nothing for text that is neither a known word nor a whole decimal number: "2" is true, "0"
// is false, "2x" has no answer.
std::optional<bool> boolean(std::string_view value) {
    const auto v = text::ascii_lower(value);
    if (v == "true" || v == "yes" || v == "on") return true;
    if (v.empty() || v == "false" || v == "no" || v == "off") return false;
    char* end = nullptr;
    const long number = std::strtol(v.c_str(), &end, 10);
    if (end == v.c_str() || *end != '\0') return std::nullopt;
    return number != 0;
}

bool is_true(std::string_view value) { return boolean(value).value_or(false); }

std::optional<std::string_view> subsection_of(std::string_view key, std::string_view section, std::string_view name) {
    // Ensures two separate dots. "remote.url" has 10 characters, below 6 + 3 + 2, and its single
    // dot would pass both tests below. "remote.origin.url" has 17, leaving 17 - 6 - 3 - 2 = 6 for
    // "origin". The result is a view into `key`.
    if (key.size() < section.size() + name.size() + 2) return std::nullopt;
    if (!key.starts_with(section) || key[section.size()] != '.') return std::nullopt;
    if (!key.ends_with(name) || key[key.size() - name.size() - 1] != '.') return std::nullopt;
    return key.substr(section.size() + 1, key.size() - section.size() - name.size() - 2);
}

// The comparison is exact, so the section and the name must be given in lower case, as parse
// stores them.
const Setting* Config::last(std::string_view key) const {
    for (auto it = m_settings.rbegin(); it != m_settings.rend(); ++it)
        if (it->key == key) return &*it;
    return nullptr;
}

// `unset` also answers for a value that boolean() can't read.
bool Config::flag(std::string_view key, bool unset) const {
    const auto* setting = last(key);
    return setting ? boolean(setting->value).value_or(unset) : unset;
}

std::optional<stdfs::path> expand_path(std::string_view value) {
    if (value.empty()) return std::nullopt;
    if (!value.starts_with('~')) return stdfs::path{std::string{value}};
    const auto slash = value.find('/');
    // For "~user/x" the slash is at 5, so the name is the 4 characters after "~" and the rest is
    // "/x". "~" and "~/x" leave the name empty, which means HOME.
    const auto user = value.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    const auto rest = slash == std::string_view::npos ? std::string_view{} : value.substr(slash);
    std::string home;
    if (user.empty()) {
        const auto from_env = env("HOME");
        if (!from_env) return std::nullopt;
        home = *from_env;
    } else {
        passwd entry{};
        passwd* found = nullptr;
        std::string buffer(16'384, '\0');
        if (::getpwnam_r(std::string{user}.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
            return std::nullopt;
        // pw_dir points into `buffer`, so it is copied before the buffer goes away.
        home = found->pw_dir;
    }
    return stdfs::path{home + std::string{rest}};
}

std::optional<stdfs::path> xdg_config_file(std::string_view name) {
    // An empty XDG_CONFIG_HOME counts as unset. The path is returned without checking that the
    // file exists.
    if (const auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return stdfs::path{*xdg} / "git" / name;
    if (const auto home = env("HOME")) return stdfs::path{*home} / ".config" / "git" / name;
    return std::nullopt;
}

Config for_repository(const stdfs::path& git_dir, const stdfs::path& common_dir) {
    Config config;
    const auto no_system = env("GIT_CONFIG_NOSYSTEM");
    if (!no_system || !is_true(*no_system)) config.read(env("GIT_CONFIG_SYSTEM").value_or("/etc/gitconfig"));
    // When set, even to nothing, this variable replaces both user files. Otherwise ".gitconfig" is
    // read second, so it overrides the XDG file.
    if (const auto global = env("GIT_CONFIG_GLOBAL")) {
        config.read(*global);
    } else {
        if (const auto xdg = xdg_config_file("config")) config.read(*xdg);
        if (const auto home = env("HOME")) config.read(stdfs::path{*home} / ".gitconfig");
    }
    const auto own_file = common_dir / "config";
    // An index, since reading more settings may move the list. It keeps settings of the earlier
    // files out of the search below, where the last match counts.
    const auto before = config.settings().size();
    config.read(own_file);
    // Only the repository's own file turns its "config.worktree" on, not what it includes.
    const Setting* worktree = nullptr;
    for (auto s = config.settings().begin() + static_cast<std::ptrdiff_t>(before); s != config.settings().end(); ++s)
        if (s->file == own_file && s->key == "extensions.worktreeconfig") worktree = &*s;
    // The value is tested before the read, which may invalidate the pointer. Being read last,
    // "config.worktree" overrides everything else.
    if (worktree && is_true(worktree->value)) config.read(git_dir / "config.worktree");
    return config;
}

// Takes in the repository's own files alone, with no system, user or included settings. With no
// includes in the list, a plain flag() lookup is enough to decide on "config.worktree".
Config for_repository_format(const stdfs::path& git_dir, const stdfs::path& common_dir) {
    Config config;
    config.read(common_dir / "config", Includes::Skip);
    if (config.flag("extensions.worktreeconfig", false)) config.read(git_dir / "config.worktree", Includes::Skip);
    return config;
}

namespace {

// A file of the user's that a setting names, else `fallback` in git's folder of the
// user's configuration; git runs from the top of the work tree, so a relative path starts
// there.
std::optional<stdfs::path> user_file(const Config& config, std::string_view key, std::string_view fallback,
                                     const stdfs::path& work_tree) {
    const auto* setting = config.last(key);
    // The fallback applies only when the key is absent. A key set to an empty value yields no file
    // at all, because expand_path returns nothing for it.
    if (!setting) return xdg_config_file(fallback);
    auto file = expand_path(setting->value);
    if (file && file->is_relative()) file = work_tree / *file;
    return file;
}

}  // namespace

std::optional<stdfs::path> excludes_file(const Config& config, const stdfs::path& work_tree) {
    return user_file(config, "core.excludesfile", "ignore", work_tree);
}

std::optional<stdfs::path> attributes_file(const Config& config, const stdfs::path& work_tree) {
    return user_file(config, "core.attributesfile", "attributes", work_tree);
}

}  // namespace quorin::git_config
