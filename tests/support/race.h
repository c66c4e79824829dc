// Threads that start together, for tests of first calls and setters.
#pragma once

#include <array>
#include <barrier>
#include <functional>
#include <thread>

namespace zeb::test {

inline constexpr int racers = 8;

// Runs the function in several threads that start together, each with its number.
inline void race(const std::function<void(int)>& function) {
    std::barrier start(racers);
    std::array<std::jthread, racers> threads;
    for (int i = 0; i < racers; ++i) {
        threads.at(i) = std::jthread([&, i] {
            start.arrive_and_wait();
            function(i);
        });
    }
}

} // namespace zeb::test
