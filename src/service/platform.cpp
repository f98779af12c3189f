/*
 * Builds the platform's HTTP requests, sends them and turns failures into AppError texts. A call
 * goes from authed() or plain(), through attach_json() when it has a body, to send() or
 * send_reading(), and then to check(). Sending throws only when the exchange itself breaks, so a
 * refusal still comes back as a response and has to pass check() before its body is read as an
 * answer. A status that a caller treats as an outcome must be picked out before check(), which
 * throws for it. Requests take their address from config::request_base(), not from m_base.
 */
#include "service/platform.hpp"

#include "core/config.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "service/auth.hpp"

#include <fmt/format.h>

#include <chrono>

namespace quorin::platform {

namespace {

using error::AppError;
using error::Kind;

constexpr auto REQUEST_TIMEOUT = std::chrono::seconds(60);

// The answer's string member "error", else "HTTP {status} {reason}".
std::string status_detail(const sys::http::Response& response) {
    if (auto text = error_member(response)) return std::move(*text);
    // A status without a known phrase still gives a full text, such as "HTTP 599 <unknown status
    // code>".
    const auto reason = sys::http::reason_phrase(response.status);
    return fmt::format("HTTP {} {}", response.status, reason.empty() ? "<unknown status code>" : reason);
}

}  // namespace

sys::http::Response send_reading(const sys::http::Request& request, std::string_view unreadable,
                                 std::string_view unreachable) {
    try {
        return sys::http::send(request);
    } catch (const sys::http::Error& e) {
        // The headers had arrived, so the platform was reached and may already have acted on the
        // request; the caller's text keeps that apart from a failed connection.
        if (e.stage() == sys::http::Stage::ReadingBody) throw AppError{Kind::Platform, fmt::format("{}: {}", unreadable, e.what())};
        throw AppError{Kind::Platform, fmt::format("{}: {}", unreachable, e.what())};
    }
}

std::optional<std::string> error_member(const sys::http::Response& response) {
    try {
        // Gives none for a body that is not JSON, such as an HTML error page, and for an "error"
        // that is not a string, as in {"error": {"code": 1}}.
        const auto body = json::parse_free(response.body);
        if (body.is_object())
            if (const auto it = body.find("error"); it != body.end() && it->is_string())
                return text::excerpt(it->get_ref<const std::string&>());
    } catch (const json::ReadError&) {
    }
    return std::nullopt;
}

const char* method_text(Method method) {
    switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
    }
    return "GET";
}

// Appends its header instead of replacing one, so call it once for a request, and after authed(),
// which assigns the whole header list.
void attach_json(sys::http::Request& request, const json::Value& body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = json::dump(body);
}

void attach_json(sys::http::Request& request, const json::Ordered& body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = json::dump(body);
}

json::Value read_free_json(const sys::http::Response& response, std::string_view unreadable) {
    try {
        return json::parse_free(response.body);
    } catch (const json::ReadError&) {
        throw AppError{Kind::Platform, fmt::format("{}: {}", unreadable, sys::http::DECODE_ERROR)};
    }
}

Platform::Platform() : m_base{config::platform_base()} {}

sys::http::Request Platform::authed(Method method, const std::string& path) const {
    // Refuses a base that would carry the credentials in clear, before anything is sent.
    const auto base = config::request_base();
    // Asked for after the base has been accepted, so a refused base costs no token renewal.
    const auto headers = auth::auth_headers();
    sys::http::Request request;
    request.method = method_text(method);
    request.url = base + path;
    request.headers = {{"Cookie", headers.cookie}, {"Authorization", headers.authorization}};
    request.timeout = REQUEST_TIMEOUT;
    request.user_agent = USER_AGENT;
    return request;
}

sys::http::Request Platform::plain(Method method, const std::string& path) const {
    sys::http::Request request;
    request.method = method_text(method);
    request.url = config::request_base() + path;
    request.timeout = REQUEST_TIMEOUT;
    request.user_agent = USER_AGENT;
    return request;
}

sys::http::Response Platform::send(const sys::http::Request& request, std::string_view unreachable) const {
    try {
        return sys::http::send(request);
    } catch (const sys::http::Error& e) {
        throw AppError{Kind::Platform, fmt::format("{}: {}", unreachable, e.what())};
    }
}

sys::http::Response Platform::check(sys::http::Response response, std::string_view what) const {
    if (response.ok()) return response;
    if (response.status == 401) {
        // May throw its own error, which then replaces the one below. After a renewal, the
        // caller's next authed() picks up the new credentials.
        auth::renew_after_refusal();
        throw AppError{Kind::Platform, fmt::format("{}: Quorin did not accept the request; try again", what)};
    }
    // With "submit" and status 500, a body of {"error": "busy"} gives "submit: busy", and an empty
    // body gives "submit: HTTP 500 Internal Server Error".
    throw AppError{Kind::Platform, fmt::format("{}: {}", what, status_detail(response))};
}

}  // namespace quorin::platform
