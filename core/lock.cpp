#include "core/lock.h"

#include <atomic>
#include <utility>
#include <zeb_core.h>

namespace zeb {
namespace {

constinit std::atomic<int> zeb_sdl_locker{0};
constinit thread_local LockScope::State this_thread = LockScope::released;

} // namespace

LockScope::State LockScope::enter(State state) {
    const State before = std::exchange(this_thread, state);
    if (before == released && state == held) {
        zeb_sdl_lock();
    } else if (before == held && state == released) {
        zeb_sdl_unlock();
    }
    return before;
}

} // namespace zeb

void zeb_sdl_lock() {
    int expected = 0;
    // Acquire would do, and is the same instruction; but ThreadSanitizer then lets the waiting
    // threads starve the one that wants to unlock.
    while (!zeb::zeb_sdl_locker.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        expected = 0;
    }
}

void zeb_sdl_unlock() {
    zeb::zeb_sdl_locker.store(0, std::memory_order_release);
}
