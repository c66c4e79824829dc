// What the library notes around the process's forks, so that a child can tell what of the back end
// it may trust. Fork never waits for anything of the library's.
#pragma once

#include "core/first_call.h"
#include "core/library_search.h"

#include <optional>

namespace zeb {

// Has fork call the library's handlers from now on. By the thread that has just taken the lock,
// once: a thread that only waits for the lock must not call into the dynamic loader, where a signal
// handler's first call could leave it holding the loader's lock while it waits for ours.
void watch_forks();

// Under the lock, once a back-end file has opened: a fork that begins after this can tell the file
// whole.
void note_file_opened(BackEnd file);

// Under the lock, just before a first call fills the slot. In the child of a fork that began before
// a file had opened, the slots filled last (the most recent 64, among them any that were filled
// while the fork began) are emptied again: their stubs would go straight to a back end that may be
// half made there, and now make a first call, which reports it.
void note_slot_filled(FunctionAddress& slot);

// In the child of a fork: the file that the parent opened after the fork had begun, whose own fork
// handlers may have run before it was whole, as a threading library's stops a pool of threads that
// its initialiser has yet to start.
std::optional<BackEnd> file_opened_during_fork();

// Notes whether the process was forked while another thread changed the dynamic loader's list,
// under a lock that then stays held in the child. By the thread that has just taken the lock,
// before the library calls into the dynamic loader, whose next call marks the list whole.
void note_loader_state();

// Whether the note says so for this process.
bool is_loader_left_changing();

} // namespace zeb
