// As LD_AUDIT, this has the dynamic loader pause for 300 ms once it has added to its list the
// library that the variable PAUSE_OPENING names, while its record of the list says that it is
// adding: as if a fork had come while dlopen was mapping that library.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <link.h>
#include <string_view>
#include <thread>

extern "C" unsigned la_version(unsigned /*version*/) {
    return LAV_CURRENT;
}

extern "C" unsigned la_objopen(link_map* map, Lmid_t /*namespace_id*/, std::uintptr_t* /*cookie*/) {
    const char* paused = std::getenv("PAUSE_OPENING");
    const char* slash = map->l_name != nullptr ? std::strrchr(map->l_name, '/') : nullptr;
    if (paused != nullptr && slash != nullptr && std::string_view(slash + 1) == paused) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return 0;
}
