// Checking a 128 MiB update's minisign signature (prehashed, and the legacy form over
// the whole file) with the updater's own verifier, read from disk as the install does,
// against `minisign -V` on the same file and signature, in the same run.
#include "core/updater.hpp"
#include "fake_platform/fixtures_update.hpp"
#include "sys/fs.hpp"
#include "sys/process.hpp"
#include "sys/random.hpp"

#include "timing.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace process = quorin::sys::process;

// Runs the system's minisign with an environment holding only PATH, so the caller's own variables
// don't reach it. A failed run shows in exit_code, which each caller checks.
process::Result minisign(std::vector<std::string> arguments) {
    process::Command c;
    c.program = "/usr/bin/minisign";
    c.arguments = std::move(arguments);
    c.environment = {{"PATH", "/usr/bin:/bin"}};
    return process::run(c);
}

}  // namespace

int main() {
    // The random suffix keeps two runs at once from sharing keys, signatures or the big file.
    const auto dir = fs::temp_directory_path() / ("quorin-verify-bench-" + quorin::sys::random::hex(6));
    fs::create_directories(dir);
    const auto file = dir / "quorin.bin";
    quorin::sys::fs::write_durable(file, quorin::sys::random::bytes(128u * 1024 * 1024), quorin::sys::fs::Flush::No);
    const auto pub = (dir / "key.pub").string();
    const auto sec = (dir / "key.sec").string();
    // -W leaves the secret key without a password, so neither this step nor the signing below
    // stops to ask for one.
    if (minisign({"-G", "-W", "-p", pub, "-s", sec}).exit_code != 0) return 1;
    // The updater's reader is given the whole .pub file encoded as base64, not the bare key line.
    const auto key = quorin::updater::read_public_key(quorin::fake::update_fixtures::base64(quorin::sys::fs::read_file(pub)));

    for (const bool legacy : {false, true}) {
        const auto sig = (dir / (legacy ? "legacy.minisig" : "prehashed.minisig")).string();
        std::vector<std::string> sign{"-S", "-W", "-s", sec, "-m", file.string(), "-x", sig};
        if (legacy) sign.push_back("-l");
        if (minisign(sign).exit_code != 0) return 1;
        // Signing and this read stay outside the timing. Our figure covers verify_file alone,
        // while the tool's also includes starting a process and loading the key and signature.
        const auto signature = quorin::sys::fs::read_file(sig);
        const double ours = median_ms(7, [&] { quorin::updater::verify_file(file, signature, key); });
        const double tool = median_ms(7, [&] {
            // A return would only leave the lambda and let a failed check be counted as a time.
            if (minisign({"-V", "-q", "-p", pub, "-m", file.string(), "-x", sig}).exit_code != 0) std::exit(1);
        });
        // A ratio above 1 means the updater is slower: 300 ms against 200 ms prints 1.50.
        std::printf("%-22s updater %8.1f ms   minisign -V %8.1f ms   ratio %.2f\n",
                    legacy ? "128 MiB, legacy" : "128 MiB, prehashed", ours, tool, ours / tool);
    }
    fs::remove_all(dir);
    return 0;
}
