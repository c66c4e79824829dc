// The program's standard streams, as the message layer and the exit path flush them.
#pragma once

#include <cstdio>
#include <initializer_list>

namespace zeb {

// Flushes standard output and standard error, each unless another thread holds its lock: a thread
// that reads standard input, or exit-time code that waits for the caller, may hold one for ever.
inline void flush_standard_streams() {
    for (FILE* stream : {stdout, stderr}) {
        if (stream != nullptr && ftrylockfile(stream) == 0) {
            fflush_unlocked(stream);
            funlockfile(stream);
        }
    }
}

} // namespace zeb
