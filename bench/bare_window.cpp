// quorin_bare_window: the least WebKitGTK window showing a static page, the floor the
// window benchmark holds the app against. It has the app's window size, web-process
// sandbox, cache model and acceleration policy, and nothing of the app: no bridge, no
// scheme, no asset table. The page is a sign-in form of the app's first screen's size.
#include "bare_view.hpp"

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
    WebKitWebContext* context = quorin::bench::bare_context();
    WebKitWebView* view = quorin::bench::bare_view(context);
    webkit_web_view_load_html(view, PAGE, "about:blank");
    quorin::bench::show(view);
    gtk_main();
    g_object_unref(context);
    return 0;
}
