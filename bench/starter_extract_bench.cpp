// The starter extraction of a 50 MiB, 2,000-entry archive, against `bsdtar -xf` of the
// same archive on the same machine. BM_ExtractStarter hashes the archive itself, as a
// caller without the download would; BM_ExtractDownloadedStarter is what the
// preparation runs, the archive's hash having been taken while its bytes arrived.
#include "eng/eng_package.hpp"
#include "support/zip_builder.hpp"
#include "sys/digest.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Times the unpacking of one in-memory zip by the library, with and without a hash known
// beforehand, and by a bsdtar child process. All three take their bytes from archive(), which
// builds them once. Each iteration unpacks into a numbered folder of its own, which is deleted
// while the clock is paused, and the root above it goes when the benchmark ends.
extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using quorin::test::ZipBuilder;

// 1,999 files of 26,000 bytes below 40 folders, and the root folder: 2,000 entries.
// The bytes are random, as the content of a starter that fills its 50 MiB would be.
const std::string& archive() {
    // The file contents come to 1,999 × 26,000 = 51,974,000 bytes, a little under 50 MiB
    // (52,428,800). The fixed seed gives the same bytes in every run.
    static const std::string bytes = [] {
        std::mt19937_64 random{42};
        ZipBuilder b;
        b.dir("starter/");
        for (int i = 0; i < 1'999; ++i) {
            std::string data(26'000, '\0');
            for (std::size_t k = 0; k < data.size(); k += 8) {
                const auto v = random();
                // Copies eight random bytes at a time; the minimum keeps the last copy inside the
                // buffer if the size stops being a multiple of eight.
                std::memcpy(data.data() + k, &v, std::min<std::size_t>(8, data.size() - k));
            }
            b.file("starter/pkg" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".bin", std::move(data));
        }
        return b.build();
    }();
    return bytes;
}

// The process id keeps two runs at the same time apart, and the name separates the benchmarks
// within one run. Whatever an earlier process left under the same path is removed first.
stdfs::path fresh_folder(const char* name) {
    const auto dir = stdfs::temp_directory_path() / fmt::format("quorin-bench-{}-{}", name, ::getpid());
    stdfs::remove_all(dir);
    stdfs::create_directories(dir);
    return dir;
}

void extract(benchmark::State& state, bool hashed_on_arrival) {
    const auto& bytes = archive();
    const auto hash = quorin::sys::digest::sha256_hex(bytes);
    // The hash is computed before the loop, so its cost is in neither figure; an empty `known`
    // leaves the extraction to hash the archive within the timed part.
    const auto known = hashed_on_arrival ? std::optional<std::string>{hash} : std::nullopt;
    const auto root = fresh_folder(hashed_on_arrival ? "downloaded" : "extract");
    int run = 0;
    for (auto _ : state) {
        const auto attempt = root / std::to_string(run++);
        const auto files = quorin::eng_package::extract_starter(bytes, hash, "starter", attempt, known);
        // Uses the result so that the compiler cannot drop it as unused.
        benchmark::DoNotOptimize(files.data());
        state.PauseTiming();
        stdfs::remove_all(attempt);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["archive_MiB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    stdfs::remove_all(root);
}

void BM_ExtractStarter(benchmark::State& state) { extract(state, false); }
void BM_ExtractDownloadedStarter(benchmark::State& state) { extract(state, true); }

void BM_BsdtarExtract(benchmark::State& state) {
    const auto& bytes = archive();
    const auto root = fresh_folder("bsdtar");
    const auto file = root / "starter.zip";
    // The temporary stream is flushed and closed here, before the first child opens the archive.
    std::ofstream{file, std::ios::binary}.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    int run = 0;
    for (auto _ : state) {
        const auto target = root / std::to_string(run++);
        // bsdtar changes into the -C folder and does not create it, so it must exist first; this
        // small cost is part of the time.
        stdfs::create_directories(target);
        // These strings own the text that argv points to and must live until the spawn.
        const std::string path = file.string();
        const std::string into = target.string();
        const char* argv[] = {"bsdtar", "-xf", path.c_str(), "-C", into.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "bsdtar", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            state.SkipWithError("bsdtar could not start");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("bsdtar failed");
            break;
        }
        state.PauseTiming();
        stdfs::remove_all(target);
        state.ResumeTiming();
    }
    // Counts archive bytes, as extract() does, so the throughput figures can be compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    stdfs::remove_all(root);
}

}  // namespace

// Wall time puts all three on the same footing, since bsdtar's work happens in another process.
BENCHMARK(BM_ExtractStarter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ExtractDownloadedStarter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_BsdtarExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_MAIN();
