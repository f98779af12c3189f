#pragma once

#include "sys/events.hpp"
#include "sys/folder_picker.hpp"
#include "sys/opener.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <list>
#include <memory>
#include <mutex>

// What the shell does for the core: open URLs and folders (GIO), pick a folder (GTK),
// and bring app events to the main thread.
namespace quorin::shell {

class GioOpener : public sys::opener::Opener {
public:
    void open_url(const std::string& url) override;
    void open_path(const std::string& path) override;
};

// Shows the native folder chooser on the main thread for a worker that waits.
class GtkFolderPicker : public sys::folder_picker::FolderPicker {
public:
    sys::folder_picker::Choice pick_folder(const std::string& title) override;
    void set_parent(GtkWindow* parent);
    // Answers every waiting pick as cancelled and refuses new ones; the main loop is ending.
    void close();

private:
    struct Pick;
    static gboolean show(gpointer pick);
    void finish(const std::shared_ptr<Pick>& pick, sys::folder_picker::Choice choice);

    std::mutex m_mutex;
    std::list<std::shared_ptr<Pick>> m_pending;  // guarded by m_mutex
    bool m_closed = false;                       // guarded by m_mutex
    GtkWindow* m_parent = nullptr;               // main thread only
};

// Hands every app event to `deliver` on the main thread, in the order emitted.
class MainLoopEmitter : public sys::events::Emitter {
public:
    using Deliver = std::function<void(const std::string& name, const nlohmann::ordered_json& payload)>;
    explicit MainLoopEmitter(Deliver deliver) : m_deliver{std::move(deliver)} {}
    void emit(const std::string& name, const nlohmann::ordered_json& payload) override;

private:
    Deliver m_deliver;
};

// Runs `job` on the main thread, after what is already queued there.
void on_main_thread(std::function<void()> job);

}  // namespace quorin::shell
