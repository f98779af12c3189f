#pragma once

#include "sys/zip.hpp"

#include <string>
#include <utility>
#include <vector>

namespace quorin::test {

// Every entry of an archive, with its data read whole.
inline std::vector<std::pair<sys::zip::Entry, std::string>> unzip(const std::string& archive) {
    sys::zip::Reader reader{archive};
    std::vector<std::pair<sys::zip::Entry, std::string>> out;
    while (auto e = reader.next()) {
        auto data = reader.read(e->size + 1);
        out.emplace_back(std::move(*e), std::move(data));
    }
    return out;
}

}  // namespace quorin::test
