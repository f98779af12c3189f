#pragma once

#include <string>

// `piece` again and again, until the text holds at least `bytes` bytes.
inline std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
}

// A copy made a character at a time, as a scanner that changes nothing would make it:
// the bare floor of any reading of a text.
inline std::string copied(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) out += c;
    return out;
}
