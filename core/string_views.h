// Parts of a string_view without its bounds checks. Its own substr, and its starts_with of a text,
// which takes a substr, throw through the C++ run-time, which the library does not link; where the
// part lies within the text, as here, there is nothing to check.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace zeb {

// The first `count` characters of the text, or all of it if it is shorter.
constexpr std::string_view head(std::string_view text, std::size_t count) {
    return {text.data(), std::min(count, text.size())};
}

// A shorter text has a shorter head, which differs from the prefix.
constexpr bool starts_with(std::string_view text, std::string_view prefix) {
    return head(text, prefix.size()) == prefix;
}

} // namespace zeb
