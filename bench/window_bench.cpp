// quorin_window_bench: the real window under Xvfb, measured with public tools only
// (Xvfb, Xlib, a private session bus, WebKitWebDriver). Not a test; run it by hand:
//
//   build/src/shell/quorin_window_bench [launches]
//
// Reports the medians over several launches of:
// - launch to first paint: from starting quorin-desktop (no driver attached) until the
//   interface's first frame is on the X screen (the window shows more than a blank);
// - the idle resident memory of all of the app's processes, 5 s after that frame: each
//   resident page counted once (needs root), beside the summed RSS, which counts shared
//   libraries once per process, and PSS, which divides them among every process on the
//   machine that maps them;
// - the bridge round trip of a trivial command through the shell's bridge script,
//   the median of 1,000 calls, in a WebDriver session.
#include "support/desktop.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <set>

using namespace quorin;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// True once the window shows a painted interface. Before the window maps, the screen
// is the black root; before the page paints, the window is one blank colour. A painted
// page has text (anti-aliased) and colours: many distinct pixel values.
bool painted(const std::string& display) {
    constexpr int WIDTH = 1440, HEIGHT = 900, STEP = 8;
    const auto image = test::x_screen::capture(display, 0, 0, WIDTH, HEIGHT);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < HEIGHT; y += STEP)
        for (int x = 0; x < WIDTH; x += STEP) {
            const auto at = (static_cast<std::size_t>(y) * WIDTH + x) * 3;
            colours.insert((std::uint32_t(std::uint8_t(image.rgb[at])) << 16) |
                           (std::uint32_t(std::uint8_t(image.rgb[at + 1])) << 8) | std::uint8_t(image.rgb[at + 2]));
            if (colours.size() > 16) return true;
        }
    return false;
}

// Resident pages of all the processes, each page counted once however many of them
// map it (shared libraries, shared memory). Reading page frames needs root; without it
// the answer is none.
std::optional<double> union_resident_mb(const std::vector<pid_t>& pids) {
    std::set<std::uint64_t> frames;
    const long page = ::sysconf(_SC_PAGESIZE);
    for (auto pid : pids) {
        const auto dir = "/proc/" + std::to_string(pid);
        std::ifstream smaps{dir + "/smaps"};
        const int pagemap = ::open((dir + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
        if (!smaps || pagemap < 0) {
            if (pagemap >= 0) ::close(pagemap);
            continue;
        }
        std::uint64_t start = 0, end = 0;
        std::vector<std::uint64_t> entries(65536);
        for (std::string line; std::getline(smaps, line);) {
            unsigned long a = 0, b = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx ", &a, &b) == 2 && line.find(':') > line.find(' ')) {
                start = a;
                end = b;
                continue;
            }
            if (line.rfind("Rss:", 0) != 0 || std::stol(line.substr(4)) == 0) continue;
            for (std::uint64_t first = start / page; first < end / page; first += entries.size()) {
                const auto count = std::min<std::uint64_t>(entries.size(), end / page - first);
                const auto got = ::pread(pagemap, entries.data(), count * 8, static_cast<off_t>(first * 8));
                for (ssize_t i = 0; i < got / 8; ++i) {
                    if (!(entries[i] >> 63)) continue;
                    // Special mappings ([vvar] and the like) show no frame.
                    if (const std::uint64_t frame = entries[i] & ((1ULL << 55) - 1)) frames.insert(frame);
                }
            }
        }
        ::close(pagemap);
    }
    if (frames.empty()) return std::nullopt;
    return static_cast<double>(frames.size()) * page / (1024.0 * 1024.0);
}

long kib(pid_t pid, const std::string& file, const std::string& key) {
    std::ifstream in{"/proc/" + std::to_string(pid) + "/" + file};
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return 0;
}

const char* ROUND_TRIPS = R"JS(
const done = arguments[arguments.length - 1];
const command = arguments[0];
const channel = new MessageChannel();
const waiting = new Map();
let next = 1;
channel.port1.onmessage = (e) => {
  const m = e.data;
  waiting.get(m.id)('ok' in m ? {ok: JSON.parse(m.ok)} : {err: m.err});
  waiting.delete(m.id);
};
window.postMessage({'quorin-bridge:connect': true}, '*', [channel.port2]);
const handler = {
  postMessage: ({cmd, args}) => new Promise((resolve) => {
    const id = next++;
    waiting.set(id, resolve);
    channel.port1.postMessage({id, cmd, args: JSON.stringify(args)});
  }),
};
(async () => {
  for (let i = 0; i < 50; i++) await handler.postMessage({cmd: command, args: {}});
  const times = [];
  const start = performance.now();
  for (let i = 0; i < 1000; i++) {
    const t = performance.now();
    const answer = await handler.postMessage({cmd: command, args: {}});
    times.push(performance.now() - t);
    if ('err' in answer) throw new Error(JSON.stringify(answer));
  }
  const total = performance.now() - start;
  times.sort((a, b) => a - b);
  done({median: times[500], p90: times[900], mean: total / 1000});
})().catch((e) => done({error: String(e)}));
)JS";

}  // namespace

int measure(int launches) {
    std::vector<double> paints, rss, pss, resident;
    for (int run = 0; run < launches; ++run) {
        test::Desktop desktop{QUORIN_DESKTOP_EXE};
        const auto display = desktop.env().at("DISPLAY");
        const auto start = Clock::now();
        test::Child app{{QUORIN_DESKTOP_EXE}, desktop.env()};
        while (!painted(display)) {
            if (ms_since(start) > 30000) {
                std::cerr << "the interface did not appear\n";
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        paints.push_back(ms_since(start));

        std::this_thread::sleep_for(std::chrono::seconds(5));
        long run_rss = 0, run_pss = 0;
        std::string parts;
        const auto tree = test::process_tree(app.pid());
        if (const auto once = union_resident_mb(tree)) resident.push_back(*once);
        for (auto pid : tree) {
            const long r = kib(pid, "status", "VmRSS:");
            run_rss += r;
            run_pss += kib(pid, "smaps_rollup", "Pss:");
            if (r > 4096) parts += " " + test::process_name(pid) + " " + std::to_string(r / 1024) + " MB";
        }
        rss.push_back(run_rss / 1024.0);
        pss.push_back(run_pss / 1024.0);
        std::printf("launch %d: first paint after %.0f ms; idle, each page once %.1f MB, RSS summed %.1f MB, PSS %.1f MB"
                    " (%s )\n",
                    run + 1, paints.back(), resident.empty() ? 0.0 : resident.back(), rss.back(), pss.back(),
                    parts.c_str());
    }

    test::Desktop desktop{QUORIN_DESKTOP_EXE};
    desktop.open();
    const auto take = desktop.post("assignment_link_take");
    const std::string command = take.contains("err") ? "settings_info" : "assignment_link_take";
    std::vector<double> medians, means;
    for (int round = 0; round < 3; ++round) {
        const auto trips = desktop.execute_async(ROUND_TRIPS, nlohmann::json::array({command}));
        if (trips.contains("error")) {
            std::cerr << "round trips failed: " << trips["error"] << "\n";
            return 1;
        }
        medians.push_back(trips["median"].get<double>());
        means.push_back(trips["mean"].get<double>());
        std::printf("round trips %d: median %.3f ms, 90th percentile %.3f ms, mean %.3f ms\n", round + 1,
                    medians.back(), trips["p90"].get<double>(), means.back());
    }

    std::printf("\nmedians over %d launches:\n", launches);
    std::printf("  launch to first paint: %.0f ms\n", median(paints));
    std::printf("  resident memory of all app processes, idle: %.1f MB with each page counted once"
                " (RSS summed per process %.1f MB, PSS %.1f MB)\n",
                median(resident), median(rss), median(pss));
    std::printf("  bridge round trip of %s: median %.3f ms, mean %.3f ms (1,000 calls, 3 rounds)\n", command.c_str(),
                median(medians), median(means));
    return 0;
}

int main(int argc, char** argv) {
    // Caught here so that every display, bus and driver started is ended on the way out.
    try {
        return measure(argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
    } catch (const std::exception& e) {
        std::cerr << "quorin_window_bench: " << e.what() << "\n";
        return 1;
    }
}
