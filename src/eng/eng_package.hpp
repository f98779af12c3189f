#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The packaging engine's shared ground: the starter's files, the hash form, the name
// rules and the starter extraction.
namespace quorin::eng_package {

// One file of the starter as written into the project folder.
struct StarterFile {
    std::string path;  // relative to the project folder, "/"-separated
    std::string sha256;
    std::uint64_t bytes = 0;

    bool operator==(const StarterFile&) const = default;
};

// Limits of a starter archive.
inline constexpr std::uint64_t MAX_STARTER_BYTES = 52'428'800;
inline constexpr std::size_t MAX_STARTER_ENTRIES = 2'000;
inline constexpr std::uint64_t MAX_STARTER_FILE_BYTES = 4'194'304;
inline constexpr std::size_t MAX_ENTRY_NAME_BYTES = 321;

// SHA-256 as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// Whether a name may be used as one folder name: 1 to 80 bytes of ASCII letters,
// digits, ".", "_" and "-", and neither "." nor "..".
bool is_safe_segment(std::string_view name);

// The "/"-separated segments of a safe relative file path, or none when the path is
// unsafe (too long, absolute, "\" or ":", control characters, empty, "." or ".."
// segments, text that is not UTF-8).
std::optional<std::vector<std::string>> validate_entry_name(std::string_view name);

// Checks the starter archive against the announced hash and every limit and name rule,
// then writes its files into attempt_dir/root through a staging folder renamed into
// place. Answers the files sorted by path. Throws AppError: Integrity for a refused
// archive (nothing written), Io when the project folder already holds something or the
// file system fails (the staging folder removed). `archive_sha256` is the archive's
// own hash when the caller took it while the bytes arrived; else it is computed here.
std::vector<StarterFile> extract_starter(std::string_view archive, std::string_view expected_hash,
                                         const std::string& root, const std::filesystem::path& attempt_dir,
                                         const std::optional<std::string>& archive_sha256 = std::nullopt);

// The same checks without writing anything: the files the starter holds, sorted by
// path. Used to take over a project folder whose record was lost.
std::vector<StarterFile> list_starter(std::string_view archive, std::string_view expected_hash, const std::string& root,
                                      const std::optional<std::string>& archive_sha256 = std::nullopt);

}  // namespace quorin::eng_package
