// What the generated converting stubs are made of.
#pragma once

#include "core/first_call.h"
#include "core/layers.h"
#include "core/platform/platform.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <zeb_types.h>

namespace zeb {

// Any integer, as the whole register or stack word in which it travels.
using Word = std::uint64_t;
using Address = const void*;
using Record12 = std::array<std::uint32_t, 3>;

// The entries of keep_arguments.S.
extern "C" ZEB_HIDDEN void zeb_first_call();
extern "C" ZEB_HIDDEN void zeb_ask_interface_layer();

// Around an ordinary call, however rare, the compiler would save the stub's arguments on the fast
// path too. It does not know of this one, which is why the library is built without a red zone.
[[gnu::always_inline]] inline void* call_keeping_arguments(void (*entry)(), const void* first,
                                                           const void* second) {
    register const void* r10 asm("r10") = first;
    register const void* r11 asm("r11") = second;
    asm volatile("call *%2"
                 : "+r"(r10), "+r"(r11)
                 : "a"(entry)
                 : "memory", "cc", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
                   "xmm15");
    return const_cast<void*>(r11);
}

// `request` holds the bytes of a Request and its name.
[[gnu::always_inline]] inline Target target_of(FunctionAddress& slot, const char* request) {
    Target target = slot.load(std::memory_order_acquire);
    if (target == nullptr) [[unlikely]] {
        return call_keeping_arguments(zeb_first_call, &slot, request);
    }
    return target;
}

[[gnu::always_inline]] inline int determine_interface_layer() {
    return static_cast<int>(
        reinterpret_cast<Word>(call_keeping_arguments(zeb_ask_interface_layer, nullptr, nullptr)));
}

// Reads exactly the caller's bytes. A narrow integer is widened to 32 bits by its own sign.
template <class Stored> auto read(Address address) {
    Stored value;
    std::memcpy(&value, address, sizeof value);
    if constexpr (std::is_integral_v<Stored> && sizeof(Stored) < sizeof(Word)) {
        return Word{static_cast<std::uint32_t>(value)};
    } else {
        return value;
    }
}

inline Word read_integer(Address address, bool wide) {
    if (wide) [[unlikely]] {
        return read<Word>(address);
    }
    return static_cast<std::int32_t>(read<std::uint32_t>(address));
}

inline Word at_width(Word word, bool wide) {
    return wide ? word : static_cast<std::uint32_t>(word);
}

// Once the layer is settled this costs one load.
[[gnu::always_inline]] inline bool is_ilp64() {
    int code = zeb_interface.load(std::memory_order_relaxed);
    if (code == unsettled) [[unlikely]] {
        code = determine_interface_layer();
    }
    return is_ilp64(code);
}

// One routine's copy of the interface code, which chooses between its two slots.
class InterfaceFlag {
public:
    [[gnu::always_inline]] bool is_ilp64() {
        int code = code_.load(std::memory_order_relaxed);
        if (code == unsettled) [[unlikely]] {
            code = determine_interface_layer();
            code_.store(code, std::memory_order_relaxed);
        }
        return zeb::is_ilp64(code);
    }

private:
    std::atomic<int> code_{unsettled};
};

// Hands back the whole result register, whatever the routine returns in it.
template <class... Arguments> Word call(Target target, Arguments... arguments) {
    return reinterpret_cast<Word (*)(Arguments...)>(target)(arguments...);
}

} // namespace zeb
