#include "core/lock.h"

#include "core/own_exports.h"
#include "core/platform/platform.h"

#include <atomic>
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

bool is_held_by(Holder thread) {
    return zeb_sdl_locker.load(std::memory_order_relaxed) == thread;
}

// A holder in another process is one that the process lacks: the child of a fork made before the
// library's fork handler was registered, or by a call that runs no fork handlers, still has the
// parent's holder. It is replaced, and only it, and its takes, which were counted there, with it.
bool take_over(Holder& expected, Holder thread) {
    if (process_of(expected) == process_of(thread) ||
        !zeb_sdl_locker.compare_exchange_strong(expected, thread, std::memory_order_acq_rel)) {
        return false;
    }
    retaken.store(0, std::memory_order_relaxed);
    return true;
}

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
        if (take_over(expected, thread)) {
            break;
        }
        expected = nobody;
    }
    // The lock is this thread's however it is named; a fork in a signal handler may have renamed
    // it. A thread keeps its number in its process.
    if (process_of(thread) != this_process()) {
        zeb_sdl_locker.store(this_holder(), std::memory_order_relaxed);
    }
}

void release() {
    retaken.store(0, std::memory_order_relaxed);
    zeb_sdl_locker.store(nobody, std::memory_order_release);
}

// The holder as it forked, noted by itself in its prepare handler. Only a holder writes it, and
// the child of another thread's fork tells that it is not that holder by its pthread_t, so it is
// never cleared.
constinit std::atomic<Holder> forking_holder{nobody};
constinit std::atomic<ThreadId> forking_holder_thread{0};

void note_forking_holder() {
    if (const Holder thread = this_holder(); is_held_by(thread)) {
        forking_holder.store(thread, std::memory_order_relaxed);
        forking_holder_thread.store(this_thread(), std::memory_order_relaxed);
    }
}

// In the child, on the thread that forked: the lock stays this thread's, with its takes, if it
// held it in the parent; any other holder, whom the child lacks, loses it. The parent never waits
// for the lock in fork: its holder may be waiting for the thread that forks.
[[gnu::hot]] void take_lock_into_child() {
    const Holder holder = zeb_sdl_locker.load(std::memory_order_relaxed);
    if (holder == nobody) {
        return;
    }
    if (holder == forking_holder.load(std::memory_order_relaxed) &&
        forking_holder_thread.load(std::memory_order_relaxed) == this_thread()) {
        zeb_sdl_locker.store(this_holder(), std::memory_order_relaxed);
    } else {
        release();
    }
}

// By the thread that has just taken the lock, once. A thread that only waits for the lock must not
// call into the dynamic loader, where a signal handler's first call could leave it holding the
// loader's lock while it waits for ours. Nor may a child whose fork cut another thread's change
// of the loader's list: it tries again at a later take.
void watch_forks() {
    static constinit std::atomic<bool> is_watched{false};
    if (!is_watched.load(std::memory_order_relaxed) && !platform::is_loader_list_changing() &&
        platform::keep_loaded()) {
        is_watched.store(true, std::memory_order_relaxed);
        platform::call_around_fork(note_forking_holder, nullptr, take_lock_into_child);
    }
}

} // namespace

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

LockAttempt::LockAttempt() {
    const Holder thread = this_holder();
    Holder expected = nobody;
    is_held_ = is_held_by(thread);
    is_taken_ = !is_held_ && (zeb_sdl_locker.compare_exchange_strong(expected, thread,
                                                                     std::memory_order_acq_rel) ||
                              take_over(expected, thread));
    is_held_ = is_held_ || is_taken_;
}

LockAttempt::~LockAttempt() {
    if (is_taken_) {
        release();
    }
}

void give_up_lock() {
    if (is_held_by(this_holder())) {
        release();
    }
}

} // namespace zeb

void zeb_sdl_lock() {
    if (const zeb::Holder thread = zeb::this_holder(); zeb::is_held_by(thread)) {
        zeb::retaken.fetch_add(1, std::memory_order_relaxed);
    } else {
        zeb::acquire(thread);
        zeb::watch_forks();
    }
}

// Whoever holds it: another thread's call frees it outright. Only the holder has taken it again.
void zeb_sdl_unlock() {
    if (zeb::retaken.load(std::memory_order_relaxed) > 0 && zeb::is_held_by(zeb::this_holder())) {
        zeb::retaken.fetch_sub(1, std::memory_order_relaxed);
    } else {
        zeb::release();
    }
}
