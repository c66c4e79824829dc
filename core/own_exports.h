// The exports that the core calls itself and that hold its state: the lock, the loaders, the exit
// path and the interface layer.
#pragma once

namespace zeb {

// The core reaches them by name, so that a second copy of the library, opened under another name
// after the program's, uses the program's. It takes their addresses as data, which the dynamic
// loader binds when it loads the library, all at once: a call through the linkage table would be
// bound at its own first call, and a copy opened before the program's library could then reach its
// own lock at one first call and the other library's exit path at a later one.
struct OwnExports {
    void (*lock)();
    void (*unlock)();
    void* (*load_function)(const char* name);
    void* (*load_cdft_function)(const char* name);
    void* (*load_cdft_core_function)(const char* name);
    void (*iface_exit)(int status);
    int (*determine_interface_layer)();
};

// Not const, so that no compiler calls what it holds by name: it must read it.
extern OwnExports own_exports;

// The layers, the exit handler, the constraint handlers and the environment's mode belong to the
// copy whose lock, loaders and exit path these are. A copy opened after the program's library
// reaches the program's, and its exports that set or read that state must act there: they call the
// export of their own name in that copy. Null in the copy that holds its own state.
void* export_of_state_holder(const char* name);

template <typename Function> Function* state_holders(const char* name) {
    return reinterpret_cast<Function*>(export_of_state_holder(name));
}

} // namespace zeb
