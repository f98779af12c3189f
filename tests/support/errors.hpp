#pragma once

#include "core/error.hpp"

#include <string>

namespace quorin::test {

// The user text of the AppError that `f` throws, or "no error".
template <typename F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const error::AppError& e) {
        return e.to_string();
    }
    return "no error";
}

}  // namespace quorin::test
