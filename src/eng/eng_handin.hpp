#pragma once

#include "eng/eng_package.hpp"
#include "eng/eng_records.hpp"

#include <map>
#include <string>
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

// Packs the attempt's project folder and hands it to the package storage: the platform
// announces the upload, the archive goes to the signed address in one PUT, the platform
// checks what arrived. Emits "eng-upload-progress" ("packaging", "uploading",
// "validating") on the way and remembers the package in the local record; when only
// that last save fails, the outcome is still answered and the failure noted in the
// diagnostics ring. Blocks on the network; throws AppError.
EngUploadOutcome eng_upload_package(std::string_view attempt_id);

// Submits the uploaded package with the handoff answers (names "ai_use", "next_steps",
// "risks", "testing", "what_changed"; at most 8,000 characters each) and keeps the
// receipt in the local record when there is one. The platform's receipt is answered
// even when keeping it fails; that failure is noted in the diagnostics ring. Blocks on
// the network; throws AppError.
EngReceipt eng_submit(std::string_view attempt_id, std::string_view upload_id,
                      const std::map<std::string, std::string>& answers);

}  // namespace quorin::eng
