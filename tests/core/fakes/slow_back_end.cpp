// A back end that takes long to open, so that another thread can act while the loader holds the
// lock. It exports no loaded name.
#include <chrono>
#include <thread>

namespace {

[[gnu::constructor]] void initialise() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

} // namespace
