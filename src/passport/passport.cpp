/*
 * Candidate profile and passport actions, each one blocking call to the platform or a page opened
 * in the browser. Platform actions share one order: require sign-in, trim and check the input,
 * then build a client and send. Bad input is therefore refused before any request is made. Profile
 * reads and writes and adding a project go through Platform's own methods, while the passport
 * export and project removal build their requests here.
 */
#include "passport/passport.hpp"

#include "core/config.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "service/auth.hpp"
#include "service/platform.hpp"
#include "sys/opener.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace quorin::passport {

namespace {

using error::AppError;
using error::Kind;

constexpr const char* UNREACHABLE = "could not reach platform";
// Compared with text::char_count and not with the byte size, so a name in a multi-byte script is
// not cut short by its encoding.
constexpr std::size_t DISPLAY_NAME_LIMIT = 80;

// Explicit ranges instead of std::isalnum, which depends on the locale and is undefined for
// negative char values, as the bytes of non-ASCII text can be.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Turns the opener's runtime_error into an AppError of kind Execution, keeping its reason in the
// message.
void open_web(const std::string& url) {
    try {
        sys::opener::open_url(url);
    } catch (const std::runtime_error& e) {
        throw AppError{Kind::Execution, fmt::format("Could not open Quorin web: {}", e.what())};
    }
}

}  // namespace

bool is_repo_shape(std::string_view text) {
    const auto slash = text.find('/');
    // Requires text on both sides of the first slash. For "acme/" the slash is at 4 and 4 + 1
    // equals the size, so it is refused. A second slash needs no test of its own: "a/b/c" leaves
    // "b/c" as the name, and the loop over the name rejects '/'.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return false;
    for (const char c : text.substr(0, slash))
        if (!is_ascii_alnum(c) && c != '-') return false;
    for (const char c : text.substr(slash + 1))
        if (!is_ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

std::optional<platform::EngineerProfileView> get_profile() {
    auth::require_signed_in("sign in first, then open your profile");
    return platform::Platform{}.get_profile();
}

platform::EngineerProfileView update_profile(const std::string& display_name, const std::string& headline,
                                             const std::string& role) {
    // The gate comes first: signed out, even an empty name gets the sign-in message.
    auth::require_signed_in("sign in first, then edit your profile");
    // Emptiness and length are judged on the trimmed name, so a name of blanks is refused and
    // outer spaces do not use up the limit. Headline and role are trimmed too but may be empty.
    const auto name = text::trim(display_name);
    if (name.empty()) throw AppError{Kind::Execution, "enter the name employers should see"};
    if (text::char_count(name) > DISPLAY_NAME_LIMIT)
        throw AppError{Kind::Execution, "keep your display name under 80 characters"};
    const platform::Platform client;
    return client.update_profile(std::string{name}, std::string{text::trim(headline)}, std::string{text::trim(role)});
}

std::optional<platform::PassportView> get_passport() {
    auth::require_signed_in("sign in first, then open your profile");
    const platform::Platform client;
    const auto response = client.send(client.authed(platform::Method::Get, "/api/passport/export"), UNREACHABLE);
    // Must come before client.check: a 404 here means there is no passport, which is an empty
    // result and not an error.
    if (response.status == 404) return std::nullopt;
    const auto body = platform::read_free_json(client.check(response, "load passport"), "bad passport response");
    return platform::PassportView::from_export(body);
}

json::Value remove_project(const std::string& repo) {
    auth::require_signed_in("sign in first, then edit your profile");
    const auto trimmed = text::trim(repo);
    // Guards the query built below: "a/b&x=1" fails on '&', so the text cannot add a second
    // parameter.
    if (!is_repo_shape(trimmed)) throw AppError{Kind::Execution, "unknown project"};
    const platform::Platform client;
    // The accepted characters need no escaping; the "/" stands as it is in the query.
    const auto request = client.authed(platform::Method::Delete, fmt::format("/api/passport/projects?repo={}", trimmed));
    return platform::read_free_json(client.check(client.send(request, UNREACHABLE), "remove project"),
                                    "bad remove-project response");
}

json::Value add_project(const std::string& repository, const std::string& contribution,
                        const std::optional<std::string>& github_login) {
    // The gate comes first: signed out, even an empty repository gets the sign-in message.
    auth::require_signed_in("sign in first, then add a project");
    const auto repo = text::trim(repository);
    if (repo.empty()) throw AppError{Kind::Execution, "enter a repository as owner/name"};
    if (!is_repo_shape(repo)) throw AppError{Kind::Execution, "choose a repository as owner/name"};
    const platform::Platform client;
    // The login is handed on exactly as given, unset or not, without trimming or checks.
    return client.add_project(std::string{repo}, std::string{text::trim(contribution)}, github_login);
}

// No sign-in is required to open a page. The path brings its own leading slash, so a base ending
// in one would double it.
void open_profile_web() { open_web(config::platform_base() + "/app/candidate/profile"); }

void open_inbox_web() { open_web(config::platform_base() + "/app/desk/inbox"); }

}  // namespace quorin::passport
