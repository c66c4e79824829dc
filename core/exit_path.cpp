#include "core/exit_path.h"

#include "core/first_call.h"
#include "core/lock.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <zeb_core.h>

namespace zeb {
namespace {

constinit std::atomic<zeb_exit_handler> custom_exit{nullptr};
// The frame of the exit path that is calling this thread's handler, or null.
constinit thread_local const void* handler_caller = nullptr;

// The stack grows down, so the frames of the functions that a frame calls lie below it.
bool is_below(const void* frame, const void* other) {
    return std::less<const void*>()(frame, other);
}

class HandlerCall {
public:
    explicit HandlerCall(const void* frame) { handler_caller = frame; }
    ~HandlerCall() { handler_caller = nullptr; }
    HandlerCall(const HandlerCall&) = delete;
    HandlerCall& operator=(const HandlerCall&) = delete;
};

// The handler is stored first, so that it already hears of a failure to load the back end.
int set_exit_handler(FunctionAddress& slot, zeb_exit_handler handler) {
    custom_exit = handler;
    Target target = target_of(slot, "ZEB_SET_EXIT_HANDLER", Loader::ordinary, NullRule::exit);
    return reinterpret_cast<int (*)(zeb_exit_handler)>(target)(handler);
}

} // namespace

void note_entry(const void* frame) {
    if (handler_caller != nullptr && !is_below(frame, handler_caller)) {
        handler_caller = nullptr;
    }
}

void report(Fatal message, const char* name, Stream stream) {
    zeb_serv_print(static_cast<int>(stream), static_cast<int>(message), 1, name);
    zeb_serv_iface_exit(fatal_status);
}

} // namespace zeb

void zeb_serv_iface_exit(int status) {
    const void* frame = __builtin_frame_address(0);
    zeb::note_entry(frame);
    const zeb_exit_handler handler = zeb::custom_exit;
    if (handler == nullptr || zeb::handler_caller != nullptr) {
        // The lock stays held, so that no other thread reports the same failure meanwhile.
        std::exit(status);
    }
    const zeb::HandlerCall call(frame);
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
