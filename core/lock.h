// The global lock as first calls use it.
#pragma once

namespace zeb {

// For one scope, has this thread hold the lock or not; afterwards it is as it was. The exported
// lock knows no owner, so each thread keeps its own note. Thus a first call from a back end's
// initialiser or from an exit-time handler does not wait for its own thread.
class LockScope {
public:
    enum State : bool { released, held };

    explicit LockScope(State state) : before_(enter(state)) {}
    ~LockScope() { enter(before_); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    // Returns the state before.
    static State enter(State state);

    State before_;
};

} // namespace zeb
