#include "core/lock.h"

#include "core/platform/platform.h"

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>
#include <utility>
#include <zeb_core.h>

namespace zeb {
namespace {

constinit std::atomic<int> zeb_sdl_locker{0};
constinit thread_local LockScope::State this_thread = LockScope::released;
// Which thread holds the lock, by the address of its note. Only the fork handlers ask: the lock
// stays one that any thread may release and none may take twice.
constinit std::atomic<const void*> holder{nullptr};
constinit thread_local bool taken_for_fork = false;

void acquire() {
    int expected = 0;
    // Acquire would do, and is the same instruction; but ThreadSanitizer then lets the waiting
    // threads starve the one that wants to unlock.
    while (!zeb_sdl_locker.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        expected = 0;
    }
    holder.store(&this_thread, std::memory_order_relaxed);
}

void release() {
    holder.store(nullptr, std::memory_order_relaxed);
    zeb_sdl_locker.store(0, std::memory_order_release);
}

// The child of a fork has only the thread that forked. So that it never finds the lock held by a
// thread that it lacks, nor a first call half done, fork waits for the lock; unless this thread
// holds it already, and so also holds it in the child.
void before_fork() {
    if (holder.load(std::memory_order_relaxed) != &this_thread) {
        acquire();
        taken_for_fork = true;
    }
}

void after_fork() {
    if (std::exchange(taken_for_fork, false)) {
        release();
    }
}

// Fork would call the handlers even after a dlclose had unmapped them.
bool stay_loaded() {
    Dl_info image;
    return dladdr(reinterpret_cast<void*>(&before_fork), &image) != 0 &&
           image.dli_fname != nullptr &&
           dlopen(image.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

// Before the lock is first taken, so that no fork can find it held without the handlers. The
// library is pinned outside pthread_once: dlopen waits for a library being opened, whose
// initialiser may be waiting here.
void watch_forks() {
    static constinit std::atomic<bool> pinned{false};
    static constinit pthread_once_t registration = PTHREAD_ONCE_INIT;
    if (!pinned.load(std::memory_order_acquire)) {
        if (!stay_loaded()) {
            return; // the lock goes on as before, without the handlers
        }
        pinned.store(true, std::memory_order_release);
    }
    pthread_once(&registration,
                 [] { platform::call_around_fork(before_fork, after_fork, after_fork); });
}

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
    zeb::watch_forks();
    zeb::acquire();
}

void zeb_sdl_unlock() {
    zeb::release();
}
