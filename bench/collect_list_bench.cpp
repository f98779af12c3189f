// The folder listing beside `git ls-files -co --exclude-standard`, which walks the same
// tree under the same ignore rules, on the same machine in the same run.
//
//   build/quorin_collect_bench                   a generated 100,000-file tree (its entry
//                                                limit raised above the tree)
//   build/quorin_collect_bench [-n RUNS] DIR...  checkouts of real repositories: the answer
//                                                of collect_list (listing, the repository's
//                                                exclude files and the JSON text)
//
// For a checkout it prints the first run of each, then the median of RUNS runs taken in
// turn (ours, git, ours, ...), and the ratio of the medians.
#include "projects/collect.hpp"
#include "projects/collect_git.hpp"
#include "projects/projects.hpp"

#include <fmt/format.h>

#include "timing.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

int run(std::vector<const char*> argv, const stdfs::path& folder) {
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

void touch(const stdfs::path& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) std::exit(1);
    [[maybe_unused]] const auto n = ::write(fd, "x\n", 2);
    ::close(fd);
}

// 100,000 files: 20 packages of 50 folders of 100 files, two levels below the root, plus
// ignored build output and a dependency folder that neither walk descends into.
stdfs::path make_tree() {
    const auto root = stdfs::temp_directory_path() / fmt::format("quorin-bench-list-{}", ::getpid());
    stdfs::remove_all(root);
    for (int p = 0; p < 20; ++p) {
        for (int f = 0; f < 50; ++f) {
            const auto folder = root / fmt::format("pkg{}", p) / fmt::format("mod{}", f);
            stdfs::create_directories(folder);
            for (int i = 0; i < 100; ++i) touch(folder / fmt::format("file{}.ts", i));
        }
        stdfs::create_directories(root / fmt::format("pkg{}", p) / "out-tmp");
        touch(root / fmt::format("pkg{}", p) / "out-tmp" / "a.o");
    }
    stdfs::create_directories(root / "node_modules" / "dep");
    touch(root / "node_modules" / "dep" / "index.js");
    std::ofstream{root / ".gitignore"} << "out-tmp/\nnode_modules/\n*.log\n";
    run({"git", "init", "-q"}, root);
    return root;
}

double elapsed_ms(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void synthetic() {
    const auto root = make_tree();
    const auto canonical = stdfs::canonical(root);
    std::size_t listed = 0;
    const double ours = median_ms(7, [&] { listed = quorin::collect::list(canonical, 1'000'000, 40).files.size(); });
    const double git = median_ms(7, [&] { run({"git", "ls-files", "-co", "--exclude-standard"}, root); });
    std::printf("collect::list of %zu files   %9.2f ms   git ls-files -co --exclude-standard %9.2f ms   ratio %.2f\n",
                listed, ours, git, ours / git);
    stdfs::remove_all(root);
}

void checkout(const stdfs::path& folder, int runs) {
    const auto root = stdfs::canonical(folder);
    const auto listed = quorin::collect::list(root, 50'000, 40, quorin::collect::git_excludes(root)).files.size();
    std::vector<double> ours;
    std::vector<double> git;
    std::size_t answered = 0;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(elapsed_ms([&] { answered += quorin::projects::listing_view(root).size(); }));
        git.push_back(elapsed_ms([&] { run({"git", "ls-files", "-co", "--exclude-standard"}, root); }));
    }
    const double a = median(ours);
    const double b = median(git);
    std::printf("%s: %zu files listed, %zu bytes of answer\n", root.filename().c_str(), listed, answered / runs);
    std::printf("  first run   collect_list %8.1f ms   git ls-files -co --exclude-standard %8.1f ms\n", ours.front(),
                git.front());
    std::printf("  median of %d collect_list %8.1f ms   git ls-files -co --exclude-standard %8.1f ms   ratio %.2f\n",
                runs, a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 11;
    std::vector<stdfs::path> folders;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            folders.emplace_back(argv[i]);
        }
    }
    if (folders.empty()) {
        synthetic();
        return 0;
    }
    for (const auto& folder : folders) checkout(folder, runs);
}
