/*
 * Defines the error type that operations throw and the ways it is shown: user text, debug text,
 * kind text, reference code and JSON body. The user text is built once, in the constructor, and
 * what() and to_string() both return it. At the command boundary from_current_exception turns a
 * caught exception into an AppError, and into_error_body records it in the diagnostics ring while
 * building the answer.
 */
#include "core/error.hpp"

#include "core/diagnostics_ring.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <system_error>

namespace quorin::error {

namespace {

// This table and the two after it are indexed by the numeric value of Kind, so all three must keep
// the order of the enum. A new kind needs an entry in each.
constexpr std::array<const char*, 12> KIND_TEXTS = {
    "no_session", "already_submitted", "path_escape", "integrity_error",
    "not_found", "revision_conflict", "platform_error", "auth_required",
    "execution_error", "io_error", "session_locked", "version_blocked",
};

constexpr std::array<const char*, 12> REFERENCE_CODES = {
    "QUORIN-E1001", "QUORIN-E1002", "QUORIN-E1003", "QUORIN-E1004",
    "QUORIN-E1005", "QUORIN-E1006", "QUORIN-E1007", "QUORIN-E1008",
    "QUORIN-E1009", "QUORIN-E1010", "QUORIN-E1011", "QUORIN-E1012",
};

constexpr std::array<const char*, 12> VARIANT_NAMES = {
    "NoSession", "AlreadySubmitted", "PathEscape", "Integrity",
    "NotFound", "RevisionConflict", "Platform", "Auth",
    "Execution", "Io", "SessionLocked", "VersionBlocked",
};

std::size_t index(Kind kind) { return static_cast<std::size_t>(kind); }

// The two numbers depend on the kind: a revision conflict uses both, a locked session reads its
// process id from expected. The line after the switch is reached only by a value outside the enum.
std::string display(Kind kind, const std::string& text, const std::string& minimum,
                    std::uint64_t expected, std::uint64_t actual) {
    switch (kind) {
    case Kind::NoSession: return "no active session";
    case Kind::AlreadySubmitted: return "session already submitted";
    case Kind::PathEscape: return "path escapes the workspace";
    case Kind::Integrity: return "assignment integrity check failed: " + text;
    case Kind::NotFound: return "file not found: " + text;
    case Kind::RevisionConflict:
        return fmt::format("revision conflict: expected rev {}, server rev {}", expected, actual);
    case Kind::Platform: return "platform error: " + text;
    case Kind::Auth: return "authentication required: " + text;
    case Kind::Execution: return "execution error: " + text;
    case Kind::Io: return "io error: " + text;
    case Kind::SessionLocked:
        return fmt::format(
            "this assignment is already open in another Quorin window on this computer "
            "(process {}); close it there first",
            expected);
    case Kind::VersionBlocked:
        return fmt::format(
            "this app version ({}) is below the minimum supported by the platform ({}); "
            "update Quorin to continue",
            text, minimum);
    }
    return "unknown error";
}

}  // namespace

// m_display is computed from the members before it, so it must stay declared after them. It uses
// the shortened texts, not the arguments. The parameter named text does not get in the way of
// text::excerpt, since a name before :: is looked up among namespaces and types.
AppError::AppError(Kind kind, std::string text, std::string minimum, std::uint64_t expected,
                   std::uint64_t actual)
    : m_kind{kind},
      // Most texts quote something from outside: a path, an argument, a platform answer.
      m_text{text::excerpt(text, text::MESSAGE_CHARS)},
      m_minimum{text::excerpt(minimum, text::MESSAGE_CHARS)},
      m_expected{expected},
      m_actual{actual},
      m_display{display(m_kind, m_text, m_minimum, m_expected, m_actual)} {}

AppError::AppError(Kind kind) : AppError{kind, {}, {}, 0, 0} {}

AppError::AppError(Kind kind, std::string text) : AppError{kind, std::move(text), {}, 0, 0} {}

AppError AppError::revision_conflict(std::uint64_t expected, std::uint64_t actual) {
    return AppError{Kind::RevisionConflict, {}, {}, expected, actual};
}

// The process id travels in the expected field, from which process_id() narrows it back to 32
// bits.
AppError AppError::session_locked(std::uint32_t process_id) {
    return AppError{Kind::SessionLocked, {}, {}, process_id, 0};
}

AppError AppError::version_blocked(std::string current, std::string minimum) {
    return AppError{Kind::VersionBlocked, std::move(current), std::move(minimum), 0, 0};
}

std::string AppError::to_string() const { return m_display; }

// The {:?} format puts a text in quotes and escapes it, so NotFound with a.txt gives
// NotFound("a.txt"). Kinds without fields give their bare name.
std::string AppError::debug() const {
    switch (m_kind) {
    case Kind::RevisionConflict:
        return fmt::format("RevisionConflict {{ expected: {}, actual: {} }}", m_expected, m_actual);
    case Kind::SessionLocked: return fmt::format("SessionLocked({})", m_expected);
    case Kind::VersionBlocked:
        return fmt::format("VersionBlocked {{ current: {:?}, minimum: {:?} }}", m_text, m_minimum);
    case Kind::NoSession:
    case Kind::AlreadySubmitted:
    case Kind::PathEscape: return VARIANT_NAMES[index(m_kind)];
    default: return fmt::format("{}({:?})", VARIANT_NAMES[index(m_kind)], m_text);
    }
}

const char* kind_text(Kind kind) { return KIND_TEXTS[index(kind)]; }

const char* reference_code(Kind kind) { return REFERENCE_CODES[index(kind)]; }

// The position in KIND_TEXTS selects the code: "io_error" stands at index 9 and gives
// "QUORIN-E1010".
const char* reference_for_kind_text(const std::string& text) {
    for (std::size_t i = 0; i < KIND_TEXTS.size(); ++i)
        if (text == KIND_TEXTS[i]) return REFERENCE_CODES[i];
    return "QUORIN-E1000";
}

// Every call adds a note to the ring, so call it once per failure. The body carries the message
// unredacted; redaction applies to the recorded copy.
nlohmann::ordered_json into_error_body(const AppError& error) {
    diagnostics::note_error(kind_text(error.kind()), error.to_string());
    nlohmann::ordered_json body;
    body["code"] = kind_text(error.kind());
    body["ref"] = reference_code(error.kind());
    body["message"] = error.to_string();
    if (error.kind() == Kind::RevisionConflict) {
        body["expected_rev"] = error.expected();
        body["actual_rev"] = error.actual();
    }
    return body;
}

// Call it from inside a catch handler: the bare throw needs a current exception, and without one
// the program terminates. The handlers run from the specific to the general, because the library
// errors and ReadError also derive from std::exception and would otherwise end as internal errors.
AppError from_current_exception() {
    try {
        throw;
    } catch (const AppError& e) {
        return e;
    } catch (const std::filesystem::filesystem_error& e) {
        // The code's message holds the system's reason without the paths that what() would add.
        return AppError{Kind::Io, e.code().message()};
    } catch (const std::system_error& e) {
        return AppError{Kind::Io, e.code().message()};
    } catch (const nlohmann::json::exception& e) {
        return AppError{Kind::Io, e.what()};
    } catch (const json::ReadError& e) {
        return AppError{Kind::Io, e.what()};
    } catch (const std::exception& e) {
        return AppError{Kind::Execution, fmt::format("internal error: {}", e.what())};
    } catch (...) {
        return AppError{Kind::Execution, "internal error"};
    }
}

}  // namespace quorin::error
