#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// HTTP over libcurl. No redirect is ever followed (a 3xx is answered as it is),
// TLS is verified, and only https is allowed, or http to a loopback host.
namespace quorin::sys::http {

struct Header {
    std::string name;
    std::string value;
};

struct Part {
    std::string name;
    std::string data;
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
};

struct Response;

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::string body;
    // When not empty the request is sent as multipart/form-data and `body` is ignored.
    std::vector<Part> parts;
    std::chrono::milliseconds timeout{60'000};
    // Empty: no User-Agent header is sent.
    std::string user_agent;
    // An answer body larger than this fails while reading the body.
    std::size_t max_body = 256u * 1024 * 1024;
    // Called with bytes sent so far and the total; returning false aborts the request.
    std::function<bool(std::uint64_t sent, std::uint64_t total)> on_upload_progress;
    // Called once the final answer's status and headers are in, before its body is read
    // (the body is empty then); returning false aborts the request.
    std::function<bool(const Response& head)> on_headers;
    // Called with each piece of the body as it is kept, in order.
    std::function<void(std::string_view piece)> on_body;
};

struct Response {
    long status = 0;
    std::vector<Header> headers;
    std::string body;

    bool ok() const { return status >= 200 && status <= 299; }
    // The last value of a header, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // "404 Not Found": the number and its standard reason phrase.
    std::string status_text() const;
};

// Where a failed request stopped: before the answer's headers arrived, or while
// reading its body.
enum class Stage { BeforeHeaders, ReadingBody };

// A failed request. The text is fixed per cause and never holds the address.
class Error : public std::runtime_error {
public:
    enum class Cause { TimedOut, Other };
    Error(Stage stage, const std::string& text, Cause cause = Cause::Other)
        : std::runtime_error{text}, m_stage{stage}, m_cause{cause} {}
    Stage stage() const { return m_stage; }
    // The request's time limit passed.
    bool timed_out() const { return m_cause == Cause::TimedOut; }

private:
    Stage m_stage;
    Cause m_cause;
};

// Prepares libcurl for the process; safe to call more than once.
void init();

// Sends one request and reads the whole answer. Blocks. Throws Error.
Response send(const Request& request);

// The standard reason phrase of a status ("Not Found"), or "" for an unknown one.
std::string reason_phrase(long status);

// How an address stands with the rule every request follows: https anywhere, http
// only to a loopback host. Invalid: not an absolute URL with a host.
enum class Address { Allowed, Unencrypted, OtherScheme, Invalid };
Address check_address(const std::string& url);

// 127.0.0.0/8, ::1 and "localhost" (any case, with or without a trailing dot).
bool is_loopback_host(std::string_view host);

// The text of a body that could not be decoded as the expected JSON; callers put it in
// their own "unreadable answer" texts instead of the reader's own description.
inline constexpr const char* DECODE_ERROR = "error decoding response body";

// The text of the error for an answer body past Request::max_body.
inline constexpr const char* TOO_LARGE = "the answer is too large";

}  // namespace quorin::sys::http
