#include "projects/collect.hpp"

#include "sys/fs.hpp"

#include <string_view>

namespace quorin::collect {

std::string display_path(const std::filesystem::path& path) {
    std::string text = sys::fs::display_path(path);
    constexpr std::string_view verbatim_unc = "\\\\?\\UNC\\";
    constexpr std::string_view verbatim = "\\\\?\\";
    if (text.starts_with(verbatim_unc)) return "\\\\" + text.substr(verbatim_unc.size());
    if (text.starts_with(verbatim)) return text.substr(verbatim.size());
    return text;
}

}  // namespace quorin::collect
