/*
 * Copies and moves memory after checking pointers and sizes. The four public functions differ only
 * in the texts and the boundedness that they pass to transfer, which makes the checks in a fixed
 * order, reports the first violation to the constraint handler and returns its code, or 0 after
 * the copy. The handler is shared by all of them and is set and invoked through two exported
 * functions, each of which first looks for a holder to forward to.
 */
#include "core/bounds.h"
#include "core/own_exports.h"

#include <cstdint>
#include <cstring>
#include <zeb_core.h>

using namespace zeb;

namespace {

// Initialised at compile time, so it can be used by code that runs before this file's dynamic
// initialisation would have.
constinit ConstraintHandler mem_handler;

// The wording differs between the two operations, and back ends may compare it.
struct Texts {
    const char* null_dest;
    const char* zero_dmax;
    const char* large_dmax;
    const char* zero_smax;
    // Reported when smax is larger than dmax, whatever the wording says of a maximum.
    const char* large_smax;
    const char* null_src;
    const char* overlap; // null where overlapping is allowed
};

constexpr Texts copy_texts{"memcpy_s: dest is NULL",      "memcpy_s: dmax is 0",
                           "memcpy_s: dmax exceeds max",  "memcpy_s: smax is 0",
                           "memcpy_s: smax exceeds dmax", "memcpy_s: src is NULL",
                           "memcpy_s: overlap undefined"};
// The null overlap text makes transfer skip the overlap check, as a move may overlap.
constexpr Texts move_texts{"memmove_s: dest is null",
                           "memmove_s: dmax is 0",
                           "memmove_s: dmax exceeds max",
                           "memmove_s: smax is 0",
                           "memmove_s: smax exceeds max",
                           "memmove_s: src is null",
                           nullptr};

// With yes, memory_limit applies and a violation found after the checks of dest and dmax zeroes
// the destination. With no, neither happens and the sizes stay full size_t values.
enum class Bounded : bool { no, yes };

int refuse(Violation code, const char* message) {
    // Goes through the exported function and not to mem_handler directly, so that a report is
    // forwarded to a holder just as an outside call is.
    zeb_serv_invoke_safe_mem_constraint_handler(message, nullptr, code);
    return code;
}

// The whole destination counts, not only the bytes to be written. A copy onto itself is allowed.
bool overlaps(const void* dest, std::size_t dmax, const void* src, std::size_t smax) {
    // Compared as integers, because ordering pointers into different objects is unspecified.
    const auto to = reinterpret_cast<std::uintptr_t>(dest);
    const auto from = reinterpret_cast<std::uintptr_t>(src);
    // With dest at 100, dmax 16, src at 110 and smax 4, the distance 10 is below 16, so they
    // overlap, although only bytes 100 to 103 would be written. With src at 96, the distance 4 is
    // not below smax 4, so they do not.
    return to != from && (to > from ? to - from < smax : from - to < dmax);
}

int transfer(void* dest, std::size_t dmax, const void* src, std::size_t smax, const Texts& texts,
             Bounded bounded) {
    if (dest == nullptr) {
        return refuse(null_pointer, texts.null_dest);
    }
    if (dmax == 0) {
        return refuse(zero_size, texts.zero_dmax);
    }
    if (bounded == Bounded::yes && dmax > memory_limit) {
        return refuse(too_large, texts.large_dmax);
    }
    // Defined only after dest and dmax have passed, since it writes all dmax bytes. The cast keeps
    // the value only as long as memory_limit fits 32 bits.
    const auto zero_and_refuse = [&](Violation code, const char* message) {
        if (bounded == Bounded::yes) {
            zeb_serv_mem_prim_set(dest, static_cast<std::uint32_t>(dmax), 0);
        }
        return refuse(code, message);
    };
    // Tested before src, so a null src with smax 0 is reported as a zero size.
    if (smax == 0) {
        return zero_and_refuse(zero_size, texts.zero_smax);
    }
    // This also keeps smax within memory_limit in the bounded case, on which the cast before the
    // move relies.
    if (smax > dmax) {
        return zero_and_refuse(too_large, texts.large_smax);
    }
    if (src == nullptr) {
        return zero_and_refuse(null_pointer, texts.null_src);
    }
    if (texts.overlap != nullptr && overlaps(dest, dmax, src, smax)) {
        return zero_and_refuse(overlap, texts.overlap);
    }
    if (bounded == Bounded::yes) {
        zeb_serv_mem_prim_move(dest, src, static_cast<std::uint32_t>(smax));
    } else {
        // Takes the full size_t, which the 32-bit length of the primitive could not hold.
        std::memmove(dest, src, smax);
    }
    return 0;
}

} // namespace

zeb_constraint_handler zeb_serv_set_mem_constraint_handler_s(zeb_constraint_handler handler) {
    // If there is a holder, the handler is installed there and mem_handler here stays as it was.
    if (auto* holders =
            zeb::state_holders<decltype(zeb_serv_set_mem_constraint_handler_s)>(__func__)) {
        return holders(handler);
    }
    return mem_handler.install(handler);
}

void zeb_serv_invoke_safe_mem_constraint_handler(const char* message, void* reserved, int error) {
    if (auto* holders =
            zeb::state_holders<decltype(zeb_serv_invoke_safe_mem_constraint_handler)>(__func__)) {
        return holders(message, reserved, error);
    }
    mem_handler.invoke(message, reserved, error);
}

int zeb_serv_memcpy_s(void* dest, size_t dmax, const void* src, size_t smax) {
    return transfer(dest, dmax, src, smax, copy_texts, Bounded::yes);
}

int zeb_serv_memmove_s(void* dest, size_t dmax, const void* src, size_t smax) {
    return transfer(dest, dmax, src, smax, move_texts, Bounded::yes);
}

int zeb_serv_memcpy_unbounded_s(void* dest, size_t dmax, const void* src, size_t smax) {
    return transfer(dest, dmax, src, smax, copy_texts, Bounded::no);
}

int zeb_serv_memmove_unbounded_s(void* dest, size_t dmax, const void* src, size_t smax) {
    return transfer(dest, dmax, src, smax, move_texts, Bounded::no);
}

// With a length of 0 the two primitives accept null pointers, which the C library's do not.
void zeb_serv_mem_prim_set(void* dest, uint32_t len, int value) {
    if (len != 0) {
        std::memset(dest, value, len);
    }
}

void zeb_serv_mem_prim_move(void* dest, const void* src, uint32_t len) {
    if (len != 0) {
        std::memmove(dest, src, len);
    }
}
