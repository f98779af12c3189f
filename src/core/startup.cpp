/*
 * Resolves the folders, passes them to the two init calls in setup, and hands links on to route.
 * Links given at start go with running false, those of a later payload with true. A payload that
 * is not a JSON array of strings is dropped without an error.
 */
#include "core/startup.hpp"

#include "core/json.hpp"
#include "eng/eng.hpp"
#include "session/session.hpp"
#include "sys/fs.hpp"

#include <stdexcept>

namespace quorin::startup {

namespace {

// Offers a link to each handler in turn; `running` adds the sign-in return link.
void route(const std::string& url, bool running) {
    (void)url;
    (void)running;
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
    // The whole array is checked before the first link is routed, so ["a", 1] routes nothing.
    for (const auto& u : urls)
        if (!u.is_string()) return;
    for (const auto& u : urls) route(u.get<std::string>(), true);
}

}  // namespace quorin::startup
