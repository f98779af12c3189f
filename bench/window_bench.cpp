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
// Then, signed in to the fake platform with a begun session, the workbench opened on a
// 5,000-line TypeScript file (from the screen's opening until the file's text is
// painted, and the memory after it), alternately with the same bundled editor showing
// the same file in a page of its own served the same way (quorin_bare_editor), from its
// start; then, in the same WebDriver session, the bridge round trips through
// the shell's bridge script (medians of many calls): a trivial command, `read_file` of a
// 1 MiB file and `list_files` of a 5,000-file workspace, each beside `JSON.parse` of the
// same answer text inside the page.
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
// answers when its first line is painted in the editor: the time from the workbench
// screen's first command (the first call the page posts after the screen's mark, set
// when the screen is committed), from that mark, from the click, and from the page's
// start (the app's launch into the workbench). The page of quorin_bare_editor tells the
// same paint by the same test.
const char* OPEN_FILE = R"JS(
const done = arguments[arguments.length - 1];
const [path, firstLine] = arguments;
const shown = () => {
  const v = document.querySelector('.monaco-editor .view-lines');
  return !!v && v.textContent.replace(/\u00a0/g, ' ').includes(firstLine);
};
const started = performance.now();
const calls = [];
window.addEventListener('message', (e) => {
  if (e.data && e.data['quorin-bridge'] === 'call') calls.push(performance.now());
});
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
    requestAnimationFrame(() => {
      const now = performance.now();
      const opened = performance.getEntriesByName('quorin-workbench-opened')[0];
      const first = opened && calls.find((t) => t >= opened.startTime);
      done({click: now - clicked, start: now, opened: opened ? now - opened.startTime : null,
            command: first !== undefined ? now - first : null, clicked: opened ? clicked - opened.startTime : null});
    });
  };
  wait();
};
find();
)JS";

// The resident memory of a process and everything it started.
struct Memory {
    std::optional<double> once_mb;
    double rss_mb = 0, pss_mb = 0;
    std::string parts;
};

Memory memory_of(pid_t root) {
    Memory out;
    long rss = 0, pss = 0;
    const auto tree = test::process_tree(root);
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

// One program's launch: until its first frame, then its idle memory.
struct Launched : Memory {
    double paint_ms = 0;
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
    const double paint_ms = ms_since(start);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    Launched out{memory_of(child.pid())};
    out.paint_ms = paint_ms;
    return out;
}

// The file opened in the workbench, or in the page of its own.
struct Opened : Memory {
    // From the screen's first command, or from the page's start; none when the first
    // command came before the benchmark's script could see it.
    std::optional<double> painted_ms{};
    double committed_ms = 0, click_ms = 0, start_ms = 0, clicked_ms = 0;  // the workbench's other times
};

// The app's page started again on the begun session, into the workbench, where `path`
// is opened from the tree; its memory 2 s after the file's text is painted.
std::optional<Opened> open_in_workbench(test::Desktop& desktop, const std::string& path, const std::string& first_line) {
    desktop.command("POST", "/refresh", nlohmann::json::object());
    const auto opened = desktop.execute_async(OPEN_FILE, nlohmann::json::array({path, first_line}));
    if (opened.contains("error") || !opened["opened"].is_number()) {
        std::cerr << "the workbench: " << opened.value("error", std::string{"the screen set no opening mark"}) << "\n";
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Opened out{memory_of(desktop.app_pid())};
    if (opened["command"].is_number()) out.painted_ms = opened["command"].get<double>();
    out.committed_ms = opened["opened"].get<double>();
    out.click_ms = opened["click"].get<double>();
    out.start_ms = opened["start"].get<double>();
    out.clicked_ms = opened["clicked"].get<double>();
    return out;
}

// The same file in the same bundled editor in a page of its own (quorin_bare_editor),
// launched afresh; its memory 2 s after the text is painted.
std::optional<Opened> open_in_bare_editor() {
    test::Desktop desktop{QUORIN_DESKTOP_EXE};
    test::Child child{{QUORIN_BARE_EDITOR_EXE}, desktop.env()};
    const auto line = child.read_line();
    double painted_ms = 0;
    if (std::sscanf(line.c_str(), "painted %lf", &painted_ms) != 1) {
        std::cerr << "the bare editor: " << (line.empty() ? "ended" : line) << "\n";
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Opened out{memory_of(child.pid())};
    out.painted_ms = painted_ms;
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

void row(const char* what, double app, double bare, const char* unit, const char* floor = "bare window") {
    std::printf("  %-44s app %9.1f %s   %s %9.1f %s   ratio %.2f   difference %+.1f %s\n", what, app, unit, floor,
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

// An app signed in to a fake platform of its own, with the demo session begun.
struct Began {
    fake::FakePlatform platform;
    test::Desktop desktop{QUORIN_DESKTOP_EXE, {{"QUORIN_PLATFORM_URL", platform.url()}}};
    std::filesystem::path workspace;
    Began() { fake::install_defaults(platform); }
};

std::unique_ptr<Began> begin_in_new_app() {
    auto began = std::make_unique<Began>();
    began->desktop.open();
    const auto workspace = begin_session(began->desktop);
    if (!workspace) return nullptr;
    began->workspace = *workspace;
    return began;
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

    // The workbench on a 5,000-line file, by the rule the bare editor's page makes its
    // own with, alternately with that page. Each open is the editor's first in a fresh
    // app, as the page's is in a fresh program: the app signed in and the session begun,
    // its page started again opens straight into the workbench, where the file is opened
    // from the tree. The last app stays for the round trips.
    std::string lines;
    for (int i = 0; i < 5000; ++i)
        lines += "export const value" + std::to_string(i) + ": number = compute(" + std::to_string(i) + ", \"line\");\n";
    std::unique_ptr<Began> began;
    std::vector<Opened> workbench, page;
    for (int run = 0; run < launches; ++run) {
        began.reset();
        began = begin_in_new_app();
        if (!began) return 1;
        std::ofstream{began->workspace / "lines5000.ts", std::ios::binary} << lines;
        const auto in_workbench = open_in_workbench(began->desktop, "lines5000.ts", "export const value0: number");
        const auto in_page = in_workbench ? open_in_bare_editor() : std::nullopt;
        if (!in_page) break;
        workbench.push_back(*in_workbench);
        page.push_back(*in_page);
        std::printf("open %d, workbench: painted %.0f ms after the screen's first command, %.0f ms after it was committed"
                    " (clicked after %.0f ms; %.0f ms after the click, %.0f ms after the page started); then each page"
                    " once %.1f MB, RSS summed %.1f MB (%s )\n",
                    run + 1, in_workbench->painted_ms.value_or(-1.0), in_workbench->committed_ms, in_workbench->clicked_ms,
                    in_workbench->click_ms,
                    in_workbench->start_ms, in_workbench->once_mb.value_or(0.0), in_workbench->rss_mb,
                    in_workbench->parts.c_str());
        std::printf("open %d, bare editor: painted %.0f ms after the page started; then each page once %.1f MB, RSS summed"
                    " %.1f MB (%s )\n",
                    run + 1, *in_page->painted_ms, in_page->once_mb.value_or(0.0), in_page->rss_mb, in_page->parts.c_str());
    }
    auto& desktop = began->desktop;
    const auto& workspace = began->workspace;
    constexpr int FILES = 5000;
    for (int i = 0; i < FILES - 1; ++i) {
        const auto path = workspace / "src" / ("module" + std::to_string(i / 100)) / ("part" + std::to_string(i) + ".ts");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream{path} << "export const part" << i << " = " << i << ";\n";
    }
    std::ofstream{workspace / "large.ts", std::ios::binary} << source_text(1024 * 1024);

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
    if (!workbench.empty()) {
        const auto of = [](const std::vector<Opened>& v, auto get) {
            std::vector<double> values;
            for (const auto& o : v)
                if (const std::optional<double> value = get(o)) values.push_back(*value);
            return median(values);
        };
        const auto painted = [](const Opened& o) { return o.painted_ms; };
        const auto once = [](const Opened& o) { return o.once_mb; };
        const auto rss = [](const Opened& o) { return std::optional{o.rss_mb}; };
        std::printf("\nthe workbench on a 5,000-line TypeScript file, medians over %zu opens, beside the same bundled editor"
                    " in a page of its own (quorin_bare_editor):\n", workbench.size());
        if (std::any_of(workbench.begin(), workbench.end(), [](const Opened& o) { return o.painted_ms.has_value(); }))
            row("painted (first command / page started)", of(workbench, painted), of(page, painted), "ms", "bare editor");
        row("painted (screen committed / page started)",
            of(workbench, [](const Opened& o) { return std::optional{o.committed_ms}; }), of(page, painted), "ms",
            "bare editor");
        if (workbench.front().once_mb && page.front().once_mb)
            row("then all processes, each page once", of(workbench, once), of(page, once), "MB", "bare editor");
        row("then all processes, RSS summed", of(workbench, rss), of(page, rss), "MB", "bare editor");
        std::printf("  the workbench: clicked %.0f ms after the screen was committed, painted %.0f ms after the click, %.0f ms"
                    " after the page started\n",
                    of(workbench, [](const Opened& o) { return std::optional{o.clicked_ms}; }),
                    of(workbench, [](const Opened& o) { return std::optional{o.click_ms}; }),
                    of(workbench, [](const Opened& o) { return std::optional{o.start_ms}; }));
    }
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
