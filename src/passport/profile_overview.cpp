/*
 * Fetches the signed-in candidate's profile overview, checks its format tag, decodes it into typed
 * records and writes such records back out as ordered JSON. The Shape specialisations pair each
 * JSON key with a struct member, and reading and writing both go through them, so the two
 * directions cannot drift apart. A new key needs a member in its struct and an entry in that
 * struct's Shape, at the place it should take in the output. profile_overview() requires a
 * session, sends the request and passes the parsed body to parse_overview, which tests the tag
 * before it decodes the rest.
 */
#include "passport/profile_overview.hpp"

#include "core/error.hpp"
#include "core/record_shape.hpp"
#include "service/auth.hpp"
#include "service/platform.hpp"

#include <fmt/format.h>

namespace quorin::record_shape {

namespace po = profile_overview;

// The overview's records are objects only; every key may be left out.
template <>
struct Shape<po::Chip> {
    static constexpr std::string_view name = "Chip";
    static constexpr bool objects_only = true;
    // The tuple's order is the order in which keys are written, so moving an entry changes the
    // output. A defaulted key that is absent leaves the member at its default: a chip read from {}
    // has an empty label and an empty kind, and both are written as empty strings.
    static constexpr auto fields = std::tuple{defaulted("label", &po::Chip::label), defaulted("kind", &po::Chip::kind)};
};

// A link without a url is kept with an empty one rather than dropped, so whoever shows links has
// to test for the empty string.
template <>
struct Shape<po::Link> {
    static constexpr std::string_view name = "Link";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{defaulted("label", &po::Link::label), defaulted("url", &po::Link::url)};
};

// An account is an object even though it has a single key; a bare string in the accounts list is a
// value of the wrong kind and fails the whole overview.
template <>
struct Shape<po::Account> {
    static constexpr std::string_view name = "Account";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{defaulted("label", &po::Account::label)};
};

// Only openTo is optional, so its absence can be told from empty text and is written as null. For
// the other texts an absent key and an empty string give the same result. Chips, links and
// accounts are decoded through their own shapes above.
template <>
struct Shape<po::Identity> {
    static constexpr std::string_view name = "Identity";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("displayName", &po::Identity::display_name),
        defaulted("handle", &po::Identity::handle),
        defaulted("headline", &po::Identity::headline),
        defaulted("chips", &po::Identity::chips),
        defaulted("focusChosen", &po::Identity::focus_chosen),
        defaulted("focusBasis", &po::Identity::focus_basis),
        defaulted("focusBasisLabel", &po::Identity::focus_basis_label),
        defaulted("bio", &po::Identity::bio),
        defaulted("location", &po::Identity::location),
        optional("openTo", &po::Identity::open_to),
        defaulted("avatarUrl", &po::Identity::avatar_url),
        defaulted("links", &po::Identity::links),
        defaulted("accounts", &po::Identity::accounts),
    };
};

// A missing publicAddress stays distinct from an empty one, while a missing liveShares reads as 0
// and cannot be told from a real zero.
template <>
struct Shape<po::Visibility> {
    static constexpr std::string_view name = "Visibility";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        optional("publicAddress", &po::Visibility::public_address),
        defaulted("liveShares", &po::Visibility::live_shares),
    };
};

// The three counts are taken as sent and are not compared with the lists elsewhere in the
// overview. Languages is a list of names, not a count like its neighbours.
template <>
struct Shape<po::Stats> {
    static constexpr std::string_view name = "Stats";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("projects", &po::Stats::projects),
        defaulted("findings", &po::Stats::findings),
        defaulted("languages", &po::Stats::languages),
        defaulted("evaluations", &po::Stats::evaluations),
    };
};

// Here findings is a number, with 0 for an absent key.
template <>
struct Shape<po::Strength> {
    static constexpr std::string_view name = "Strength";
    static constexpr bool objects_only = true;
    static constexpr auto fields =
        std::tuple{defaulted("label", &po::Strength::label), defaulted("findings", &po::Strength::findings)};
};

// The snapshot id and the finding id are optional independently of each other, so code that needs
// both has to test both. The method and its label are read as two separate texts; neither is
// derived from the other.
template <>
struct Shape<po::CapabilityExample> {
    static constexpr std::string_view name = "CapabilityExample";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("title", &po::CapabilityExample::title),
        defaulted("project", &po::CapabilityExample::project),
        optional("snapshotId", &po::CapabilityExample::snapshot_id),
        optional("findingId", &po::CapabilityExample::finding_id),
        defaulted("method", &po::CapabilityExample::method),
        defaulted("methodLabel", &po::CapabilityExample::method_label),
    };
};

// Basis and coverage are kept as plain text and not matched against a list of known values, so a
// value new to this client passes through unchanged. Linked and projectOnly are counts, whereas
// contradictedIn is a list of strings.
template <>
struct Shape<po::Capability> {
    static constexpr std::string_view name = "Capability";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("id", &po::Capability::id),
        defaulted("label", &po::Capability::label),
        defaulted("basis", &po::Capability::basis),
        defaulted("coverage", &po::Capability::coverage),
        defaulted("coverageLabel", &po::Capability::coverage_label),
        defaulted("linked", &po::Capability::linked),
        defaulted("projectOnly", &po::Capability::project_only),
        defaulted("contradictedIn", &po::Capability::contradicted_in),
        defaulted("examples", &po::Capability::examples),
        optional("followUp", &po::Capability::follow_up),
    };
};

// Shared by the latestReport of a revision and that of a project, so a change here alters both. An
// empty object still counts as a reference, with an empty id and version 0; only the enclosing
// optional expresses that there is no report.
template <>
struct Shape<po::ReportRef> {
    static constexpr std::string_view name = "ReportRef";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("id", &po::ReportRef::id),
        defaulted("version", &po::ReportRef::version),
        defaulted("createdAt", &po::ReportRef::created_at),
    };
};

// Used both for a project's single revision and for its list of revisions. The short hash is read
// from its own key and not cut from commitSha, so an absent shortSha stays empty even when the
// full hash is there.
template <>
struct Shape<po::Revision> {
    static constexpr std::string_view name = "Revision";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("snapshotId", &po::Revision::snapshot_id),
        defaulted("commitSha", &po::Revision::commit_sha),
        defaulted("shortSha", &po::Revision::short_sha),
        optional("revisionRef", &po::Revision::revision_ref),
        optional("analyzedAt", &po::Revision::analyzed_at),
        defaulted("current", &po::Revision::current),
        optional("latestReport", &po::Revision::latest_report),
    };
};

// The type of a project's contribution, where the whole statement is optional but each text inside
// it falls back to empty.
template <>
struct Shape<po::Statement> {
    static constexpr std::string_view name = "Statement";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("text", &po::Statement::text),
        defaulted("basis", &po::Statement::basis),
        defaulted("basisLabel", &po::Statement::basis_label),
    };
};

// Holds a project's status as a label with its tone. Work samples and evaluations carry the same
// pair as two flat strings, status and tone, so the forms are not interchangeable.
template <>
struct Shape<po::Tone> {
    static constexpr std::string_view name = "Tone";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{defaulted("label", &po::Tone::label), defaulted("tone", &po::Tone::tone)};
};

// Carries no snapshot id, unlike a capability's example, because it is nested in the project it
// belongs to.
template <>
struct Shape<po::TopFinding> {
    static constexpr std::string_view name = "TopFinding";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("title", &po::TopFinding::title),
        optional("findingId", &po::TopFinding::finding_id),
        defaulted("method", &po::TopFinding::method),
        defaulted("methodLabel", &po::TopFinding::method_label),
    };
};

// An absent line number reads as 0, which names no line where lines count from 1, as they do in
// reports::lines_sha256.
template <>
struct Shape<po::Citation> {
    static constexpr std::string_view name = "Citation";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("finding", &po::Citation::finding),
        defaulted("area", &po::Citation::area),
        defaulted("path", &po::Citation::path),
        defaulted("startLine", &po::Citation::start_line),
        defaulted("endLine", &po::Citation::end_line),
        optional("sourceUrl", &po::Citation::source_url),
    };
};

// Findings is a count, while top and citations hold the entries themselves, and nothing here ties
// their sizes together. Revision and revisions are likewise decoded separately, with no check that
// the single one appears in the list. A latestReport can be present on the project, on its
// revision and on each entry of revisions; each is read from its own place.
template <>
struct Shape<po::Project> {
    static constexpr std::string_view name = "Project";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("key", &po::Project::key),
        optional("snapshotId", &po::Project::snapshot_id),
        defaulted("title", &po::Project::title),
        optional("repository", &po::Project::repository),
        optional("url", &po::Project::url),
        optional("language", &po::Project::language),
        defaulted("meta", &po::Project::meta),
        defaulted("pinned", &po::Project::pinned),
        defaulted("draft", &po::Project::draft),
        defaulted("privateProject", &po::Project::private_project),
        defaulted("summary", &po::Project::summary),
        optional("attribution", &po::Project::attribution),
        optional("relationship", &po::Project::relationship),
        optional("contribution", &po::Project::contribution),
        defaulted("findings", &po::Project::findings),
        defaulted("top", &po::Project::top),
        defaulted("citations", &po::Project::citations),
        optional("narrowedNote", &po::Project::narrowed_note),
        defaulted("technologies", &po::Project::technologies),
        optional("status", &po::Project::status),
        optional("revision", &po::Project::revision),
        defaulted("revisions", &po::Project::revisions),
        optional("latestReport", &po::Project::latest_report),
        optional("reportPath", &po::Project::report_path),
    };
};

// An absent reportPath becomes an empty string here, whereas in a project the same key is optional
// and becomes null.
template <>
struct Shape<po::WorkSample> {
    static constexpr std::string_view name = "WorkSample";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("id", &po::WorkSample::id),
        defaulted("attemptId", &po::WorkSample::attempt_id),
        defaulted("title", &po::WorkSample::title),
        defaulted("summary", &po::WorkSample::summary),
        defaulted("checks", &po::WorkSample::checks),
        defaulted("unresolved", &po::WorkSample::unresolved),
        optional("releasedAt", &po::WorkSample::released_at),
        defaulted("status", &po::WorkSample::status),
        defaulted("tone", &po::WorkSample::tone),
        defaulted("reportPath", &po::WorkSample::report_path),
    };
};

// The released flag, completedAt and receipt are independent keys. None is inferred from another,
// so a released evaluation may have no completion time or receipt.
template <>
struct Shape<po::Evaluation> {
    static constexpr std::string_view name = "Evaluation";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("id", &po::Evaluation::id),
        defaulted("title", &po::Evaluation::title),
        defaulted("organization", &po::Evaluation::organization),
        defaulted("kind", &po::Evaluation::kind),
        defaulted("status", &po::Evaluation::status),
        defaulted("tone", &po::Evaluation::tone),
        defaulted("released", &po::Evaluation::released),
        optional("completedAt", &po::Evaluation::completed_at),
        optional("receipt", &po::Evaluation::receipt),
    };
};

// An object around the list, not a bare array. The two counts come from the platform and are not
// recomputed from items, so they need not add up to its length.
template <>
struct Shape<po::Evaluations> {
    static constexpr std::string_view name = "Evaluations";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("items", &po::Evaluations::items),
        defaulted("released", &po::Evaluations::released),
        defaulted("unreleased", &po::Evaluations::unreleased),
    };
};

// The time in occurredAt is kept as the text that was sent; it is not parsed, checked or used for
// sorting, and entries stay in the order received.
template <>
struct Shape<po::Activity> {
    static constexpr std::string_view name = "Activity";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("id", &po::Activity::id),
        defaulted("kind", &po::Activity::kind),
        defaulted("title", &po::Activity::title),
        defaulted("detail", &po::Activity::detail),
        defaulted("provenance", &po::Activity::provenance),
        defaulted("occurredAt", &po::Activity::occurred_at),
    };
};

// The root record. Identity, visibility, stats and evaluations are plain members, so an answer
// holding nothing but an accepted schema still decodes, to empty texts and lists and zero counts.
// The schema is a field like the others and is therefore written out again with the rest.
template <>
struct Shape<po::ProfileOverview> {
    static constexpr std::string_view name = "ProfileOverview";
    static constexpr bool objects_only = true;
    static constexpr auto fields = std::tuple{
        defaulted("schema", &po::ProfileOverview::schema),
        defaulted("identity", &po::ProfileOverview::identity),
        defaulted("visibility", &po::ProfileOverview::visibility),
        defaulted("stats", &po::ProfileOverview::stats),
        defaulted("technologyNote", &po::ProfileOverview::technology_note),
        defaulted("strengths", &po::ProfileOverview::strengths),
        defaulted("capabilities", &po::ProfileOverview::capabilities),
        defaulted("projects", &po::ProfileOverview::projects),
        defaulted("workSamples", &po::ProfileOverview::work_samples),
        defaulted("evaluations", &po::ProfileOverview::evaluations),
        defaulted("activity", &po::ProfileOverview::activity),
    };
};

}  // namespace quorin::record_shape

namespace quorin::profile_overview {

namespace {

using error::AppError;
using error::Kind;

// Used for the reader's errors and passed to both platform calls below, so an unreadable answer is
// described alike at whichever step it is noticed.
constexpr const char* UNREADABLE = "load profile: unreadable response";

}  // namespace

// Walks the same Shape entries as the reader, so a key read under one name is written under that
// name.
json::Ordered to_json(const ProfileOverview& overview) { return record_shape::write_record(overview); }

// The tag is picked out by hand before the full decode, so that an answer in another format is
// reported as such and not as a complaint about some field that changed its kind.
ProfileOverview parse_overview(json::Value answer) {
    std::string schema;
    // The schema stays empty when the answer is no object, lacks the key, holds something other
    // than a string there or holds an empty string; the next test gives all four the same message.
    if (answer.is_object())
        if (const auto it = answer.find("schema"); it != answer.end() && it->is_string()) schema = it->get<std::string>();
    if (schema.empty()) throw AppError{Kind::Platform, "load profile: the response was not a profile"};
    // An exact comparison of the text: a tag ending in v2 is refused even if its keys would
    // decode, and the message quotes the tag that was received.
    if (schema != SCHEMA)
        throw AppError{Kind::Platform, fmt::format("load profile: this app does not read profile format {}; update Quorin", schema)};
    try {
        // Decoding is all or nothing: one value of the wrong kind throws, and no partly filled
        // overview is returned.
        return record_shape::read_record<ProfileOverview>(answer, "overview", nullptr);
    } catch (const json::ReadError& e) {
        // Turned into an AppError so that callers handle one error type; the reader's own
        // description is kept after the prefix.
        throw AppError{Kind::Platform, fmt::format("{}: {}", UNREADABLE, e.what())};
    }
}

// Gives back only a fully decoded overview. A missing session, a failed request, a refused status
// and a body that does not decode all leave as exceptions.
ProfileOverview profile_overview() {
    // First, so that without a session nothing is sent and the candidate is told to sign in.
    auth::require_signed_in("sign in first, then open your profile");
    const platform::Platform client;
    const auto request = client.authed(platform::Method::Get, "/api/profile/overview");
    // The status is checked before the body is parsed; otherwise an error answer would be reported
    // as something that is not a profile.
    const auto response = client.check(platform::send_reading(request, UNREADABLE, "could not reach Quorin"), "load profile");
    return parse_overview(platform::read_free_json(response, UNREADABLE));
}

}  // namespace quorin::profile_overview
