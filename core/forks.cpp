#include "core/forks.h"

#include "core/lock.h"
#include "core/platform/platform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <unistd.h>

namespace zeb {
namespace {

// Fork runs the prepare handlers latest first, and none registered after it began. So each file
// that opens registers one more of ours, and the number of ours that ran in a fork tells how many
// files had opened before it began.
constinit std::atomic<bool> is_watched{false};
constinit std::atomic<unsigned> files_marked{0};
// The files in the order that they opened; a process opens each once, or again in a child.
constinit std::array<std::atomic<BackEnd>, 32> marked_files{};

std::size_t mark_index(unsigned count) {
    return std::min<std::size_t>(count, marked_files.size() - 1);
}

void mark(BackEnd file) {
    const unsigned count = files_marked.load(std::memory_order_relaxed);
    marked_files[mark_index(count)].store(file, std::memory_order_relaxed);
    files_marked.store(count + 1, std::memory_order_relaxed);
}

// The first file that opened after the fork had begun.
constinit std::atomic<BackEnd> opened_during_fork{BackEnd::core};

// The slots that first calls filled last, in the order that they filled them.
constinit std::array<std::atomic<FunctionAddress*>, 64> filled_slots{};
constinit std::atomic<unsigned> slots_filled{0};

// A child knows only that its fork began after the last file whose mark ran in it had opened, and
// every slot is filled after the files that it needs have opened: it empties all that it knows.
void empty_filled_slots() {
    for (std::atomic<FunctionAddress*>& slot : filled_slots) {
        if (FunctionAddress* filled = slot.load(std::memory_order_relaxed)) {
            filled->store(nullptr, std::memory_order_relaxed);
        }
    }
}

// What one fork has seen from the first of our prepare handlers to run in it, kept for the thread
// that forks, which runs all of that fork's handlers: forks of several threads may prepare at once.
struct ForkView {
    std::atomic<ThreadId> thread{0}; // free while 0
    pid_t process = 0;
    Holder forking_thread = 0;
    unsigned preparations = 0;
};
// A fork that finds every view taken is taken to have begun before the last file opened.
constinit std::array<ForkView, 64> fork_views{};

// The calling thread's view in this process, or null. A view of the same thread in another process
// was copied from a parent whose fork was under way: it is that fork's.
ForkView* find_view(bool of_this_process) {
    const ThreadId self = this_thread();
    for (ForkView& view : fork_views) {
        if (view.thread.load(std::memory_order_relaxed) == self &&
            (view.process == getpid()) == of_this_process) {
            return &view;
        }
    }
    return nullptr;
}

ForkView* claim_view() {
    const ThreadId self = this_thread();
    for (ForkView& view : fork_views) {
        ThreadId thread = view.thread.load(std::memory_order_relaxed);
        // A view of this thread copied from a parent is stale here; no other thread can claim it.
        if (thread == self || (thread == 0 && view.thread.compare_exchange_strong(
                                                  thread, self, std::memory_order_relaxed))) {
            view.process = getpid();
            view.forking_thread = this_holder();
            view.preparations = 0;
            return &view;
        }
    }
    return nullptr;
}

void count_preparation() {
    ForkView* view = find_view(true);
    view = view != nullptr ? view : claim_view();
    if (view != nullptr) {
        ++view->preparations;
    }
}

void free_view() {
    if (ForkView* view = find_view(true)) {
        view->thread.store(0, std::memory_order_relaxed);
    }
}

// Where the process is noted, the note stands only in that process.
constinit std::atomic<pid_t> opened_during_fork_in{0};
constinit std::atomic<pid_t> loader_left_changing_in{0};

// The child has only the thread that forked, and other threads' views are of forks of the parent.
// Its handlers may run after the program's, which may have called into the dynamic loader.
void after_fork_in_child() {
    const ForkView* view = find_view(false);
    const Holder forking_thread = view != nullptr ? view->forking_thread : 0;
    const unsigned opened_before = view != nullptr ? view->preparations - 1 : 0;
    for (ForkView& each : fork_views) {
        each.thread.store(0, std::memory_order_relaxed);
    }
    take_lock_into_child(forking_thread);
    if (opened_before < files_marked.load(std::memory_order_relaxed)) {
        opened_during_fork.store(marked_files[mark_index(opened_before)],
                                 std::memory_order_relaxed);
        opened_during_fork_in.store(getpid(), std::memory_order_relaxed);
        empty_filled_slots();
    }
    note_loader_state();
}

// Fork would call the handlers even after a dlclose had unmapped them.
bool stay_loaded() {
    Dl_info image;
    return dladdr(reinterpret_cast<void*>(&after_fork_in_child), &image) != 0 &&
           image.dli_fname != nullptr &&
           dlopen(image.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

} // namespace

// Until the handlers are registered, a child of a fork in which the lock is held takes it over
// from the holder of the parent, and trusts the back end as far as its search notes tell.
void watch_forks() {
    static constinit std::atomic<bool> is_asked{false};
    if (!is_asked.exchange(true, std::memory_order_relaxed) && stay_loaded() &&
        platform::call_around_fork(count_preparation, free_view, after_fork_in_child)) {
        is_watched.store(true, std::memory_order_relaxed);
    }
}

void note_file_opened(BackEnd file) {
    if (!is_watched.load(std::memory_order_relaxed)) {
        return;
    }
    // Without memory for the registration, no fork from now on can tell the file whole.
    platform::call_around_fork(count_preparation, nullptr, nullptr);
    mark(file);
}

void note_slot_filled(FunctionAddress& slot) {
    const unsigned count = slots_filled.load(std::memory_order_relaxed);
    filled_slots[count % filled_slots.size()].store(&slot, std::memory_order_relaxed);
    slots_filled.store(count + 1, std::memory_order_relaxed);
}

std::optional<BackEnd> file_opened_during_fork() {
    if (opened_during_fork_in.load(std::memory_order_relaxed) != getpid()) {
        return std::nullopt;
    }
    return opened_during_fork.load(std::memory_order_relaxed);
}

// A process whose only thread finds the list changing was forked in the middle of the change, as
// a child that runs no fork handlers, or one forked before the library registered its own, may be.
// Where other threads run, one of them may be changing it now.
void note_loader_state() {
    if (platform::is_loader_list_changing() && platform::is_only_thread()) {
        loader_left_changing_in.store(getpid(), std::memory_order_relaxed);
    }
}

bool is_loader_left_changing() {
    return loader_left_changing_in.load(std::memory_order_relaxed) == getpid();
}

} // namespace zeb
