#pragma once

namespace zeb {

// The status of every fatal condition.
inline constexpr int fatal_status = 2;

// Numbers in the message table; each takes one name.
enum class Fatal { cannot_load_library = 1, cannot_load_function = 3 };
enum class Stream { output = 0, error = 1 };

// Prints the message and takes the exit path. Returns only if an exit handler does.
void report(Fatal message, const char* name, Stream stream = Stream::output);

// From now on a failure in this process ends it at once, with its message and without exit: the
// dynamic loader holds libraries half loaded, whose exit-time code would crash or wait for ever.
void forgo_exit();

// Ends the process with exit, having freed the lock: its exit-time code may wait for a thread
// that makes a first call. A failure while the process ends, on any of its threads, prints
// nothing and ends it at once with the same status: exit cannot be entered again.
[[noreturn]] void end_process(int status);

} // namespace zeb
