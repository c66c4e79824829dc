#include "core/lock.h"

#include "core/platform/platform.h"

#include <atomic>
#include <bit>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>
#include <zeb_core.h>

namespace zeb {
namespace {

using Owner = ThreadId;
constexpr Owner nobody = 0;

// The thread that holds the lock, or nobody. Only the compare-and-swap that takes the lock writes
// an owner, so whatever asks who holds it (a first call, a signal handler's first call, the fork
// handler) reads one answer, and no signal finds it half noted.
constinit std::atomic<Owner> zeb_sdl_locker{nobody};

// The process in which the lock was last taken, noted just after it was. A child of a fork runs
// the program's own fork handlers before ours, and one of them may make a first call while the
// lock is held by a thread of the parent. Null until the lock is first taken.
constinit std::atomic<pid_t> taken_in{0};

// How often a waiting thread asks whether the lock's holder lives in another process.
constexpr unsigned attempts_between_checks = 4096;

bool is_held_by(Owner thread) {
    return zeb_sdl_locker.load(std::memory_order_relaxed) == thread;
}

bool is_holder_in_other_process() {
    const pid_t process = taken_in.load(std::memory_order_relaxed);
    return process != 0 && process != getpid();
}

void acquire(Owner thread) {
    Owner expected = nobody;
    // Acquire would do, and is the same instruction; but ThreadSanitizer then lets the waiting
    // threads starve the one that wants to unlock.
    for (unsigned attempt = 1;
         !zeb_sdl_locker.compare_exchange_strong(expected, thread, std::memory_order_acq_rel);
         ++attempt) {
        // A holder that the process lacks is replaced, and only that holder.
        if (attempt % attempts_between_checks == 0 && is_holder_in_other_process() &&
            zeb_sdl_locker.compare_exchange_strong(expected, thread, std::memory_order_acq_rel)) {
            break;
        }
        expected = nobody;
    }
    taken_in.store(getpid(), std::memory_order_relaxed);
}

void release() {
    zeb_sdl_locker.store(nobody, std::memory_order_release);
}

// The child of a fork has only the thread that forked. A lock that another thread held would stay
// held by nobody who could free it, so the child frees it; the loader marks each step as done only
// once it is whole, and so redoes in the child what that thread left half done. The parent never
// waits for the lock in fork: its holder may be waiting for the thread that forks. From here on a
// waiting thread of the child trusts whoever holds the lock.
void after_fork_in_child() {
    if (const Owner owner = zeb_sdl_locker.load(std::memory_order_relaxed);
        owner != nobody && owner != this_thread()) {
        release();
    }
    taken_in.store(getpid(), std::memory_order_relaxed);
}

// Fork would call the handler even after a dlclose had unmapped it.
bool stay_loaded() {
    Dl_info image;
    return dladdr(reinterpret_cast<void*>(&after_fork_in_child), &image) != 0 &&
           image.dli_fname != nullptr &&
           dlopen(image.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

// Before the lock is first taken, so that no child of a fork can find it held without the handler.
// The library is pinned outside pthread_once: dlopen waits for a library being opened, whose
// initialiser may be waiting here.
void watch_forks() {
    static constinit std::atomic<bool> pinned{false};
    static constinit pthread_once_t registration = PTHREAD_ONCE_INIT;
    if (!pinned.load(std::memory_order_acquire)) {
        if (!stay_loaded()) {
            return; // the lock goes on as before, without the handler
        }
        pinned.store(true, std::memory_order_release);
    }
    pthread_once(&registration, [] { platform::call_in_child_of_fork(after_fork_in_child); });
}

} // namespace

ThreadId this_thread() {
    return std::bit_cast<ThreadId>(pthread_self());
}

LockScope::LockScope(State state) : state_(state), changed_(false) {
    const Owner thread = this_thread();
    if (is_held_by(thread) == (state == held)) {
        return;
    }
    changed_ = true;
    if (state == held) {
        zeb_sdl_lock();
    } else {
        release();
    }
}

LockScope::~LockScope() {
    if (!changed_) {
        return;
    }
    if (state_ == held) {
        release();
    } else {
        acquire(this_thread());
    }
}

} // namespace zeb

void zeb_sdl_lock() {
    zeb::watch_forks();
    zeb::acquire(zeb::this_thread());
}

void zeb_sdl_unlock() {
    zeb::release();
}
