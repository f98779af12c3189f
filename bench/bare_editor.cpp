// quorin_bare_editor: the bundled code editor in a page of its own (editor.html of the
// test pages: the workbench's editor set-up on a 5,000-line file, nothing of its
// screen), served from its asset table through the window's own scheme serving under
// the app's policy, in the bare window. The floor the window benchmark holds the
// workbench's opening of the same file against. Prints "painted <ms>", the page's time
// from its start until the file's text was painted, when the page says so.
#include "bare_view.hpp"
#include "core/app_context.hpp"
#include "core/assets.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/window.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

const std::string POLICY = quorin::app_context::production_policy();

void on_request(WebKitURISchemeRequest* request, gpointer) {
    quorin::shell::serve_asset(request, quorin::assets::test_table(), POLICY);
}

// `give_up` holds the time-out's source, removed once the page has painted.
void on_title(WebKitWebView* view, GParamSpec*, gpointer give_up) {
    const char* title = webkit_web_view_get_title(view);
    if (title && std::strncmp(title, "painted ", 8) == 0) {
        std::printf("%s\n", title);
        std::fflush(stdout);
        if (auto* source = static_cast<guint*>(give_up); *source) g_source_remove(std::exchange(*source, 0));
    }
}

// A page that never paints its file ends the program, so that its benchmark is not left waiting.
gboolean give_up(gpointer) {
    std::printf("never painted\n");
    std::fflush(stdout);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = quorin::bench::bare_context();
    const auto scheme = std::string{quorin::shell::ASSET_SCHEME};
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, nullptr, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    WebKitWebView* view = quorin::bench::bare_view(context);
    guint give_up_source = 0;
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), &give_up_source);
    webkit_web_view_load_uri(view, (std::string{quorin::shell::ASSET_ORIGIN} + "/editor.html").c_str());
    quorin::bench::show(view);
    give_up_source = g_timeout_add_seconds(30, give_up, nullptr);
    gtk_main();
    g_object_unref(context);
    return 0;
}
