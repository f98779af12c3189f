// The error ring's redaction over texts that its scanners find hardest (long runs of
// backslashes, quotes and encoded characters before keys that never complete), at two
// sizes: the time per MiB stays the same when the redaction is linear. Beside it, the
// bare floor of any redaction: reading the text once and writing it out again.
#include "core/redact.hpp"

#include "texts.hpp"
#include "timing.hpp"

#include <cstdio>
#include <string>

int main() {
    const struct {
        const char* name;
        std::string piece;
    } texts[] = {
        {"backslashes", std::string(1, '\\')},
        {"escaped keys without a value", R"(\\\\\\\"password\\\\\\\" )"},
        {"encoded near-keys", "%5F%22'passwor%64=\\"},
        {"escaped JSON with secrets", R"({\"refresh_token\":\"r-1\",\"expires_in\":3600} )"},
        {"encoded keys and blanks", "%2522password%2522%20+%5C%5Cu0022&quot;pwd+ "},
        {"empty values before keys", "password:\nsecret=\n"},
        {"escaped unicode runs", R"(\\\\u00 \u002)"},
        {"plain prose", "could not reach Quorin: the request timed out "},
    };
    for (const auto& t : texts) {
        double per_mib[2] = {};
        double floor_per_mib = 0;
        for (int i = 0; i < 2; ++i) {
            const std::size_t mib = i == 0 ? 1 : 4;
            const auto text = repeated(t.piece, mib << 20);
            per_mib[i] = median_ms(5, [&] { (void)quorin::redact::secrets(text); }) / static_cast<double>(mib);
            if (i == 1) floor_per_mib = median_ms(5, [&] { (void)copied(text); }) / static_cast<double>(mib);
        }
        std::printf("%-30s %8.1f ms/MiB at 1 MiB %8.1f ms/MiB at 4 MiB   copy %6.2f ms/MiB   ratio %.0f\n", t.name,
                    per_mib[0], per_mib[1], floor_per_mib, per_mib[1] / floor_per_mib);
    }
    return 0;
}
