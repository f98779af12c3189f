// quorin_window_bench: the real window under Xvfb, measured with public tools only
// (Xvfb, Xlib, a private session bus, WebKitWebDriver), beside the least WebKitGTK
// window (quorin_bare_window: a static sign-in form, the same window size, sandbox and
// acceleration policy) launched and measured the same way in the same run. Not a
// test; run it by hand:
//
//   build/src/shell/quorin_window_bench [launches]
//
// Reports the medians over several launches, each of the app beside the bare window's,
// with the ratio:
// - launch to first paint: from starting the program (no driver attached) until its
//   first frame is on the X screen (the window shows more than a blank);
// - the idle resident memory of all of its processes, 5 s after that frame: each
//   resident page counted once (needs root), beside the summed RSS, which counts shared
//   libraries once per process, and PSS, which divides them among every process on the
//   machine that maps them.
// Then, in one WebDriver session signed in to the fake platform with a begun session,
// the bridge round trips through the shell's bridge script (medians of many calls):
// a trivial command, `read_file` of a 1 MiB file and `list_files` of a 5,000-file
// workspace, each beside `JSON.parse` of the same answer text inside the page.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_sim.hpp"
#include "support/desktop.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <set>
#include <tuple>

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

// Calls `command` with `args` `count` times through the shell's bridge script, as the
// page's bridge module does, and times each call from the post to the
// parsed answer; then times JSON.parse alone on the same answer text, as often.
const char* ROUND_TRIPS = R"JS(
const done = arguments[arguments.length - 1];
const [command, args, count] = arguments;
const waiting = new Map();
let next = 1e9;
window.addEventListener('message', (e) => {
  const m = e.data;
  if (!m || m['quorin-bridge'] !== 'answer' || !waiting.has(m.id)) return;
  waiting.get(m.id)('ok' in m ? {text: m.ok, value: JSON.parse(m.ok)} : {err: m.err});
  waiting.delete(m.id);
});
const call = () => new Promise((resolve) => {
  const id = next++;
  waiting.set(id, resolve);
  window.postMessage({'quorin-bridge': 'call', id, cmd: command, args: JSON.stringify(args)}, location.origin);
});
const median = (v) => v.sort((a, b) => a - b)[Math.floor(v.length / 2)];
(async () => {
  let answer;
  for (let i = 0; i < Math.min(50, count); i++) answer = await call();
  if ('err' in answer) throw new Error(answer.err);
  const trips = [];
  for (let i = 0; i < count; i++) {
    const t = performance.now();
    answer = await call();
    trips.push(performance.now() - t);
  }
  // The page's clock ticks in whole milliseconds: parses are timed 20 at a time.
  const parses = [];
  let kept = 0;
  for (let i = 0; i < Math.max(5, count / 20); i++) {
    const t = performance.now();
    for (let j = 0; j < 20; j++) kept += JSON.parse(answer.text) === null ? 0 : 1;
    parses.push((performance.now() - t) / 20);
  }
  const total = trips.reduce((a, b) => a + b, 0);
  done({median: median(trips), mean: total / count, parse: median(parses), bytes: answer.text.length, kept});
})().catch((e) => done({error: String(e)}));
)JS";

// On the workbench: opens `path` from the file tree as soon as the tree shows it, and
// answers when its first line is painted in the editor: the time from the click, and
// from the page's start (the app's launch into the workbench).
const char* OPEN_FILE = R"JS(
const done = arguments[arguments.length - 1];
const [path, firstLine] = arguments;
const shown = () => {
  const v = document.querySelector('.monaco-editor .view-lines');
  return !!v && v.textContent.replace(/\u00a0/g, ' ').includes(firstLine);
};
const started = performance.now();
const find = () => {
  const f = [...document.querySelectorAll('.wb-tree-file')].find((b) => b.title === path);
  if (!f) {
    if (performance.now() - started > 20000) return done({error: 'the file tree never showed ' + path});
    return requestAnimationFrame(find);
  }
  const clicked = performance.now();
  f.click();
  const wait = () => {
    if (performance.now() - clicked > 20000) return done({error: 'the file was never painted'});
    if (!shown()) return requestAnimationFrame(wait);
    // The frame after the one that holds the text is the one that painted it.
    requestAnimationFrame(() => done({click: performance.now() - clicked, start: performance.now()}));
  };
  wait();
};
find();
)JS";

// One program's launch: until its first frame, then its idle memory.
struct Launched {
    double paint_ms = 0;
    std::optional<double> once_mb;
    double rss_mb = 0, pss_mb = 0;
    std::string parts;
};

std::optional<Launched> launch(const std::string& program) {
    test::Desktop desktop{QUORIN_DESKTOP_EXE};
    const auto display = desktop.env().at("DISPLAY");
    const auto start = Clock::now();
    test::Child child{{program}, desktop.env()};
    while (!painted(display)) {
        if (ms_since(start) > 30000) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Launched out;
    out.paint_ms = ms_since(start);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    long rss = 0, pss = 0;
    const auto tree = test::process_tree(child.pid());
    out.once_mb = union_resident_mb(tree);
    for (auto pid : tree) {
        const long r = kib(pid, "status", "VmRSS:");
        rss += r;
        pss += kib(pid, "smaps_rollup", "Pss:");
        if (r > 4096) out.parts += " " + test::process_name(pid) + " " + std::to_string(r / 1024) + " MB";
    }
    out.rss_mb = rss / 1024.0;
    out.pss_mb = pss / 1024.0;
    return out;
}

struct Series {
    std::vector<double> paint, once, rss, pss;
    void add(const Launched& l) {
        paint.push_back(l.paint_ms);
        if (l.once_mb) once.push_back(*l.once_mb);
        rss.push_back(l.rss_mb);
        pss.push_back(l.pss_mb);
    }
};

void row(const char* what, double app, double bare, const char* unit) {
    std::printf("  %-44s app %9.1f %s   bare window %9.1f %s   ratio %.2f   difference %+.1f %s\n", what, app, unit,
                bare, unit, bare > 0 ? app / bare : 0.0, app - bare, unit);
}

// A workspace file of `bytes` bytes of TypeScript-like lines.
std::string source_text(std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; out.size() < bytes; ++i)
        out += "export function total" + std::to_string(i) + "(items: number[]): number { return items.reduce((a, b) => a + b, " +
               std::to_string(i) + "); }\n";
    out.resize(bytes);
    out.back() = '\n';
    return out;
}

// Signs in, joins and begins the demo session through the page's bridge; answers the
// session's workspace folder, or none when a step failed.
std::optional<std::filesystem::path> begin_session(test::Desktop& desktop) {
    const auto& user = fake::auth_fixtures::CANDIDATE;
    const std::vector<std::pair<std::string, nlohmann::json>> steps{
        {"auth_sign_in_password", {{"email", user.email}, {"password", user.password}}},
        {"accept_invitation_by_id", {{"invitationId", fake::sim_fixtures::INVITATION_ID},
                                     {"organizationName", "Acme Retail"},
                                     {"simulationTitle", "Checkout latency regression"}}},
        {"accept_consent", nlohmann::json::object()},
        {"begin_session", nlohmann::json::object()},
    };
    for (const auto& [command, args] : steps) {
        const auto answer = desktop.post(command, args);
        if (!answer.contains("ok")) {
            std::cerr << command << " failed: " << answer << "\n";
            return std::nullopt;
        }
    }
    return desktop.home() / ".local/share" / QUORIN_APP_ID / "sessions" / fake::sim_fixtures::SESSION_ID;
}

}  // namespace

int measure(int launches) {
    Series app, bare;
    for (int run = 0; run < launches; ++run) {
        for (auto [program, series, name] : {std::tuple{QUORIN_DESKTOP_EXE, &app, "app"},
                                             std::tuple{QUORIN_BARE_WINDOW_EXE, &bare, "bare window"}}) {
            const auto l = launch(program);
            if (!l) {
                std::cerr << name << ": nothing appeared\n";
                return 1;
            }
            series->add(*l);
            std::printf("launch %d, %s: first paint after %.0f ms; idle, each page once %.1f MB, RSS summed %.1f MB,"
                        " PSS %.1f MB (%s )\n",
                        run + 1, name, l->paint_ms, l->once_mb.value_or(0.0), l->rss_mb, l->pss_mb, l->parts.c_str());
        }
    }

    fake::FakePlatform platform;
    fake::install_defaults(platform);
    test::Desktop desktop{QUORIN_DESKTOP_EXE, {{"QUORIN_PLATFORM_URL", platform.url()}}};
    desktop.open();
    const auto workspace = begin_session(desktop);
    if (!workspace) return 1;

    // The workbench on a 5,000-line file: the app started again on the begun session
    // opens straight into the workbench, where the file is opened from the tree.
    std::string lines;
    for (int i = 0; i < 5000; ++i)
        lines += "export const value" + std::to_string(i) + ": number = compute(" + std::to_string(i) + ", \"line\");\n";
    std::ofstream{*workspace / "lines5000.ts", std::ios::binary} << lines;
    desktop.command("POST", "/refresh", nlohmann::json::object());
    const auto opened = desktop.execute_async(OPEN_FILE, nlohmann::json::array({"lines5000.ts", "export const value0: number"}));
    if (opened.contains("error")) std::cerr << "the workbench: " << opened["error"] << "\n";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto workbench_mb = union_resident_mb(test::process_tree(desktop.app_pid()));
    long workbench_rss = 0;
    for (auto pid : test::process_tree(desktop.app_pid())) workbench_rss += kib(pid, "status", "VmRSS:");
    constexpr int FILES = 5000;
    for (int i = 0; i < FILES - 1; ++i) {
        const auto path = *workspace / "src" / ("module" + std::to_string(i / 100)) / ("part" + std::to_string(i) + ".ts");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream{path} << "export const part" << i << " = " << i << ";\n";
    }
    std::ofstream{*workspace / "large.ts", std::ios::binary} << source_text(1024 * 1024);

    struct Trip {
        const char* what;
        const char* command;
        nlohmann::json args;
        int count;
        nlohmann::json result;
    } trips[] = {
        {"a trivial command (settings_info)", "settings_info", nlohmann::json::object(), 1000, {}},
        {"read_file of a 1 MiB file", "read_file", {{"path", "large.ts"}}, 100, {}},
        {"list_files of a 5,000-file workspace", "list_files", nlohmann::json::object(), 100, {}},
    };
    for (auto& t : trips) {
        t.result = desktop.execute_async(ROUND_TRIPS, nlohmann::json::array({t.command, t.args, t.count}));
        if (t.result.contains("error")) {
            std::cerr << t.command << " round trips failed: " << t.result["error"] << "\n";
            return 1;
        }
    }
    const auto listed = desktop.post("list_files");

    std::printf("\nmedians over %d launches:\n", launches);
    row("launch to first paint", median(app.paint), median(bare.paint), "ms");
    if (!app.once.empty() && !bare.once.empty())
        row("idle memory, all processes, each page once", median(app.once), median(bare.once), "MB");
    row("idle memory, RSS summed per process", median(app.rss), median(bare.rss), "MB");
    row("idle memory, PSS", median(app.pss), median(bare.pss), "MB");
    if (!opened.contains("error"))
        std::printf("\nthe workbench on a 5,000-line TypeScript file (one run): painted %.0f ms after the click on it,"
                    " %.0f ms after the page started; then all processes hold %.1f MB, each page once (RSS summed %.1f MB)\n",
                    opened["click"].get<double>(), opened["start"].get<double>(), workbench_mb.value_or(0.0),
                    workbench_rss / 1024.0);
    std::printf("\nbridge round trips (%zu files listed), per call beside JSON.parse of the same answer text in the page:\n",
                listed.contains("ok") ? listed["ok"].size() : 0);
    for (const auto& t : trips) {
        const auto trip = t.result["mean"].get<double>();
        const auto parse = t.result["parse"].get<double>();
        std::printf("  %-40s mean %8.3f ms (median %.0f ms, %d calls, answer %.0f KiB)   JSON.parse %8.3f ms   ratio %.1f\n",
                    t.what, trip, t.result["median"].get<double>(), t.count, t.result["bytes"].get<double>() / 1024,
                    parse, parse > 0 ? trip / parse : 0.0);
    }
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
