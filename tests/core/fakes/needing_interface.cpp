// An interface library that needs libzeb_rt.dylib, as the stand-in's does, and exports no loaded
// name but, built WITH_SETTER, the exit handler's setter, which prints "[setter]". The dynamic
// loader answers that need with the first library of that name in the process, and a lookup in this
// library searches it.
#ifdef WITH_SETTER
#include <cstdio>

extern "C" [[gnu::visibility("default")]] int ZEB_SET_EXIT_HANDLER(void (* /*handler*/)(int)) {
    std::printf("[setter]");
    return 0;
}

// Its GNU hash is that of zeb_sdl_load_function, by which a copy of the library is known ("nc"
// and "oB" add the same to the hash): the lookup must not take this library for a copy.
extern "C" [[gnu::visibility("default")]] void zeb_sdl_load_fuoBtion() {}
#endif
