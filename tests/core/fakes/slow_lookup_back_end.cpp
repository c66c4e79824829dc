// An interface library in which looking up ZEB_FINALIZE takes long, so that another thread can act
// while the loader holds the lock in the lookup. It exports no other loaded name.
#include <chrono>
#include <thread>

extern "C" {

void finalize() {}

using Finalize = void (*)();

Finalize find_finalize() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return &finalize;
}

// The dynamic loader asks the resolver at the lookup.
[[gnu::ifunc("find_finalize")]] void ZEB_FINALIZE();
}
