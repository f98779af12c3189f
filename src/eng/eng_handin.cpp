#include "eng/eng_handin.hpp"

#include "eng/eng.hpp"
#include "sys/url.hpp"

#include <algorithm>
#include <optional>

namespace quorin::eng {

namespace {

constexpr std::string_view STORAGE_PATH = "/storage/v1/object/upload/sign/eng-submissions/";

std::uint16_t effective_port(const sys::url::Url& url) {
    if (url.port) return *url.port;
    return url.scheme == "https" ? 443 : 80;
}

// The signed address as parsed once: the check and the request both use this parse, so
// nothing can be read one way when checked and another way when sent.
std::optional<sys::url::Url> allowed_upload_address(std::string_view signed_url, std::string_view storage_base) {
    auto address = sys::url::parse(signed_url);
    const auto base = sys::url::parse(storage_base);
    if (!address || !base) return std::nullopt;
    const bool local = address->host == "localhost" || address->host == "127.0.0.1";
    if (address->scheme != "https" && !(address->scheme == "http" && local)) return std::nullopt;
    if (address->scheme != base->scheme || address->host != base->host) return std::nullopt;
    if (effective_port(*address) != effective_port(*base)) return std::nullopt;
    // Credentials in the address would reach storage in a header of their own.
    if (!address->username.empty() || !address->password.empty()) return std::nullopt;
    if (address->path.rfind(STORAGE_PATH, 0) != 0) return std::nullopt;
    const auto pairs = sys::url::parse_form(address->query.value_or(""));
    const bool token = std::any_of(pairs.begin(), pairs.end(),
                                   [](const auto& pair) { return pair.first == "token" && !pair.second.empty(); });
    if (!token) return std::nullopt;
    return address;
}

}  // namespace

eng_package::PackagePlan eng_package_preview(std::string_view attempt_id) {
    const auto id = valid_attempt_id(attempt_id);
    const auto record = require_local(id);
    const auto project = local_project_dir(record);
    return eng_package::plan_package(project, record.starter_root, starter_map(record));
}

bool signed_upload_url_allowed(std::string_view signed_url, std::string_view storage_base) {
    return allowed_upload_address(signed_url, storage_base).has_value();
}

}  // namespace quorin::eng
