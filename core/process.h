// Which process and which thread is calling, as the lock and the fork notes name them.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace zeb {

// This process's number. It is kept in a page that the kernel gives each child of a fork empty, so
// that it costs a system call once in each process; where the kernel cannot, every time.
pid_t this_process();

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
