#include "core/lock.h"

#include "core/forks.h"
#include "core/own_exports.h"

#include <atomic>
#include <bit>
#include <pthread.h>
#include <unistd.h>
#include <zeb_core.h>

namespace zeb {
namespace {

constexpr Holder nobody = 0;

// The thread that holds the lock, or nobody. Only a compare-and-swap takes the lock, so whatever
// asks who holds it (a first call, a signal handler's first call, the fork handler) reads one
// answer, with the holder's process in it, and no fork or signal finds a take without its note.
constinit std::atomic<Holder> zeb_sdl_locker{nobody};

// How often the holder has taken the lock again since it took it. Only the holder changes it, and
// a signal handler on its thread leaves it as it found it.
constinit std::atomic<unsigned> retaken{0};

// How often a waiting thread asks again who it is: a signal handler that forked may have left it in
// a child, where it would wait under the parent's name for a holder that the child lacks, and
// that seems to be of its own process.
constexpr unsigned attempts_between_checks = 4096;

pid_t process_of(Holder holder) {
    return static_cast<pid_t>(holder >> 32);
}

bool is_held_by(Holder thread) {
    return zeb_sdl_locker.load(std::memory_order_relaxed) == thread;
}

// A holder in another process is one that the process lacks: the child of a fork made before the
// library's fork handler was registered, or by a call that runs no fork handlers, still has the
// parent's holder. It is replaced, and only it, with its takes, which were counted there.
void acquire(Holder thread) {
    Holder expected = nobody;
    // Acquire would do, and is the same instruction; but ThreadSanitizer then lets the waiting
    // threads starve the one that wants to unlock.
    for (unsigned attempt = 1;
         !zeb_sdl_locker.compare_exchange_strong(expected, thread, std::memory_order_acq_rel);
         ++attempt) {
        // This thread's name is asked for again first: in a child left by a signal handler's fork,
        // a holder of the child would otherwise seem to be of another process.
        if (process_of(expected) != process_of(thread) || attempt % attempts_between_checks == 0) {
            thread = this_holder();
        }
        if (process_of(expected) != process_of(thread) &&
            zeb_sdl_locker.compare_exchange_strong(expected, thread, std::memory_order_acq_rel)) {
            retaken.store(0, std::memory_order_relaxed);
            break;
        }
        expected = nobody;
    }
    // The lock is this thread's however it is named; a fork in a signal handler may have renamed
    // it.
    if (const Holder now = this_holder(); now != thread) {
        zeb_sdl_locker.store(now, std::memory_order_relaxed);
    }
}

void release() {
    retaken.store(0, std::memory_order_relaxed);
    zeb_sdl_locker.store(nobody, std::memory_order_release);
}

} // namespace

ThreadId this_thread() {
    return std::bit_cast<ThreadId>(pthread_self());
}

Holder this_holder() {
    return static_cast<Holder>(getpid()) << 32 | static_cast<std::uint32_t>(gettid());
}

LockScope::LockScope(State state) : state_(state) {
    if (state == held) {
        own_exports.lock();
    } else if (is_held_by(this_holder())) {
        depth_ = retaken.load(std::memory_order_relaxed) + 1;
        release();
    }
}

LockScope::~LockScope() {
    if (state_ == held) {
        own_exports.unlock();
    } else if (depth_ > 0) {
        acquire(this_holder());
        retaken.store(depth_ - 1, std::memory_order_relaxed);
    }
}

void give_up_lock() {
    if (is_held_by(this_holder())) {
        release();
    }
}

// The parent never waits for the lock in fork: its holder may be waiting for the thread that forks.
void take_lock_into_child(Holder forking_thread) {
    if (const Holder holder = zeb_sdl_locker.load(std::memory_order_relaxed);
        holder != nobody && holder == forking_thread) {
        zeb_sdl_locker.store(this_holder(), std::memory_order_relaxed);
    } else if (holder != nobody) {
        release();
    }
}

} // namespace zeb

void zeb_sdl_lock() {
    if (const zeb::Holder thread = zeb::this_holder(); zeb::is_held_by(thread)) {
        zeb::retaken.fetch_add(1, std::memory_order_relaxed);
    } else {
        zeb::acquire(thread);
        zeb::note_loader_state();
        zeb::watch_forks();
    }
}

// Whoever holds it: another thread's call frees it outright.
void zeb_sdl_unlock() {
    if (zeb::is_held_by(zeb::this_holder()) && zeb::retaken.load(std::memory_order_relaxed) > 0) {
        zeb::retaken.fetch_sub(1, std::memory_order_relaxed);
    } else {
        zeb::release();
    }
}
