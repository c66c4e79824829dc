#pragma once

#include <cstdarg>

namespace zeb {

// Ends a va_list with its scope. va_start itself must stand in the variadic function.
struct VariadicArguments {
    VariadicArguments() = default;
    VariadicArguments(const VariadicArguments&) = delete;
    VariadicArguments& operator=(const VariadicArguments&) = delete;
    ~VariadicArguments() { va_end(list); }

    std::va_list list;
};

} // namespace zeb
