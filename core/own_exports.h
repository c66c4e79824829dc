// The exports that the core calls itself and that hold its state: the lock, the loaders, the exit
// path and the interface layer.
#pragma once

namespace zeb {

// The core reaches them by name, so that a second copy of the library, opened under another name
// after the program's, uses the program's. It takes their addresses as data, which the dynamic
// loader binds when it loads the library, all at once, as it binds the library's other calls
// (cmake/platform.cmake): a copy opened before the program's library must not reach its own lock at
// one first call and the other library's exit path at a later one.
//
// Each address is volatile: a compiler that sees the whole library, as under link-time
// optimisation, would otherwise find that nothing writes the table and call its exports directly.
struct OwnExports {
    void (*volatile lock)();
    void (*volatile unlock)();
    void* (*volatile load_function)(const char* name);
    void* (*volatile load_cdft_function)(const char* name);
    void* (*volatile load_cdft_core_function)(const char* name);
    void (*volatile iface_exit)(int status);
    int (*volatile determine_interface_layer)();
};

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
