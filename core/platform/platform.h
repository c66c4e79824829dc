// What the core asks of the operating system where macOS and Linux differ.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#define ZEB_EXPORT [[gnu::visibility("default")]]
#define ZEB_HIDDEN [[gnu::visibility("hidden")]]

namespace zeb::platform {

// As much as realpath may write.
using FilePath = std::array<char, PATH_MAX>;

// The running executable, with every link resolved. False if it cannot be found.
bool find_executable(FilePath& path);

// The absolute name of the file that this library was loaded from, given the name that dladdr
// reports: that name itself if it is absolute; else that name made absolute against the working
// directory of the time it was loaded, links and all; failing that the system's name of the file,
// whose links are resolved; and the name itself if nothing better can be told. Null if the
// system's name is too long for a FilePath. The text lasts until the next call.
const char* absolute_library_path(const char* loaded_as);

bool is_inside_this_library(const void* address);

// The image of this library as the dynamic loader knows it, told without walking the library's
// symbols, as dladdr would for each question. Not placed where the loader cannot tell the image;
// the file null where the image has no name.
struct OwnImage {
    bool is_placed = false;
    const char* file = nullptr;
};
OwnImage own_image();

// Keeps this library loaded until the process ends, from the first call that succeeds: fork would
// call its handlers even after a dlclose had unmapped them. False where it cannot.
bool keep_loaded();

// Has the kernel give each child of a fork the region, whole pages, filled with zeros. False where
// it cannot.
bool empty_in_children(void* region, std::size_t size);

// The image's own definition of the name, where the image that holds the address exports one,
// rather than one of another image that it needs; else null. It neither waits, but for the dynamic
// loader's own lock, nor allocates, so that a first call from a back end's initialiser or from a
// signal handler may ask.
void* image_definition(const void* address, const char* name);

// Whether the process runs with rights that its user lacks, as a setuid or setgid program does. Its
// user then chooses its environment, and may have started it through a link in a folder of theirs:
// the dynamic loader trusts neither there, and nor does this library.
bool is_secure_execution();

// Whether this library lies in the dynamic loader's main namespace, as it does unless the program
// opened it into another with dlmopen. True where that cannot be told.
bool is_in_main_namespace();

// Whether the calling thread is the one that started the process: in a child of a fork, the thread
// that forked.
bool is_first_thread();

// Whether a search for the file that a fork interrupted, while it tried the candidate, had yet to
// map anything: the dynamic loader's list is whole and lacks the file by any folder, and each
// mapping of the candidate's file is the start of a library in the list, as that of another name
// for it may be. The list is read without the loader's locks, which the fork may have left held:
// only in the child of a fork, where no other thread changes it. False where it cannot be told.
bool is_search_untouched(const char* file, const char* candidate);

// Whether the dynamic loader was changing its list, under its lock: read without the lock, only in
// the child of a fork, where no other thread changes it. False where it cannot be told.
bool is_loader_list_changing();

// Whether the calling thread is the process's only one. False where that cannot be told.
bool is_only_thread();

using ForkHandler = void (*)();
// Has fork call the handlers, each unless null, on the thread that forks: `prepare` before the
// copy, `parent` and `child` after it. False where the C library had no memory for them.
bool call_around_fork(ForkHandler prepare, ForkHandler parent, ForkHandler child);

// Takes a signal that is pending and that the calling thread blocks, so that it is never delivered.
void take_pending(int signal);

// The kernel's number for the calling thread, which no other thread of the process has while it
// lives.
using ThreadNumber = long;
ThreadNumber this_thread_number();
bool is_thread_alive(ThreadNumber thread);

// Whether the address lies in the C library's code that starts a stack: a walk of the call chain
// that ends there, where no unwind table goes on, has read the chain whole.
bool starts_a_stack(std::uintptr_t address);

} // namespace zeb::platform
