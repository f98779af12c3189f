// Reading a local run's counts from both of its streams (216 KB each) when they hold
// the escape sequences that made the reading slowest (terminal titles, titles never
// ended, colour) and when they hold plain text of the same size, at two sizes: the time
// per MiB stays the same when the reading is linear. Beside it, the bare floor of any
// reading: copying both texts once, a character at a time.
#include "session/test_reports.hpp"

#include "texts.hpp"
#include "timing.hpp"

#include <cstdio>
#include <string>

int main() {
    namespace reports = quorin::test_reports;
    const struct {
        const char* name;
        std::string piece;
    } texts[] = {
        {"terminal titles", "\x1b]0;t\x07"},
        {"titles never ended", "\x1b]0;t"},
        {"colour", "\x1b[32m.\x1b[0m"},
        {"plain text", "test_orders.py::test_total PASSED\n"},
    };
    const std::string report = "\n== 3 passed in 0.12s ==\n";
    for (const auto& t : texts) {
        double per_mib[2] = {};
        double floor_per_mib = 0;
        for (int i = 0; i < 2; ++i) {
            const std::size_t bytes = i == 0 ? 216'000 : 864'000;
            const auto out = repeated(t.piece, bytes) + report;
            const auto err = repeated(t.piece, bytes);
            const double mib = static_cast<double>(out.size() + err.size()) / (1 << 20);
            per_mib[i] = median_ms(7, [&] {
                             if (reports::summary_counts(out, err).passed != 3u) std::exit(1);
                         }) / mib;
            if (i == 0) floor_per_mib = median_ms(7, [&] { (void)copied(out), (void)copied(err); }) / mib;
        }
        std::printf("%-20s %8.2f ms/MiB at 2x216 KB %8.2f ms/MiB at 2x864 KB   copy %6.2f ms/MiB   ratio %.1f\n", t.name,
                    per_mib[0], per_mib[1], floor_per_mib, per_mib[0] / floor_per_mib);
    }
    return 0;
}
