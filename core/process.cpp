#include "core/process.h"

#include "core/platform/platform.h"

#include <array>
#include <atomic>
#include <bit>
#include <pthread.h>
#include <unistd.h>

namespace zeb {
namespace {

// A page of its own, so that emptying it in children empties nothing else.
constexpr std::size_t page_size = 4096;
struct alignas(page_size) ProcessPage {
    std::atomic<pid_t> process{0}; // 0 until known in this process
    std::array<ProcessWord, static_cast<std::size_t>(ProcessWordName::count)> words{};
};
static_assert(sizeof(ProcessPage) == page_size);
constinit ProcessPage process_page{};

// Set before the page is first written: a number written there earlier would reach a child that
// is not the process it names.
constinit std::atomic<bool> is_page_asked{false};
constinit std::atomic<bool> is_page_emptied_in_children{false};

} // namespace

[[gnu::hot]] pid_t this_process() {
    if (const pid_t known = process_page.process.load(std::memory_order_relaxed); known != 0) {
        return known;
    }
    const pid_t process = getpid();
    // Read first: in a child, a write would copy the page that holds it.
    if (!is_page_asked.load(std::memory_order_acquire) &&
        !is_page_asked.exchange(true, std::memory_order_acq_rel) &&
        platform::empty_in_children(&process_page, sizeof(process_page))) {
        is_page_emptied_in_children.store(true, std::memory_order_release);
    }
    if (is_page_emptied_in_children.load(std::memory_order_acquire)) {
        process_page.process.store(process, std::memory_order_relaxed);
    }
    return process;
}

// A write first, as a look at the child's empty page would map it once to read and once more to
// write.
[[gnu::hot]] void note_new_process() {
    if (is_page_emptied_in_children.load(std::memory_order_acquire)) {
        process_page.process.store(getpid(), std::memory_order_relaxed);
    }
}

ProcessWord& process_word(ProcessWordName name) {
    return process_page.words[static_cast<std::size_t>(name)];
}

ThreadId this_thread() {
    return std::bit_cast<ThreadId>(pthread_self());
}

Holder this_holder() {
    return static_cast<Holder>(this_process()) << 32 |
           static_cast<std::uint32_t>(platform::this_thread_number());
}

} // namespace zeb
