// What the core asks of the operating system where macOS and Linux differ.
#pragma once

#include <array>
#include <climits>

#define ZEB_EXPORT [[gnu::visibility("default")]]
#define ZEB_HIDDEN [[gnu::visibility("hidden")]]

namespace zeb::platform {

// As much as realpath may write.
using FilePath = std::array<char, PATH_MAX>;

// The running executable, with every link resolved. False if it cannot be found.
bool find_executable(FilePath& path);

// The absolute name of the file that this library was loaded from, given the name that dladdr
// reports: that name itself, links and all, if it is absolute or if nothing better can be told;
// else the system's name of the file, whose links are resolved. Null if that is too long for a
// FilePath. The text lasts until the next call.
const char* absolute_library_path(const char* loaded_as);

bool is_inside_this_library(const void* address);

using ForkHandler = void (*)();
// Has fork call `prepare` before it, and `parent` or `child` after it, in the thread that forks.
// Without memory for them the C library drops them, and fork goes on as before.
void call_around_fork(ForkHandler prepare, ForkHandler parent, ForkHandler child);

} // namespace zeb::platform
