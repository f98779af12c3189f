#include "session/test_reports.hpp"

#include "core/text.hpp"
#include "sys/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <map>
#include <span>

namespace quorin::test_reports {

namespace {

constexpr std::uint64_t MAX_COUNT = std::numeric_limits<std::uint32_t>::max();

std::optional<std::uint32_t> count_word(std::string_view word) {
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    if (word.empty() || word.front() < '0' || word.front() > '9') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t at = 0;
    const auto cut = [&](std::size_t end) {
        if (end > start) words.push_back(line.substr(start, end - start));
    };
    while (at < line.size()) {
        const auto decoded = sys::utf8::decode(line, at);
        const std::size_t length = decoded ? decoded->length : 1;
        if (line[at] == ',' || (decoded && text::is_white_space(decoded->code_point))) {
            cut(at);
            start = at + length;
        }
        at += length;
    }
    cut(line.size());
    return words;
}

// The lines of the text: a final line feed ends the last line rather than starting an
// empty one, and a carriage return before a line feed is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::vector<std::string_view> lines;
    for (;;) {
        const auto cut = text.find('\n');
        auto line = text.substr(0, cut);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (cut == std::string_view::npos) return lines;
        text.remove_prefix(cut + 1);
    }
}

// A summary a reader found: its counts, and how many lines with text follow it in its
// stream.
struct Found {
    Counts counts;
    std::size_t lines_after = 0;
};

std::size_t lines_after(const std::vector<std::string_view>& lines, std::size_t at) {
    return static_cast<std::size_t>(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1, lines.end(), [](std::string_view line) {
        return line.find_first_not_of(" \t") != std::string_view::npos;
    }));
}

bool all_of_chars(std::string_view word, bool (*accepted)(char)) {
    return !word.empty() && std::all_of(word.begin(), word.end(), accepted);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A count as pytest writes one, whether or not it fits 32 bits.
bool numeral(std::string_view word) {
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    return all_of_chars(word, is_digit);
}

bool decimal(std::string_view word) {
    const auto point = word.find('.');
    return all_of_chars(word.substr(0, point), is_digit) &&
           (point == std::string_view::npos || all_of_chars(word.substr(point + 1), is_digit));
}

// pytest's closing line, its words cut at white space and commas: counts with their
// names, "in" and the duration ("0.12s", "65.12s (0:01:05)", "0.12 seconds" before
// pytest 6), between optional rules of "=" signs; or "no tests ran" in place of counts.
std::optional<Counts> pytest_line(std::string_view line) {
    const auto words = words_of(line);
    std::span<const std::string_view> w{words};
    const auto rule = [](std::string_view word) { return all_of_chars(word, [](char c) { return c == '='; }); };
    while (!w.empty() && rule(w.front())) w = w.subspan(1);
    while (!w.empty() && rule(w.back())) w = w.first(w.size() - 1);
    const auto clock = [](std::string_view word) {
        return word.size() > 2 && word.front() == '(' && word.back() == ')' && word.find(':') != std::string_view::npos &&
               all_of_chars(word.substr(1, word.size() - 2), [](char c) { return is_digit(c) || c == ':' || c == '.'; });
    };
    if (!w.empty() && clock(w.back())) w = w.first(w.size() - 1);
    if (w.size() >= 2 && w.back() == "seconds" && decimal(w[w.size() - 2]))
        w = w.first(w.size() - 2);
    else if (!w.empty() && w.back().size() > 1 && w.back().back() == 's' && decimal(w.back().substr(0, w.back().size() - 1)))
        w = w.first(w.size() - 1);
    else
        return std::nullopt;
    if (w.empty() || w.back() != "in") return std::nullopt;
    w = w.first(w.size() - 1);
    if (w.size() == 3 && w[0] == "no" && w[1] == "tests" && w[2] == "ran") return Counts{0, 0, std::nullopt};
    if (w.empty()) return std::nullopt;
    const auto name = [](std::string_view word) { return all_of_chars(word, [](char c) { return c >= 'a' && c <= 'z'; }); };
    Counts counts;
    for (std::size_t at = 0; at < w.size();) {
        if (!numeral(w[at])) return std::nullopt;
        std::size_t end = at + 1;
        while (end < w.size() && name(w[end])) ++end;
        if (end == at + 1) return std::nullopt;
        // Plugins add counts of several words ("2 subtests passed"); only pytest's own are read.
        if (const auto value = count_word(w[at]); value && end == at + 2) {
            if (w[at + 1] == "passed") counts.passed = value;
            if (w[at + 1] == "failed") counts.failed = value;
            if (w[at + 1] == "error" || w[at + 1] == "errors") counts.errors = value;
        }
        at = end;
    }
    return counts;
}

std::optional<Found> pytest_summary(const std::vector<std::string_view>& lines) {
    for (std::size_t i = lines.size(); i-- > 0;)
        if (const auto counts = pytest_line(lines[i])) return Found{*counts, lines_after(lines, i)};
    return std::nullopt;
}

// "Ran 3 tests in 0.004s": the number of tests.
std::optional<std::uint32_t> unittest_ran(std::string_view line) {
    constexpr std::string_view RAN = "Ran ";
    if (line.rfind(RAN, 0) != 0) return std::nullopt;
    line.remove_prefix(RAN.size());
    const auto space = line.find(' ');
    const auto run = count_word(line.substr(0, space));
    if (!run || space == std::string_view::npos) return std::nullopt;
    const auto rest = line.substr(space + 1);
    if (rest.rfind("tests in ", 0) != 0 && rest.rfind("test in ", 0) != 0) return std::nullopt;
    return run;
}

// "OK", "FAILED (failures=1, errors=2)", "OK (skipped=1, expected failures=1)": the
// counts of the closing line, each 0 when it is not named.
std::optional<std::map<std::string, std::uint64_t, std::less<>>> unittest_outcome(std::string_view line) {
    std::string_view infos;
    for (const std::string_view word : {"OK", "FAILED", "NO TESTS RAN"}) {
        if (line.rfind(word, 0) != 0) continue;
        const auto rest = line.substr(word.size());
        if (rest.empty()) return std::map<std::string, std::uint64_t, std::less<>>{};
        if (rest.size() < 3 || rest.rfind(" (", 0) != 0 || rest.back() != ')') return std::nullopt;
        infos = rest.substr(2, rest.size() - 3);
        break;
    }
    if (infos.empty()) return std::nullopt;
    std::map<std::string, std::uint64_t, std::less<>> counts;
    for (;;) {
        const auto comma = infos.find(", ");
        const auto info = infos.substr(0, comma);
        const auto equals = info.find('=');
        const auto value = equals == std::string_view::npos ? std::nullopt : count_word(info.substr(equals + 1));
        if (!value) return std::nullopt;
        counts[std::string{info.substr(0, equals)}] = *value;
        if (comma == std::string_view::npos) return counts;
        infos.remove_prefix(comma + 2);
    }
}

// "# pass 3" or "ℹ pass 3": the line's marker, name and value.
struct NodeCount {
    std::string_view marker;
    std::string_view name;
    std::string_view value;
};

std::optional<NodeCount> node_count(std::string_view line) {
    for (const std::string_view marker : {"# ", "\u2139 "}) {
        if (line.rfind(marker, 0) != 0) continue;
        const auto rest = line.substr(marker.size());
        const auto space = rest.find(' ');
        if (space == std::string_view::npos || space == 0) return std::nullopt;
        const auto name = rest.substr(0, space);
        if (!std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
            return std::nullopt;
        const auto value = rest.substr(space + 1);
        if (value.empty() || value.find(' ') != std::string_view::npos) return std::nullopt;
        return NodeCount{marker, name, value};
    }
    return std::nullopt;
}

// The counts of one run of node:test's closing lines, given last line first, when it
// names both "pass" and "fail".
std::optional<Counts> node_block(const std::vector<NodeCount>& block) {
    std::map<std::string_view, std::uint64_t> counts;
    for (const auto& line : block) {
        if (line.name != "pass" && line.name != "fail" && line.name != "cancelled") continue;
        const auto value = count_word(line.value);
        if (!value) return std::nullopt;
        counts.try_emplace(line.name, *value);
    }
    if (!counts.contains("pass") || !counts.contains("fail")) return std::nullopt;
    const auto failed = counts["fail"] + counts["cancelled"];
    if (failed > MAX_COUNT) return std::nullopt;
    return Counts{static_cast<std::uint32_t>(counts["pass"]), static_cast<std::uint32_t>(failed), std::nullopt};
}

std::optional<Found> unittest_summary(const std::vector<std::string_view>& lines) {
    for (std::size_t i = lines.size(); i-- > 2;) {
        const auto outcome = unittest_outcome(lines[i]);
        if (!outcome || !lines[i - 1].empty()) continue;
        const auto run = unittest_ran(lines[i - 2]);
        if (!run) continue;
        const auto count = [&](std::string_view name) {
            const auto found = outcome->find(name);
            return found == outcome->end() ? std::uint64_t{0} : found->second;
        };
        const auto failed = count("failures") + count("errors") + count("unexpected successes");
        const auto not_passed = failed + count("skipped") + count("expected failures");
        if (failed > MAX_COUNT) return std::nullopt;
        // Subtests can fail several times within one test, so there may be more failures than tests.
        return Found{Counts{not_passed >= *run ? 0 : static_cast<std::uint32_t>(*run - not_passed),
                            static_cast<std::uint32_t>(failed), std::nullopt},
                     lines_after(lines, i)};
    }
    return std::nullopt;
}

std::optional<Found> node_test_summary(const std::vector<std::string_view>& lines) {
    std::vector<NodeCount> block;  // last line first
    std::size_t block_end = 0;
    for (std::size_t i = lines.size(); i-- > 0;) {
        const auto line = node_count(lines[i]);
        if (line && (block.empty() || block.back().marker == line->marker)) {
            if (block.empty()) block_end = i;
            block.push_back(*line);
            if (i > 0) continue;
        }
        if (const auto counts = node_block(block)) return Found{*counts, lines_after(lines, block_end)};
        block.clear();
        if (line) {
            block.push_back(*line);
            block_end = i;
        }
    }
    return std::nullopt;
}

}  // namespace

// CSI sequences ("ESC [ 3 2 m"), OSC strings (titles, links) up to BEL or "ESC \", and
// the short escapes such as "ESC ( B". An OSC string that never ends goes no further
// than its line: a stray "ESC ]" must not hide the report below it. Every byte is looked
// at once, so no text of escapes can make the reading slow.
std::string without_escapes(std::string_view text) {
    if (text.find('\x1b') == std::string_view::npos) return std::string{text};
    const auto in = [&](std::size_t at, char low, char high) { return at < text.size() && text[at] >= low && text[at] <= high; };
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '\x1b') {
            out += text[at++];
            continue;
        }
        ++at;
        if (at < text.size() && text[at] == '[') {
            ++at;
            while (in(at, 0x20, 0x3f)) ++at;
            if (in(at, 0x40, 0x7e)) ++at;
        } else if (at < text.size() && text[at] == ']') {
            ++at;
            while (at < text.size() && text[at] != '\x07' && text[at] != '\x1b' && text[at] != '\n') ++at;
            if (at < text.size() && text[at] == '\x07') ++at;
            else if (at + 1 < text.size() && text[at] == '\x1b' && text[at + 1] == '\\') at += 2;
            // Any other ESC starts the next sequence, as a terminal takes it.
        } else {
            while (in(at, 0x20, 0x2f)) ++at;
            if (in(at, 0x30, 0x7e)) ++at;
        }
    }
    return out;
}

Runner runner_of(const std::vector<std::string>& command) {
    if (command.empty()) return Runner::Unknown;
    const auto program = std::filesystem::path{command.front()}.filename().string();
    const auto args = std::span{command}.subspan(1);
    if (program == "pytest" || program == "py.test" || program == "pytest-3") return Runner::Pytest;
    if (program.rfind("python", 0) == 0) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            std::string_view module;
            if (args[i] == "-m" && i + 1 < args.size()) module = args[i + 1];
            else if (args[i].rfind("-m", 0) == 0 && args[i].size() > 2) module = std::string_view{args[i]}.substr(2);
            else continue;
            if (module == "pytest" || module == "py.test") return Runner::Pytest;
            if (module == "unittest") return Runner::Unittest;
            return Runner::Unknown;
        }
    }
    if ((program == "node" || program == "nodejs") && std::find(args.begin(), args.end(), "--test") != args.end())
        return Runner::NodeTest;
    return Runner::Unknown;
}

Counts parse_pytest_summary(std::string_view output) {
    const auto found = pytest_summary(lines_of(output));
    return found ? found->counts : Counts{};
}

Counts parse_unittest_summary(std::string_view output) {
    const auto found = unittest_summary(lines_of(output));
    return found ? found->counts : Counts{};
}

Counts parse_node_test_summary(std::string_view output) {
    const auto found = node_test_summary(lines_of(output));
    return found ? found->counts : Counts{};
}

Counts summary_counts(std::string_view out, std::string_view err, Runner runner) {
    const auto out_text = without_escapes(out);
    const auto err_text = without_escapes(err);
    const auto out_lines = lines_of(out_text);
    const auto err_lines = lines_of(err_text);
    // In the order that settles a tie: unittest's report on standard error first, where
    // its runner writes and a test's own prints rarely go.
    const struct {
        Runner runner;
        std::optional<Found> found;
    } candidates[] = {
        {Runner::Unittest, unittest_summary(err_lines)},
        {Runner::Pytest, pytest_summary(out_lines)},
        {Runner::NodeTest, node_test_summary(out_lines)},
        {Runner::Unittest, unittest_summary(out_lines)},
    };
    for (const auto& c : candidates)
        if (c.runner == runner && c.found) return c.found->counts;
    const Found* closing = nullptr;
    for (const auto& c : candidates)
        if (c.found && (!closing || c.found->lines_after < closing->lines_after)) closing = &*c.found;
    return closing ? closing->counts : Counts{};
}

}  // namespace quorin::test_reports
