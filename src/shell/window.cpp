#include "shell/window.hpp"

#include "core/json.hpp"
#include "shell/acceleration.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/system.hpp"
#include "sys/opener.hpp"

#include <fmt/format.h>

#include <malloc.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quorin::shell {

namespace {

constexpr const char* MESSAGE_HANDLER = "quorin";
// The script world of the page's bridge script. Only that script runs in it, so nothing
// else in the page, and no frame, holds the message handler.
constexpr const char* BRIDGE_WORLD = "quorin-bridge";
constexpr const char* BRIDGE_SCRIPT = "/dev/quorin/desktop/page_bridge.js";
constexpr const char* FRAME_GUARD = "/dev/quorin/desktop/frame_guard.js";
// A message this large grows the heap by what is read from it (an object of millions of
// small blocks), and glibc keeps what is freed in the heap: 50 MB of members left the
// program 270 MB larger. Once its call is answered, the freed memory goes back.
constexpr std::size_t LARGE_MESSAGE = 1u << 20;

bool starts_with(const char* text, std::string_view prefix) {
    return text && std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

// The number of UTF-16 code units of valid UTF-8 text: a script string's length.
std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xc0) != 0x80) units += byte >= 0xf0 ? 2 : 1;
    }
    return units;
}

// The text of a script string, or none for any other value and for a string that does
// not convert whole: the conversion stops at a lone surrogate and keeps what stood
// before it, which could be another command's name or a shorter argument text.
std::optional<std::string> text_of(JSCValue* value) {
    if (!value || !jsc_value_is_string(value)) return std::nullopt;
    const GObjectPtr<JSCValue> length{jsc_value_object_get_property(value, "length")};
    if (!length || !jsc_value_is_number(length.get())) return std::nullopt;
    const GBytesPtr bytes{jsc_value_to_string_as_bytes(value)};
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    std::string text(data ? data : "", size);
    if (static_cast<double>(utf16_length(text)) != jsc_value_to_double(length.get())) return std::nullopt;
    return text;
}

// One call as the bridge script hands it on: the command's name, its arguments as JSON
// text, and whether the port it came through is the top frame's own page.
struct Call {
    std::string name;
    std::string args;
    bool own = false;
};

std::optional<Call> read_call(JSCValue* message) {
    if (!jsc_value_is_object(message)) return std::nullopt;
    const GObjectPtr<JSCValue> cmd{jsc_value_object_get_property(message, "cmd")};
    const GObjectPtr<JSCValue> args{jsc_value_object_get_property(message, "args")};
    const GObjectPtr<JSCValue> own{jsc_value_object_get_property(message, "own")};
    auto name = text_of(cmd.get());
    auto text = text_of(args.get());
    // A NUL would end the name early, where another command's name could stand.
    if (!name || name->empty() || name->find('\0') != std::string::npos || !text || !jsc_value_is_boolean(own.get()))
        return std::nullopt;
    return Call{std::move(*name), std::move(*text), jsc_value_to_boolean(own.get()) != FALSE};
}

// One call of the page waiting for its answer; it may only be answered on the main thread.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply{webkit_script_message_reply_ref(reply)}, m_context{JSC_CONTEXT(g_object_ref(context))} {}
    ~PendingReply() { webkit_script_message_reply_unref(m_reply); }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // The bridge script unwraps {"ok"} or {"err"}, each JSON text that the page parses
    // itself, or {"raw"}: the bytes in Standard Base64, as the reply carries strings, not
    // byte arrays. A failed call's value travels as data, so the page gets it exactly as
    // the native side gave it.
    void answer(commands::Reply reply) {
        using Kind = commands::Reply::Kind;
        const GObjectPtr<JSCValue> envelope{jsc_value_new_object(m_context.get(), nullptr, nullptr)};
        switch (reply.kind) {
        case Kind::Ok: set_text(envelope.get(), "ok", std::move(reply.body)); break;
        case Kind::Error: set_text(envelope.get(), "err", std::move(reply.body)); break;
        case Kind::Rejected: set_text(envelope.get(), "err", json::dump(json::Value(reply.body))); break;
        case Kind::Raw: {
            const GCharPtr encoded{g_base64_encode(reinterpret_cast<const guchar*>(reply.body.data()), reply.body.size())};
            set_text(envelope.get(), "raw", encoded.get());
            break;
        }
        }
        webkit_script_message_reply_return_value(m_reply, envelope.get());
    }

private:
    void set_text(JSCValue* envelope, const char* key, std::string text) {
        // The bytes own the text: an answer can be megabytes, not copied once more here.
        auto* owned = new std::string(std::move(text));
        const GBytesPtr bytes{g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                         [](gpointer p) { delete static_cast<std::string*>(p); }, owned)};
        const GObjectPtr<JSCValue> value{jsc_value_new_string_from_bytes(m_context.get(), bytes.get())};
        jsc_value_object_set_property(envelope, key, value.get());
    }

    WebKitScriptMessageReply* m_reply;
    GObjectPtr<JSCContext> m_context;
};

void refuse(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    PendingReply{reply, context}.answer({commands::Reply::Kind::Rejected, text});
}

std::string built_in_script(const char* path) {
    GError* raw = nullptr;
    const GBytesPtr bytes{g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, &raw)};
    const GErrorPtr error{raw};
    if (!bytes) throw std::runtime_error{"a script of the window is not built in"};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data, size);
}

}  // namespace

MainWindow::MainWindow(GtkApplication* app, const app_context::Context& context, const std::filesystem::path& app_data,
                       Automation automation)
    : m_context{context}, m_assets{assets::embedded()} {
#ifdef QUORIN_DEV_BUILD
    m_policy = context.development_policy;
    m_start_url = context.dev_address.text;
    m_dev_origin = fmt::format("http://{}:{}", context.dev_address.host, context.dev_address.port);
#else
    m_policy = context.policy;
    m_start_url = fmt::format("{}/", ASSET_ORIGIN);
#endif
    const auto data_dir = app_data / "webview";
    const auto cache_dir = std::filesystem::path{g_get_user_cache_dir()} / context.identifier / "webview";
    const GObjectPtr<WebKitWebsiteDataManager> data{webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr)};
    m_web_context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    webkit_web_context_set_sandbox_enabled(m_web_context.get(), TRUE);
    webkit_web_context_set_cache_model(m_web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(m_web_context.get(), ASSET_SCHEME.data(), on_scheme_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(m_web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, ASSET_SCHEME.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ASSET_SCHEME.data());
    if (automation == Automation::On) {
        webkit_web_context_set_automation_allowed(m_web_context.get(), TRUE);
        g_signal_connect(m_web_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }

    m_content.reset(webkit_user_content_manager_new());
    g_signal_connect(m_content.get(), "script-message-with-reply-received::quorin", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), MESSAGE_HANDLER,
                                                                           BRIDGE_WORLD);
    add_bridge_script();

    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context.get(), "user-content-manager",
                                          m_content.get(), "is-controlled-by-automation",
                                          automation == Automation::On ? TRUE : FALSE, nullptr));
    auto* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, acceleration_policy());
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);

    m_window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(m_window), context.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), context.window.width, context.window.height);
    GdkGeometry limits{};
    limits.min_width = context.window.min_width;
    limits.min_height = context.window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(m_window), context.window.resizable);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroyed), this);
    gtk_widget_show_all(m_window);
}

MainWindow::~MainWindow() {
    // The handlers point at this object; none may run once it is gone.
    g_signal_handlers_disconnect_by_data(m_content.get(), this);
    g_signal_handlers_disconnect_by_data(m_web_context.get(), this);
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_view, this);
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
    }
}

void MainWindow::add_bridge_script() {
    std::vector<std::string> origins{fmt::format("{}/*", ASSET_ORIGIN)};
    if (!m_dev_origin.empty()) origins.push_back(m_dev_origin + "/*");
    std::vector<const char*> allowed;
    for (const auto& o : origins) allowed.push_back(o.c_str());
    allowed.push_back(nullptr);
    const auto source = built_in_script(BRIDGE_SCRIPT);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD,
        allowed.data(), nullptr);
    webkit_user_content_manager_add_script(m_content.get(), script);
    webkit_user_script_unref(script);
    // Every document that starts in a frame, the first blank one of a frame without an
    // address included: the frame ends itself before anything runs in it.
    const auto guard_source = built_in_script(FRAME_GUARD);
    WebKitUserScript* guard = webkit_user_script_new_for_world(guard_source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD,
                                                               nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content.get(), guard);
    webkit_user_script_unref(guard);
}

void MainWindow::load() {
    if (m_view) webkit_web_view_load_uri(m_view, m_start_url.c_str());
}

void MainWindow::present() {
    if (!m_window) return;
    gtk_window_deiconify(GTK_WINDOW(m_window));
    gtk_window_present(GTK_WINDOW(m_window));
}

void MainWindow::deliver(const std::string& message) {
    if (!m_view || !is_own_page(webkit_web_view_get_uri(m_view))) return;
    // The event travels as its JSON text, in a string the page parses itself.
    const auto script = "window.__quorinBridge&&window.__quorinBridge.deliver(" + json::dump(json::Value(message)) + ");";
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), BRIDGE_WORLD,
                                        nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::destroy() {
    if (m_window) gtk_widget_destroy(m_window);
}

void MainWindow::restart() {
    if (m_on_restart) m_on_restart();
}

bool MainWindow::is_own_page(const char* uri) const {
    if (starts_with(uri, fmt::format("{}/", ASSET_ORIGIN))) return true;
    return !m_dev_origin.empty() && starts_with(uri, m_dev_origin + "/");
}

permissions::Origin MainWindow::page_origin() const {
    return m_view && is_own_page(webkit_web_view_get_uri(m_view)) ? permissions::Origin::Local
                                                                  : permissions::Origin::Remote;
}

void MainWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<MainWindow*>(self)->serve(request);
}

void MainWindow::serve(WebKitURISchemeRequest* request) const {
    if (!is_own_page(webkit_uri_scheme_request_get_uri(request))) {
        refuse_asset(request);
        return;
    }
    serve_asset(request, m_assets, m_policy);
}

gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    JSCContext* context = jsc_value_get_context(message);
    auto call = read_call(message);
    if (!self->m_host || !call) {
        refuse(reply, context, "invalid message");
        return TRUE;
    }
    const bool large = call->args.size() >= LARGE_MESSAGE;
    json::Value args;
    try {
        args = json::parse_free(call->args);
    } catch (const json::ReadError& e) {
        refuse(reply, context, std::string{"invalid arguments: "} + e.what());
        if (large) ::malloc_trim(0);
        return TRUE;
    }
    // A frame inside the page, or a page of another origin, reaches nothing at all.
    const auto origin = call->own ? self->page_origin() : permissions::Origin::Remote;
    auto pending = std::make_shared<PendingReply>(reply, context);
    const bridge::Caller caller{self->m_context.window.label, origin};
    self->m_host->call(caller, call->name, std::move(args), [pending, large](commands::Reply r) {
        on_main_thread([pending, large, r = std::move(r)]() mutable {
            pending->answer(std::move(r));
            if (large) ::malloc_trim(0);
        });
    });
    return TRUE;
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
    // The interface has no frames; a document for one is never loaded, whatever its origin.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        if (webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* self = static_cast<MainWindow*>(data);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->is_own_page(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Web pages belong in the system browser; the window shows only the app's own pages.
    if (starts_with(uri, "https://") || starts_with(uri, "http://")) {
        try {
            sys::opener::open_url(uri);
        } catch (const std::exception& e) {
            std::cerr << "quorin-desktop: could not open the link: " << e.what() << std::endl;
        }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (event == WEBKIT_LOAD_COMMITTED && self->m_host) self->m_host->page_replaced();
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    return self->m_host && self->m_host->request_close() ? TRUE : FALSE;
}

void MainWindow::on_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    self->m_window = nullptr;
    self->m_view = nullptr;
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    const auto& v = self->m_context.package.version;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->m_context.product_name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

WebKitWebView* MainWindow::on_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<MainWindow*>(data)->m_view;
}

}  // namespace quorin::shell
