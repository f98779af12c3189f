#pragma once

#include "eng/eng_package.hpp"

#include <string_view>

// Handing in an engineering attempt: the package preview, the package upload with its
// progress events, and the submission with its receipt.
namespace quorin::eng {

// The package plan of the attempt's project folder (eng_package_preview).
eng_package::PackagePlan eng_package_preview(std::string_view attempt_id);

// Whether `signed_url` is an upload address of the identity service's own package
// storage at `storage_base`: same scheme, host and port, https (or http to localhost or
// 127.0.0.1), no user name or password, a path under
// "/storage/v1/object/upload/sign/eng-submissions/" and a non-empty "token" in its query.
bool signed_upload_url_allowed(std::string_view signed_url, std::string_view storage_base);

}  // namespace quorin::eng
