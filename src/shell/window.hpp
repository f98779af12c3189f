#pragma once

#include "core/app_context.hpp"
#include "core/assets.hpp"
#include "core/bridge.hpp"
#include "shell/gobject.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>

namespace quorin::shell {

// The custom scheme the window's pages are served from.
inline constexpr std::string_view ASSET_SCHEME = "quorin-app";
inline constexpr std::string_view ASSET_ORIGIN = "quorin-app://localhost";

enum class Automation { Off, On };

// The one window, "main": the web view with the embedded interface, the page's message
// handler, and the rules on where the page may go. Main thread only.
class MainWindow : public bridge::Window {
public:
    MainWindow(GtkApplication* app, const app_context::Context& context, const std::filesystem::path& app_data,
               Automation automation);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Calls from the page go to `host`, which must outlive the window's use of it.
    void set_host(bridge::Host* host) { m_host = host; }
    // What a restart asked by the page does.
    void set_on_restart(std::function<void()> restart) { m_on_restart = std::move(restart); }
    void load();
    // Unminimises the window and gives it the focus.
    void present();
    GtkWindow* gtk_window() const { return m_window ? GTK_WINDOW(m_window) : nullptr; }

    void deliver(const std::string& message) override;
    void destroy() override;
    void restart() override;

private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_destroyed(GtkWidget* widget, gpointer self);
    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_automation_view(WebKitAutomationSession* session, gpointer self);

    // The page's bridge script, in its own script world, for the top frame of our pages,
    // and the guard that ends every frame.
    void add_bridge_script();
    void serve(WebKitURISchemeRequest* request) const;
    permissions::Origin page_origin() const;
    bool is_own_page(const char* uri) const;

    const app_context::Context& m_context;
    const assets::Table& m_assets;
    std::string m_policy;
    std::string m_start_url;
    std::string m_dev_origin;  // development builds only
    GObjectPtr<WebKitWebContext> m_web_context;
    GObjectPtr<WebKitUserContentManager> m_content;
    GtkWidget* m_window = nullptr;  // owned by GTK; null once destroyed
    WebKitWebView* m_view = nullptr;  // owned by the window
    bridge::Host* m_host = nullptr;
    std::function<void()> m_on_restart;
};

}  // namespace quorin::shell
