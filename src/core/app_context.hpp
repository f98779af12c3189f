#pragma once

#include "core/permissions.hpp"

#include <cstdint>
#include <string>
#include <vector>

// The fixed, read-only description of the application that the shell needs before it
// opens the window. Every value is fixed when the program is built.
namespace quorin::app_context {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
};

// Parses "MAJOR.MINOR.PATCH"; throws std::invalid_argument otherwise.
SemVer parse_version(std::string_view text);

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct Window {
    std::string label;
    std::string title;
    std::string url;  // of the embedded assets
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
};

// A loopback HTTP address split into its parts.
struct DevAddress {
    std::string text;
    std::string host;
    int port = 0;
};

// Parses "http://<loopback host>:<port>/..."; throws std::invalid_argument otherwise.
DevAddress parse_dev_address(std::string_view text);

struct Context {
    std::string product_name;
    std::string version;
    std::string identifier;
    Window window;
    std::string policy;              // production content security policy
    std::string development_policy;  // used instead in development builds and by the dev bridge
    std::string frontend_dist;
    DevAddress dev_address;
    std::vector<std::string> deep_link_schemes;
    std::vector<std::string> update_endpoints;
    std::string update_pubkey;  // Standard Base64 of a minisign public-key file
    PackageInfo package;
    permissions::Table permissions;
};

// Builds the application context the shell runs with. Throws std::invalid_argument
// when one of its fixed texts (version, development address, window patterns) does not
// parse, which stops start-up.
Context inner();

// The update feed's address on an update server's origin.
std::string update_endpoint(std::string_view origin);

std::string production_policy();
std::string development_policy();

}  // namespace quorin::app_context
