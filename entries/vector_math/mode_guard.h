// What a mode-switching wrapper does before and after its call.
#pragma once

#include "core/conversion.h"

namespace zeb {

// The exported stub, which is defined beside the wrappers. They must call it by name, so that a
// program's own definition receives their calls.
extern "C" ZEB_EXPORT [[gnu::noinline]] Word VMLSETMODE_(Address mode);

class ModeGuard {
public:
    // From Fortran, the setter gets the caller's own pointer.
    explicit ModeGuard(Address mode) : previous_(static_cast<std::uint32_t>(VMLSETMODE_(mode))) {}
    explicit ModeGuard(Word mode) : ModeGuard(&mode) {}

    Word leave() const { return VMLSETMODE_(&previous_); }

private:
    Word previous_;
};

} // namespace zeb
