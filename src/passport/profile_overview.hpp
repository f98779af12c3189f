#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The profile overview that the platform prepares for the candidate: fetched whole,
// accepted only with the one format tag this client reads, and handed on with every
// key in a fixed order. Absent keys take their defaults; unknown keys are dropped.
namespace quorin::profile_overview {

inline constexpr const char* SCHEMA = "quorin.desktop-profile.v1";

struct Chip {
    std::string label;
    std::string kind;
};

struct Link {
    std::string label;
    std::string url;
};

struct Account {
    std::string label;
};

struct Identity {
    std::string display_name;
    std::string handle;
    std::string headline;
    std::vector<Chip> chips;
    bool focus_chosen = false;
    std::string focus_basis;
    std::string focus_basis_label;
    std::string bio;
    std::string location;
    std::optional<std::string> open_to;
    std::string avatar_url;
    std::vector<Link> links;
    std::vector<Account> accounts;
};

struct Visibility {
    std::optional<std::string> public_address;
    std::uint32_t live_shares = 0;
};

struct Stats {
    std::uint32_t projects = 0;
    std::uint32_t findings = 0;
    std::vector<std::string> languages;
    std::uint32_t evaluations = 0;
};

struct Strength {
    std::string label;
    std::uint32_t findings = 0;
};

struct CapabilityExample {
    std::string title;
    std::string project;
    std::optional<std::string> snapshot_id;
    std::optional<std::string> finding_id;
    std::string method;
    std::string method_label;
};

struct Capability {
    std::string id;
    std::string label;
    std::string basis;
    std::string coverage;
    std::string coverage_label;
    std::uint32_t linked = 0;
    std::uint32_t project_only = 0;
    std::vector<std::string> contradicted_in;
    std::vector<CapabilityExample> examples;
    std::optional<std::string> follow_up;
};

struct ReportRef {
    std::string id;
    std::uint32_t version = 0;
    std::string created_at;
};

struct Revision {
    std::string snapshot_id;
    std::string commit_sha;
    std::string short_sha;
    std::optional<std::string> revision_ref;
    std::optional<std::string> analyzed_at;
    bool current = false;
    std::optional<ReportRef> latest_report;
};

struct Statement {
    std::string text;
    std::string basis;
    std::string basis_label;
};

struct Tone {
    std::string label;
    std::string tone;
};

struct TopFinding {
    std::string title;
    std::optional<std::string> finding_id;
    std::string method;
    std::string method_label;
};

struct Citation {
    std::string finding;
    std::string area;
    std::string path;
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;
    std::optional<std::string> source_url;
};

struct Project {
    std::string key;
    std::optional<std::string> snapshot_id;
    std::string title;
    std::optional<std::string> repository;
    std::optional<std::string> url;
    std::optional<std::string> language;
    std::vector<std::string> meta;
    bool pinned = false;
    bool draft = false;
    bool private_project = false;
    std::string summary;
    std::optional<std::string> attribution;
    std::optional<std::string> relationship;
    std::optional<Statement> contribution;
    std::uint32_t findings = 0;
    std::vector<TopFinding> top;
    std::vector<Citation> citations;
    std::optional<std::string> narrowed_note;
    std::vector<std::string> technologies;
    std::optional<Tone> status;
    std::optional<Revision> revision;
    std::vector<Revision> revisions;
    std::optional<ReportRef> latest_report;
    std::optional<std::string> report_path;
};

struct WorkSample {
    std::string id;
    std::string attempt_id;
    std::string title;
    std::string summary;
    std::vector<std::string> checks;
    std::vector<std::string> unresolved;
    std::optional<std::string> released_at;
    std::string status;
    std::string tone;
    std::string report_path;
};

struct Evaluation {
    std::string id;
    std::string title;
    std::string organization;
    std::string kind;
    std::string status;
    std::string tone;
    bool released = false;
    std::optional<std::string> completed_at;
    std::optional<std::string> receipt;
};

struct Evaluations {
    std::vector<Evaluation> items;
    std::uint32_t released = 0;
    std::uint32_t unreleased = 0;
};

struct Activity {
    std::string id;
    std::string kind;
    std::string title;
    std::string detail;
    std::string provenance;
    std::string occurred_at;
};

struct ProfileOverview {
    std::string schema;
    Identity identity;
    Visibility visibility;
    Stats stats;
    std::string technology_note;
    std::vector<Strength> strengths;
    std::vector<Capability> capabilities;
    std::vector<Project> projects;
    std::vector<WorkSample> work_samples;
    Evaluations evaluations;
    std::vector<Activity> activity;
};

// Every key of every record, in its fixed order, absent optional values as null.
json::Ordered to_json(const ProfileOverview& overview);

// Checks the format tag, then decodes. Throws AppError Platform: "load profile: the
// response was not a profile", "load profile: this app does not read profile format
// {}; update Quorin", or "load profile: unreadable response: {}" with the reader's
// description of the first value of the wrong kind.
ProfileOverview parse_overview(json::Value answer);

// GET /api/profile/overview as the signed-in candidate. Blocks; throws AppError.
ProfileOverview profile_overview();

}  // namespace quorin::profile_overview
