// The outbox: what the candidate saved for an authored task and what the platform
// last accepted, one file per attempt.
#include "authored/eng_authored.hpp"

#include "authored/eng_freeze.hpp"
#include "core/durable_file.hpp"
#include "core/error.hpp"
#include "core/record_shape.hpp"
#include "core/text.hpp"
#include "eng/eng.hpp"
#include "sys/fs.hpp"

#include <system_error>

namespace quorin::record_shape {

// Keeps one JSON file per attempt with the candidate's handoff, the last accepted files and any
// open conflict. The shapes tie each field to its JSON key for both reading and writing. Changes
// go through update_outbox, which holds a lock from the read to the save, so a handoff save and a
// file sync cannot undo each other's fields. Plain reads take no lock.
template <>
struct Shape<eng_authored::AcceptedFiles> {
    static constexpr std::string_view name = "AcceptedFiles";
    static constexpr auto fields = std::tuple{
        required("revision", &eng_authored::AcceptedFiles::revision),
        optional("filesSha256", &eng_authored::AcceptedFiles::files_sha256),
        required("localFingerprint", &eng_authored::AcceptedFiles::local_fingerprint),
        required("acceptedAt", &eng_authored::AcceptedFiles::accepted_at),
    };
};

// The revision kept here becomes the base of the next send when the candidate chooses the local
// files.
template <>
struct Shape<eng_authored::FilesConflict> {
    static constexpr std::string_view name = "FilesConflict";
    static constexpr auto fields = std::tuple{
        required("serverRevision", &eng_authored::FilesConflict::server_revision),
        required("detectedAt", &eng_authored::FilesConflict::detected_at),
    };
};

// A conflict is open exactly while its field is set; resetting the field settles it.
template <>
struct Shape<eng_authored::AuthoredOutbox> {
    static constexpr std::string_view name = "AuthoredOutbox";
    static constexpr auto fields = std::tuple{
        defaulted("handoff", &eng_authored::AuthoredOutbox::handoff),
        defaulted("aiUse", &eng_authored::AuthoredOutbox::ai_use),
        optional("handoffSavedAt", &eng_authored::AuthoredOutbox::handoff_saved_at),
        optional("accepted", &eng_authored::AuthoredOutbox::accepted),
        optional("conflict", &eng_authored::AuthoredOutbox::conflict),
    };
};

}  // namespace quorin::record_shape

namespace quorin::eng_authored {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

// Sets a file that could not be parsed apart from one that does not exist yet; both give an empty
// outbox.
struct Read {
    AuthoredOutbox outbox;
    bool damaged = false;
};

Read read_outbox(const stdfs::path& path) {
    std::string text;
    try {
        text = sys::fs::read_file(path);
    } catch (const stdfs::filesystem_error& e) {
        // No file is the normal state before the first save, so it is not an error.
        if (e.code() == std::errc::no_such_file_or_directory) return {};
        throw AppError{Kind::Io, e.code().message()};
    }
    // Thrown, not marked as damaged, so an update stops here and leaves the file where it is.
    if (!text::is_valid_utf8(text)) throw AppError{Kind::Io, "stream did not contain valid UTF-8"};
    try {
        return {record_shape::read_document<AuthoredOutbox>(text, "AuthoredOutbox"), false};
    } catch (const json::ReadError&) {
        // Parse failures are reported through the flag, so reading still works and the next update
        // can move the file away before it saves.
        return {AuthoredOutbox{}, true};
    }
}

}  // namespace

json::Ordered to_json(const AcceptedFiles& accepted) { return record_shape::write_value(accepted); }
json::Ordered to_json(const AuthoredOutbox& outbox) { return record_shape::write_value(outbox); }

// Drops the damaged flag: a file that cannot be parsed reads as empty here and stays in place.
AuthoredOutbox load_outbox(const std::string& attempt_id) {
    return read_outbox(eng::state_file(attempt_id, "outbox.json")).outbox;
}

// Takes no lock itself; update_outbox calls it while holding one.
void save_outbox(const std::string& attempt_id, const AuthoredOutbox& outbox) {
    durable_file::write(eng::state_file(attempt_id, "outbox.json"), json::dump_pretty(to_json(outbox)));
}

// Applies change to the state on disk at that moment, not to a copy the caller read earlier, and
// returns what was saved. If change throws, nothing is saved.
AuthoredOutbox update_outbox(const std::string& attempt_id, const std::function<void(AuthoredOutbox&)>& change) {
    const auto path = eng::state_file(attempt_id, "outbox.json");
    // Locked before the read. Otherwise a handoff save and a sync could both read the same state,
    // and the later save would put back the old accepted record or the old handoff.
    const auto lock = eng::lock_state_file(attempt_id, "outbox.json");
    auto read = read_outbox(path);
    // Kept for the candidate to recover by hand, since this save would replace it.
    if (read.damaged) eng::set_aside(path);
    change(read.outbox);
    save_outbox(attempt_id, read.outbox);
    return std::move(read.outbox);
}

AuthoredOutbox eng_authored_outbox(std::string_view attempt_id) { return load_outbox(eng::valid_attempt_id(attempt_id)); }

std::string eng_authored_save_handoff(std::string_view attempt_id, std::map<std::string, std::string> handoff,
                                      std::string ai_use) {
    const auto id = eng::valid_attempt_id(attempt_id);
    // Checked before the update, so a refused handoff leaves the saved one alone.
    eng_freeze::check_handoff(handoff, ai_use);
    // Taken once, so the time returned to the caller is the same as the one stored.
    const auto saved_at = eng::now_iso();
    update_outbox(id, [&](AuthoredOutbox& outbox) {
        // Replaces the whole map: an answer left out of the new handoff is gone. The accepted and
        // conflict fields keep their values.
        outbox.handoff = std::move(handoff);
        outbox.ai_use = std::move(ai_use);
        outbox.handoff_saved_at = saved_at;
    });
    return saved_at;
}

}  // namespace quorin::eng_authored
