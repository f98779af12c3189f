#pragma once

// The least WebKitGTK window the window benchmark measures the app against: the app's
// window size, web-process sandbox, cache model and acceleration policy, and nothing of
// the app.
#include "shell/acceleration.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorin::bench {

inline WebKitWebContext* bare_context() {
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

// The view of `context` in a window that ends the main loop when closed; shown by show().
inline WebKitWebView* bare_view(WebKitWebContext* context) {
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     quorin::shell::acceleration_policy());
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quorin");
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    return view;
}

inline void show(WebKitWebView* view) { gtk_widget_show_all(gtk_widget_get_toplevel(GTK_WIDGET(view))); }

}  // namespace quorin::bench
