#include "core/call_chain.h"

#include "core/platform/platform.h"

#include <cstdint>
#include <unwind.h>

namespace zeb {
namespace {

// Enough for any program that does not recurse without bound; a walk costs about a microsecond a
// frame, and is only made on the way to an exit handler.
constexpr int longest_chain = 10'000;

struct Walk {
    std::uintptr_t function;
    bool is_found = false;
    int frames = 0;
    std::uintptr_t last_address = 1;
};

_Unwind_Reason_Code visit(_Unwind_Context* context, void* argument) {
    Walk& walk = *static_cast<Walk*>(argument);
    walk.last_address = _Unwind_GetIP(context);
    // Where a frame has no tables, the start of the function is the frame's before it.
    walk.is_found = walk.last_address != 0 && _Unwind_GetRegionStart(context) == walk.function;
    return walk.is_found || ++walk.frames > longest_chain ? _URC_END_OF_STACK : _URC_NO_REASON;
}

} // namespace

Presence find_on_call_chain(const void* function) {
    Walk walk{.function = reinterpret_cast<std::uintptr_t>(function)};
    _Unwind_Backtrace(visit, &walk);
    if (walk.is_found) {
        return Presence::on_chain;
    }
    // The chain ends where a frame's return address is undefined, as at the start of the program
    // or of a thread; the walk then shows a last frame at address 0. It also ends, with the
    // address of that code, at code without unwind tables: the start of a coroutine's stack, or
    // code of the program's that the chain cannot be told past. And it stops after too many
    // frames.
    const bool is_whole = walk.last_address == 0 || platform::starts_a_stack(walk.last_address);
    return is_whole && walk.frames <= longest_chain ? Presence::absent : Presence::unknown;
}

} // namespace zeb
