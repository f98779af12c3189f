#pragma once

#include <chrono>
#include <thread>

namespace quorin::test {

// Waits until `done()` answers true, asking every 20 ms for at most `limit`. The limit
// is generous: it only bounds a wait for a state that never comes, and a test shares
// the machine with every other test running beside it.
template <typename Done>
bool eventually(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace quorin::test
