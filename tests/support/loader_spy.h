// Every test program defines the three loaders itself, as any program may. They note the request,
// spoil every argument register, and hand on to the library's own loaders.
#pragma once

#include <string>
#include <vector>

namespace zeb::test {

using Names = std::vector<std::string>;

// The names asked for since the last time, oldest first.
Names take_requests();

} // namespace zeb::test
