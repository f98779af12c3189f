#pragma once

#include <string>

// The native folder picker (the shell implements it; tests install a fake).
namespace quorin::sys::folder_picker {

enum class Outcome {
    Chosen,     // a folder on this computer
    Cancelled,  // the candidate closed the dialog without a choice
    NotLocal,   // a choice that is no file-system path (a remote location)
};

struct Choice {
    Outcome outcome = Outcome::Cancelled;
    std::string path;    // Chosen: the folder's path
    std::string reason;  // NotLocal: why it cannot be used
};

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // Shows a dialog titled `title` and blocks until the candidate answers. Never called
    // on the window's thread. Throws std::runtime_error when no picker can be shown.
    virtual Choice pick_folder(const std::string& title) = 0;
};

void install(FolderPicker* picker);

Choice pick_folder(const std::string& title);

}  // namespace quorin::sys::folder_picker
