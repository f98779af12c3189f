#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quorin::error {

// The twelve kinds, in the order of their reference codes (QUORIN-E1001..E1012).
enum class Kind {
    NoSession,
    AlreadySubmitted,
    PathEscape,
    Integrity,
    NotFound,
    RevisionConflict,
    Platform,
    Auth,
    Execution,
    Io,
    SessionLocked,
    VersionBlocked,
};

// The one error type of every operation. Thrown where the failure is found and
// turned into the error body once, at the command boundary.
class AppError : public std::exception {
public:
    // Kinds without fields.
    explicit AppError(Kind kind);
    // Kinds carrying one text: Integrity, NotFound, Platform, Auth, Execution, Io.
    AppError(Kind kind, std::string text);

    static AppError revision_conflict(std::uint64_t expected, std::uint64_t actual);
    static AppError session_locked(std::uint32_t process_id);
    static AppError version_blocked(std::string current, std::string minimum);

    Kind kind() const { return m_kind; }
    // The carried text (empty for kinds without one); for VersionBlocked the current version.
    const std::string& text() const { return m_text; }
    const std::string& minimum() const { return m_minimum; }
    std::uint64_t expected() const { return m_expected; }
    std::uint64_t actual() const { return m_actual; }
    std::uint32_t process_id() const { return static_cast<std::uint32_t>(m_expected); }

    // The user text, complete and not redacted.
    std::string to_string() const;
    const char* what() const noexcept override { return m_display.c_str(); }
    // Internal rendering for failure messages; never used in a body, record or the ring.
    std::string debug() const;

private:
    AppError(Kind kind, std::string text, std::string minimum, std::uint64_t expected, std::uint64_t actual);

    Kind m_kind;
    std::string m_text;
    std::string m_minimum;
    std::uint64_t m_expected = 0;
    std::uint64_t m_actual = 0;
    std::string m_display;
};

const char* kind_text(Kind kind);
const char* reference_code(Kind kind);

// The kind text's reference code, or "QUORIN-E1000" for a text that is none of the twelve.
const char* reference_for_kind_text(const std::string& kind_text);

// Records the error in the diagnostics ring, redacted, and answers the error body:
// {code, ref, message} plus expected_rev/actual_rev for a revision conflict.
nlohmann::ordered_json into_error_body(const AppError& error);

// Turns whatever escaped an operation into an AppError: AppError as it is, file-system
// and JSON failures as Io with their description, anything else as an internal Execution error.
AppError from_current_exception();

}  // namespace quorin::error
