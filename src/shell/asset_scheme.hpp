#pragma once

#include "core/assets.hpp"

#include <webkit2/webkit2.h>

#include <string_view>

namespace quorin::shell {

// Answers one request of the asset scheme with the file of `table` it names, served
// under `policy`, or with "not found". Main thread only.
void serve_asset(WebKitURISchemeRequest* request, const assets::Table& table, std::string_view policy);

// Fails one request of the asset scheme as "not found".
void refuse_asset(WebKitURISchemeRequest* request);

}  // namespace quorin::shell
