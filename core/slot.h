// The slot in which a stub keeps its target.
#pragma once

#include <atomic>

namespace zeb {

using Target = void*;
// Null until a first call has found the target.
using FunctionAddress = std::atomic<Target>;

} // namespace zeb
