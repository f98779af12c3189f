#pragma once

#include "fake_platform/fake_platform.hpp"

// The candidate's analyzed projects: the demo candidate's analysed repository (the one
// the profile overview shows, with its report), reviewed-file uploads (a preview answers the
// collection digest computed over the files received and a content hash; a save stores
// a version the project list then holds), report versions, project contexts with their
// version check, repository imports and the GitHub App status. Kept in the platform's
// shared state under "projects".
namespace quorin::fake::projects_fixtures {

void install(FakePlatform& platform);

}  // namespace quorin::fake::projects_fixtures
