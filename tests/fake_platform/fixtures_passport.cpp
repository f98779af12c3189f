#include "fake_platform/fixtures_passport.hpp"

#include "fake_platform/fixtures_auth.hpp"

namespace quorin::fake::passport_fixtures {

namespace {

using nlohmann::json;

json& profile(FakePlatform& platform) {
    auto& s = platform.state();
    if (!s.contains("profile")) s["profile"] = {{"displayName", ""}, {"headline", ""}, {"role", ""}};
    return s["profile"];
}

json& passport(FakePlatform& platform) {
    auto& s = platform.state();
    if (!s.contains("passport")) s["passport"] = passport_export();
    return s["passport"];
}

using Answer = Reply (*)(FakePlatform&, const RecordedRequest&);

Reply read_profile(FakePlatform& platform, const RecordedRequest&) {
    std::lock_guard lock{platform.state_mutex()};
    return Reply::json(200, {{"hub", {{"profile", profile(platform)}, {"completeness", 0.2}}}});
}

Reply save_profile(FakePlatform& platform, const RecordedRequest& r) {
    const auto body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.value("displayName", json()).is_string())
        return Reply::json(400, {{"error", "displayName is required"}});
    std::lock_guard lock{platform.state_mutex()};
    auto& stored = profile(platform);
    for (const char* key : {"displayName", "headline", "role"})
        if (body.contains(key) && body[key].is_string()) stored[key] = body[key];
    return Reply::json(200, {{"profile", stored}});
}

// DELETE /api/passport/projects?repo=owner/name
Reply remove_project(FakePlatform& platform, const RecordedRequest& r) {
    const auto repo = r.params.count("repo") ? r.params.at("repo") : std::string{};
    std::lock_guard lock{platform.state_mutex()};
    auto& projects = passport(platform)["projects"];
    for (auto it = projects.begin(); it != projects.end(); ++it) {
        if (it->value("repository", std::string{}) == repo) {
            projects.erase(it);
            return Reply::json(200, {{"ok", true}, {"removed", repo}});
        }
    }
    return Reply::json(404, {{"error", "project not found"}});
}

}  // namespace

json passport_export() {
    return {
        {"schema", "passport-export/1"},
        {"owner", {{"displayName", "Ana Lee"}, {"headline", "Backend engineer"}, {"githubLogin", "analee"}}},
        {"projects",
         {{{"repository", "analee/ledger"},
           {"url", "https://example.invalid/analee/ledger"},
           {"primaryLanguage", "Go"},
           {"status", "analyzed"},
           {"contributionStatement", "Wrote the double-entry core and its tests."},
           {"evidence", {{{"path", "ledger/post.go"}}, {{"path", "ledger/post_test.go"}}}}},
          {{"repository", "analee/dotfiles"}, {"status", "importing"}, {"evidence", json::array()}}}},
        {"capabilities",
         {{"capabilities",
           {{{"statement", "Designs transactional storage with clear invariants."}},
            {{"statement", "Keeps test suites fast and meaningful."}}}}}},
        {"roleSuggestions", {{{"title", "Backend engineer"}}, {{"title", "Platform engineer"}}}},
    };
}

void install(FakePlatform& platform) {
    const auto route = [&platform](const char* method, const char* pattern, Answer answer) {
        platform.on(method, pattern,
                    auth_fixtures::authorized(platform, [&platform, answer](const RecordedRequest& r, const std::smatch&) {
                        return answer(platform, r);
                    }));
    };
    route("GET", "/api/profile", read_profile);
    route("PATCH", "/api/profile", save_profile);
    route("GET", "/api/passport/export", [](FakePlatform& platform, const RecordedRequest&) {
        std::lock_guard lock{platform.state_mutex()};
        return Reply::json(200, passport(platform));
    });
    route("DELETE", "/api/passport/projects", remove_project);
}

}  // namespace quorin::fake::passport_fixtures
