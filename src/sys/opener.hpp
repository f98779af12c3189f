#pragma once

#include <stdexcept>
#include <string>

// Hands a URL or a folder to the system's default handler (the shell implements it;
// tests install a recording fake).
namespace quorin::sys::opener {

class Opener {
public:
    virtual ~Opener() = default;
    // Both throw std::runtime_error with a short description when the hand-over fails.
    virtual void open_url(const std::string& url) = 0;
    virtual void open_path(const std::string& path) = 0;
};

void install(Opener* opener);

// Throw std::runtime_error when no opener is installed or the hand-over fails.
void open_url(const std::string& url);
void open_path(const std::string& path);

}  // namespace quorin::sys::opener
