#include "projects/collect_git.hpp"

#include "core/text.hpp"
#include "sys/digest.hpp"
#include "sys/folder.hpp"
#include "sys/utf8.hpp"

#include <fmt/format.h>

#include <system_error>
#include <vector>

namespace quorin::collect {

namespace stdfs = std::filesystem;

namespace {

constexpr std::size_t MAX_FOLDERS_SEARCHED = 64;
constexpr std::string_view BOM = "\xef\xbb\xbf";

// The lines of a text split at "\n", each without its trailing "\r" characters.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        out.push_back(line);
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

std::string_view strip_carriage_returns(std::string_view line) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

std::optional<std::string> read_text(const stdfs::path& path) {
    if (!path.has_filename()) return std::nullopt;
    try {
        // The file is opened without following a link and checked on the open descriptor;
        // one byte past the limit tells a file that is too large.
        const auto parent = path.has_parent_path() ? path.parent_path() : stdfs::path{"."};
        const auto bytes = sys::folder::Handle::open(parent).read_regular(path.filename(), METADATA_LIMIT + 1);
        if (!bytes || bytes->size() > METADATA_LIMIT) return std::nullopt;
        return sys::utf8::replace_invalid(*bytes);
    } catch (const stdfs::filesystem_error&) {
        return std::nullopt;
    }
}

bool exists(const stdfs::path& path) {
    std::error_code ec;
    const auto status = stdfs::symlink_status(path, ec);
    return !ec && stdfs::exists(status);
}

std::string_view js_trim(std::string_view text) {
    for (;;) {
        const auto before = text.size();
        text = text::trim(text);
        while (text.starts_with(BOM)) text.remove_prefix(BOM.size());
        while (text.ends_with(BOM)) text.remove_suffix(BOM.size());
        if (text.size() == before) return text;
    }
}

stdfs::path resolve_lexical(const stdfs::path& base, std::string_view target) {
    const stdfs::path given{std::string{target}};
    const auto start = given.is_absolute() ? given : base / given;
    stdfs::path out = start.root_path();
    std::vector<stdfs::path> kept;
    for (const auto& component : start.relative_path()) {
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    for (const auto& component : kept) out /= component;
    return out;
}

json::Value unsupported(std::string_view code, std::string_view detail) {
    json::Value record = json::Value::object();
    record["detail"] = std::string{detail};
    record["layout"] = std::string{code};
    record["status"] = "unsupported";
    return record;
}

Located locate(const stdfs::path& start) {
    auto current = start;
    for (std::size_t examined = 1;; ++examined) {
        const auto dot_git = current / ".git";
        std::error_code ec;
        const auto status = stdfs::symlink_status(dot_git, ec);
        if (!ec && stdfs::exists(status)) {
            if (stdfs::is_directory(status)) return {Repository{current, dot_git, "standard"}, std::nullopt};
            if (stdfs::is_symlink(status))
                return {std::nullopt, unsupported("symlinked_git_dir", ".git is a link; links are not followed.")};
            if (!stdfs::is_regular_file(status))
                return {std::nullopt, unsupported("unknown_git_entry", ".git is neither a folder nor a file.")};
            const auto text = read_text(dot_git).value_or("");
            std::optional<std::string_view> target;
            for (const auto raw : lines_of(text)) {
                const auto line = strip_carriage_returns(raw);
                if (line.size() < 7 || !line.starts_with("gitdir:")) continue;
                const auto rest = js_trim(line.substr(7));
                if (rest.empty()) continue;
                target = rest;
                break;
            }
            if (!target)
                return {std::nullopt, unsupported("gitfile_unreadable", ".git is a file without a gitdir line.")};
            const auto git_dir = resolve_lexical(current, *target);
            if (!collect::exists(git_dir / "HEAD"))
                return {std::nullopt,
                        unsupported("gitfile_target_missing", "The gitdir named by the .git file was not found.")};
            return {Repository{current, git_dir, collect::exists(git_dir / "commondir") ? "worktree" : "gitfile"}, std::nullopt};
        }
        const auto parent = current.parent_path();
        if (parent.empty() || parent == current || examined >= MAX_FOLDERS_SEARCHED) return {};
        current = parent;
    }
}

stdfs::path common_dir(const Repository& repository) {
    if (const auto text = read_text(repository.git_dir / "commondir")) {
        const auto trimmed = js_trim(*text);
        if (!trimmed.empty()) return resolve_lexical(repository.git_dir, trimmed);
    }
    return repository.git_dir;
}

std::string without_user_info(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string{url};
    const auto authority_start = scheme_end + 3;
    // The authority ends where the path, the query or the fragment begins, so an "@" in
    // the path stays and every part of a password before the host goes.
    const auto authority_end = std::min(url.find_first_of("/?#", authority_start), url.size());
    const auto at = url.substr(authority_start, authority_end - authority_start).rfind('@');
    if (at == std::string_view::npos) return std::string{url};
    return fmt::format("{}{}", url.substr(0, authority_start), url.substr(authority_start + at + 1));
}

std::optional<std::string> origin_remote(const stdfs::path& folder) {
    const auto located = locate(folder);
    if (!located.repository) return std::nullopt;
    const auto config = read_text(common_dir(*located.repository) / "config");
    if (!config) return std::nullopt;
    bool in_origin = false;
    for (const auto raw : lines_of(*config)) {
        const auto line = text::trim(strip_carriage_returns(raw));
        if (line.starts_with('[')) {
            in_origin = text::equal_ignoring_ascii_case(line, "[remote \"origin\"]");
            continue;
        }
        if (!in_origin) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (!text::equal_ignoring_ascii_case(text::trim(line.substr(0, equals)), "url")) continue;
        return without_user_info(text::trim(line.substr(equals + 1)));
    }
    return std::nullopt;
}

std::string blob_oid(std::string_view bytes, ObjectFormat format) {
    sys::digest::Hash hash{format == ObjectFormat::Sha256 ? sys::digest::Algorithm::Sha256 : sys::digest::Algorithm::Sha1};
    const auto header = fmt::format("blob {}", bytes.size());
    hash.update(header);
    hash.update(std::string_view{"\0", 1});
    hash.update(bytes);
    return hash.hex_digest();
}

}  // namespace quorin::collect
