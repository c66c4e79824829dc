// The longest string that the library reads. Apart from core/bounds.h, as the generator writes it
// into the stubs that check a caller's lengths.
#pragma once

#include <cstddef>

namespace zeb {

inline constexpr std::size_t string_limit = 4096;

} // namespace zeb
