/*
 * Connects code on other threads to the GTK main loop and to the desktop's default handlers. Jobs
 * and events are queued as idle sources that the main loop runs. A folder request is queued the
 * same way while its thread blocks on a future, which is answered by the dialog's response or by
 * close(), whichever comes first.
 */
#include "shell/system.hpp"

#include "shell/gobject.hpp"

#include <future>
#include <stdexcept>

namespace quorin::shell {

namespace {

void launch(const char* uri) {
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &raw)) {
        const GErrorPtr error{raw};
        throw std::runtime_error{error ? error->message : "no default handler answered"};
    }
}

gboolean run_job(gpointer data) {
    // Takes back the function allocated by on_main_thread() and frees it after its single run.
    const std::unique_ptr<std::function<void()>> job{static_cast<std::function<void()>*>(data)};
    (*job)();
    return G_SOURCE_REMOVE;
}

}  // namespace

void on_main_thread(std::function<void()> job) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)), nullptr);
}

void GioOpener::open_url(const std::string& url) { launch(url.c_str()); }

void GioOpener::open_path(const std::string& path) {
    GError* raw = nullptr;
    const GCharPtr uri{g_filename_to_uri(path.c_str(), nullptr, &raw)};
    const GErrorPtr error{raw};
    if (!uri) throw std::runtime_error{"the folder has no usable path"};
    launch(uri.get());
}

// Shared by the waiting thread, the pending list and the queued callback. A promise throws when
// set twice, so `answered` is tested and set under the mutex before each answer.
struct GtkFolderPicker::Pick {
    GtkFolderPicker* owner;
    std::string title;
    std::promise<sys::folder_picker::Choice> answer;
    bool answered = false;  // guarded by the owner's mutex
};

sys::folder_picker::Choice GtkFolderPicker::pick_folder(const std::string& title) {
    // Blocking here would stop the very loop that has to show the dialog, and the wait would never
    // end.
    if (g_main_context_is_owner(g_main_context_default()))
        throw std::runtime_error{"the folder picker cannot wait on the window's thread"};
    auto pick = std::make_shared<Pick>();
    pick->owner = this;
    pick->title = title;
    auto answer = pick->answer.get_future();
    {
        // The closed check and the insertion share one lock with close(), so a pick is either
        // refused here or found and answered there.
        std::lock_guard lock{m_mutex};
        if (m_closed) throw std::runtime_error{"the window is closing"};
        m_pending.push_back(pick);
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, show, new std::shared_ptr<Pick>(pick), nullptr);
    return answer.get();
}

void GtkFolderPicker::set_parent(GtkWindow* parent) { m_parent = parent; }

gboolean GtkFolderPicker::show(gpointer data) {
    const std::unique_ptr<std::shared_ptr<Pick>> held{static_cast<std::shared_ptr<Pick>*>(data)};
    auto pick = *held;
    auto* self = pick->owner;
    {
        std::lock_guard lock{self->m_mutex};
        // close() may have answered between the queuing and this call; no dialog is opened then.
        if (pick->answered) return G_SOURCE_REMOVE;
    }
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(pick->title.c_str(), self->m_parent,
                                                                GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer user) {
                         const std::unique_ptr<std::shared_ptr<Pick>> p{static_cast<std::shared_ptr<Pick>*>(user)};
                         // Any response but acceptance, such as a cancel, sends this default
                         // choice unchanged.
                         sys::folder_picker::Choice choice;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             const GCharPtr path{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))};
                             if (path) {
                                 choice.outcome = sys::folder_picker::Outcome::Chosen;
                                 choice.path = path.get();
                             } else {
                                 // A location of a remote file system has a URI but no local path.
                                 choice.outcome = sys::folder_picker::Outcome::NotLocal;
                                 choice.reason = "the chosen location is not a folder on this computer";
                             }
                         }
                         (*p)->owner->finish(*p, std::move(choice));
                         // A native chooser belongs to its creator, not to GTK, so the reference
                         // from its creation is dropped here.
                         g_object_unref(dialog);
                     }),
                     new std::shared_ptr<Pick>(pick));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    return G_SOURCE_REMOVE;
}

void GtkFolderPicker::finish(const std::shared_ptr<Pick>& pick, sys::folder_picker::Choice choice) {
    std::lock_guard lock{m_mutex};
    if (pick->answered) return;
    pick->answered = true;
    pick->answer.set_value(std::move(choice));
    m_pending.remove(pick);
}

void GtkFolderPicker::close() {
    std::lock_guard lock{m_mutex};
    m_closed = true;
    for (auto& pick : m_pending) {
        if (pick->answered) continue;
        pick->answered = true;
        // The default choice is the same answer a cancelled dialog gives, and it wakes the thread
        // blocked in pick_folder().
        pick->answer.set_value(sys::folder_picker::Choice{});
    }
    m_pending.clear();
}

void MainLoopEmitter::emit(const std::string& name, const nlohmann::ordered_json& payload) {
    // The job runs after emit() has returned, so it carries copies of the name, the payload and
    // the delivery function.
    on_main_thread([deliver = m_deliver, name, payload] { deliver(name, payload); });
}

}  // namespace quorin::shell
