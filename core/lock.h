// The global lock as first calls use it.
#pragma once

#include <cstdint>

namespace zeb {

using ThreadId = std::uintptr_t;

// Names the calling thread without thread-local storage, which a static program that opens this
// library cannot give it. The child of a fork keeps the name of the thread that forked.
ThreadId this_thread();

// For one scope, has this thread hold the lock or not; afterwards it is as it was.
//
// It takes and releases the lock by the exported names, as the stubs reach it: a second copy of
// the library that a program opens under another name then uses this copy's lock, as it uses
// its loader. zeb_sdl_lock lets the thread that holds the lock take it again, so that a first call
// from a back end's initialiser or from a signal handler does not wait for itself.
class LockScope {
public:
    enum State : bool { released, held };

    explicit LockScope(State state);
    ~LockScope();
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    State state_;
    unsigned depth_ = 0; // how often this thread had taken the lock that a released scope frees
};

// Frees the lock for good if this thread holds it, however often it took it: before exit, whose
// exit-time code may wait for a thread that makes a first call.
void give_up_lock();

} // namespace zeb
