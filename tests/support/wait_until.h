// Waiting for something that another thread or process does. The limit only
// guards against a wait for ever: nothing here measures speed.
#pragma once

#include <chrono>
#include <thread>

constexpr auto WAIT_LIMIT = std::chrono::seconds(30);

// Polls condition until it holds (true) or the limit has passed (false).
template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit = WAIT_LIMIT) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
