/*
 * Turns JSON answer bodies into plain records, and records back into JSON. Every parse goes
 * through read_body, which builds a document for one call and hands its root to a lambda; nested
 * members then go down to the read_ helpers, and a member that doesn't fit ends the whole read
 * with an exception. stakeholders_of and PassportView::from_export take free JSON instead and skip
 * or default what doesn't fit. Parsing doesn't judge ids or paths: check_local_names is a separate
 * step, to be run on a FullSession before its names reach the disk. No state is kept between
 * calls.
 */
#include "service/platform_records.hpp"

#include "core/error.hpp"
#include "sys/fs.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quorin::platform {

namespace {

using json::Object;
using json::Value;

// A list that an absent key leaves empty; null is still refused.
std::vector<std::string> defaulted_texts(const Object& o, std::string_view key) {
    // The test is for the key, not its value, so a present null goes on to texts() instead of
    // counting as absent.
    if (!o.contains(key)) return {};
    return o.texts(key);
}

// An object whose every member is a string; a repeated key has kept its last value.
std::map<std::string, std::string> text_map(const Object& o, std::string_view key) {
    const Object map = o.object(key);
    std::map<std::string, std::string> out;
    // The label handed to as_text joins key and member name, so member "a.py" of "files" is read
    // as "files.a.py". One member that isn't a string stops the whole map.
    for (const auto& [name, value] : map.value().items())
        out.emplace(name, json::as_text(value, fmt::format("{}.{}", key, name)));
    return out;
}

// A key that an absent member leaves at its default; null is still refused.
template <typename T, typename Read>
T defaulted(const Object& o, std::string_view key, T fallback, Read read) {
    // The reader comes in as a callable so that it runs only once the key is known to be there.
    // Passing an already read value would make the caller touch the absent member first.
    if (!o.contains(key)) return fallback;
    return read();
}

// Reads one whole answer body as the record `name` with `read`.
template <typename Read>
auto read_body(std::string_view body, std::string_view name, Read read) {
    // The document is a local that dies when this function returns, after read has built its
    // result. A record must therefore own what it keeps, as the std::string and json::Value fields
    // do; a view or pointer into the document would dangle.
    const json::Document doc{body};
    return read(Object{doc.root(), name, doc});
}

// Times stay as text and are not parsed or compared here. The five time members are optional,
// while StartResponse insists on both startedAt and endsAt.
SessionMeta read_meta(const Object& o) {
    SessionMeta m;
    m.id = o.text("id");
    m.status = o.text("status");
    m.duration_minutes = o.u32("durationMinutes");
    m.started_at = o.opt_text("startedAt");
    m.ends_at = o.opt_text("endsAt");
    m.submitted_at = o.opt_text("submittedAt");
    m.curveball_presented_at = o.opt_text("curveballPresentedAt");
    m.curveball_acknowledged_at = o.opt_text("curveballAcknowledgedAt");
    return m;
}

// The three flags are taken as sent: preflight_ok is not worked out from preflight_limitations, so
// a true flag can come with a list that isn't empty.
SessionGate read_gate(const Object& o) {
    SessionGate g;
    g.consent_policy_version = o.text("consentPolicyVersion");
    g.consent_accepted = o.boolean("consentAccepted");
    g.preflight_ok = o.boolean("preflightOk");
    g.preflight_limitations = o.texts("preflightLimitations");
    g.desktop_required = o.boolean("desktopRequired");
    return g;
}

SessionStateView read_state(const Object& o) {
    SessionStateView s;
    s.revision = o.u64("revision");
    s.current_task_id = o.opt_text("currentTaskId");
    s.notes = o.text("notes");
    // deliverable and workspace are kept as raw JSON of whatever shape was sent. Code that looks
    // inside must test the type first, as check_local_names does with the workspace.
    s.deliverable = o.any("deliverable");
    s.workspace = o.any("workspace");
    s.completed_task_ids = o.texts("completedTaskIds");
    return s;
}

SessionMessage read_session_message(const Object& o) {
    SessionMessage m;
    m.id = o.text("id");
    m.thread = o.text("thread");
    m.stakeholder_id = o.opt_text("stakeholderId");
    m.sender = o.text("sender");
    m.body = o.text("body");
    m.created_at = o.text("createdAt");
    return m;
}

// The keys of files and manifest are paths. They are copied here exactly as sent, and
// check_local_names later walks both maps.
FilePackage read_package(const Object& o) {
    FilePackage p;
    p.scenario_id = o.text("scenarioId");
    p.scenario_version = o.text("scenarioVersion");
    p.label = o.text("label");
    // An absent testCommand gives an empty list, so code that runs the command has to handle
    // having no first element.
    p.test_command = defaulted_texts(o, "testCommand");
    p.execution = o.opt_text("execution");
    p.files = text_map(o, "files");
    p.manifest = text_map(o, "manifest");
    return p;
}

}  // namespace

// Reads the members in a fixed order, so with several bad members the first in this order decides
// which error is thrown. The record is a local until the end, which means a failure in the last
// message still leaves the caller with nothing.
FullSession FullSession::parse(std::string_view body) {
    return read_body(body, "struct FullSession", [](const Object& o) {
        FullSession s;
        s.session = read_meta(o.nested(o.any("session"), "struct SessionMeta"));
        s.content = o.any("content");
        s.workbench = o.any("workbench");
        s.gate = read_gate(o.nested(o.any("gate"), "struct SessionGate"));
        s.state = read_state(o.nested(o.any("state"), "struct SessionStateView"));
        for (const auto& element : o.array("messages"))
            s.messages.push_back(read_session_message(o.nested(element, "struct SessionMessage")));
        // The key is written "file_package" here, unlike the camelCase keys inside the package
        // itself. When has() says no, the optional stays empty, and check_local_names then skips
        // the package's two maps.
        if (o.has("file_package"))
            s.file_package = read_package(o.nested(o.any("file_package"), "struct FilePackage"));
        return s;
    });
}

// --- session steps ---------------------------------------------------------------------

ConsentResponse ConsentResponse::parse(std::string_view body) {
    return read_body(body, "struct ConsentResponse", [](const Object& o) {
        // The values fill the members by position. Both are strings, so swapping them, or
        // reordering the struct, would still compile and silently exchange the id and the version.
        return ConsentResponse{o.text("consentId"), o.text("policyVersion")};
    });
}

// ok and can_start are read independently and neither is derived from the other, so a caller must
// test the one it means.
PreflightResponse PreflightResponse::parse(std::string_view body) {
    return read_body(body, "struct PreflightResponse", [](const Object& o) {
        PreflightResponse r;
        r.ok = o.boolean("ok");
        r.preflight_id = o.text("preflightId");
        r.can_start = o.boolean("canStart");
        return r;
    });
}

// Filled by position like ConsentResponse: startedAt has to stay first, because both members have
// the same type.
StartResponse StartResponse::parse(std::string_view body) {
    return read_body(body, "struct StartResponse",
                     [](const Object& o) { return StartResponse{o.text("startedAt"), o.text("endsAt")}; });
}

StateOkResponse StateOkResponse::parse(std::string_view body) {
    return read_body(body, "struct StateOkResponse", [](const Object& o) { return StateOkResponse{o.u64("revision")}; });
}

StateConflictResponse StateConflictResponse::parse(std::string_view body) {
    return read_body(body, "struct StateConflictResponse", [](const Object& o) {
        // The revision sits one level down: {"conflict":{"revision":7}} gives conflict.revision 7,
        // while StateOkResponse takes its revision from the top level.
        const Object conflict = o.nested(o.any("conflict"), "struct StateConflict");
        return StateConflictResponse{StateConflict{conflict.u64("revision")}};
    });
}

EventResponse EventResponse::parse(std::string_view body) {
    return read_body(body, "struct EventResponse",
                     [](const Object& o) { return EventResponse{o.text("id"), o.boolean("duplicate")}; });
}

SubmitResponse SubmitResponse::parse(std::string_view body) {
    return read_body(body, "struct SubmitResponse", [](const Object& o) {
        SubmitResponse r;
        r.submission_id = o.text("submissionId");
        r.already_submitted = o.boolean("alreadySubmitted");
        r.receipt_hash = o.opt_text("receiptHash");
        return r;
    });
}

// An engaged field is written even when its value is empty: notes set to "" gives {"notes":""},
// while unset notes give no key. A patch with nothing set gives an empty object. base_revision is
// not written here, so whoever sends the patch has to add it.
Value to_json(const StatePatch& patch) {
    Value out = Value::object();
    if (patch.notes) out["notes"] = *patch.notes;
    if (patch.deliverable) out["deliverable"] = *patch.deliverable;
    if (patch.workspace) out["workspace"] = *patch.workspace;
    if (patch.current_task_id) out["currentTaskId"] = *patch.current_task_id;
    if (patch.completed_task_ids) out["completedTaskIds"] = *patch.completed_task_ids;
    return out;
}

// Has no optional members, so all four keys go out, with empty maps as empty objects.
Value to_json(const FileSnapshot& snapshot) {
    Value out = Value::object();
    out["scenarioId"] = snapshot.scenario_id;
    out["scenarioVersion"] = snapshot.scenario_version;
    out["files"] = snapshot.files;
    out["manifest"] = snapshot.manifest;
    return out;
}

// The key order is the order of these assignments, because the result is an Ordered object; moving
// a line changes the text that is sent.
json::Ordered to_json(const PlatformEvent& event) {
    json::Ordered out = json::Ordered::object();
    out["eventType"] = event.event_type;
    if (event.resource_id) out["resourceId"] = *event.resource_id;
    if (event.task_id) out["taskId"] = *event.task_id;
    if (event.payload) out["payload"] = *event.payload;
    if (event.client_event_id) out["clientEventId"] = *event.client_event_id;
    return out;
}

// --- invitations, inbox and chat -------------------------------------------------------

namespace {

InvitationSimulation read_simulation(const Object& o) {
    InvitationSimulation s;
    s.title = o.text("title");
    s.role_title = o.text("roleTitle");
    s.scenario_summary = o.text("scenarioSummary");
    s.duration_minutes = o.u32("durationMinutes");
    s.tools_available = o.texts("toolsAvailable");
    s.skills_evaluated = o.texts("skillsEvaluated");
    return s;
}

// expiresAt may be missing here, whereas read_inbox_entry requires it.
InvitationDetail read_detail(const Object& o) {
    InvitationDetail d;
    d.organization_name = o.text("organizationName");
    d.candidate_email = o.opt_text("candidateEmail");
    d.candidate_name = o.opt_text("candidateName");
    d.expires_at = o.opt_text("expiresAt");
    d.status = o.text("status");
    d.simulation = read_simulation(o.nested(o.any("simulation"), "struct InvitationSimulation"));
    return d;
}

InboxInvitation read_inbox_entry(const Object& o) {
    InboxInvitation i;
    i.id = o.text("id");
    i.organization_name = o.text("organizationName");
    i.simulation_title = o.text("simulationTitle");
    i.role_title = o.text("roleTitle");
    i.candidate_name = o.opt_text("candidateName");
    i.status = o.text("status");
    // Required rather than optional because sort_inbox compares this string directly.
    i.expires_at = o.text("expiresAt");
    i.token = o.opt_text("token");
    return i;
}

PlatformChatMessage read_chat_message(const Object& o) {
    PlatformChatMessage m;
    m.id = o.text("id");
    m.thread = o.text("thread");
    m.sender = o.text("sender");
    m.stakeholder_id = o.opt_text("stakeholderId");
    m.body = o.text("body");
    m.created_at = o.text("createdAt");
    return m;
}

}  // namespace

// ok, reason and invitation are read separately, and ok being true doesn't promise an invitation.
// Callers must test the optional itself before using it.
InvitationPreview InvitationPreview::parse(std::string_view body) {
    return read_body(body, "struct InvitationPreview", [](const Object& o) {
        InvitationPreview p;
        p.ok = o.boolean("ok");
        p.reason = o.opt_text("reason");
        if (o.has("invitation")) p.invitation = read_detail(o.nested(o.any("invitation"), "struct InvitationDetail"));
        return p;
    });
}

AcceptInvitationResponse AcceptInvitationResponse::parse(std::string_view body) {
    return read_body(body, "struct AcceptInvitationResponse",
                     [](const Object& o) { return AcceptInvitationResponse{o.text("sessionId")}; });
}

// Keeps the entries in the order they were sent; ordering by expiry is left to sort_inbox. One bad
// entry fails the whole list.
InboxListResponse InboxListResponse::parse(std::string_view body) {
    return read_body(body, "struct InboxListResponse", [](const Object& o) {
        InboxListResponse r;
        for (const auto& element : o.array("invitations"))
            r.invitations.push_back(read_inbox_entry(o.nested(element, "struct InboxInvitation")));
        return r;
    });
}

MessagesListResponse MessagesListResponse::parse(std::string_view body) {
    return read_body(body, "struct MessagesListResponse", [](const Object& o) {
        MessagesListResponse r;
        // A body without "messages" gives an empty list here. InboxListResponse has no such check
        // and goes straight to array() for its key.
        if (o.contains("messages"))
            for (const auto& element : o.array("messages"))
                r.messages.push_back(read_chat_message(o.nested(element, "struct PlatformChatMessage")));
        return r;
    });
}

json::Ordered to_json(const InboxInvitation& invitation) {
    json::Ordered out = json::Ordered::object();
    out["id"] = invitation.id;
    out["organizationName"] = invitation.organization_name;
    out["simulationTitle"] = invitation.simulation_title;
    out["roleTitle"] = invitation.role_title;
    // Goes through or_null so that the key stays in the output when there is no name. The event
    // and patch writers drop the key instead.
    out["candidateName"] = json::or_null(invitation.candidate_name);
    out["status"] = invitation.status;
    out["expiresAt"] = invitation.expires_at;
    out["token"] = json::or_null(invitation.token);
    return out;
}

json::Ordered to_json(const PlatformChatMessage& message) {
    json::Ordered out = json::Ordered::object();
    out["id"] = message.id;
    out["thread"] = message.thread;
    out["sender"] = message.sender;
    out["stakeholderId"] = json::or_null(message.stakeholder_id);
    out["body"] = message.body;
    out["createdAt"] = message.created_at;
    return out;
}

json::Ordered to_json(const StakeholderView& stakeholder) {
    json::Ordered out = json::Ordered::object();
    out["id"] = stakeholder.id;
    out["name"] = stakeholder.name;
    out["role"] = stakeholder.role;
    out["simulated"] = stakeholder.simulated;
    return out;
}

// Byte order matches time order only while the strings share one fixed-width format and offset:
// "09:00" sorts before "10:00", but "9:00" would sort after it, since '9' is greater than '1'.
// Entries with equal text keep their incoming order.
void sort_inbox(std::vector<InboxInvitation>& invitations) {
    std::stable_sort(invitations.begin(), invitations.end(),
                     [](const InboxInvitation& a, const InboxInvitation& b) { return a.expires_at < b.expires_at; });
}

// Never rejects the content for its shape: a wrong type at the top gives an empty list, and an
// unusable entry is passed over. For example [{"id":"a"}, {"id":""}, {"name":"X"}, 7] gives one
// view, with id "a", name "Teammate", an empty role and simulated true. Repeated ids are not
// merged.
std::vector<StakeholderView> stakeholders_of(const Value& content) {
    std::vector<StakeholderView> out;
    if (!content.is_object()) return out;
    const auto list = content.find("stakeholders");
    if (list == content.end() || !list->is_array()) return out;
    for (const auto& entry : *list) {
        if (!entry.is_object()) continue;
        const auto id = entry.find("id");
        // The id is the one member without a default, so an entry lacking a non-empty string id is
        // dropped. The is_string test has to come before get_ref, which throws on another type.
        if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
        StakeholderView view;
        view.id = id->get<std::string>();
        const auto name = entry.find("name");
        view.name = name != entry.end() && name->is_string() ? name->get<std::string>() : "Teammate";
        const auto role = entry.find("role");
        view.role = role != entry.end() && role->is_string() ? role->get<std::string>() : "";
        const auto simulated = entry.find("simulated");
        // Only an explicit boolean false turns the flag off. An absent member, null, 0 or the text
        // "false" all leave it true, so a malformed entry is still shown as simulated.
        view.simulated = !(simulated != entry.end() && simulated->is_boolean() && !simulated->get<bool>());
        out.push_back(std::move(view));
    }
    return out;
}

// --- remote test runs -----------------------------------------------------------------

namespace {

RemoteTestCase read_test_case(const Object& o) {
    return RemoteTestCase{o.text("id"), o.text("origin"), o.text("outcome"), o.opt_text("message")};
}

// The status, snapshot hash and suite version are required. The members guarded by contains() or
// defaulted() may be absent, and an absent one then looks the same as one sent with its default
// value.
RemoteRun read_run(const Object& o) {
    RemoteRun r;
    r.status = o.text("status");
    r.status_reason = o.opt_text("statusReason");
    r.candidate_snapshot_hash = o.text("candidateSnapshotHash");
    r.suite_version = o.text("suiteVersion");
    r.environment_version = defaulted(o, "environmentVersion", std::string{}, [&] { return o.text("environmentVersion"); });
    if (o.contains("tests"))
        for (const auto& element : o.array("tests"))
            r.tests.push_back(read_test_case(o.nested(element, "struct RemoteTestCase")));
    // A missing summary becomes four zeros, but a summary that is present is read in full, with
    // each count taken from its own key. The counts are not compared with the tests list. The
    // braces fill passed, failed, errors and skipped by position, and as all four share a type, a
    // changed order would go unnoticed.
    r.summary = defaulted(o, "summary", RemoteSummary{}, [&] {
        const Object s = o.nested(o.any("summary"), "struct RemoteSummary");
        return RemoteSummary{s.u32("passed"), s.u32("failed"), s.u32("errors"), s.u32("skipped")};
    });
    r.restored_trusted = defaulted_texts(o, "restoredTrusted");
    if (o.contains("ignored"))
        for (const auto& element : o.array("ignored")) {
            // Both texts are needed in each entry; a single incomplete entry fails the whole run,
            // not just itself.
            const Object i = o.nested(element, "struct RemoteIgnored");
            r.ignored.push_back(RemoteIgnored{i.text("path"), i.text("reason")});
        }
    r.output = defaulted(o, "output", std::string{}, [&] { return o.text("output"); });
    r.output_truncated = defaulted(o, "outputTruncated", false, [&] { return o.boolean("outputTruncated"); });
    return r;
}

}  // namespace

// The answer has its own status next to the one inside run, and the two are stored without being
// compared. run stays empty when has() says there is none, so status can be read without it but
// the run's details can't.
RemoteRunResponse RemoteRunResponse::parse(std::string_view body) {
    return read_body(body, "struct RemoteRunResponse", [](const Object& o) {
        RemoteRunResponse r;
        r.run_id = o.text("runId");
        r.reused = defaulted(o, "reused", false, [&] { return o.boolean("reused"); });
        r.status = o.text("status");
        if (o.has("run")) r.run = read_run(o.nested(o.any("run"), "struct RemoteRun"));
        return r;
    });
}

json::Ordered to_json(const RemoteTestCase& test) {
    json::Ordered out = json::Ordered::object();
    out["id"] = test.id;
    out["origin"] = test.origin;
    out["outcome"] = test.outcome;
    out["message"] = json::or_null(test.message);
    return out;
}

json::Ordered to_json(const RemoteIgnored& ignored) {
    json::Ordered out = json::Ordered::object();
    out["path"] = ignored.path;
    out["reason"] = ignored.reason;
    return out;
}

// --- passport and profile --------------------------------------------------------------

namespace {

// The member `key` of `v` when `v` is an object and the member is a string.
std::optional<std::string> text_member(const Value& v, std::string_view key) {
    // Wrong shapes come back as nullopt instead of an exception, which lets the passport code put
    // its own default after each call with value_or.
    if (!v.is_object()) return std::nullopt;
    const auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Returns a pointer into v, not a copy, so it holds only while v lives unchanged. Null stands for
// every failure alike: v not an object, key absent, or member not an array.
const Value* array_member(const Value& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    const auto it = v.find(key);
    return it != v.end() && it->is_array() ? &*it : nullptr;
}

// The string `key` of each element that has one, in order.
std::vector<std::string> texts_of_elements(const Value* list, std::string_view key) {
    // Elements without the text are left out and leave no gap, so positions in the result needn't
    // match those in the list: [{"title":"A"}, 5, {"title":"B"}] read with "title" gives ["A",
    // "B"]. A null list, as array_member returns on failure, gives an empty result.
    std::vector<std::string> out;
    if (!list) return out;
    for (const auto& element : *list)
        if (auto text = text_member(element, key)) out.push_back(std::move(*text));
    return out;
}

// Makes a project out of any element, even one that isn't an object: 7 gives repository and status
// "unknown", no optional texts and an evidence count of 0. The project list therefore keeps the
// length of the array, unlike stakeholders_of, which drops bad entries.
PassportProjectView project_view(const Value& element) {
    PassportProjectView p;
    p.repository = text_member(element, "repository").value_or("unknown");
    p.url = text_member(element, "url");
    p.primary_language = text_member(element, "primaryLanguage");
    p.status = text_member(element, "status").value_or("unknown");
    p.contribution_statement = text_member(element, "contributionStatement");
    const auto* evidence = array_member(element, "evidence");
    // Counts the elements without looking at them; evidence that is absent or not an array counts
    // as 0.
    p.evidence_count = evidence ? evidence->size() : 0;
    return p;
}

}  // namespace

PassportView PassportView::from_export(const Value& root) {
    PassportView view;
    // A null value that stands in for a missing owner, so the three reads below need no branch and
    // simply find nothing. It must outlive owner, which may point at it.
    const Value none;
    const Value* owner = &none;
    if (root.is_object()) {
        const auto it = root.find("owner");
        if (it != root.end()) owner = &*it;
    }
    view.display_name = text_member(*owner, "displayName").value_or("");
    view.headline = text_member(*owner, "headline").value_or("");
    view.github_login = text_member(*owner, "githubLogin");
    if (const auto* projects = array_member(root, "projects"))
        for (const auto& element : *projects) view.projects.push_back(project_view(element));
    if (root.is_object()) {
        const auto capabilities = root.find("capabilities");
        // The key is nested twice: the texts come from root.capabilities.capabilities[].statement.
        // {"capabilities":{"capabilities":[{"statement":"S"}]}} gives ["S"], while an array
        // directly under the outer key gives an empty list.
        if (capabilities != root.end())
            view.capabilities = texts_of_elements(array_member(*capabilities, "capabilities"), "statement");
    }
    view.role_suggestions = texts_of_elements(array_member(root, "roleSuggestions"), "title");
    return view;
}

// Stricter than PassportView::from_export: an absent member becomes an empty string, but one that
// is null or not a string throws. The caller passes the document along with the value because
// Object is built from both.
EngineerProfileView EngineerProfileView::read(const Value& value, const json::Document& document) {
    const Object o{value, "struct EngineerProfileView", document};
    const auto text_or_empty = [&](std::string_view key) {
        return defaulted(o, key, std::string{}, [&] { return o.text(key); });
    };
    EngineerProfileView p;
    p.display_name = text_or_empty("displayName");
    p.headline = text_or_empty("headline");
    p.role = text_or_empty("role");
    return p;
}

json::Ordered to_json(const PassportProjectView& project) {
    json::Ordered out = json::Ordered::object();
    out["repository"] = project.repository;
    out["url"] = json::or_null(project.url);
    out["primaryLanguage"] = json::or_null(project.primary_language);
    out["status"] = project.status;
    out["contributionStatement"] = json::or_null(project.contribution_statement);
    out["evidenceCount"] = project.evidence_count;
    return out;
}

// The nested projects are written through to_json_list, which calls the PassportProjectView
// overload for each one. A field added there shows up here without a change to this function.
json::Ordered to_json(const PassportView& passport) {
    json::Ordered out = json::Ordered::object();
    out["displayName"] = passport.display_name;
    out["headline"] = passport.headline;
    out["githubLogin"] = json::or_null(passport.github_login);
    out["projects"] = to_json_list(passport.projects);
    out["capabilities"] = passport.capabilities;
    out["roleSuggestions"] = passport.role_suggestions;
    return out;
}

json::Ordered to_json(const EngineerProfileView& profile) {
    json::Ordered out = json::Ordered::object();
    out["displayName"] = profile.display_name;
    out["headline"] = profile.headline;
    out["role"] = profile.role;
    return out;
}

// Tests explicit ASCII ranges, so the answer doesn't depend on the locale, and each byte of a
// non-ASCII character fails. "ab_9-X" passes; "a.b", "a/b" and an empty id do not. Length is
// counted in bytes, with 128 still accepted and 129 refused.
bool is_safe_session_id(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool is_safe_relative_path(std::string_view path) { return sys::fs::is_confined(path); }

// Changes nothing and throws at the first name that fails, with the same error kind for an id as
// for a path. It must run before the first write, or earlier files would already be on disk when a
// later path is refused.
void check_local_names(const FullSession& session) {
    if (!is_safe_session_id(session.session.id)) throw error::AppError{error::Kind::PathEscape};
    if (session.file_package) {
        // Loops over pointers so that the two maps are walked in place; listing the maps
        // themselves would copy all the file contents.
        for (const auto* map : {&session.file_package->files, &session.file_package->manifest})
            for (const auto& [path, _] : *map)
                if (!is_safe_relative_path(path)) throw error::AppError{error::Kind::PathEscape};
    }
    const auto& workspace = session.state.workspace;
    // The workspace is free JSON, so another shape, or a "files" that isn't an object, is accepted
    // as having no paths to test.
    if (workspace.is_object()) {
        const auto files = workspace.find("files");
        // Paths are tested only where the content is a string. {"../x": 5} passes and {"../x":
        // "t"} throws, so code that writes workspace files must keep to the string members too.
        if (files != workspace.end() && files->is_object())
            for (const auto& [path, content] : files->items())
                if (content.is_string() && !is_safe_relative_path(path)) throw error::AppError{error::Kind::PathEscape};
    }
}

}  // namespace quorin::platform
