// Where back-end libraries are looked for. Everything here runs under the global lock.
#pragma once

#include "core/back_end.h"

#include <optional>

namespace zeb {

// Finds the directories of this library and of the executable, unless that has been done.
void Init_ZEB_Loader();

// In the child of a fork that interrupted another thread's search for a file, once the search had
// mapped a library: that file, whose libraries the dynamic loader may hold half loaded for ever.
// Nothing may be opened there, nor looked up: the loader's list may be half changed. Likewise the
// file that opened after the fork had begun, whose fork handlers may have found it half made.
std::optional<BackEnd> file_left_half_loaded();

// Both return a handle or null, and print nothing. In the child of a fork that cut another
// thread's change of the dynamic loader's list, they open nothing, and the child forgoes exit.
void* open_library(BackEnd file);
// For a threading layer's run-time library, which may also lie with the compiler.
void* ZEB_Load_OMP_Lib(BackEnd file);

} // namespace zeb
