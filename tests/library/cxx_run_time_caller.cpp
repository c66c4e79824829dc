// Calls the C++ run-time, through the bounds check of substr, for every compiler and build type.
#include <cstddef>
#include <string_view>

extern "C" [[gnu::visibility("default")]] std::size_t zeb_length_after(const char* text,
                                                                       std::size_t start) {
    return std::string_view(text).substr(start).size();
}
