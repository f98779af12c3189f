// The working-tree comparison of a 100,000-file repository whose index git just wrote
// (its 20,000-entry cap raised for the run), and again with 1,000 files touched (new
// times, the same content), against `git status --porcelain` on the same tree, on the
// same machine in the same run. Ours reads and parses the index too.
#include "projects/collect_git.hpp"
#include "sys/folder.hpp"

#include "timing.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;
namespace collect = quorin::collect;

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string git(const stdfs::path& repo) {
    return fmt::format("cd '{}' && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -c user.name=B "
                       "-c user.email=b@example.com -c init.defaultBranch=main ",
                       repo.string());
}

// 100,000 small files: 20 packages of 50 folders of 100 files.
stdfs::path make_repo() {
    const auto root = stdfs::temp_directory_path() / fmt::format("quorin-bench-git-{}", ::getpid());
    stdfs::remove_all(root);
    for (int p = 0; p < 20; ++p)
        for (int f = 0; f < 50; ++f) {
            const auto folder = root / fmt::format("pkg{}", p) / fmt::format("mod{}", f);
            stdfs::create_directories(folder);
            for (int i = 0; i < 100; ++i)
                std::ofstream{folder / fmt::format("file{}.ts", i)} << "export const v" << i << " = " << p * f << ";\n";
        }
    shell(git(root) + "init -q && " + git(root) + "add -A && " + git(root) + "commit -q -m all");
    shell(git(root) + "status --porcelain > /dev/null");
    return root;
}

std::uint32_t compare(const stdfs::path& repo) {
    auto index = quorin::sys::folder::RegularFile::open(repo / ".git" / "index", quorin::sys::folder::Links::Follow);
    const auto parsed = collect::parse_git_index(index->read_all(1u << 28), collect::ObjectFormat::Sha1);
    const auto result = collect::compare_worktree(repo, parsed.entries, "", collect::CompareRules{}, 1'000'000);
    if (result.stop) {
        std::fprintf(stderr, "stopped: %s\n", result.stop->c_str());
        std::exit(1);
    }
    return result.modified;
}

// New times for 1,000 files, the content unchanged.
void touch_thousand(const stdfs::path& repo, long seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    for (int i = 0; i < 1000; ++i) {
        const auto file = repo / fmt::format("pkg{}", i % 20) / fmt::format("mod{}", (i / 20) % 50) / "file7.ts";
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
}

}  // namespace

int main() {
    const auto repo = make_repo();
    const auto status = git(repo) + "status --porcelain > /dev/null";
    std::uint32_t modified = 0;

    double ours = median_ms(7, [&] { modified = compare(repo); });
    double theirs = median_ms(7, [&] { shell(status); });
    std::printf("clean tree:       compare_worktree %8.2f ms (%u modified)   git status --porcelain %8.2f ms   ratio %.2f\n",
                ours, modified, theirs, ours / theirs);

    // Each run meets 1,000 files with times the index does not know, as the first run
    // after touching them does; git's run also rewrites the index, as it always would.
    long stamp = 1'700'000'000;
    std::vector<double> mine, gits;
    for (int run = 0; run < 7; ++run) {
        touch_thousand(repo, ++stamp);
        mine.push_back(median_ms(1, [&] { modified = compare(repo); }));
        touch_thousand(repo, ++stamp);
        gits.push_back(median_ms(1, [&] { shell(status); }));
    }
    std::sort(mine.begin(), mine.end());
    std::sort(gits.begin(), gits.end());
    ours = mine[mine.size() / 2];
    theirs = gits[gits.size() / 2];
    std::printf("1,000 touched:    compare_worktree %8.2f ms (%u modified)   git status --porcelain %8.2f ms   ratio %.2f\n",
                ours, modified, theirs, ours / theirs);
    stdfs::remove_all(repo);
}
