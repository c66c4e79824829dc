#include "generator/placement.h"

#include <utility>

namespace zeb::generator {

bool is_floating(Kind kind) {
    return kind == Kind::float32 || kind == Kind::float64 || kind == Kind::complex64 ||
           kind == Kind::complex128;
}

int words_of(Kind kind) {
    return kind == Kind::complex128 || kind == Kind::record12 ? 2 : 1;
}

Place Placement::add(Kind kind) {
    const int words = words_of(kind);
    const auto take = [words](int& used) { return std::exchange(used, used + words); };
    // An argument is never parted: if it does not fit, later ones may still take the registers.
    if (is_floating(kind) && floating_registers_ + words <= 8) {
        return {Area::floating_registers, take(floating_registers_)};
    }
    if (!is_floating(kind) && integer_registers_ + words <= 6) {
        return {Area::integer_registers, take(integer_registers_)};
    }
    return {Area::stack, take(stack_words_)};
}

} // namespace zeb::generator
