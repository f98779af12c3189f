/*
 * Picks assignment links out of incoming URL texts, checks the id in the path and holds it in one
 * cell shared by the whole process until take() empties it.
 */
#include "app/assignment_link.hpp"

#include "core/error.hpp"
#include "core/pending_link.hpp"
#include "eng/eng.hpp"
#include "sys/url.hpp"

namespace quorin::assignment_link {

namespace {
pending_link::Cell g_pending{"assignment-link"};
}  // namespace

bool handle_url(const std::string& text) {
    const auto url = sys::url::parse(text);
    if (!url || url->scheme != "quorin" || url->host != "assignment") return false;
    std::string id;
    try {
        id = eng::valid_attempt_id(pending_link::strip_slashes(url->path));
    } catch (const error::AppError&) {
        // offer() is not reached, so an id already waiting is left as it was.
        return true;
    }
    g_pending.offer(id);
    return true;
}

std::optional<std::string> take() { return g_pending.take(); }

}  // namespace quorin::assignment_link
