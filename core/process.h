// Which process and which thread is calling, as the lock and the fork notes name them.
#pragma once

#include <atomic>
#include <cstdint>
#include <sys/types.h>

namespace zeb {

// This process's number. It is kept in a page that the kernel gives each child of a fork empty, so
// that it costs a system call once in each process; where the kernel cannot, every time.
pid_t this_process();

// In the child of a fork, before anything else of the library's: notes the process's number.
void note_new_process();

// A number that stands only in the process that set it: each child of a fork finds it 0. It lies in
// the page that holds the process's number, so that a child's writes copy no page of its parent's,
// nor the parent's writes after a fork one of its child's; where the kernel does not empty that
// page in children, the word names its process, as each child tells.
class ProcessWord {
public:
    std::uint32_t load() const {
        const Tagged now = word_.load();
        return now.process == this_process() ? now.value : 0;
    }

    void store(std::uint32_t value) { word_.store({this_process(), value}); }

    // Sets it to what `next` makes of its value, which it may call more than once, and returns
    // that.
    template <class Next> std::uint32_t update(Next next) {
        const pid_t process = this_process();
        Tagged now = word_.load();
        Tagged changed{};
        do {
            changed = {process, next(now.process == process ? now.value : 0)};
        } while (!word_.compare_exchange_weak(now, changed));
        return changed.value;
    }

private:
    struct alignas(std::uint64_t) Tagged {
        pid_t process = 0;
        std::uint32_t value = 0;
    };
    std::atomic<Tagged> word_{};
    static_assert(std::atomic<Tagged>::is_always_lock_free);
};

// The words that the fork notes keep for each process.
enum class ProcessWordName : std::uint8_t { forks_under_way, fork_view, trust, count };
ProcessWord& process_word(ProcessWordName name);

using ThreadId = std::uintptr_t;

// Names the calling thread without thread-local storage, which a static program that opens this
// library cannot give it. The child of a fork keeps the name of the thread that forked.
ThreadId this_thread();

// A thread of one process, as the lock's word names its holder: the process in the upper half and
// the kernel's number for the thread in the lower. The child's threads have numbers of their own,
// even the one that forked, so no thread of one process is ever taken for a holder in another.
using Holder = std::uint64_t;
Holder this_holder();

constexpr pid_t process_of(Holder holder) {
    return static_cast<pid_t>(holder >> 32);
}

} // namespace zeb
