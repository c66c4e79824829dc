// Preloaded ahead of libzeb_rt into programs that were built for the open libraries.
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <zeb_core.h>

// Such a program expects a complex result in registers, as gfortran returns it.
#define COMPLEX_FUNCTION(Complex, upper_spelling, gfortran_name, parameters, arguments)            \
    extern "C" void upper_spelling(void* result, LIST parameters);                                 \
    extern "C" Complex gfortran_name(LIST parameters) {                                            \
        Complex result;                                                                            \
        upper_spelling(&result, LIST arguments);                                                   \
        return result;                                                                             \
    }
#define LIST(...) __VA_ARGS__

#include "complex_functions.inc"

// Notes each stub's first call: the open libraries are in the process too, and would give the same
// answers if the calls went straight to them.
void* zeb_sdl_load_function(const char* name) {
    std::FILE* log = std::fopen(std::getenv("LOADED_NAMES_FILE"), "a");
    if (log == nullptr) {
        std::abort();
    }
    std::fprintf(log, "%s\n", name);
    std::fclose(log);
    void* loader = dlsym(RTLD_NEXT, "zeb_sdl_load_function");
    return reinterpret_cast<decltype(&zeb_sdl_load_function)>(loader)(name);
}
