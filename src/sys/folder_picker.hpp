#pragma once

#include <optional>
#include <string>

// The native folder picker (the shell implements it; tests install a fake).
namespace quorin::sys::folder_picker {

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // Blocks until the candidate picks a folder or cancels (none). Never called on
    // the window's thread. Throws std::runtime_error when no picker can be shown.
    virtual std::optional<std::string> pick_folder() = 0;
};

void install(FolderPicker* picker);

std::optional<std::string> pick_folder();

}  // namespace quorin::sys::folder_picker
