// Only back ends read these.
#include <cstdlib>
#include <zeb_core.h>

constinit zeb_malloc_hook i_malloc = std::malloc;
constinit zeb_calloc_hook i_calloc = std::calloc;
constinit zeb_realloc_hook i_realloc = std::realloc;
constinit zeb_free_hook i_free = std::free;
