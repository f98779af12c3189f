// sim_files_list through quorin-devbridge on two project folders of 20,000 files, beside
// `find <folder> -type f | wc -l` (and ripgrep's file listing where it is installed) on
// the same folder in the same run, all warm. Prints the medians and our ratio to each.
//
//   build/quorin_files_bench [runs]
#include "support/attempt_home.hpp"
#include "support/bridge_process.hpp"

#include <fmt/format.h>

#include "timing.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace quorin;
namespace stdfs = std::filesystem;

namespace {

// Warm first: every figure is taken with the folder in the page cache.
double warm_median_ms(int runs, const std::function<void()>& once) {
    once();
    return median_ms(runs, once);
}

// Runs a shell pipeline and answers its output.
std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error{"popen failed"};
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

std::string quoted(const stdfs::path& path) { return "'" + path.string() + "'"; }

void fill(const stdfs::path& root, const std::string& folder, int folders, int files_each, const char* extension) {
    for (int d = 0; d < folders; ++d) {
        const auto dir = root / folder / fmt::format("d{:03}", d);
        stdfs::create_directories(dir);
        for (int f = 0; f < files_each; ++f)
            std::ofstream{dir / fmt::format("f{:03}.{}", f, extension)} << "line " << f << "\n";
    }
}

void measure(const char* name, const test::AttemptHome& attempt, const test::BridgeProcess& bridge, int runs,
             bool with_rg) {
    const nlohmann::json args{{"attemptId", test::AttemptHome::ID}};
    std::size_t listed = 0;
    bool truncated = false;
    const auto ours = warm_median_ms(runs, [&] {
        const auto answer = bridge.call("sim_files_list", args);
        if (answer.status != 200) throw std::runtime_error{"sim_files_list failed: " + answer.body};
        const auto listing = answer.json();
        listed = listing["files"].size();
        truncated = listing["truncated"].get<bool>();
    });
    const auto find_command = "find " + quoted(attempt.project) + " -type f | wc -l";
    std::string found;
    const auto find = warm_median_ms(runs, [&] { found = shell(find_command); });
    fmt::print("{}\n  sim_files_list (dev bridge): {:8.2f} ms  ({} files listed, truncated {})\n", name, ours, listed,
               truncated);
    fmt::print("  find -type f | wc -l:        {:8.2f} ms  ({} files)  ratio ours/find {:.2f}\n", find,
               std::stoul(found), ours / find);
    if (with_rg) {
        const auto rg = warm_median_ms(runs, [&] {
            shell("rg --files --hidden --no-ignore " + quoted(attempt.project) + " | wc -l");
        });
        fmt::print("  rg --files --hidden --no-ignore: {:8.2f} ms  ratio ours/rg {:.2f}\n", rg, ours / rg);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const bool with_rg = std::system("command -v rg >/dev/null 2>&1") == 0;
    if (!with_rg) fmt::print("ripgrep is not installed; comparing with find only\n");

    test::AttemptHome attempt;
    test::BridgeProcess bridge;
    // About 1,500 source files; the rest in dependency and repository folders.
    fill(attempt.project, "src", 30, 50, "py");
    fill(attempt.project, "node_modules", 120, 100, "js");
    fill(attempt.project, ".git/objects", 65, 100, "obj");
    measure("20,000 files, 1,500 of them in the source tree", attempt, bridge, runs, with_rg);

    stdfs::remove_all(attempt.project);
    fill(attempt.project, "src", 100, 200, "txt");
    measure("20,000 listable files", attempt, bridge, runs, with_rg);
    return 0;
}
