// The folder listing of a 100,000-file tree (its entry limit raised above the tree),
// against `git ls-files -co --exclude-standard` of the same tree, which walks it under
// the same kind of ignore rules, on the same machine in the same run.
#include "projects/collect.hpp"

#include <fmt/format.h>

#include "timing.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

}  // namespace

int main() {
    const auto root = make_tree();
    const auto canonical = stdfs::canonical(root);
    std::size_t listed = 0;
    const double ours = median_ms(7, [&] { listed = quorin::collect::list(canonical, 1'000'000, 40).files.size(); });
    const double git = median_ms(7, [&] { run({"git", "ls-files", "-co", "--exclude-standard"}, root); });
    std::printf("collect::list of %zu files   %9.2f ms   git ls-files -co --exclude-standard %9.2f ms   ratio %.2f\n",
                listed, ours, git, ours / git);
    stdfs::remove_all(root);
}
