#pragma once

#include "fake_platform/fake_platform.hpp"

#include <string>

// Authored attempts as the workspace of the interface reads them, one for each stage:
// a fresh one that moves through consent, setup, start and submit, with its public
// tests and their run limit, the sandbox terminal, the coworkers' thread with a
// scenario message, the website copy that backups replace, the receipt and the report;
// and a submitted one with a released report, a withdrawn one and an expired one. Their
// state lives in the fake's shared state under "workspace".
namespace quorin::fake::workspace_fixtures {

// Goes from the terms to the receipt.
inline constexpr const char* FRESH_ID = "c4e8a2f6-3b1d-4c7e-9a5f-8d2b6e4c1a37";
// Submitted, evaluated and released.
inline constexpr const char* RELEASED_ID = "d5f9b3a7-4c2e-4d8f-8b6a-9e3c7f5d2b48";
inline constexpr const char* WITHDRAWN_ID = "e6a0c4b8-5d3f-4e9a-9c7b-af4d8a6e3c59";
inline constexpr const char* EXPIRED_ID = "f7b1d5c9-6e4a-4fab-8d8c-b05e9b7f4d6a";

inline constexpr const char* TEAMMATE_ID = "maya";
inline constexpr int RUN_LIMIT = 3;

void install(FakePlatform& platform);

// The task list entries of these attempts, as GET /api/eng/attempts lists them.
nlohmann::json listed();

}  // namespace quorin::fake::workspace_fixtures
