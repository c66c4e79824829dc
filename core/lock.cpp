#include "core/lock.h"

#include "core/own_exports.h"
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

// How often the holder has taken the lock again since it took it. Only the holder changes it, and
// a signal handler on its thread leaves it as it found it.
constinit std::atomic<unsigned> retaken{0};

// The process in which the lock was last taken, noted just after it was. A child of a fork runs
// the program's own fork handlers before ours, and one of them may make a first call while the
// lock is held by a thread of the parent, as it may before the holder has registered our handler.
// Zero until a thread first tries to take the lock.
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
    // Noted before the lock is first taken as well: a child forked between a compare-and-swap and
    // the note after it would find the lock held, and nothing to tell that the holder is not its
    // own.
    if (pid_t none = 0; taken_in.load(std::memory_order_relaxed) == none) {
        taken_in.compare_exchange_strong(none, getpid(), std::memory_order_relaxed);
    }
    Owner expected = nobody;
    // Acquire would do, and is the same instruction; but ThreadSanitizer then lets the waiting
    // threads starve the one that wants to unlock.
    for (unsigned attempt = 1;
         !zeb_sdl_locker.compare_exchange_strong(expected, thread, std::memory_order_acq_rel);
         ++attempt) {
        // A holder that the process lacks is replaced, and only that holder.
        // Its takes are counted in the other process, not here.
        if (attempt % attempts_between_checks == 0 && is_holder_in_other_process() &&
            zeb_sdl_locker.compare_exchange_strong(expected, thread, std::memory_order_acq_rel)) {
            retaken.store(0, std::memory_order_relaxed);
            break;
        }
        expected = nobody;
    }
    taken_in.store(getpid(), std::memory_order_relaxed);
}

void release() {
    retaken.store(0, std::memory_order_relaxed);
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

// By the thread that has just taken the lock, once: a thread that only waits for the lock must not
// call into the dynamic loader, where a signal handler's first call could leave it holding the
// loader's lock while it waits for ours. Until the handler is registered, a child of a fork in
// which the lock is held takes it over from the holder noted in the parent, as it does anyway while
// the program's own fork handlers run before ours. Without the handler the lock goes on as before.
void watch_forks() {
    static constinit std::atomic<bool> is_watched{false};
    if (!is_watched.exchange(true, std::memory_order_relaxed) && stay_loaded()) {
        platform::call_in_child_of_fork(after_fork_in_child);
    }
}

} // namespace

ThreadId this_thread() {
    return std::bit_cast<ThreadId>(pthread_self());
}

LockScope::LockScope(State state) : state_(state) {
    if (state == held) {
        own_exports.lock();
    } else if (is_held_by(this_thread())) {
        depth_ = retaken.load(std::memory_order_relaxed) + 1;
        release();
    }
}

LockScope::~LockScope() {
    if (state_ == held) {
        own_exports.unlock();
    } else if (depth_ > 0) {
        acquire(this_thread());
        retaken.store(depth_ - 1, std::memory_order_relaxed);
    }
}

void give_up_lock() {
    if (is_held_by(this_thread())) {
        release();
    }
}

} // namespace zeb

void zeb_sdl_lock() {
    if (const zeb::Owner thread = zeb::this_thread(); zeb::is_held_by(thread)) {
        zeb::retaken.fetch_add(1, std::memory_order_relaxed);
    } else {
        zeb::acquire(thread);
        zeb::watch_forks();
    }
}

// Whoever holds it: another thread's call frees it outright.
void zeb_sdl_unlock() {
    if (zeb::is_held_by(zeb::this_thread()) && zeb::retaken.load(std::memory_order_relaxed) > 0) {
        zeb::retaken.fetch_sub(1, std::memory_order_relaxed);
    } else {
        zeb::release();
    }
}
