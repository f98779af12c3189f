#pragma once

#include "core/json.hpp"
#include "service/platform_records.hpp"

#include <optional>
#include <string>
#include <string_view>

// The candidate's own profile and passport on the platform, and the two web pages
// about them. Nothing is kept on the computer.
namespace quorin::passport {

// "owner/name": the owner of ASCII letters, digits and "-", the name of ASCII letters,
// digits, ".", "_" and "-", exactly one "/", neither part empty.
bool is_repo_shape(std::string_view text);

// These call the platform and block; each throws error::AppError.
std::optional<platform::EngineerProfileView> get_profile();
platform::EngineerProfileView update_profile(const std::string& display_name, const std::string& headline,
                                             const std::string& role);
std::optional<platform::PassportView> get_passport();
json::Value remove_project(const std::string& repo);
// The repository trimmed and checked as owner/name, the contribution trimmed, the login
// as given; see platform::Platform::add_project for the answer.
json::Value add_project(const std::string& repository, const std::string& contribution,
                        const std::optional<std::string>& github_login);

// Hand a page of the platform's site to the browser; work signed out.
void open_profile_web();
void open_inbox_web();

}  // namespace quorin::passport
