#pragma once

#include <string>
#include <vector>

namespace quorin::test {

// One file name in Unicode's two forms: decomposed ("e" + U+0301, as macOS volumes and
// tools write names) and composed (U+00E9). Linux keeps them as two names.
inline const std::string DECOMPOSED = "re\xcc\x81sume\xcc\x81.md";
inline const std::string COMPOSED = "r\xc3\xa9sum\xc3\xa9.md";

// What a folder can hold: either form alone, or both side by side. Each set is in byte
// order, the decomposed name first.
inline const std::vector<std::vector<std::string>> NAME_FORMS = {{DECOMPOSED}, {COMPOSED}, {DECOMPOSED, COMPOSED}};

}  // namespace quorin::test
