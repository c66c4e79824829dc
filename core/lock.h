// The global lock as first calls use it.
#pragma once

#include <cstdint>

namespace zeb {

using ThreadId = std::uintptr_t;

// Names the calling thread without thread-local storage, which a static program that opens this
// library cannot give it. The child of a fork keeps the name of the thread that forked.
ThreadId this_thread();

// For one scope, has this thread hold the lock or not; afterwards it is as it was. The lock word
// names the thread that holds it, so a first call from a back end's initialiser or from an
// exit-time handler, which runs on the thread that holds the lock, does not wait for itself.
class LockScope {
public:
    enum State : bool { released, held };

    explicit LockScope(State state);
    ~LockScope();
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    State state_;
    bool changed_; // whether this scope took or released the lock, and so must undo that
};

} // namespace zeb
