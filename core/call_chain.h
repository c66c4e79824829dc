// What the unwind tables tell of the calling thread's chain of calls.
#pragma once

namespace zeb {

enum class Presence { on_chain, absent, unknown };

// Whether a call of the function is still on the chain of calls that reaches the caller. Unknown
// where the walk stops before the chain's end, at code without unwind tables or after too many
// frames, without having met it.
Presence find_on_call_chain(const void* function);

} // namespace zeb
