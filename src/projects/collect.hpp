#pragma once

#include <filesystem>
#include <string>

// Path helpers of the linked projects.
namespace quorin::collect {

// The text under which a path is shown and stored: invalid UTF-8 replaced by U+FFFD,
// and a Windows verbatim prefix ("\\?\" or "\\?\UNC\") turned into the ordinary form.
std::string display_path(const std::filesystem::path& path);

}  // namespace quorin::collect
