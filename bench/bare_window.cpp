// quorin_bare_window: the least WebKitGTK window showing a static page, the floor the
// window benchmark holds the app against. It has the app's window size, web-process
// sandbox, cache model and acceleration policy, and nothing of the app: no bridge, no
// scheme, no asset table. The page is a sign-in form of the app's first screen's size.
#include "shell/acceleration.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* PAGE = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Quorin</title>
<style>
body { margin: 0; font: 15px system-ui, sans-serif; background: #13141c; color: #f1f2f8; }
main { width: 400px; margin: 140px auto; padding: 32px; border-radius: 16px; background: #1c1d28; }
h1 { font-size: 24px; margin: 0 0 24px; }
label { display: block; margin: 0 0 16px; }
input { display: block; box-sizing: border-box; width: 100%; margin-top: 6px; padding: 10px 12px;
        border: 1px solid #3a3c4e; border-radius: 8px; background: #13141c; color: inherit; font: inherit; }
button { width: 100%; padding: 12px; border: 0; border-radius: 8px; background: #f1f2f4; color: #13141c;
         font: inherit; font-weight: 600; }
</style></head>
<body><main><h1>Log in to Quorin</h1>
<form><label>Email<input type="email" autocomplete="username"></label>
<label>Password<input type="password" autocomplete="current-password"></label>
<button type="button">Log in</button></form>
<p>Don't have an account? Sign up.</p><p>Prefer the website? Sign in with browser</p></main></body></html>
)HTML";

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     quorin::shell::acceleration_policy());
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quorin");
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(view, PAGE, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}
