// The global lock as first calls use it.
#pragma once

#include <cstdint>

namespace zeb {

using ThreadId = std::uintptr_t;

// Names the calling thread without thread-local storage, which a static program that opens this
// library cannot give it. The child of a fork keeps the name of the thread that forked.
ThreadId this_thread();

// A thread of one process, as the lock's word names its holder: the process in the upper half and
// the kernel's number for the thread in the lower. The child's threads have numbers of their own,
// even the one that forked, so no thread of one process is ever taken for a holder in another.
using Holder = std::uint64_t;
Holder this_holder();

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

// In the child of a fork, on the thread that forked, which was `forking_thread` in the parent: the
// lock stays this thread's, with its takes, if it held it there; any other holder, whom the child
// lacks, loses it.
void take_lock_into_child(Holder forking_thread);

} // namespace zeb
