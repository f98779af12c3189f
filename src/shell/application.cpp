#include "shell/application.hpp"

#include "app/command_table.hpp"
#include "app/startup.hpp"
#include "core/bridge.hpp"
#include "core/commands.hpp"
#include "core/json.hpp"
#include "shell/gobject.hpp"
#include "shell/system.hpp"
#include "shell/window.hpp"
#include "sys/events.hpp"
#include "sys/folder_picker.hpp"
#include "sys/http.hpp"
#include "sys/opener.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>

namespace quorin::shell {

namespace {

constexpr int EXIT_FAILED = 101;

bool has_scheme(const std::string& arg, const std::string& scheme) {
    if (arg.size() <= scheme.size() || arg[scheme.size()] != ':') return false;
    return std::equal(scheme.begin(), scheme.end(), arg.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

void set_default_icon() {
    GError* raw = nullptr;
    const GObjectPtr<GdkPixbuf> icon{gdk_pixbuf_new_from_resource("/dev/quorin/desktop/icons/32x32.png", &raw)};
    const GErrorPtr error{raw};
    if (icon) gtk_window_set_default_icon(icon.get());
}

class App {
public:
    App(const app_context::Context& context, GtkApplication* app) : m_context{context}, m_app{app} {
        g_signal_connect(m_app, "command-line", G_CALLBACK(on_command_line), this);
    }

    // The main loop has ended: nothing may wait on it any more.
    void shut_down() {
        m_picker.close();
        sys::events::install(nullptr);
    }

private:
    static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
        auto* self = static_cast<App*>(data);
        int argc = 0;
        const GStrvPtr argv{g_application_command_line_get_arguments(command_line, &argc)};
        const auto arguments = parse_arguments(std::vector<std::string>(argv.get(), argv.get() + argc),
                                               self->m_context.deep_link_schemes);
        if (!self->m_window) return self->start(arguments);
        self->on_second_instance(arguments);
        return 0;
    }

    int start(const Arguments& arguments) {
        startup::Folders folders;
        try {
            folders = startup::resolve_folders();
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
            return EXIT_FAILED;
        }
        sys::opener::install(&m_opener);
        sys::folder_picker::install(&m_picker);
        sys::events::install(&m_emitter);
        startup::setup(folders, arguments.links);

        m_dispatcher = std::make_unique<commands::Dispatcher>(commands::build_table());
        set_default_icon();
        m_window = std::make_unique<MainWindow>(m_app, m_context, folders.app_data,
                                                arguments.automation ? Automation::On : Automation::Off);
        m_host = std::make_unique<bridge::Host>(*m_dispatcher, m_context.permissions, *m_window);
        m_window->set_host(m_host.get());
        m_picker.set_parent(m_window->gtk_window());
        m_window->load();
        return 0;
    }

    // A second launch: its deep links arrive as one batch, and the window comes forward.
    void on_second_instance(const Arguments& arguments) {
        if (!arguments.links.empty()) startup::on_deep_link(json::dump(json::Value(arguments.links)));
        m_window->present();
    }

    void deliver(const std::string& name, const nlohmann::ordered_json& payload) {
        if (m_host) m_host->emit(name, payload);
    }

    const app_context::Context& m_context;
    GtkApplication* m_app;
    GioOpener m_opener;
    GtkFolderPicker m_picker;
    MainLoopEmitter m_emitter{[this](const std::string& name, const nlohmann::ordered_json& payload) { deliver(name, payload); }};
    std::unique_ptr<commands::Dispatcher> m_dispatcher;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<bridge::Host> m_host;
};

}  // namespace

Arguments parse_arguments(const std::vector<std::string>& argv, const std::vector<std::string>& schemes) {
    Arguments out;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const auto& arg = argv[i];
        if (arg == "--automation") {
            out.automation = true;
            continue;
        }
        if (std::any_of(schemes.begin(), schemes.end(), [&](const std::string& s) { return has_scheme(arg, s); }))
            out.links.push_back(arg);
    }
    return out;
}

int run(const app_context::Context& context, int argc, char** argv) {
    sys::http::init();
    GObjectPtr<GtkApplication> app{gtk_application_new(context.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE)};
    // Never torn down: the process ends right after the loop, without waiting for the
    // commands still running on the dispatcher's threads.
    auto* shell = new App{context, app.get()};
    const int status = g_application_run(G_APPLICATION(app.get()), argc, argv);
    shell->shut_down();
    if (status != 0 && status != EXIT_FAILED) {
        std::cerr << "failed to run Quorin desktop: the application ended with status " << status << std::endl;
        return EXIT_FAILED;
    }
    return status;
}

}  // namespace quorin::shell
