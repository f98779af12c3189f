#pragma once

#include "fake_platform/fake_platform.hpp"

// The demo candidate's engineering attempts at every stage of a standard task, beside
// the ones the engineering-task fixtures start with: consented, set up, running (with
// a thread, an update and a draft), submitted with a receipt still being reviewed,
// withdrawn and expired.
namespace quorin::fake::task_fixtures {

inline constexpr const char* SETUP_ID = "1a2b3c4d-0001-4e5f-8a6b-7c8d9e0f1a2b";
inline constexpr const char* READY_ID = "1a2b3c4d-0002-4e5f-8a6b-7c8d9e0f1a2b";
inline constexpr const char* WORKING_ID = "1a2b3c4d-0003-4e5f-8a6b-7c8d9e0f1a2b";
inline constexpr const char* SUBMITTED_ID = "1a2b3c4d-0004-4e5f-8a6b-7c8d9e0f1a2b";
inline constexpr const char* WITHDRAWN_ID = "1a2b3c4d-0005-4e5f-8a6b-7c8d9e0f1a2b";
inline constexpr const char* EXPIRED_ID = "1a2b3c4d-0006-4e5f-8a6b-7c8d9e0f1a2b";

void install(FakePlatform& platform);

}  // namespace quorin::fake::task_fixtures
