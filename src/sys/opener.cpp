/*
 * Forwards each open request to the one handler held in a process-wide atomic pointer; the pointer
 * is borrowed, so an installed opener must outlive its use.
 */
#include "sys/opener.hpp"

#include <atomic>

namespace quorin::sys::opener {

namespace {
std::atomic<Opener*> g_opener{nullptr};

Opener& current() {
    auto* o = g_opener.load();
    if (!o) throw std::runtime_error{"no default handler is available"};
    return *o;
}
}  // namespace

void install(Opener* opener) { g_opener.store(opener); }

void open_url(const std::string& url) { current().open_url(url); }

void open_path(const std::string& path) { current().open_path(path); }

}  // namespace quorin::sys::opener
