// The limits and the codes of the bounded helpers. Back ends rely on every one of them.
#pragma once

#include "core/string_limit.h"

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <zeb_core.h>

namespace zeb {

inline constexpr std::size_t memory_limit = std::size_t{256} << 20;
// The buffer through which every printed text passes.
inline constexpr std::size_t text_size = 512;

enum Violation : int {
    null_pointer = 400,
    zero_size = 401,
    too_large = 403,
    overlap = 404,
    no_space = 406,
    unterminated = 407,
};

// Null until a handler has been installed, and never again.
class ConstraintHandler {
public:
    zeb_constraint_handler install(zeb_constraint_handler handler) {
        return handler_.exchange(handler != nullptr ? handler : ignore_handler());
    }
    void invoke(const char* message, void* reserved, int error) const {
        if (const zeb_constraint_handler handler = handler_; handler != nullptr) {
            handler(message, reserved, error);
        } else {
            zeb_serv_ignore_handler_s(message, reserved, error);
        }
    }

private:
    // Taking the address in C++ would have every program search our symbol table as it starts.
    static zeb_constraint_handler ignore_handler() {
        return reinterpret_cast<zeb_constraint_handler>(
            dlsym(RTLD_DEFAULT, "zeb_serv_ignore_handler_s"));
    }

    std::atomic<zeb_constraint_handler> handler_{nullptr};
};

} // namespace zeb
