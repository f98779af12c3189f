// The files status of an authored project at the package plan's limits (300 text files,
// 20 MB), against `sha256sum` over the same files on the same machine. The status walks
// the folder under the plan's rules, reads every file, checks it is UTF-8 text and
// fingerprints the set; sha256sum only reads and hashes.
#include "authored/eng_authored.hpp"
#include "eng/eng.hpp"
#include "sys/fs.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Times a status call made inside this process against one child process that hashes the same
// files, then prints how many times longer the call takes. Both benchmarks get their files from
// project(), which builds the folder on first use and hands back the same one afterwards, so the
// set-up stays outside the timed loops. Keeping notes the times while the console report is
// written, and main reads them back for the ratio before it deletes the folder.
extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using namespace quorin;

constexpr const char* ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr int FILES = 300;
// 300 × 69,900 is 20,970,000 bytes, 1,520 below 20 MiB (20,971,520), so raising either number can
// cross the limit.
constexpr std::size_t FILE_BYTES = 69'900;  // 300 of them stay within 20 MB

struct Project {
    stdfs::path home;
    stdfs::path dir;
    std::vector<std::string> paths;
};

// Made once: a project of random printable text, its local record and an outbox that
// holds its fingerprint, so the status answers "accepted" after the whole comparison.
const Project& project() {
    // The library may call a benchmark function several times while it settles the iteration
    // count; the static keeps the files from being written again each time.
    static const Project p = [] {
        Project out;
        out.home = stdfs::temp_directory_path() / fmt::format("quorin-bench-status-{}", ::getpid());
        stdfs::remove_all(out.home);
        eng::init(out.home / "data", out.home / "Documents");
        out.dir = eng::planned_project_dir(ID, eng_authored::ROOT);
        std::mt19937_64 random{7};
        // The range is printable ASCII, so every byte is valid UTF-8 by itself.
        std::uniform_int_distribution<int> printable{0x20, 0x7e};
        for (int i = 0; i < FILES; ++i) {
            // The remainder spreads the files over 20 folders of 15: files 0, 20, 40 and so on go
            // to pkg0.
            const auto relative = fmt::format("pkg{}/module{}.py", i % 20, i);
            std::string text(FILE_BYTES, ' ');
            for (auto& c : text) c = static_cast<char>(printable(random));
            stdfs::create_directories((out.dir / relative).parent_path());
            // The temporary stream closes at the end of the statement, so each file is complete
            // before the fingerprint is taken below.
            std::ofstream{out.dir / relative, std::ios::binary} << text;
            out.paths.push_back((out.dir / relative).string());
        }
        eng::EngLocalState record;
        record.attempt_id = ID;
        record.project_dir = sys::fs::display_path(out.dir);
        record.starter_root = eng_authored::ROOT;
        record.starter_sha256 = std::string(64, 'a');
        record.materialized_at = eng::now_iso();
        eng::save_local(record);
        const auto fingerprint = eng_authored::entries_fingerprint(eng_authored::collect_files(ID));
        eng_authored::update_outbox(ID, [&](eng_authored::AuthoredOutbox& o) {
            o.accepted = eng_authored::AcceptedFiles{1, std::nullopt, fingerprint, eng::now_iso()};
        });
        return out;
    }();
    return p;
}

void BM_FilesStatus(benchmark::State& state) {
    const auto& p = project();
    for (auto _ : state) {
        const auto status = eng_authored::eng_authored_files_status(ID);
        // Any other state means that the call did different work, so the run is reported as an
        // error and not as a time.
        if (status.state != eng_authored::SyncState::Accepted) {
            state.SkipWithError("the status did not find the files accepted");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILES * FILE_BYTES));
    state.counters["files"] = static_cast<double>(p.paths.size());
}

void BM_Sha256sum(benchmark::State& state) {
    const auto& p = project();
    // The pointers refer to strings inside the static project, which outlives every spawn. The
    // casts only satisfy the signature of posix_spawnp.
    std::vector<char*> argv{const_cast<char*>("sha256sum")};
    for (const auto& path : p.paths) argv.push_back(const_cast<char*>(path.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("sha256sum could not start");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child ended by a signal has no exit code, so WIFEXITED is tested first.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sha256sum failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILES * FILE_BYTES));
}

}  // namespace

// Wall time is needed because the child's work does not count in this process's CPU time.
BENCHMARK(BM_FilesStatus)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

namespace {

// Keeps each benchmark's time per iteration, to print the ratio at the end.
class Keeping : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Matches by prefix because the library appends the settings to the name, such as the minimum
    // time. Answers nothing when a filter left the benchmark out.
    std::optional<double> time(const std::string& prefix) const {
        for (const auto& [name, t] : m_times)
            if (name.rfind(prefix, 0) == 0) return t;
        return std::nullopt;
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Keeping reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.time("BM_FilesStatus");
    const auto floor = reporter.time("BM_Sha256sum");
    // The ratio is left out unless both benchmarks ran and the divisor is above zero.
    if (ours && floor && *floor > 0)
        fmt::print("files status / sha256sum: {:.2f} ms / {:.2f} ms = {:.2f}\n", *ours, *floor, *ours / *floor);
    benchmark::Shutdown();
    std::error_code ignored;
    // The path is built again because calling project() here would create the files when a filter
    // had skipped both benchmarks. The error code keeps a failed removal from throwing.
    stdfs::remove_all(stdfs::temp_directory_path() / fmt::format("quorin-bench-status-{}", ::getpid()), ignored);
    return 0;
}
