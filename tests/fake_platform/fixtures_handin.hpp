#pragma once

#include "fake_platform/fake_platform.hpp"

#include <string>

// Handing in an engineering attempt as the fake platform and its package storage answer
// it: the upload start with a signed storage address on the fake itself, the storage
// PUT, the upload check and the submission with its receipt. Uploads and submissions
// live in the fake's shared state under "handin".
namespace quorin::fake::handin_fixtures {

// The storage path every signed upload address lies under.
inline constexpr const char* STORAGE_PREFIX = "/storage/v1/object/upload/sign/eng-submissions/";

void install(FakePlatform& platform);

// What the attempt view shows of an attempt's hand-in, read from `handin` (the fake's
// state under "handin", possibly null): its upload records, newest first, and the
// receipt of its submission (null before one).
nlohmann::json uploads_of(const nlohmann::json& handin, const std::string& attempt);
nlohmann::json receipt_of(const nlohmann::json& handin, const std::string& attempt);

}  // namespace quorin::fake::handin_fixtures
