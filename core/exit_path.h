#pragma once

namespace zeb {

// The status of every fatal condition.
inline constexpr int fatal_status = 2;

// Numbers in the message table; each takes one name.
enum class Fatal { cannot_load_library = 1, cannot_load_function = 3 };
enum class Stream { output = 0, error = 1 };

// Prints the message and takes the exit path. Returns only if an exit handler does.
void report(Fatal message, const char* name, Stream stream = Stream::output);

// Entered again from inside a handler call of its own, as when the handler makes a first call while
// the back end cannot be loaded, the exit path ends the process: the handler would only fail again.
// A handler that leaves by a jump is not seen leaving. So every first call passes the frame where
// it enters the core, and a thread that runs at or above the frame that called its handler has left
// it.
void note_entry(const void* frame);

} // namespace zeb
