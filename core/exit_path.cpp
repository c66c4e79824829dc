#include "core/exit_path.h"

#include "core/first_call.h"
#include "core/lock.h"

#include <atomic>
#include <cstdlib>
#include <zeb_core.h>

namespace zeb {
namespace {

constinit std::atomic<zeb_exit_handler> custom_exit{nullptr};

// The handler is stored first, so that it already hears of a failure to load the back end.
int set_exit_handler(FunctionAddress& slot, zeb_exit_handler handler) {
    custom_exit = handler;
    Target target = target_of(slot, "ZEB_SET_EXIT_HANDLER", Loader::ordinary, NullRule::exit);
    return reinterpret_cast<int (*)(zeb_exit_handler)>(target)(handler);
}

} // namespace

void report(Fatal message, const char* name, Stream stream) {
    zeb_serv_print(static_cast<int>(stream), static_cast<int>(message), 1, name);
    zeb_serv_iface_exit(fatal_status);
}

} // namespace zeb

void zeb_serv_iface_exit(int status) {
    const zeb_exit_handler handler = zeb::custom_exit;
    if (handler == nullptr) {
        // The lock stays held, so that no other thread reports the same failure meanwhile.
        std::exit(status);
    }
    // A handler may leave by longjmp, which would keep the lock for ever.
    const zeb::LockScope unlocked(zeb::LockScope::released);
    handler(status);
}

int ZEB_Set_Exit_Handler(zeb_exit_handler handler) {
    static constinit zeb::FunctionAddress slot;
    return zeb::set_exit_handler(slot, handler);
}

int zeb_set_exit_handler(zeb_exit_handler handler) {
    static constinit zeb::FunctionAddress slot;
    return zeb::set_exit_handler(slot, handler);
}

int ZEB_SET_EXIT_HANDLER(zeb_exit_handler handler) {
    static constinit zeb::FunctionAddress slot;
    return zeb::set_exit_handler(slot, handler);
}

int zeb_set_exit_handler_(zeb_exit_handler handler) {
    static constinit zeb::FunctionAddress slot;
    return zeb::set_exit_handler(slot, handler);
}
