#pragma once

#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "service/auth.hpp"

#include <cstdlib>

// Pointing the program at a fake platform and signing in, for tests of features that
// call the platform as the candidate.
namespace quorin::test {

// The platform and the identity service both at `platform`.
inline void point_at(const fake::FakePlatform& platform) {
    ::setenv("QUORIN_PLATFORM_URL", platform.url().c_str(), 1);
    ::setenv("QUORIN_SUPABASE_URL", platform.url().c_str(), 1);
    ::setenv("QUORIN_SUPABASE_ANON_KEY", fake::auth_fixtures::ANON_KEY, 1);
}

// Signs in with the password grant of the fake (its default routes must be installed).
inline auth::SessionSummary sign_in(const fake::auth_fixtures::DemoUser& user = fake::auth_fixtures::CANDIDATE) {
    return auth::auth_sign_in_password(user.email, user.password);
}

}  // namespace quorin::test
