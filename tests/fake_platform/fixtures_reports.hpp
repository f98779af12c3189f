#pragma once

#include "fake_platform/fake_platform.hpp"

#include <nlohmann/json.hpp>

#include <string>

// The candidate's profile overview, repository previews and imports, and the report of
// one passport project with its questions, notes and versions (the code-host app status
// is the linked projects' fixture). Notes are
// kept in the platform's shared state under "reportNotes".
namespace quorin::fake::reports_fixtures {

// The passport project whose report exists, and two older versions of it.
inline constexpr const char* PROJECT_ID = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
inline constexpr const char* OLDER_ID = "16fd2706-8baf-433b-82eb-8c7fada847da";
inline constexpr const char* OLDEST_ID = "0f8e7d6c-5b4a-4c3d-9e2f-1a0b9c8d7e6f";
// A report version that belongs to another repository.
inline constexpr const char* FOREIGN_ID = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";

// The finding the report cites, and the file as it stood in the analysed snapshot.
inline constexpr const char* FINDING_ID = "ev_0123456789abcdef";
// A narrowed finding that only the latest version has.
inline constexpr const char* NEWER_FINDING_ID = "ev_fedcba9876543210";
inline constexpr const char* CITED_PATH = "ledger/post.go";
inline constexpr const char* CITED_FILE =
    "package ledger\n\nfunc Post(a, b Account, cents int64) error {\n\treturn transfer(a, b, cents)\n}\n";
inline constexpr unsigned CITED_START = 3;
inline constexpr unsigned CITED_END = 4;

// A repository the code host can read, and the commit its preview fixes.
inline constexpr const char* IMPORTABLE = "analee/ledger";
inline constexpr const char* PREVIEW_COMMIT = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

nlohmann::json profile_overview();
// The "report" member of the report answer, for the latest version or the one named.
nlohmann::json report();
nlohmann::json report(const std::string& version_id);

void install(FakePlatform& platform);

}  // namespace quorin::fake::reports_fixtures
