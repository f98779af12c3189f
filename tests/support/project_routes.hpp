/*
 * Replaces the linked-project routes of a fake platform with handlers that answer from a small
 * JSON record and fixed ids. A request goes through the `authorized` wrapper, then to a handler
 * that checks its id or form and reads or changes the record under the platform's state mutex.
 * Changes last between requests, so a retried import or a saved contribution shows up in the next
 * GET. Uploads are also noted in the record, where a test can look at them.
 */
#pragma once

#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

// Fixed answers to the linked-project routes, for tests that check exactly what the
// program sends and does with each answer: an upload answers a preview or a save at
// once, the passport has one project, one import job and a contribution at version 3.
// Installed over the fake's default routes; kept in its shared state under "routes".
namespace quorin::test::project_routes {

using fake::FakePlatform;
using fake::RecordedRequest;
using fake::Reply;
using nlohmann::json;

// Handlers compare ids as exact text, so a request naming another project or import gets a 404.
inline constexpr const char* PROJECT_ID = "5d1c2b3a-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
inline constexpr const char* JOB_ID = "6e2d3c4b-5f6a-4b7c-9d8e-0f1a2b3c4d5e";
inline constexpr const char* RECEIPT_ID = "receipt-1";

namespace detail {

// Call with `state_mutex()` held and keep it while using the returned reference, which points into
// the shared state. The record is filled in on the first call only; later calls return it with the
// changes made since.
inline json& state(FakePlatform& platform) {
    auto& s = platform.state();
    if (!s.contains("routes"))
        s["routes"] = {
            {"list", {{{"id", PROJECT_ID}, {"name", "ledger"}, {"source", "upload"}, {"status", "analyzed"}}}},
            {"imports", {{{"id", JOB_ID}, {"repository", "analee/ledger"}, {"status", "failed"}}}},
            {"contribution", {{"version", 3}, {"statement", "Wrote the posting engine."}}},
            {"uploads", json::array()},
        };
    return s["routes"];
}

// POST /api/passport/uploads: the archive and the texts as a form.
inline Reply upload(FakePlatform& platform, const RecordedRequest& r) {
    const auto* file = r.form_part("file");
    const auto* intent = r.form_part("intent");
    const auto* manifest = r.form_part("manifest");
    // A missing part or another content type is refused here, before anything is recorded, so
    // "uploads" lists only well-formed forms.
    if (!file || !intent || !manifest || file->content_type != "application/zip")
        return Reply::json(400, {{"error", "the upload form is not valid"}, {"code", "bad_form"}});
    // Parsing without exceptions gives a discarded value for bad JSON, which is not an object; the
    // digest is then empty and the upload still succeeds.
    const auto head = json::parse(manifest->content, nullptr, false);
    const auto digest =
        head.is_object() && head.contains("digest") && head["digest"].is_object() ? head["digest"].value("value", "") : "";
    std::lock_guard lock{platform.state_mutex()};
    // Keeps the archive's size rather than its bytes, enough to tell which intent came with how
    // much data.
    state(platform)["uploads"].push_back({{"intent", intent->content}, {"archiveBytes", file->content.size()}});
    // Any intent other than "save" is answered as a preview, and both answers echo the manifest's
    // digest.
    if (intent->content == "save")
        return Reply::json(200, {{"projectId", PROJECT_ID},
                                 {"receiptId", RECEIPT_ID},
                                 {"reusedExistingVersion", false},
                                 {"collect", {{"digest", digest}}}});
    return Reply::json(200, {{"collect", {{"digest", digest}}}, {"preview", {{"contentHash", "preview-hash-1"}}}});
}

// "retry" turns the job's "failed" into "queued"; any other action except "cancel", a missing one
// included, turns it into "running".
inline Reply import_action(FakePlatform& platform, const RecordedRequest& r, const std::string& id) {
    if (id != JOB_ID) return Reply::json(404, {{"error", "import not found"}});
    const auto body = json::parse(r.body, nullptr, false);
    const auto action = body.is_object() ? body.value("action", "") : "";
    // Cancel answers 204 with no body and returns before the record is touched, so the imports
    // list keeps the job's previous status.
    if (action == "cancel") return Reply::text(204, "", "application/json");
    std::lock_guard lock{platform.state_mutex()};
    for (auto& job : state(platform)["imports"])
        if (job["id"] == id) job["status"] = action == "retry" ? "queued" : "running";
    return Reply::json(200, {{"id", id}, {"status", action == "retry" ? "queued" : "running"}});
}

inline Reply read_context(FakePlatform& platform, const RecordedRequest& r) {
    // A request without the parameter yields an empty id, which fails the comparison below and
    // gets the same 404 as an unknown project.
    const auto id = r.params.count("projectId") ? r.params.at("projectId") : std::string{};
    if (id != PROJECT_ID) return Reply::json(404, {{"error", "project not found"}});
    std::lock_guard lock{platform.state_mutex()};
    return Reply::json(200, {{"projectId", id}, {"contribution", state(platform)["contribution"]}});
}

// PUT /api/passport/context: saved only over the version the candidate last read.
inline Reply save_context(FakePlatform& platform, const RecordedRequest& r) {
    const auto body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || body.value("projectId", "") != PROJECT_ID)
        return Reply::json(404, {{"error", "project not found"}});
    std::lock_guard lock{platform.state_mutex()};
    // A reference into the shared record, so the assignments below are the save itself and the
    // lock must last until the reply is built.
    auto& stored = state(platform)["contribution"];
    // A missing expectedVersion counts as -1, which cannot match, as versions start at 3 and only
    // grow. The conflict reply carries the stored contribution so that the caller can catch up.
    if (body.value("expectedVersion", -1) != stored["version"].get<int>())
        return Reply::json(409, {{"error", "the contribution changed meanwhile"}, {"current", stored}});
    stored = body["contribution"];
    // Set after the whole contribution is replaced, so a version sent inside it is overwritten.
    // With 3 stored, a PUT expecting 3 stores 4; repeating that PUT gets a 409 with version 4.
    stored["version"] = body["expectedVersion"].get<int>() + 1;
    return Reply::json(200, {{"contribution", stored}});
}

}  // namespace detail

inline void install_project_routes(FakePlatform& platform) {
    const auto route = [&platform](const char* method, const char* pattern,
                                   std::function<Reply(FakePlatform&, const RecordedRequest&, const std::smatch&)> answer) {
        // `answer` is captured by copy because the handler runs after this function has returned;
        // `platform` is captured by reference and must still exist then.
        platform.on(method, pattern,
                    fake::auth_fixtures::authorized(platform, [&platform, answer](const RecordedRequest& r, const std::smatch& m) {
                        return answer(platform, r, m);
                    }));
    };
    route("POST", "/api/passport/uploads",
          [](FakePlatform& p, const RecordedRequest& r, const std::smatch&) { return detail::upload(p, r); });
    // The two list routes lock here because `state` does not lock by itself; the handlers in
    // `detail` that use it take the mutex on their own.
    route("GET", "/api/passport/projects", [](FakePlatform& p, const RecordedRequest&, const std::smatch&) {
        std::lock_guard lock{p.state_mutex()};
        return Reply::json(200, {{"projects", detail::state(p)["list"]}});
    });
    route("GET", "/api/passport/imports", [](FakePlatform& p, const RecordedRequest&, const std::smatch&) {
        std::lock_guard lock{p.state_mutex()};
        return Reply::json(200, {{"imports", detail::state(p)["imports"]}});
    });
    // The group captures one path segment, without slashes, and `m[1]` hands it on as the import
    // id.
    route("POST", "/api/passport/imports/([^/]+)",
          [](FakePlatform& p, const RecordedRequest& r, const std::smatch& m) { return detail::import_action(p, r, m[1]); });
    route("GET", "/api/passport/context",
          [](FakePlatform& p, const RecordedRequest& r, const std::smatch&) { return detail::read_context(p, r); });
    route("PUT", "/api/passport/context",
          [](FakePlatform& p, const RecordedRequest& r, const std::smatch&) { return detail::save_context(p, r); });
    // Needs no lock, as it reads only constants; the versions come newest first, 2 before 1.
    route("GET", "/api/passport/capability-reports", [](FakePlatform&, const RecordedRequest& r, const std::smatch&) {
        const auto id = r.params.count("projectId") ? r.params.at("projectId") : std::string{};
        if (id != PROJECT_ID) return Reply::json(404, {{"error", "project not found"}});
        return Reply::json(200, {{"projectId", id},
                                 {"versions",
                                  {{{"version", 2}, {"createdAt", "2026-02-01T10:00:00Z"}},
                                   {{"version", 1}, {"createdAt", "2026-01-05T09:30:00Z"}}}}});
    });
}

}  // namespace quorin::test::project_routes
