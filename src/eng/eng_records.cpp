/*
 * Maps the task subsystem's records to and from JSON by listing, for each one, its keys and the
 * members they fill. read_json starts from text and from_json from a value already parsed; both
 * hand the work to record_shape, and to_json goes the other way through write_value. Records nest,
 * so reading one view or report also uses the tables of its parts. EngCitation, a tagged union,
 * and EngDraftSave, which is only written here, are coded by hand. The templates are defined in
 * this source, so callers elsewhere can link only against the types instantiated or specialised at
 * the end.
 */
#include "eng/eng_records.hpp"

#include "core/record_shape.hpp"

namespace quorin::record_shape {

// The shapes of the task records, named as the task subsystem names them.
using namespace eng;
using eng_package::StarterFile;

// A Shape must be declared before anything instantiates the reader or writer for its type, so all
// the tables stand above the templates of quorin::eng. A member added to a struct but not to its
// table is neither read nor written.
template <>
struct Shape<EngUploadFile> {
    static constexpr std::string_view name = "EngUploadFile";
    // The order of the entries matters as well as the keys: read_record also takes an array and
    // matches its elements to the fields by position, as the citation reader relies on. Moving an
    // entry changes the meaning of such input.
    static constexpr auto fields = std::tuple{
        required("path", &EngUploadFile::path),
        required("size", &EngUploadFile::size),
    };
};

// The keys of an upload are snake_case, unlike the camelCase of most records here, and they stay
// so when the upload is nested in a camelCase record such as EngView. The size is "byte_size"
// here, "size" in EngUploadFile and "bytes" in LocalPackage, so the key cannot be guessed from a
// neighbouring record.
template <>
struct Shape<EngUpload> {
    static constexpr std::string_view name = "EngUpload";
    static constexpr auto fields = std::tuple{
        required("id", &EngUpload::id),
        required("status", &EngUpload::status),
        optional("original_filename", &EngUpload::original_filename),
        optional("byte_size", &EngUpload::byte_size),
        optional("sha256", &EngUpload::sha256),
        defaulted("file_list", &EngUpload::file_list),
        optional("rejection_code", &EngUpload::rejection_code),
        optional("rejection_detail", &EngUpload::rejection_detail),
        required("created_at", &EngUpload::created_at),
    };
};

// The flags late, processing and alreadySubmitted are required, so a receipt has to state each of
// them outright. The same table serves a receipt inside ReceiptEnvelope, EngView and
// EngLocalState, and a changed key therefore affects all three.
template <>
struct Shape<EngReceipt> {
    static constexpr std::string_view name = "EngReceipt";
    static constexpr auto fields = std::tuple{
        required("attemptId", &EngReceipt::attempt_id),
        required("submissionId", &EngReceipt::submission_id),
        required("archiveSha256", &EngReceipt::archive_sha256),
        required("archiveBytes", &EngReceipt::archive_bytes),
        required("submittedAt", &EngReceipt::submitted_at),
        required("late", &EngReceipt::late),
        required("processing", &EngReceipt::processing),
        required("alreadySubmitted", &EngReceipt::already_submitted),
    };
};

template <>
struct Shape<InitiateUpload> {
    static constexpr std::string_view name = "InitiateUpload";
    static constexpr auto fields = std::tuple{
        required("uploadId", &InitiateUpload::upload_id),
        required("signedUrl", &InitiateUpload::signed_url),
    };
};

// An envelope describes the outer object with its single key; the payload keeps its own table.
// Reading the envelope type rather than the payload type is what steps over the outer key.
template <>
struct Shape<FinalizeEnvelope> {
    static constexpr std::string_view name = "FinalizeEnvelope";
    static constexpr auto fields = std::tuple{
        required("upload", &FinalizeEnvelope::upload),
    };
};

template <>
struct Shape<ReceiptEnvelope> {
    static constexpr std::string_view name = "ReceiptEnvelope";
    static constexpr auto fields = std::tuple{
        required("receipt", &ReceiptEnvelope::receipt),
    };
};

// Puts the upload next to the values measured locally. matchesLocal is carried as stored: nothing
// in this table compares localSha256 with the hash inside the upload, so whoever fills the record
// must set it.
template <>
struct Shape<EngUploadOutcome> {
    static constexpr std::string_view name = "EngUploadOutcome";
    static constexpr auto fields = std::tuple{
        required("upload", &EngUploadOutcome::upload),
        required("localSha256", &EngUploadOutcome::local_sha256),
        required("localBytes", &EngUploadOutcome::local_bytes),
        required("fileCount", &EngUploadOutcome::file_count),
        required("matchesLocal", &EngUploadOutcome::matches_local),
    };
};

// StarterFile belongs to eng_package but gets its table here, because EngLocalState stores a list
// of them. All three members of the struct are listed, so a stored entry carries everything its
// equality operator compares.
template <>
struct Shape<StarterFile> {
    static constexpr std::string_view name = "StarterFile";
    static constexpr auto fields = std::tuple{
        required("path", &StarterFile::path),
        required("sha256", &StarterFile::sha256),
        required("bytes", &StarterFile::bytes),
    };
};

// The hash, size, file count and creation time are required, while the three upload and server
// keys are optional. A package that was built but has no upload yet can thus be recorded, and the
// remaining keys filled in later.
template <>
struct Shape<LocalPackage> {
    static constexpr std::string_view name = "LocalPackage";
    static constexpr auto fields = std::tuple{
        required("sha256", &LocalPackage::sha256),
        required("bytes", &LocalPackage::bytes),
        required("fileCount", &LocalPackage::file_count),
        required("createdAt", &LocalPackage::created_at),
        optional("uploadId", &LocalPackage::upload_id),
        optional("uploadStatus", &LocalPackage::upload_status),
        optional("serverSha256", &LocalPackage::server_sha256),
    };
};

// Only lastPackage and receipt are optional. A state therefore needs its project folder, starter
// hash and starter file list from the beginning, but can exist before anything has been packed or
// submitted.
template <>
struct Shape<EngLocalState> {
    static constexpr std::string_view name = "EngLocalState";
    static constexpr auto fields = std::tuple{
        required("attemptId", &EngLocalState::attempt_id),
        required("projectDir", &EngLocalState::project_dir),
        required("starterRoot", &EngLocalState::starter_root),
        required("starterSha256", &EngLocalState::starter_sha256),
        required("materializedAt", &EngLocalState::materialized_at),
        required("starterFiles", &EngLocalState::starter_files),
        optional("lastPackage", &EngLocalState::last_package),
        optional("receipt", &EngLocalState::receipt),
    };
};

// The time stamps for start, due and submission are optional and createdAt is required, so an
// attempt that was created but never started is still a valid record.
template <>
struct Shape<EngAttemptSummary> {
    static constexpr std::string_view name = "EngAttemptSummary";
    static constexpr auto fields = std::tuple{
        required("id", &EngAttemptSummary::id),
        defaulted("kind", &EngAttemptSummary::kind),
        required("status", &EngAttemptSummary::status),
        required("roleTitle", &EngAttemptSummary::role_title),
        defaulted("organizationName", &EngAttemptSummary::organization_name),
        required("allowedMinutes", &EngAttemptSummary::allowed_minutes),
        optional("startedAt", &EngAttemptSummary::started_at),
        optional("dueAt", &EngAttemptSummary::due_at),
        optional("submittedAt", &EngAttemptSummary::submitted_at),
        required("createdAt", &EngAttemptSummary::created_at),
        defaulted("reportReleased", &EngAttemptSummary::report_released),
    };
};

template <>
struct Shape<EngInvitationSummary> {
    static constexpr std::string_view name = "EngInvitationSummary";
    static constexpr auto fields = std::tuple{
        required("id", &EngInvitationSummary::id),
        required("roleTitle", &EngInvitationSummary::role_title),
        defaulted("organizationName", &EngInvitationSummary::organization_name),
        required("allowedMinutes", &EngInvitationSummary::allowed_minutes),
        required("expiresAt", &EngInvitationSummary::expires_at),
    };
};

// No key is declared required here, unlike in the attempts and invitations inside the lists, whose
// id, status or expiry must be present as their own tables say.
template <>
struct Shape<EngTaskList> {
    static constexpr std::string_view name = "EngTaskList";
    static constexpr auto fields = std::tuple{
        defaulted("attempts", &EngTaskList::attempts),
        defaulted("invitations", &EngTaskList::invitations),
        defaulted("inboxVerified", &EngTaskList::inbox_verified),
    };
};

// Also carries alreadyRedeemed, which lets the caller tell a repeated redemption from a first one
// while the attempt and invitation ids are given in both cases.
template <>
struct Shape<EngRedeemOutcome> {
    static constexpr std::string_view name = "EngRedeemOutcome";
    static constexpr auto fields = std::tuple{
        required("attemptId", &EngRedeemOutcome::attempt_id),
        required("invitationId", &EngRedeemOutcome::invitation_id),
        required("kind", &EngRedeemOutcome::kind),
        required("alreadyRedeemed", &EngRedeemOutcome::already_redeemed),
    };
};

template <>
struct Shape<AcceptResponse> {
    static constexpr std::string_view name = "AcceptResponse";
    static constexpr auto fields = std::tuple{required("attemptId", &AcceptResponse::attempt_id)};
};

template <>
struct Shape<EngResource> {
    static constexpr std::string_view name = "EngResource";
    static constexpr auto fields = std::tuple{
        required("path", &EngResource::path),
        required("description", &EngResource::description),
    };
};

template <>
struct Shape<EngCommands> {
    static constexpr std::string_view name = "EngCommands";
    // On Unix targets GCC and Clang predefine unix as a macro in their GNU dialects, where this
    // member name would not compile. A strict standard mode leaves the name free.
    static constexpr auto fields = std::tuple{
        required("windows", &EngCommands::windows),
        required("unix", &EngCommands::unix),
    };
};

template <>
struct Shape<EngEnvironment> {
    static constexpr std::string_view name = "EngEnvironment";
    static constexpr auto fields = std::tuple{
        required("label", &EngEnvironment::label),
        required("status", &EngEnvironment::status),
        required("note", &EngEnvironment::note),
    };
};

template <>
struct Shape<EngTeammate> {
    static constexpr std::string_view name = "EngTeammate";
    static constexpr auto fields = std::tuple{
        required("id", &EngTeammate::id),
        required("name", &EngTeammate::name),
        required("title", &EngTeammate::title),
        optional("askAbout", &EngTeammate::ask_about),
    };
};

template <>
struct Shape<EngHandoffPrompt> {
    static constexpr std::string_view name = "EngHandoffPrompt";
    static constexpr auto fields = std::tuple{
        required("field", &EngHandoffPrompt::field),
        required("label", &EngHandoffPrompt::label),
        required("help", &EngHandoffPrompt::help),
    };
};

// The largest of the nested tables. The descriptive lists and texts are mostly defaulted, while
// the values that control a run, such as the commands, the minutes and starterRoot, are required.
// Add a new key at the end, since inserting one in the middle shifts every later field of the
// array form.
template <>
struct Shape<EngScenario> {
    static constexpr std::string_view name = "EngScenario";
    static constexpr auto fields = std::tuple{
        required("title", &EngScenario::title),
        required("summary", &EngScenario::summary),
        defaulted("candidateBrief", &EngScenario::candidate_brief),
        defaulted("initialRequirements", &EngScenario::initial_requirements),
        defaulted("resources", &EngScenario::resources),
        required("testCommands", &EngScenario::test_commands),
        required("setupCommands", &EngScenario::setup_commands),
        required("updateAfterMinutes", &EngScenario::update_after_minutes),
        required("kickoffFrom", &EngScenario::kickoff_from),
        defaulted("stack", &EngScenario::stack),
        required("targetMinutes", &EngScenario::target_minutes),
        required("submissionGraceMinutes", &EngScenario::submission_grace_minutes),
        defaulted("prerequisites", &EngScenario::prerequisites),
        defaulted("supportedEnvironments", &EngScenario::supported_environments),
        defaulted("aiPolicy", &EngScenario::ai_policy),
        defaulted("packaging", &EngScenario::packaging),
        defaulted("accommodations", &EngScenario::accommodations),
        defaulted("knownIssues", &EngScenario::known_issues),
        defaulted("teammates", &EngScenario::teammates),
        defaulted("handoffPrompts", &EngScenario::handoff_prompts),
        required("starterRoot", &EngScenario::starter_root),
    };
};

// Progress is expressed through optional time stamps beside a required status, from consent and
// preflight to submission and the acknowledged update. The allowance and the extension are
// separate required numbers; this table does not add them up or check them against dueAt.
template <>
struct Shape<EngAttemptState> {
    static constexpr std::string_view name = "EngAttemptState";
    static constexpr auto fields = std::tuple{
        required("id", &EngAttemptState::id),
        required("status", &EngAttemptState::status),
        optional("consentedAt", &EngAttemptState::consented_at),
        optional("preflightPassedAt", &EngAttemptState::preflight_passed_at),
        optional("preflightRuntime", &EngAttemptState::preflight_runtime),
        optional("startedAt", &EngAttemptState::started_at),
        optional("dueAt", &EngAttemptState::due_at),
        required("extensionMinutes", &EngAttemptState::extension_minutes),
        required("allowedMinutes", &EngAttemptState::allowed_minutes),
        optional("submittedAt", &EngAttemptState::submitted_at),
        optional("updateReleasedAt", &EngAttemptState::update_released_at),
        optional("updateAcknowledgedAt", &EngAttemptState::update_acknowledged_at),
        required("window", &EngAttemptState::window),
    };
};

template <>
struct Shape<EngRoleSnapshot> {
    static constexpr std::string_view name = "EngRoleSnapshot";
    static constexpr auto fields = std::tuple{
        required("title", &EngRoleSnapshot::title),
        defaulted("companyContext", &EngRoleSnapshot::company_context),
        defaulted("organizationName", &EngRoleSnapshot::organization_name),
    };
};

template <>
struct Shape<EngUpdate> {
    static constexpr std::string_view name = "EngUpdate";
    static constexpr auto fields = std::tuple{
        required("title", &EngUpdate::title),
        required("body", &EngUpdate::body),
        required("from", &EngUpdate::from),
    };
};

// Uses snake_case for teammate_id, client_msg_id and created_at, like EngUpload. The two ids are
// optional, so a message can lack a teammate or a client id, whereas id and seq must be there.
template <>
struct Shape<EngMessage> {
    static constexpr std::string_view name = "EngMessage";
    static constexpr auto fields = std::tuple{
        required("id", &EngMessage::id),
        required("seq", &EngMessage::seq),
        required("sender", &EngMessage::sender),
        optional("teammate_id", &EngMessage::teammate_id),
        required("body", &EngMessage::body),
        optional("client_msg_id", &EngMessage::client_msg_id),
        required("created_at", &EngMessage::created_at),
    };
};

template <>
struct Shape<EngDraft> {
    static constexpr std::string_view name = "EngDraft";
    static constexpr auto fields = std::tuple{
        required("body", &EngDraft::body),
        required("revision", &EngDraft::revision),
    };
};

// The full picture of one attempt, gathered from the tables above. The attempt, role and scenario
// are required, while update and receipt are optional because they may not exist yet. The lists
// are defaulted, in contrast to MessagesEnvelope, where the messages key is required.
template <>
struct Shape<EngView> {
    static constexpr std::string_view name = "EngView";
    static constexpr auto fields = std::tuple{
        required("serverNow", &EngView::server_now),
        required("attempt", &EngView::attempt),
        required("role", &EngView::role),
        required("scenario", &EngView::scenario),
        optional("update", &EngView::update),
        defaulted("messages", &EngView::messages),
        defaulted("drafts", &EngView::drafts),
        defaulted("uploads", &EngView::uploads),
        optional("receipt", &EngView::receipt),
    };
};

template <>
struct Shape<ViewEnvelope> {
    static constexpr std::string_view name = "ViewEnvelope";
    static constexpr auto fields = std::tuple{required("view", &ViewEnvelope::view)};
};

// Joins the view to what is kept on this machine. local is optional because an attempt may have no
// project folder yet; plannedProjectDir is required whether or not local is present.
template <>
struct Shape<EngAttemptDetail> {
    static constexpr std::string_view name = "EngAttemptDetail";
    static constexpr auto fields = std::tuple{
        required("view", &EngAttemptDetail::view),
        optional("local", &EngAttemptDetail::local),
        required("plannedProjectDir", &EngAttemptDetail::planned_project_dir),
        required("os", &EngAttemptDetail::os),
    };
};

template <>
struct Shape<AckEnvelope> {
    static constexpr std::string_view name = "AckEnvelope";
    static constexpr auto fields = std::tuple{optional("acknowledgedAt", &AckEnvelope::acknowledged_at)};
};

template <>
struct Shape<MessagesEnvelope> {
    static constexpr std::string_view name = "MessagesEnvelope";
    static constexpr auto fields = std::tuple{required("messages", &MessagesEnvelope::messages)};
};

// DraftOk and DraftConflict hold no key that tells one from the other, so the caller must already
// know which answer it has before picking the type to read. EngDraftSave, written further down,
// does carry a "kind".
template <>
struct Shape<DraftOk> {
    static constexpr std::string_view name = "DraftOk";
    static constexpr auto fields = std::tuple{required("revision", &DraftOk::revision)};
};

template <>
struct Shape<DraftConflict> {
    static constexpr std::string_view name = "DraftConflict";
    static constexpr auto fields = std::tuple{required("current", &DraftConflict::current)};
};

// The tables of the citation alternatives leave out "kind", which Custom<EngCitation> handles.
// Their field order is also the order of the array form after the kind: path, lineStart, lineEnd.
// EngCitation::Other has no table, and the writer depends on that.
template <>
struct Shape<EngCitation::File> {
    static constexpr std::string_view name = "EngCitation::File";
    static constexpr auto fields = std::tuple{
        required("path", &EngCitation::File::path),
        optional("lineStart", &EngCitation::File::line_start),
        optional("lineEnd", &EngCitation::File::line_end),
    };
};

template <>
struct Shape<EngCitation::Message> {
    static constexpr std::string_view name = "EngCitation::Message";
    static constexpr auto fields = std::tuple{required("messageId", &EngCitation::Message::message_id)};
};

template <>
struct Shape<EngCitation::Handoff> {
    static constexpr std::string_view name = "EngCitation::Handoff";
    static constexpr auto fields = std::tuple{required("field", &EngCitation::Handoff::field)};
};

template <>
struct Shape<EngCitation::PublicCheck> {
    static constexpr std::string_view name = "EngCitation::PublicCheck";
    static constexpr auto fields = std::tuple{
        required("id", &EngCitation::PublicCheck::id),
        required("title", &EngCitation::PublicCheck::title),
        required("outcome", &EngCitation::PublicCheck::outcome),
    };
};

// Carries the outcome alone, without the id and title that PublicCheck has, so a citation of a
// hidden check does not reveal which check it was.
template <>
struct Shape<EngCitation::HiddenCheck> {
    static constexpr std::string_view name = "EngCitation::HiddenCheck";
    static constexpr auto fields = std::tuple{required("outcome", &EngCitation::HiddenCheck::outcome)};
};

// The key "kind" selects the alternative; the other keys are its fields. The array
// form puts the kind first and the fields after it in order.
template <>
struct Custom<EngCitation> : std::true_type {
    // Reads the fields of the chosen alternative. An object is passed on whole, so read_record
    // also meets the "kind" key, which no alternative's table lists. An array first loses its
    // leading kind: ["file", "a.cpp", 3, 9] becomes ["a.cpp", 3, 9], which fills path, line_start
    // and line_end.
    template <typename Alternative>
    static EngCitation alternative(const json::Value& v, std::string_view what, Source source) {
        if (!v.is_array()) return EngCitation{read_record<Alternative>(v, what, source)};
        // begin() + 1 is valid because read has already found an element at the front. The
        // parentheses matter: with braces the initializer-list constructor would be chosen and the
        // array would end up wrapped inside another one.
        const json::Value fields(json::Value::array_t(v.begin() + 1, v.end()));
        return EngCitation{read_record<Alternative>(fields, what, source)};
    }

    // Finds the kind first and only then reads the fields, since the kind decides which table
    // applies. `what` is the caller's label and is handed on unchanged.
    static EngCitation read(const json::Value& v, std::string_view what, Source source) {
        // Points into v instead of copying. It stays null for an object without "kind" and for an
        // empty array, so both end in the same missing-field error below.
        const json::Value* kind = nullptr;
        if (v.is_object()) {
            const auto it = v.find("kind");
            if (it != v.end()) kind = &*it;
        } else if (v.is_array()) {
            if (!v.empty()) kind = &v.front();
        } else {
            wrong_type(v, "internally tagged enum EngCitation");
        }
        if (!kind) throw json::ReadError{"missing field `kind`"};
        // A parsed object holds one value per key, so {"kind":"file","kind":"message"} would
        // otherwise quietly pick one of the two. Only the source can reveal the repetition; when
        // it is null, as from from_json, the check is skipped.
        if (source && source->repeated(v, "kind")) throw json::ReadError{"duplicate field `kind`"};
        // wrong_type must not return here, because the next line takes a string reference and
        // needs the value to be a string.
        if (!kind->is_string()) wrong_type(*kind, "variant identifier");
        const auto& tag = kind->get_ref<const std::string&>();
        if (tag == "file") return alternative<EngCitation::File>(v, what, source);
        if (tag == "message") return alternative<EngCitation::Message>(v, what, source);
        if (tag == "handoff") return alternative<EngCitation::Handoff>(v, what, source);
        if (tag == "public_check") return alternative<EngCitation::PublicCheck>(v, what, source);
        if (tag == "hidden_check") return alternative<EngCitation::HiddenCheck>(v, what, source);
        // An unknown kind is accepted, so a report with a newer sort of citation can still be
        // read. The other keys and the original tag are dropped: {"kind":"video","id":"7"} becomes
        // Other and is written back as {"kind":"other"}.
        return EngCitation{EngCitation::Other{}};
    }

    static json::Ordered write(const EngCitation& c) {
        // Indexed by the position of the active alternative in the variant, so the order must
        // match the declaration of EngCitation's value. A new alternative needs its tag at the
        // same position here, a branch in read, and a table if it has fields.
        static constexpr const char* TAGS[] = {"file", "message", "handoff", "public_check", "hidden_check", "other"};
        json::Ordered out = json::Ordered::object();
        out["kind"] = TAGS[c.value.index()];
        std::visit(
            [&](const auto& alternative) {
                // Other has no Shape, so it skips this branch and yields only its kind. The test
                // must be made at compile time, since write_record could not be instantiated for a
                // type without a table.
                if constexpr (HasShape<std::remove_cvref_t<decltype(alternative)>>::value) {
                    // Held in a named variable because items() only refers to the object; a
                    // temporary in the loop header could be destroyed before the loop runs.
                    const auto fields = write_record(alternative);
                    for (const auto& [key, value] : fields.items()) out[key] = value;
                }
            },
            c.value);
        return out;
    }
};

template <>
struct Shape<EngReportDimension> {
    static constexpr std::string_view name = "EngReportDimension";
    static constexpr auto fields = std::tuple{
        required("label", &EngReportDimension::label),
        required("level", &EngReportDimension::level),
        required("rationale", &EngReportDimension::rationale),
    };
};

template <>
struct Shape<EngReportCriterion> {
    static constexpr std::string_view name = "EngReportCriterion";
    static constexpr auto fields = std::tuple{
        required("id", &EngReportCriterion::id),
        required("label", &EngReportCriterion::label),
        defaulted("requirement", &EngReportCriterion::requirement),
        required("state", &EngReportCriterion::state),
        required("stateKey", &EngReportCriterion::state_key),
        optional("observed", &EngReportCriterion::observed),
        required("rationale", &EngReportCriterion::rationale),
        defaulted("notCovered", &EngReportCriterion::not_covered),
    };
};

// The citations key leads from a finding to Custom<EngCitation>, so reading a whole report also
// runs the hand-written citation reader for each citation.
template <>
struct Shape<EngReportFinding> {
    static constexpr std::string_view name = "EngReportFinding";
    static constexpr auto fields = std::tuple{
        required("id", &EngReportFinding::id),
        required("dimension", &EngReportFinding::dimension),
        required("kind", &EngReportFinding::kind),
        required("basis", &EngReportFinding::basis),
        required("statement", &EngReportFinding::statement),
        defaulted("citations", &EngReportFinding::citations),
    };
};

template <>
struct Shape<EngPublicCheck> {
    static constexpr std::string_view name = "EngPublicCheck";
    static constexpr auto fields = std::tuple{
        required("id", &EngPublicCheck::id),
        required("title", &EngPublicCheck::title),
        required("outcome", &EngPublicCheck::outcome),
    };
};

template <>
struct Shape<EngHiddenChecks> {
    static constexpr std::string_view name = "EngHiddenChecks";
    static constexpr auto fields = std::tuple{
        required("passed", &EngHiddenChecks::passed),
        required("total", &EngHiddenChecks::total),
    };
};

template <>
struct Shape<EngImprovement> {
    static constexpr std::string_view name = "EngImprovement";
    static constexpr auto fields = std::tuple{
        required("criterionId", &EngImprovement::criterion_id),
        required("label", &EngImprovement::label),
        required("observation", &EngImprovement::observation),
        required("whyItMatters", &EngImprovement::why_it_matters),
        required("nextStep", &EngImprovement::next_step),
        optional("recheck", &EngImprovement::recheck),
        required("limit", &EngImprovement::limit),
    };
};

template <>
struct Shape<EngReportVersion> {
    static constexpr std::string_view name = "EngReportVersion";
    static constexpr auto fields = std::tuple{
        required("version", &EngReportVersion::version),
        optional("releasedAt", &EngReportVersion::released_at),
        optional("changeReason", &EngReportVersion::change_reason),
        required("current", &EngReportVersion::current),
    };
};

// targetKind and targetId together name what a response is about. The table reads them as
// independent fields and does not look the target up in the report. resolution and resolvedAt are
// optional, which leaves room for a response still waiting for an answer.
template <>
struct Shape<EngReportResponse> {
    static constexpr std::string_view name = "EngReportResponse";
    static constexpr auto fields = std::tuple{
        required("id", &EngReportResponse::id),
        required("reportVersion", &EngReportResponse::report_version),
        required("targetKind", &EngReportResponse::target_kind),
        required("targetId", &EngReportResponse::target_id),
        required("kind", &EngReportResponse::kind),
        required("body", &EngReportResponse::body),
        required("status", &EngReportResponse::status),
        optional("resolution", &EngReportResponse::resolution),
        required("createdAt", &EngReportResponse::created_at),
        optional("resolvedAt", &EngReportResponse::resolved_at),
    };
};

// hiddenChecks is optional whereas publicChecks is a defaulted list: the hidden result is a pair
// of required counts, so absence has to be kept apart from a result of 0 out of 0.
template <>
struct Shape<EngReport> {
    static constexpr std::string_view name = "EngReport";
    static constexpr auto fields = std::tuple{
        required("version", &EngReport::version),
        optional("releasedAt", &EngReport::released_at),
        required("rubricVersion", &EngReport::rubric_version),
        optional("changeReason", &EngReport::change_reason),
        required("summary", &EngReport::summary),
        defaulted("dimensions", &EngReport::dimensions),
        defaulted("criteria", &EngReport::criteria),
        defaulted("strengths", &EngReport::strengths),
        defaulted("gaps", &EngReport::gaps),
        defaulted("limitations", &EngReport::limitations),
        defaulted("findings", &EngReport::findings),
        defaulted("publicChecks", &EngReport::public_checks),
        optional("hiddenChecks", &EngReport::hidden_checks),
        defaulted("notAssessed", &EngReport::not_assessed),
        defaulted("improvements", &EngReport::improvements),
        defaulted("versions", &EngReport::versions),
        defaulted("responses", &EngReport::responses),
    };
};

// The report itself is optional, so an answer without one is a valid envelope and not a read
// error. Callers have to test for it before use.
template <>
struct Shape<ReportEnvelope> {
    static constexpr std::string_view name = "ReportEnvelope";
    static constexpr auto fields = std::tuple{optional("report", &ReportEnvelope::report)};
};

}  // namespace quorin::record_shape

namespace quorin::eng {

// Needs Shape<R> for the name given to the reader, so it cannot be instantiated for EngCitation,
// which has only a Custom.
template <typename R>
R read_json(std::string_view text) {
    return record_shape::read_document<R>(text, record_shape::Shape<R>::name);
}

template <typename R>
R from_json(const json::Value& value) {
    // The null argument is the Source. A value that is already parsed no longer shows repeated
    // keys, so duplicates cannot be reported on this path; use read_json on the text where that
    // matters.
    return record_shape::read_record<R>(value, record_shape::Shape<R>::name, nullptr);
}

// Does not name Shape<R>, unlike the two readers, which is why it can also be instantiated below
// for a vector of messages and for EngCitation.
template <typename R>
json::Ordered to_json(const R& record) {
    return record_shape::write_value(record);
}

// EngDraftSave has no table because its keys depend on its kind. A save that ends at revision 4
// gives {"kind":"saved","revision":4}; a conflict puts the body between the two, so the receiver
// gets the competing text along with its revision.
template <>
json::Ordered to_json(const EngDraftSave& save) {
    json::Ordered out = json::Ordered::object();
    if (save.kind == EngDraftSave::Kind::Saved) {
        out["kind"] = "saved";
    } else {
        out["kind"] = "conflict";
        out["body"] = save.body;
    }
    out["revision"] = save.revision;
    return out;
}

// Emits all three functions for one record type. A record that is read or written on its own from
// another source needs a line in the list below as well as its table; one used only inside other
// records, such as EngUpdate, needs just the table.
#define QUORIN_ENG_RECORD(R)                          \
    template R read_json<R>(std::string_view);         \
    template R from_json<R>(const json::Value&);       \
    template json::Ordered to_json<R>(const R&);

QUORIN_ENG_RECORD(EngUploadFile)
QUORIN_ENG_RECORD(EngUpload)
QUORIN_ENG_RECORD(EngReceipt)
QUORIN_ENG_RECORD(InitiateUpload)
QUORIN_ENG_RECORD(FinalizeEnvelope)
QUORIN_ENG_RECORD(ReceiptEnvelope)
QUORIN_ENG_RECORD(EngUploadOutcome)
QUORIN_ENG_RECORD(eng_package::StarterFile)
QUORIN_ENG_RECORD(LocalPackage)
QUORIN_ENG_RECORD(EngLocalState)
QUORIN_ENG_RECORD(EngAttemptSummary)
QUORIN_ENG_RECORD(EngInvitationSummary)
QUORIN_ENG_RECORD(EngTaskList)
QUORIN_ENG_RECORD(EngRedeemOutcome)
QUORIN_ENG_RECORD(AcceptResponse)
QUORIN_ENG_RECORD(EngScenario)
QUORIN_ENG_RECORD(EngView)
QUORIN_ENG_RECORD(ViewEnvelope)
QUORIN_ENG_RECORD(EngAttemptDetail)
QUORIN_ENG_RECORD(AckEnvelope)
QUORIN_ENG_RECORD(MessagesEnvelope)
QUORIN_ENG_RECORD(EngMessage)
QUORIN_ENG_RECORD(EngDraft)
QUORIN_ENG_RECORD(DraftOk)
QUORIN_ENG_RECORD(DraftConflict)
QUORIN_ENG_RECORD(EngReportCriterion)
QUORIN_ENG_RECORD(EngReport)
QUORIN_ENG_RECORD(ReportEnvelope)

#undef QUORIN_ENG_RECORD

template json::Ordered to_json<std::vector<EngMessage>>(const std::vector<EngMessage>&);

// Replaces the general from_json, which would ask for a Shape that EngCitation does not have, and
// calls the hand-written reader directly. As there, the null source means a repeated "kind" goes
// unreported.
template <>
EngCitation from_json(const json::Value& value) {
    return record_shape::Custom<EngCitation>::read(value, "EngCitation", nullptr);
}
// Writing needs no specialisation, since the general to_json passes the citation to write_value
// without naming a table.
template json::Ordered to_json<EngCitation>(const EngCitation&);

}  // namespace quorin::eng
