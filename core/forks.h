// What the library notes around the process's forks, so that each child can tell what of the back
// end it may trust. Fork never waits for anything of the library's.
#pragma once

#include "core/back_end.h"
#include "core/slot.h"

#include <optional>

namespace zeb {

// Under the lock: the file, if any, that a first call would find that this process may not trust;
// the process decides what it trusts first, unless it has.
using BackEndCheck = std::optional<BackEnd> (*)();

// Under the lock, before the first back-end file opens: has fork call the notes' handlers. The
// first of them to run in a fork asks `check`, and a process that may not trust the back end ends
// there.
void watch_forks_for_back_end(BackEndCheck check);

// Under the lock, once a back-end file has opened: a fork that begins after this can tell the file
// whole.
void note_file_opened(BackEnd file);

// Under the lock, once a first call has found its target: fills the slot, unless a fork of the
// process is under way. In a child that may not trust a file, the slots filled last (the most
// recent 64, among them any that were filled while its fork began) are emptied again: their stubs
// would go straight to a back end that may be half made there, and now make a first call, which
// reports it. The parent empties them too as such a fork begins, before the process is copied.
void fill_slot_unless_forking(FunctionAddress& slot, Target target);

// Under the lock, before the loader calls anything of the dynamic loader's: decides what of the
// back end this process may trust, unless it has. Calls nothing of the dynamic loader's.
void settle_trust();

// In a process that has decided: the first file that it may not trust, which the parent opened
// after the fork had begun, so that the file's own fork handlers may have found it half made, as a
// threading library's stops a pool of threads that its initialiser has yet to start.
std::optional<BackEnd> untrusted_file();

// In a process that has decided: whether it was forked while another thread changed the dynamic
// loader's list, under a lock that then stays held in the child, and whose next call marks the
// list whole.
bool is_loader_left_changing();

} // namespace zeb
