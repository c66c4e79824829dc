// The exit path. A handler is expected not to return: it ends the process, or leaves by a jump, as
// an interpreter's does to turn a failure into an error. Entered again from inside a call of the
// handler, as when the handler makes a first call while the back end cannot be loaded, the path
// ends the process: the handler would only fail again.
#include "core/exit_path.h"

#include "core/call_chain.h"
#include "core/first_call.h"
#include "core/lock.h"
#include "core/own_exports.h"
#include "core/platform/platform.h"
#include "core/standard_streams.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <zeb_core.h>

namespace zeb {
namespace {

constinit std::atomic<zeb_exit_handler> custom_exit{nullptr};

// The unwind tables know a call of the handler by this frame, which stays until the handler
// returns: what follows the call keeps it from becoming a jump.
[[gnu::noinline]] void call_handler(zeb_exit_handler handler, int status) {
    // A handler may leave by longjmp, which would keep the lock for ever.
    const LockScope unlocked(LockScope::released);
    handler(status);
}

// Where the call chain cannot be told, the handler is called but may nest only so deep on each
// thread. A thread is taken to be inside each such call that it made from a frame above its present
// one; one made from this frame or below it has been left. A thread is known by the kernel's number
// for it, which a new thread does not take over as it takes over the pthread_t of one that ended,
// and the notes of ended threads are cleared. The notes are kept under the lock.
struct UncertainCall {
    platform::ThreadNumber thread = 0;
    std::uintptr_t frame = 0;
};
constexpr int most_nested_uncertain_calls = 3;
// Room for many threads at once; with none left, the handler is not called.
constinit std::array<UncertainCall, 64> uncertain_calls{};

// Notes one uncertain call for its scope, unless the thread may be inside too many already.
class UncertainCallNote {
public:
    explicit UncertainCallNote(std::uintptr_t frame)
        : call_{platform::this_thread_number(), frame} {
        const LockScope lock(LockScope::held);
        int inside = 0;
        UncertainCall* unused = nullptr;
        for (UncertainCall& call : uncertain_calls) {
            const bool is_ours = call.thread == call_.thread;
            // The stack grows down: inside that call, this frame would lie below its frame.
            if (is_ours ? call.frame <= frame
                        : call.thread != 0 && !platform::is_thread_alive(call.thread)) {
                call = {};
            }
            inside += call.thread == call_.thread ? 1 : 0;
            unused = unused == nullptr && call.thread == 0 ? &call : unused;
        }
        if (inside < most_nested_uncertain_calls && unused != nullptr) {
            note_ = unused;
            *note_ = call_;
        }
    }
    ~UncertainCallNote() {
        const LockScope lock(LockScope::held);
        if (note_ != nullptr && note_->thread == call_.thread && note_->frame == call_.frame) {
            *note_ = {};
        }
    }
    UncertainCallNote(const UncertainCallNote&) = delete;
    UncertainCallNote& operator=(const UncertainCallNote&) = delete;

    bool is_within_bound() const { return note_ != nullptr; }

private:
    UncertainCall call_;
    UncertainCall* note_ = nullptr;
};

// The process that exit is ending, with its status; a child of a fork is not ending. Aligned as
// a word, so that compilers treat it as one without a library of atomics.
struct alignas(std::uint64_t) Ending {
    pid_t process = 0;
    int status = 0;
};
constinit std::atomic<Ending> ending{Ending{}};
static_assert(std::atomic<Ending>::is_always_lock_free);

// Ends at once, without waiting for the exit under way, which may be waiting for this thread. The
// program's buffered standard output and error go out first, as exit would have sent them, unless
// another thread holds their lock: the exit-time code that waits for this thread may.
[[noreturn]] void end_at_once(int status) {
    flush_standard_streams();
    _exit(status);
}

// The process, if any, that must not call exit.
constinit std::atomic<pid_t> exit_is_forgone_in{0};

void end_at_once_if_ending() {
    if (const Ending noted = ending.load(std::memory_order_acquire); noted.process == getpid()) {
        end_at_once(noted.status);
    }
}

// The handler is stored first, so that it already hears of a failure to load the back end. Each
// spelling answers through its own in the copy that holds the handler.
int set_exit_handler(FunctionAddress& slot, const char* spelling, zeb_exit_handler handler) {
    if (auto* holders = state_holders<int(zeb_exit_handler)>(spelling)) {
        return holders(handler);
    }
    custom_exit = handler;
    Target target = target_of(slot, "ZEB_SET_EXIT_HANDLER", Loader::ordinary, NullRule::exit);
    return reinterpret_cast<int (*)(zeb_exit_handler)>(target)(handler);
}

} // namespace

void report(Fatal message, const char* name, Stream stream) {
    end_at_once_if_ending();
    zeb_serv_print(static_cast<int>(stream), static_cast<int>(message), 1, name);
    own_exports.iface_exit(fatal_status);
}

void forgo_exit() {
    exit_is_forgone_in.store(getpid(), std::memory_order_relaxed);
}

void end_process(int status) {
    if (exit_is_forgone_in.load(std::memory_order_relaxed) == getpid()) {
        end_at_once(status);
    }
    const Ending now{getpid(), status};
    for (Ending noted = ending.load(std::memory_order_acquire);
         !ending.compare_exchange_weak(noted, now, std::memory_order_acq_rel);) {
        if (noted.process == now.process) {
            end_at_once(noted.status);
        }
    }
    give_up_lock();
    std::exit(status);
}

} // namespace zeb

void zeb_serv_iface_exit(int status) {
    using namespace zeb;
    if (auto* holders = state_holders<decltype(zeb_serv_iface_exit)>(__func__)) {
        holders(status);
        return;
    }
    const zeb_exit_handler handler = custom_exit;
    if (handler == nullptr) {
        end_process(status);
    }
    switch (find_on_call_chain(reinterpret_cast<const void*>(&call_handler))) {
    case Presence::on_chain:
        end_process(status);
    case Presence::absent:
        call_handler(handler, status);
        return;
    case Presence::unknown:
        const UncertainCallNote note(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
        if (!note.is_within_bound()) {
            end_process(status);
        }
        call_handler(handler, status);
        return;
    }
}

int ZEB_Set_Exit_Handler(zeb_exit_handler handler) {
    static constinit zeb::FunctionAddress slot;
    return zeb::set_exit_handler(slot, __func__, handler);
}

int zeb_set_exit_handler(zeb_exit_handler handler) {
    static constinit zeb::FunctionAddress slot;
    return zeb::set_exit_handler(slot, __func__, handler);
}

int ZEB_SET_EXIT_HANDLER(zeb_exit_handler handler) {
    static constinit zeb::FunctionAddress slot;
    return zeb::set_exit_handler(slot, __func__, handler);
}

int zeb_set_exit_handler_(zeb_exit_handler handler) {
    static constinit zeb::FunctionAddress slot;
    return zeb::set_exit_handler(slot, __func__, handler);
}
