#pragma once

#include "fake_platform/fake_platform.hpp"

#include <string>

// The engineering-task endpoints as the fake platform answers them: the demo candidates'
// task lists (the main one's, a new candidate's and an unconfirmed inbox's), an attempt that moves through consent, setup code and start, its team
// thread, its drafts with revisions, its starter package, a released report, the
// assignment code, an invitation and workrooms of each status. The attempt view shows
// the hand-in fixtures' uploads and, once submitted, the receipt. The attempts' state lives in the
// fake's shared state under "eng".
namespace quorin::fake::eng_fixtures {

// The demo candidate's open attempt, whose starter unpacks to STARTER_ROOT.
inline constexpr const char* ATTEMPT_ID = "3f2a9c4e-1b7d-4e8a-9c6f-2d4b8a1e7c35";
// A submitted attempt with a released report.
inline constexpr const char* REPORTED_ID = "9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b";
inline constexpr const char* INVITATION_ID = "7b1d5e9a-2c4f-4a6b-8d0e-3f5a7c9e1b24";
inline constexpr const char* INVITED_ATTEMPT_ID = "5c3a1e9f-7d5b-4c3a-9e1f-7d5b3c1a9e7f";
inline constexpr const char* STARTER_ROOT = "orders-service";
// The assignment code the demo employer sent, and the open code of the demo workroom.
inline constexpr const char* ASSIGNMENT_CODE = "QRN-ABCD-2345";
inline constexpr const char* WORKROOM_CODE = "WR-OPEN-2345";
// A setup code the fake accepts starts with this.
inline constexpr const char* SETUP_CODE_PREFIX = "Setup code: QRN-";

void install(FakePlatform& platform);

// Adds an attempt to the demo candidate's list: `state` holds what its view reads
// ("status", "consentedAt", "preflightPassedAt", "preflightRuntime", "startedAt", "dueAt",
// "submittedAt", "window", "receipt", "messages", "drafts"), `summary` its task list entry.
void add_attempt(FakePlatform& platform, const std::string& id, nlohmann::json state, nlohmann::json summary);

// The demo starter archive and its SHA-256, as GET .../starter answers them.
const std::string& starter_archive();
std::string starter_sha256();

}  // namespace quorin::fake::eng_fixtures
