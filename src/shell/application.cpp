/*
 * Runs the desktop program as a single running copy and wires its services, window and command
 * bridge together. run() creates the GTK application and an App, then enters the main loop, where
 * a launch arrives as the "command-line" signal. Until a window exists, that signal leads to
 * start(), which builds everything; afterwards it only forwards links and raises the window.
 * Events go from the emitter through the main loop to the host. After the loop, shut_down() comes
 * first, then a requested restart releases the bus name and executes the program again.
 */
#include "shell/application.hpp"

#include "app/command_table.hpp"
#include "app/startup.hpp"
#include "core/bridge.hpp"
#include "core/commands.hpp"
#include "core/json.hpp"
#include "core/updater.hpp"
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
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include <unistd.h>

namespace quorin::shell {

namespace {

constexpr int EXIT_FAILED = 101;

// The length is checked before the colon is looked up, so the index stays inside `arg`. With
// scheme "abc", "ABC:x" matches because letter case is ignored, "abcd:x" fails as its fourth
// character is "d", and "abc" alone is too short.
bool has_scheme(const std::string& arg, const std::string& scheme) {
    if (arg.size() <= scheme.size() || arg[scheme.size()] != ':') return false;
    return std::equal(scheme.begin(), scheme.end(), arg.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// A failed load is tolerated: the error is freed and the windows simply get no default icon.
void set_default_icon() {
    GError* raw = nullptr;
    const GObjectPtr<GdkPixbuf> icon{gdk_pixbuf_new_from_resource("/dev/quorin/desktop/icons/32x32.png", &raw)};
    const GErrorPtr error{raw};
    if (icon) gtk_window_set_default_icon(icon.get());
}

// The program as it was started, resolved before an update can replace the file.
std::filesystem::path own_executable() {
    std::error_code error;
    // Linux adds " (deleted)" to this link's target once the running file is replaced, so a later
    // reading would give a path that cannot be executed. On failure the path is empty, which
    // install() refuses.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : path;
}

// An update replaces the program file itself; the next start runs it.
class ExecutableInstaller : public updater::Installer {
public:
    explicit ExecutableInstaller(std::filesystem::path executable) : m_executable{std::move(executable)} {}
    void install(const std::filesystem::path& file, const updater::Update&) override {
        if (m_executable.empty()) throw std::runtime_error{"the program's own file is unknown"};
        updater::install_over(file, m_executable);
    }

private:
    const std::filesystem::path m_executable;
};

// Gives up the application's bus name at once, so the program started next becomes
// the running copy instead of handing its arguments to this ending one.
void release_bus_name(GApplication* app) {
    GDBusConnection* bus = g_application_get_dbus_connection(app);
    const char* id = g_application_get_application_id(app);
    if (!bus || !id) return;
    GError* raw = nullptr;
    // The wait is capped at 2000 ms and a failed call is ignored, so the restart goes ahead either
    // way.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", id),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &raw);
    const GErrorPtr error{raw};
    if (reply) g_variant_unref(reply);
}

class App {
public:
    // Members are initialised in the order they are declared, so m_executable, m_installer and
    // m_updater must keep that order: each is built from the one before. The context needs at
    // least one update endpoint, since front() of an empty list is undefined.
    App(const app_context::Context& context, GtkApplication* app, std::filesystem::path executable)
        : m_context{context},
          m_app{app},
          m_executable{std::move(executable)},
          m_installer{m_executable},
          m_updater{updater::built_in(context.update_endpoints.front(), context.update_pubkey), m_installer} {
        g_signal_connect(m_app, "command-line", G_CALLBACK(on_command_line), this);
    }

    // The main loop has ended: nothing may wait on it any more.
    void shut_down() {
        // Closing the picker answers the threads still blocked in pick_folder(), which no dialog
        // could answer once the loop is gone.
        m_picker.close();
        sys::events::install(nullptr);
    }

    bool restart_requested() const { return m_restart; }

private:
    static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
        auto* self = static_cast<App*>(data);
        int argc = 0;
        const GStrvPtr argv{g_application_command_line_get_arguments(command_line, &argc)};
        const auto arguments = parse_arguments(std::vector<std::string>(argv.get(), argv.get() + argc),
                                               self->m_context.deep_link_schemes);
        // The missing window marks the first launch. The value returned becomes the exit status of
        // the process that was launched, so a second launch ends with 0.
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
        // These three are in place before setup() runs. An event emitted during setup is queued on
        // the main loop, so it is delivered after start() has returned and m_host exists.
        sys::events::install(&m_emitter);
        startup::setup(folders, arguments.links);

        m_dispatcher = std::make_unique<commands::Dispatcher>(commands::build_table());
        set_default_icon();
        m_window = std::make_unique<MainWindow>(m_app, m_context, folders.app_data,
                                                arguments.automation ? Automation::On : Automation::Off);
        // The host is built from the dispatcher and the window, so both come first; the page is
        // loaded last, when the window already has its host.
        m_host = std::make_unique<bridge::Host>(*m_dispatcher, m_context.permissions, *m_window, &m_updater);
        m_window->set_host(m_host.get());
        m_window->set_on_restart([this] {
            // The flag is set before the loop is told to quit, because run() reads it as soon as
            // the loop has ended.
            m_restart = true;
            m_window->destroy();
            g_application_quit(G_APPLICATION(m_app));
        });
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
        // Without a host there is no page to tell, so the event is dropped.
        if (m_host) m_host->emit(name, payload);
    }

    const app_context::Context& m_context;
    GtkApplication* m_app;
    const std::filesystem::path m_executable;
    ExecutableInstaller m_installer;
    updater::Updater m_updater;
    bool m_restart = false;  // main thread only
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
    // Counting starts at 1 to skip the program's name. An argument that is neither the flag nor a
    // link is ignored.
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
    const auto executable = own_executable();
    auto* shell = new App{context, app.get(), executable};
    const int status = g_application_run(G_APPLICATION(app.get()), argc, argv);
    shell->shut_down();
    if (shell->restart_requested()) {
        release_bus_name(G_APPLICATION(app.get()));
        // execv() discards the process image without flushing stdio buffers, so they are written
        // out first. It returns only on failure, hence no check before the message.
        std::fflush(nullptr);
        ::execv(executable.c_str(), argv);
        std::cerr << "failed to restart Quorin desktop: " << std::strerror(errno) << std::endl;
        return EXIT_FAILED;
    }
    // EXIT_FAILED comes from start(), which has already printed its reason. Another non-zero
    // status, such as 1, is reported here and turned into 101.
    if (status != 0 && status != EXIT_FAILED) {
        std::cerr << "failed to run Quorin desktop: the application ended with status " << status << std::endl;
        return EXIT_FAILED;
    }
    return status;
}

}  // namespace quorin::shell
