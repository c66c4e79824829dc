// Fails a check of the C++ library's headers, which this library turns on as a distribution's flags
// turn it on in libzeb_rt, and links the library's own report of it.
#include <array>
#include <cstddef>

extern "C" [[gnu::visibility("default")]] int zeb_element_at(std::size_t index) {
    static const std::array<int, 2> elements{1, 2};
    return elements[index];
}
