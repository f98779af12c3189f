#pragma once

#include "core/app_context.hpp"

#include <string>
#include <vector>

namespace quorin::shell {

struct Arguments {
    bool automation = false;         // "--automation": let a WebDriver drive the window (tests)
    std::vector<std::string> links;  // deep links with one of the app's schemes, in order
};

Arguments parse_arguments(const std::vector<std::string>& argv, const std::vector<std::string>& schemes);

// Runs the desktop application until its window closes; answers the exit status.
// A second launch hands its deep links to the running copy and ends.
int run(const app_context::Context& context, int argc, char** argv);

}  // namespace quorin::shell
