#include "app/startup.hpp"

#include "app/assignment_link.hpp"
#include "app/workroom_open_link.hpp"
#include "core/json.hpp"
#include "eng/eng.hpp"
#include "service/auth.hpp"
#include "session/session.hpp"
#include "sys/fs.hpp"
#include "sys/time.hpp"
#include "sys/url.hpp"

#include <stdexcept>

namespace quorin::startup {

namespace {

// Offers a link to each handler in turn; `running` adds the sign-in return link, which
// is dropped at start-up (no sign-in can be waiting for it then).
void route(const std::string& url, bool running) {
    if (assignment_link::handle_url(url)) return;
    if (workroom_open_link::handle_url(url)) return;
    if (running) auth::handle_callback_url(url);
}

// The temporary files of writes a crash cut short, in the folders the program writes its
// records to: the application-data folder, the attempt state folder with the folders of
// frozen submissions in it, the project store, the uploads' baselines, the report folders'
// store and the session folders. Only those older than this process: another running copy may be writing.
void clear_leftovers(const std::filesystem::path& app_data) {
    using sys::fs::Subfolders;
    const auto before = sys::time::process_start();
    const auto ours = sys::fs::is_durable_temporary;
    sys::fs::remove_leftovers(app_data, ours, before);
    if (const auto state = eng::state_dir()) sys::fs::remove_leftovers(*state, ours, before, Subfolders::Also);
    sys::fs::remove_leftovers(app_data / "projects", ours, before);
    sys::fs::remove_leftovers(app_data / "collections", ours, before, Subfolders::Also);
    sys::fs::remove_leftovers(app_data / "reports", ours, before);
    session::remove_leftovers(before);
}

}  // namespace

Folders resolve_folders() {
    auto app_data = sys::fs::app_data_dir();
    if (!app_data) throw std::runtime_error{"app data dir must resolve: no HOME or XDG_DATA_HOME"};
    return Folders{*app_data, sys::fs::documents_dir()};
}

void setup(const Folders& folders, const std::vector<std::string>& start_urls) {
    eng::init(folders.app_data, folders.documents);
    session::init(folders.app_data);
    // The previous user's simulation session must not stay open to the next one.
    auth::set_user_leaving_step(session::detach);
    clear_leftovers(folders.app_data);
    for (const auto& url : start_urls) route(url, false);
}

void on_deep_link(const std::string& payload) {
    json::Value urls;
    try {
        urls = json::parse(payload);
    } catch (const json::ReadError&) {
        return;
    }
    if (!urls.is_array()) return;
    std::vector<std::string> normalized;
    for (const auto& u : urls) {
        if (!u.is_string()) return;
        const auto url = sys::url::parse(u.get<std::string>());
        if (!url) return;
        normalized.push_back(url->href());
    }
    for (const auto& url : normalized) route(url, true);
}

}  // namespace quorin::startup
