// Slots, and how they are filled: for stubs in assembly, generated C++ and written C++ alike.
#pragma once

#include "core/request.h"
#include "core/slot.h"

namespace zeb {

// Asks the loader, under the lock. Returns null only if an exit handler returned.
[[gnu::cold]] Target fill_slot(FunctionAddress& slot, const char* name, Loader loader);

// Fills the slot and applies the null rule, so that the result can always be called.
[[gnu::cold]] Target first_call(FunctionAddress& slot, const char* name, Loader loader,
                                NullRule null_rule);

inline Target target_of(FunctionAddress& slot, const char* name, Loader loader,
                        NullRule null_rule) {
    Target target = slot.load(std::memory_order_acquire);
    return target != nullptr ? target : first_call(slot, name, loader, null_rule);
}

// For a function that has a status of its own for a missing target.
inline Target target_or_null(FunctionAddress& slot, const char* name, Loader loader) {
    Target target = slot.load(std::memory_order_acquire);
    return target != nullptr ? target : fill_slot(slot, name, loader);
}

} // namespace zeb
