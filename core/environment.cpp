// The environment as back ends read it. The loader itself uses getenv, whatever the mode.
#include "core/bounds.h"
#include "core/own_exports.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <zeb_core.h>

namespace {

constinit std::atomic<int> zeb_disable_env_variables{0};

bool may_read(std::string_view name) {
    return zeb_disable_env_variables <= 0 || name == "VEP_LD_LIBRARY_PATH" ||
           name == "LD_LIBRARY_PATH" || name == "ZEBROOT" || name == "LANG";
}

} // namespace

int zeb_serv_getenv(const char* name, char* buf, int len) {
    if (auto* holders = zeb::state_holders<decltype(zeb_serv_getenv)>(__func__)) {
        return holders(name, buf, len);
    }
    const std::size_t room = std::max(len, 0);
    if (room > 0) {
        buf[0] = '\0';
    }
    const char* value = may_read(name) ? std::getenv(name) : nullptr;
    if (value == nullptr) {
        return 0;
    }
    // Not the bounded string helpers: they would refuse a buffer above their limit.
    const std::size_t length = std::strlen(value);
    if (length >= room) {
        // A buffer within the limit hears of the length up to the limit. A larger one hears of the
        // whole length, else a retry with one byte more would never fit; up to what an int holds.
        const std::size_t told =
            room > zeb::string_limit ? std::numeric_limits<int>::max() : zeb::string_limit;
        return -static_cast<int>(std::min(length, told));
    }
    std::memcpy(buf, value, length + 1);
    return static_cast<int>(length);
}

int zeb_serv_get_envmode_variable() {
    if (auto* holders = zeb::state_holders<decltype(zeb_serv_get_envmode_variable)>(__func__)) {
        return holders();
    }
    return zeb_disable_env_variables;
}

void zeb_serv_set_envmode_variable(int mode) {
    if (auto* holders = zeb::state_holders<decltype(zeb_serv_set_envmode_variable)>(__func__)) {
        return holders(mode);
    }
    zeb_disable_env_variables = mode;
}
