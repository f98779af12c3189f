/*
 * Sends one HTTP request at a time through a fresh libcurl easy handle and turns the outcome into
 * a Response or a thrown Error. send checks the address first, sets the handle up, then blocks
 * while libcurl calls on_header, on_body and on_progress. Those three share one Transfer on send's
 * stack: they collect the answer there and note why they stopped, because libcurl's own code
 * cannot tell a body past the limit from a caller's refusal. After the transfer send reads these
 * notes to pick the stage and text of the error. An HTTP error status such as 404 is a normal
 * Response, not an Error.
 */
#include "sys/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace quorin::sys::http {

namespace {

// The deleters let every early throw in send and every early return in check_address release what
// libcurl handed out; unique_ptr skips them when it holds null.
struct CurlEasyFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
struct CurlSlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistFree>;
struct CurlMimeFree {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
using CurlMime = std::unique_ptr<curl_mime, CurlMimeFree>;
struct CurlUrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;
// Strings from curl_url_get belong to libcurl's allocator, so they go back through curl_free, not
// delete.
struct CurlFree {
    void operator()(char* p) const { curl_free(p); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

std::once_flag g_init;

// State of one send call, reached by the callbacks through their user pointer. `request` and
// `easy` are borrowed and must stay valid until curl_easy_perform returns.
struct Transfer {
    Response response;
    std::size_t max_body = 0;
    // Set at the blank line that ends a header block and cleared by the next status line; send
    // uses it to tell the two error stages apart.
    bool headers_done = false;
    bool too_large = false;
    const Request* request = nullptr;
    CURL* easy = nullptr;
    bool aborted_by_caller = false;
};

// The casts matter: std::tolower is undefined for a negative char, which a byte above 127 can be.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Also drops the line ending libcurl leaves on a header line: " 42\r\n" becomes "42".
std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return std::string{s};
}

// libcurl calls this once per header line, line ending included. Returning anything but the full
// byte count makes curl_easy_perform fail, which is how a refusal ends the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line{data, size * count};
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after a 100 Continue, say): start the header list again.
        t->response.headers.clear();
        t->headers_done = false;
    } else if (line == "\r\n" || line == "\n") {
        t->headers_done = true;
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        // Interim answers (100 Continue) are not the answer.
        if (status >= 200 && t->request->on_headers) {
            // The status is filled in early so that on_headers sees it; send sets it again after
            // the transfer.
            t->response.status = status;
            bool go_on = false;
            // Nothing may be thrown through libcurl: a failing callback ends the transfer.
            try {
                go_on = t->request->on_headers(t->response);
            } catch (...) {
            }
            if (!go_on) {
                t->aborted_by_caller = true;
                return 0;
            }
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        // Repeated headers are kept as separate entries in order of arrival; Response::header
        // relies on that order.
        t->response.headers.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->headers_done = true;
    const auto n = size * count;
    // Checked before appending, so the kept body never exceeds the limit: with max_body 10 and 8
    // bytes held, 2 more fit, while 3 more make 11 and end the transfer with none of that piece
    // kept.
    if (t->response.body.size() + n > t->max_body) {
        t->too_large = true;
        return 0;
    }
    // Kept first and handed on second, so on_body never sees a piece that the limit refused.
    t->response.body.append(data, n);
    if (t->request->on_body) {
        try {
            t->request->on_body(std::string_view{data, n});
        } catch (...) {
            t->aborted_by_caller = true;
            return 0;
        }
    }
    return n;
}

// libcurl passes the total before the current count, while on_upload_progress takes them the other
// way round. A non-zero result aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (t->request->on_upload_progress &&
        !t->request->on_upload_progress(static_cast<std::uint64_t>(ulnow), static_cast<std::uint64_t>(ultotal))) {
        t->aborted_by_caller = true;
        return 1;
    }
    return 0;
}

// Maps libcurl's codes to fixed texts rather than its own error strings. Timeouts, receive errors
// and short answers get their text here only before the body stage; send words them itself after
// that.
std::string text_for(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return "invalid address";
    case CURLE_COULDNT_RESOLVE_HOST: return "could not resolve the host";
    case CURLE_COULDNT_RESOLVE_PROXY: return "could not resolve the proxy";
    case CURLE_COULDNT_CONNECT: return "could not connect to the server";
    case CURLE_OPERATION_TIMEDOUT: return "the request timed out";
    case CURLE_SSL_CONNECT_ERROR: return "the secure connection failed";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return "the server's certificate was not accepted";
    case CURLE_SEND_ERROR: return "error sending request";
    case CURLE_RECV_ERROR: return "error receiving the answer";
    case CURLE_GOT_NOTHING: return "the server closed the connection without an answer";
    case CURLE_PARTIAL_FILE: return "the answer ended early";
    case CURLE_BAD_CONTENT_ENCODING: return "error decoding response body";
    case CURLE_ABORTED_BY_CALLBACK: return "the request was cancelled";
    case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
    case CURLE_OUT_OF_MEMORY: return "out of memory";
    default: return "the request failed";
    }
}

// A new Address value needs its own case here, since falling out of the switch lets the address
// through.
void check_target(const std::string& url) {
    switch (check_address(url)) {
    case Address::Allowed: return;
    case Address::Unencrypted:
        throw Error{Stage::BeforeHeaders, "refused an unencrypted address: use https (http only for this computer)"};
    case Address::OtherScheme:
    case Address::Invalid: throw Error{Stage::BeforeHeaders, "invalid address"};
    }
}

}  // namespace

// send calls this itself, so callers need it only to choose when the one global setup happens.
void init() {
    std::call_once(g_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> Response::header(std::string_view name) const {
    std::optional<std::string> found;
    // No early exit, so a later match replaces an earlier one: with "X: a" followed by "x: b" the
    // answer is "b".
    for (const auto& h : headers)
        if (iequals(h.name, name)) found = h.value;
    return found;
}

std::string Response::status_text() const {
    const auto reason = reason_phrase(status);
    // 404 gives "404 Not Found"; a code without a phrase, such as 599, gives just "599".
    return reason.empty() ? fmt::format("{}", status) : fmt::format("{} {}", status, reason);
}

Address check_address(const std::string& url) {
    CurlUrl u{curl_url()};
    // With flags 0 libcurl guesses no scheme, so "example.com/x" is Invalid rather than taken for
    // http.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return Address::Invalid;
    char* raw = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return Address::Invalid;
    CurlText scheme_text{raw};
    raw = nullptr;
    if (curl_url_get(u.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return Address::Invalid;
    CurlText host{raw};
    std::string scheme{scheme_text.get()};
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "https") return Address::Allowed;
    if (scheme == "http") return is_loopback_host(host.get()) ? Address::Allowed : Address::Unencrypted;
    return Address::OtherScheme;
}

bool is_loopback_host(std::string_view host) {
    std::string h{host};
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!h.empty() && h.back() == '.') h.pop_back();
    if (h == "localhost" || h == "[::1]" || h == "::1") return true;
    // 127.0.0.0/8 as four decimal parts.
    int parts = 0;
    std::size_t i = 0;
    bool first_is_127 = false;
    // The bound includes h.size() so that an empty last piece is still looked at and refused, as
    // is an empty host.
    while (i <= h.size()) {
        std::size_t j = h.find('.', i);
        if (j == std::string::npos) j = h.size();
        const auto piece = h.substr(i, j - i);
        // At most three digits also keeps std::stoi from overflowing.
        if (piece.empty() || piece.size() > 3 || !std::all_of(piece.begin(), piece.end(), ::isdigit)) return false;
        const int value = std::stoi(piece);
        if (value > 255) return false;
        if (parts == 0) first_is_127 = value == 127;
        ++parts;
        i = j + 1;
        if (j == h.size()) break;
    }
    return parts == 4 && first_is_127;
}

Response send(const Request& request) {
    init();
    // Comes before any handle exists, so a refused address causes no network traffic.
    check_target(request.url);

    CurlEasy easy{curl_easy_init()};
    if (!easy) throw Error{Stage::BeforeHeaders, "out of memory"};
    CURL* h = easy.get();

    Transfer transfer;
    transfer.max_body = request.max_body;
    transfer.request = &request;
    transfer.easy = h;

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
    // several threads send.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Following a redirect would reach an address that check_target has not seen.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 means the certificate must also name the host that was asked for.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // Connecting gets at most 30 seconds of the whole limit: a timeout of 60000 gives 30000 here,
    // one of 5000 gives 5000.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<long long>(request.timeout.count(), 30'000)));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // Progress reports are off by default; without this on_progress would not be called.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // Proxies from the environment could see credentials; the platform is reached directly.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    if (!request.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());

    curl_slist* raw_list = nullptr;
    for (const auto& header : request.headers) {
        // libcurl takes "Name:" with nothing after it as an order to remove that header; "Name;"
        // is its way to send one with an empty value.
        const auto line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        raw_list = curl_slist_append(raw_list, line.c_str());
    }
    // Large uploads must not wait for "100 Continue".
    raw_list = curl_slist_append(raw_list, "Expect:");
    CurlSlist header_list{raw_list};
    // libcurl keeps only the pointer, so header_list has to live until the transfer is over.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());

    CurlMime mime;
    const std::string& method = request.method;
    if (!request.parts.empty()) {
        mime.reset(curl_mime_init(h));
        for (const auto& part : request.parts) {
            curl_mimepart* p = curl_mime_addpart(mime.get());
            curl_mime_name(p, part.name.c_str());
            // Copies the bytes, and the explicit size lets a part hold NUL bytes.
            curl_mime_data(p, part.data.data(), part.data.size());
            if (part.filename) curl_mime_filename(p, part.filename->c_str());
            if (part.content_type) curl_mime_type(p, part.content_type->c_str());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
        // MIMEPOST already implies POST; CUSTOMREQUEST changes only the method word on the request
        // line, as for PUT.
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        // The body is not copied, so `request` must stay unchanged during the transfer. GET and
        // HEAD never get here, and their body is ignored.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = status;
    if (code != CURLE_OK) {
        // A status without finished headers, or no status at all, counts as BeforeHeaders.
        const Stage stage = (transfer.headers_done && status != 0) ? Stage::ReadingBody : Stage::BeforeHeaders;
        // The callbacks' notes go first: after their refusal `code` is only a generic write
        // failure, which text_for would report as "the request failed".
        if (transfer.too_large) throw Error{Stage::ReadingBody, TOO_LARGE};
        if (transfer.aborted_by_caller) throw Error{stage, "the request was cancelled"};
        const auto cause = code == CURLE_OPERATION_TIMEDOUT ? Error::Cause::TimedOut : Error::Cause::Other;
        if (stage == Stage::ReadingBody && (code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE ||
                                            code == CURLE_OPERATION_TIMEDOUT))
            throw Error{stage,
                        code == CURLE_OPERATION_TIMEDOUT ? "timed out reading the response body"
                                                         : "error reading the response body",
                        cause};
        throw Error{stage, text_for(code), cause};
    }
    // A member is not moved out of a local implicitly; without std::move the whole body would be
    // copied.
    return std::move(transfer.response);
}

// Codes not listed, such as 306, give an empty string, which status_text depends on.
std::string reason_phrase(long status) {
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
    }
}

}  // namespace quorin::sys::http
