// What a stub asks for at its first call. The generator writes these.
#pragma once

#include <cstdint>

namespace zeb {

enum class Loader : std::uint8_t {
    ordinary,     // zeb_sdl_load_function
    cluster,      // zeb_sdl_load_cdft_function
    cluster_core, // zeb_sdl_load_cdft_core_function
};

// What a stub does if the loader has reported a failure and the exit handler has returned.
enum class NullRule : std::uint8_t {
    none, // ends the process
    exit, // takes the exit path once more, then ends the process
    fail, // takes the exit path once more, then returns -1 to its caller
};

struct Request {
    Loader loader;
    NullRule null_rule;

    // The loaded name follows directly, so that a request needs no relocation.
    const char* name() const { return reinterpret_cast<const char*>(this + 1); }
};

} // namespace zeb
