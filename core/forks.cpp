#include "core/forks.h"

#include "core/exit_path.h"
#include "core/lock.h"
#include "core/platform/platform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <pthread.h>
#include <utility>

namespace zeb {
namespace {

// Fork runs the prepare handlers latest first, and none registered after it began. So the library
// registers one numbered 0 before the first file opens, and one numbered n once the nth has opened:
// the highest number that ran in a fork tells how many files had opened before it began.
constexpr unsigned most_marks = 32;
constinit std::atomic<unsigned> files_marked{0};
// The files in the order that they opened; a process opens each once, or again in a child.
constinit std::array<std::atomic<BackEnd>, most_marks> marked_files{};
// How many of them this process trusts; a child trusts no more than its parent.
constinit std::atomic<unsigned> trusted_marks{0};

// Whether this process has decided what it trusts, and whether it found the loader's list
// changing then.
constexpr std::uint32_t settled = 1;
constexpr std::uint32_t loader_left_changing = 2;

bool is_settled() {
    return (process_word(ProcessWordName::trust).load() & settled) != 0;
}

// The slots that first calls filled last, in the order that they filled them.
constinit std::array<std::atomic<FunctionAddress*>, 64> filled_slots{};
constinit std::atomic<unsigned> slots_filled{0};

// Every slot is filled after the files that it needs have opened, so those filled after a fork
// began are among the last: they are emptied in a child that may not trust a file, and in the
// parent as such a fork's first handler of the library's runs, before the process is copied.
void empty_filled_slots() {
    for (std::atomic<FunctionAddress*>& slot : filled_slots) {
        if (FunctionAddress* filled = slot.load()) {
            filled->store(nullptr);
        }
    }
}

// The process's forks under way since the first of the library's handlers ran in them. Meanwhile
// a first call answers without filling its slot, which the child would copy: its stub would go
// straight to a back end that the child may not trust, even from a child handler of the program's
// that runs before the library's.
void count_fork(bool is_begun) {
    process_word(ProcessWordName::forks_under_way).update([is_begun](std::uint32_t count) {
        return is_begun ? count + 1 : count - (count > 0 ? 1 : 0);
    });
}

bool is_fork_under_way() {
    return process_word(ProcessWordName::forks_under_way).load() > 0;
}

// The forks under way on one thread, kept with the thread, which runs all the handlers of its
// fork: many threads may fork at once. A prepare handler of the program's may fork again inside
// one, so each fork keeps the highest number that ran in it, the innermost last. Only the latest
// number of the innermost fork is kept, to tell a fork that begins inside it: within one fork
// the numbers fall. Beyond the room here a fork counts, and its children read the view of the
// fork around it, which began earlier and so trusts no more.
constexpr std::uint8_t unknown_number = 0xff;
struct alignas(sizeof(void*)) ThreadForks {
    std::uint8_t depth = 0;
    std::uint8_t latest = unknown_number;
    std::array<std::uint8_t, 6> highest{};

    std::uint8_t* innermost() {
        return depth > 0 ? &highest[std::min<std::size_t>(depth, highest.size()) - 1] : nullptr;
    }

    // Once a fork inside the innermost is over, the innermost goes on with numbers lower than its
    // latest, and so than its highest, while another fork that begins inside it, as the same
    // handler forks again, starts from the highest number registered: no lower than that. Beyond
    // the room, the number kept is that of a fork around it; where a file opened between the two
    // beginnings, a number with which the innermost goes on may be taken for another fork's.
    std::uint8_t after_inner_fork() {
        const std::uint8_t* highest_number = innermost();
        return highest_number != nullptr ? *highest_number : unknown_number;
    }
};
static_assert(sizeof(ThreadForks) == sizeof(void*));

// Thread-specific data, which a fork handler may read without the lock and which takes no memory
// of its own, as thread-local storage may from malloc.
constinit pthread_key_t forks_key{};
constinit std::atomic<bool> has_forks_key{false};

[[gnu::hot]] ThreadForks thread_forks() {
    return has_forks_key.load(std::memory_order_acquire)
               ? std::bit_cast<ThreadForks>(
                     reinterpret_cast<std::uintptr_t>(pthread_getspecific(forks_key)))
               : ThreadForks{};
}

void keep_thread_forks(const ThreadForks& forks) {
    if (has_forks_key.load(std::memory_order_acquire)) {
        pthread_setspecific(forks_key,
                            reinterpret_cast<void*>(std::bit_cast<std::uintptr_t>(forks)));
    }
}

// How many files had opened when the innermost fork under way on this thread began, or the fork
// that made this process, where the thread forked it: none where none of the library's handlers
// ran in it, or on another thread of the child.
[[gnu::hot]] std::optional<unsigned> thread_fork_view() {
    ThreadForks forks = thread_forks();
    const std::uint8_t* highest = forks.innermost();
    return highest != nullptr ? std::optional<unsigned>(*highest) : std::nullopt;
}

// The view of the fork that made this process, as the library's child handler noted it for every
// thread, or else, before that handler runs, as the forking thread's notes have it: a child handler
// of the program's may run first.
std::optional<unsigned> fork_view() {
    if (const std::uint32_t noted = process_word(ProcessWordName::fork_view).load(); noted != 0) {
        return noted - 1;
    }
    return thread_fork_view();
}

void decide() {
    const unsigned trusted =
        std::min(trusted_marks.load(std::memory_order_relaxed), fork_view().value_or(0));
    if (trusted < trusted_marks.load(std::memory_order_relaxed)) {
        trusted_marks.store(trusted, std::memory_order_relaxed);
    }
    if (trusted < files_marked.load(std::memory_order_relaxed)) {
        empty_filled_slots();
    }
    // Where other threads run, one of them may be changing the list now.
    const bool is_changing = platform::is_loader_list_changing() && platform::is_only_thread();
    process_word(ProcessWordName::trust).store(settled | (is_changing ? loader_left_changing : 0));
}

// In a fork handler, which must not wait for the lock: a thread of this process that holds it is
// in a first call, which decides.
void settle_without_waiting() {
    if (!is_settled()) {
        const LockAttempt lock;
        if (lock.is_held()) {
            settle_trust();
        }
    }
}

constinit std::atomic<BackEndCheck> back_end_check{nullptr};

// What the process's first call would find, which it asks under the lock. A thread of this process
// that holds the lock is in a first call, which asks for itself; meanwhile only what has been
// decided counts.
std::optional<BackEnd> file_not_to_trust() {
    const LockAttempt lock;
    return lock.is_held() ? back_end_check.load(std::memory_order_relaxed)() : untrusted_file();
}

// A process that may not trust the back end ends before it forks: the back end's own prepare
// handlers that run after the library's would stop a pool of threads that it never had. It may
// not trust a file that the parent opened after its fork began, nor one that another thread was
// opening when it was copied. Asked in the first of the library's handlers to run in the fork,
// which runs before the back end's own, but for those of a file whose open the fork cut.
void refuse_fork_if_untrusted() {
    if (const std::optional<BackEnd> file = file_not_to_trust()) {
        forgo_exit();
        report(Fatal::cannot_load_library, file_name(*file));
        end_process(fatal_status); // after an exit handler that returned
    }
}

// The first of the library's handlers to run in a fork finds the files that opened after it
// began marked, or none; the slots filled after them may already be filled.
void begin_fork(std::uint8_t number) {
    count_fork(true);
    if (number < files_marked.load()) {
        empty_filled_slots();
    }
}

void prepare(std::uint8_t number) {
    ThreadForks forks = thread_forks();
    const bool is_begun = forks.depth == 0 || number >= forks.latest;
    if (is_begun) {
        refuse_fork_if_untrusted();
        if (forks.depth < forks.highest.size()) {
            forks.highest[forks.depth] = number;
        }
        forks.depth = std::min(forks.depth + 1, unknown_number - 1);
    }
    forks.latest = number;
    keep_thread_forks(forks);
    if (is_begun) {
        begin_fork(number);
    }
}

// The fork around this one goes on. Every fork begins at the first of the library's handlers to
// run in it, but a thread counts no more than 254 forks inside one another: beyond them, the
// outermost finds none left to end.
void after_fork_in_parent() {
    ThreadForks forks = thread_forks();
    if (forks.depth > 0) {
        --forks.depth;
        forks.latest = forks.after_inner_fork();
        keep_thread_forks(forks);
        count_fork(false);
    }
}

// The view is noted for any thread of the child, which decides at its first call: a fork costs
// the pages that it touches here, and the parent has emptied the slots that the child may not
// trust. A child whose fork cut a change of the dynamic loader's list decides now, while it has
// one thread, unless a child handler of the program's that ran before this one made a first call
// that decided.
[[gnu::hot]] void after_fork_in_child() {
    note_new_process();
    process_word(ProcessWordName::fork_view).store(thread_fork_view().value_or(0) + 1);
    // The note is the child's: a child that it makes without fork handlers has no view.
    keep_thread_forks({});
    if (platform::is_loader_list_changing()) {
        settle_without_waiting();
    }
}

template <std::size_t... numbers>
constexpr auto numbered_handlers(std::index_sequence<numbers...> /*numbers*/) {
    return std::array<platform::ForkHandler, sizeof...(numbers)>{
        [] { prepare(static_cast<std::uint8_t>(numbers)); }...};
}
constexpr auto prepare_handlers = numbered_handlers(std::make_index_sequence<most_marks + 1>());

constinit std::atomic<bool> is_watched{false};

} // namespace

void watch_forks_for_back_end(BackEndCheck check) {
    static constinit std::atomic<bool> is_asked{false};
    if (is_asked.exchange(true, std::memory_order_relaxed) || !platform::keep_loaded() ||
        pthread_key_create(&forks_key, nullptr) != 0) {
        return;
    }
    back_end_check.store(check, std::memory_order_relaxed);
    has_forks_key.store(true, std::memory_order_release);
    is_watched.store(
        platform::call_around_fork(prepare_handlers[0], after_fork_in_parent, after_fork_in_child),
        std::memory_order_relaxed);
}

// Without a handler registered for the file, no fork from now on can tell it whole.
void note_file_opened(BackEnd file) {
    const unsigned marked = files_marked.load(std::memory_order_relaxed);
    marked_files[std::min(marked, most_marks - 1)].store(file, std::memory_order_relaxed);
    if (trusted_marks.load(std::memory_order_relaxed) == marked) {
        trusted_marks.store(marked + 1, std::memory_order_relaxed);
    }
    files_marked.store(marked + 1, std::memory_order_release);
    if (is_watched.load(std::memory_order_relaxed) && marked + 1 < prepare_handlers.size()) {
        platform::call_around_fork(prepare_handlers[marked + 1], nullptr, nullptr);
    }
}

// The slot is noted before the forks are asked, and asked again once it is filled, so that a
// fork's first handler, which counts the fork and then empties the noted slots, cannot miss it.
void fill_slot_unless_forking(FunctionAddress& slot, Target target) {
    const unsigned count = slots_filled.load(std::memory_order_relaxed);
    filled_slots[count % filled_slots.size()].store(&slot);
    slots_filled.store(count + 1, std::memory_order_relaxed);
    if (!is_fork_under_way()) {
        slot.store(target);
        if (is_fork_under_way()) {
            slot.store(nullptr);
        }
    }
}

void settle_trust() {
    if (!is_settled()) {
        decide();
    }
}

std::optional<BackEnd> untrusted_file() {
    const unsigned trusted = trusted_marks.load(std::memory_order_relaxed);
    if (!is_settled() || trusted >= files_marked.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    return marked_files[std::min(trusted, most_marks - 1)].load(std::memory_order_relaxed);
}

bool is_loader_left_changing() {
    return (process_word(ProcessWordName::trust).load() & loader_left_changing) != 0;
}

} // namespace zeb
