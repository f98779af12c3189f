/*
 * Recognises workroom links and keeps the code they carry until it is taken. handle_url claims a
 * link by scheme and host, has parse_workroom_open_url extract the code and offers a valid one to
 * the pending cell, which take later empties.
 */
#include "app/workroom_open_link.hpp"

#include "core/pending_link.hpp"
#include "core/text.hpp"
#include "sys/url.hpp"

namespace quorin::workroom_open_link {

namespace {

constexpr std::size_t MAX_CODE_BYTES = 2048;

pending_link::Cell g_pending{"workroom-open-link"};

}  // namespace

std::optional<std::string> parse_workroom_open_url(const std::string& text) {
    const auto url = sys::url::parse(text);
    if (!url) return std::nullopt;
    if (pending_link::strip_slashes(url->path) != "open") return std::nullopt;
    for (const auto& [name, value] : sys::url::parse_form(url->query.value_or(""))) {
        // The first "code" decides alone: with "code=&code=abc" the empty one gives none and the
        // second is not looked at.
        if (name != "code") continue;
        const std::string code{text::trim(value)};
        if (code.empty() || code.size() > MAX_CODE_BYTES) return std::nullopt;
        return code;
    }
    return std::nullopt;
}

bool handle_url(const std::string& text) {
    const auto url = sys::url::parse(text);
    if (!url || url->scheme != "quorin" || url->host != "workroom") return false;
    const auto code = parse_workroom_open_url(text);
    if (code) g_pending.offer(*code);
    return true;
}

std::optional<std::string> take() { return g_pending.take(); }

}  // namespace quorin::workroom_open_link
