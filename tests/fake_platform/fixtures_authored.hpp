#pragma once

#include "fake_platform/fake_platform.hpp"

#include <cstdint>
#include <string>

// The demo authored attempt as the fake platform answers it: the website view with its
// three setup steps, the revisioned website copy of the candidate's files (a 409 with
// the current copy for a stale base), the submit with its receipt, the report, the team
// thread, and the platform-run terminal and public tests. Its state lives in the fake's
// shared state under "authored".
namespace quorin::fake::authored_fixtures {

// The demo candidate's authored attempt.
inline constexpr const char* ATTEMPT_ID = "a7c3e1f5-9b2d-4f6a-8e0c-3d5b7f9a1c2e";
// The one teammate of its thread.
inline constexpr const char* TEAMMATE_ID = "maya";

void install(FakePlatform& platform);

// The starter files of the task, as {"path", "content"} objects.
nlohmann::json starter_files();

// The fingerprint of a file list: SHA-256 of its sorted "path:sha256\n" lines.
std::string fingerprint(const nlohmann::json& files);

// Replaces the website copy; an empty list stands for a copy that was never saved.
void set_website_copy(FakePlatform& platform, std::uint64_t revision, const nlohmann::json& files);
// {"revision", "files"} of the website copy now.
nlohmann::json website_copy(FakePlatform& platform);
// Marks the setup steps done, as a candidate who accepted the terms on the website.
void set_consented(FakePlatform& platform);
// A closed task shows no website copy and takes no files or submission.
void set_closed(FakePlatform& platform, bool closed);

}  // namespace quorin::fake::authored_fixtures
