/*
 * Answers the web view's asset requests from the built-in table. serve_asset() looks the path up,
 * turns the body into a GInputStream, either a decompressing one or one over a string in memory,
 * and finishes the request with it; a failed lookup ends in refuse_asset().
 */
#include "shell/asset_scheme.hpp"

#include "shell/asset_stream.hpp"
#include "shell/gobject.hpp"

#include <exception>
#include <iostream>
#include <optional>
#include <string>

namespace quorin::shell {

void refuse_asset(WebKitURISchemeRequest* request) {
    const GErrorPtr error{g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found")};
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_asset(WebKitURISchemeRequest* request, const assets::Table& table, std::string_view policy) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<assets::Response> served;
    // An exception must not travel into WebKit's C code. It is logged, and the request then fails
    // like one for an unknown path.
    try {
        served = assets::respond(table, path ? path : "/", policy);
    } catch (const std::exception& e) {
        std::cerr << "quorin-desktop: " << e.what() << std::endl;
    }
    if (!served) {
        refuse_asset(request);
        return;
    }
    GObjectPtr<GInputStream> stream;
    gint64 size = 0;
    if (auto* file = std::get_if<assets::Stream>(&served->body)) {
        // Files are decompressed from the table as the view reads them, so none of them is
        // ever held whole in the heap.
        size = static_cast<gint64>(file->length());
        stream.reset(asset_stream_new(std::move(*file)));
    } else {
        // The string moves to the heap before data() is taken, because a short string keeps its
        // characters inside the object and a later move would change their address. The bytes then
        // own it and delete it with their last reference, which the stream may hold after this
        // block.
        auto* page = new std::string(std::move(std::get<std::string>(served->body)));
        const GBytesPtr body{g_bytes_new_with_free_func(page->data(), page->size(),
                                                        [](gpointer p) { delete static_cast<std::string*>(p); }, page)};
        size = static_cast<gint64>(g_bytes_get_size(body.get()));
        stream.reset(g_memory_input_stream_new_from_bytes(body.get()));
    }
    const GObjectPtr<WebKitURISchemeResponse> response{webkit_uri_scheme_response_new(stream.get(), size)};
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (served->policy) soup_message_headers_append(headers, "Content-Security-Policy", served->policy->c_str());
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace quorin::shell
