// The global lock as first calls use it.
#pragma once

#include "core/process.h"

namespace zeb {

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

// For a fork handler, which must not wait: for its scope, this thread holds the lock if it held it
// already, or if it was free or held by a thread that the process lacks. Otherwise it is another
// thread's, which is in a first call of this process.
class LockAttempt {
public:
    LockAttempt();
    ~LockAttempt();
    LockAttempt(const LockAttempt&) = delete;
    LockAttempt& operator=(const LockAttempt&) = delete;

    bool is_held() const { return is_held_; }

private:
    bool is_held_ = false;
    bool is_taken_ = false; // by this attempt, which releases it
};

// Frees the lock for good if this thread holds it, however often it took it: before exit, whose
// exit-time code may wait for a thread that makes a first call.
void give_up_lock();

} // namespace zeb
