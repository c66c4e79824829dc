// As LD_AUDIT, this has the dynamic loader pause for 300 ms while its record of its list says that
// it is changing the list: once it has added the library that the variable PAUSE_OPENING names,
// while the record says that it is adding, as if a fork had come while dlopen was mapping that
// library; or at the end of the dlclose that removes the library that PAUSE_CLOSING names, while
// the record still says that it is deleting.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <link.h>
#include <string_view>
#include <thread>

namespace {

// Whether the library's name, without its folder, is the one that the variable gives.
bool is_named_by(const link_map& map, const char* variable) {
    const char* named = std::getenv(variable);
    const char* slash = map.l_name != nullptr ? std::strrchr(map.l_name, '/') : nullptr;
    return named != nullptr && slash != nullptr && std::string_view(slash + 1) == named;
}

void pause_a_while() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The cookie of the library to pause the removal of, and whether its dlclose is under way.
constinit std::uintptr_t closing_cookie = 0;
constinit std::atomic<bool> is_closing{false};

} // namespace

extern "C" unsigned la_version(unsigned /*version*/) {
    return LAV_CURRENT;
}

extern "C" unsigned la_objopen(link_map* map, Lmid_t /*namespace_id*/, std::uintptr_t* cookie) {
    if (is_named_by(*map, "PAUSE_OPENING")) {
        pause_a_while();
    }
    if (is_named_by(*map, "PAUSE_CLOSING")) {
        closing_cookie = *cookie;
    }
    return 0;
}

// Runs as dlclose runs the library's finalisers, before the record changes.
extern "C" unsigned la_objclose(std::uintptr_t* cookie) {
    if (closing_cookie != 0 && *cookie == closing_cookie) {
        is_closing = true;
    }
    return 0;
}

// The dynamic loader reports its list whole before it marks its record so.
extern "C" void la_activity(std::uintptr_t* /*cookie*/, unsigned flag) {
    if (flag == LA_ACT_CONSISTENT && _r_debug.r_state == r_debug::RT_DELETE &&
        is_closing.exchange(false)) {
        pause_a_while();
    }
}
