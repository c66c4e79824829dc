// Where back-end libraries are looked for. Everything here runs under the global lock.
#pragma once

namespace zeb {

// Finds the directories of this library and of the executable, unless that has been done.
void Init_ZEB_Loader();

// Both return a handle or null, and print nothing.
void* open_library(const char* file);
// A threading layer's run-time library may also lie with the compiler.
void* ZEB_Load_OMP_Lib(const char* file);

} // namespace zeb
