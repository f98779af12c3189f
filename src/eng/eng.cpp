#include "eng/eng.hpp"

#include "core/error.hpp"

#include <cctype>
#include <mutex>

namespace quorin::eng {

namespace {
std::mutex g_mutex;
std::optional<std::filesystem::path> g_state_dir;   // set once, guarded by g_mutex
std::optional<std::filesystem::path> g_workspaces;  // set once, guarded by g_mutex

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

void init(const std::filesystem::path& app_data, const std::optional<std::filesystem::path>& documents) {
    std::lock_guard lock{g_mutex};
    if (!g_workspaces) g_workspaces = documents ? *documents / "Quorin" : app_data / "eng-workspaces";
    if (!g_state_dir) g_state_dir = app_data / "eng";
}

std::optional<std::filesystem::path> state_dir() {
    std::lock_guard lock{g_mutex};
    return g_state_dir;
}

std::optional<std::filesystem::path> workspaces() {
    std::lock_guard lock{g_mutex};
    return g_workspaces;
}

std::string valid_attempt_id(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    bool ok = text.size() == 36;
    for (std::size_t i = 0; ok && i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        ok = dash ? text[i] == '-' : std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    }
    if (!ok) throw error::AppError{error::Kind::NotFound, "engineering task"};
    std::string id{text};
    for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

}  // namespace quorin::eng
