/*
 * Passes a request for a folder to the FolderPicker in an atomic pointer, which isn't owned and
 * must outlive a running dialog.
 */
#include "sys/folder_picker.hpp"

#include <atomic>
#include <stdexcept>

namespace quorin::sys::folder_picker {

namespace {
std::atomic<FolderPicker*> g_picker{nullptr};
}  // namespace

void install(FolderPicker* picker) { g_picker.store(picker); }

Choice pick_folder(const std::string& title) {
    auto* p = g_picker.load();
    if (!p) throw std::runtime_error{"no folder picker is available"};
    return p->pick_folder(title);
}

}  // namespace quorin::sys::folder_picker
