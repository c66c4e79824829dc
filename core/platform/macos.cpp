#include "core/platform/platform.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

extern "C" int _NSGetExecutablePath(char* buffer, std::uint32_t* size); // NOLINT: the system's name
extern "C" int issetugid(); // as the system's <unistd.h> declares it
extern "C" int pthread_threadid_np(pthread_t thread, std::uint64_t* id); // and its <pthread.h>
extern "C" int pthread_main_np();                                        // likewise

namespace zeb::platform {

bool find_executable(FilePath& path) {
    FilePath as_started{};
    auto size = static_cast<std::uint32_t>(as_started.size());
    return _NSGetExecutablePath(as_started.data(), &size) == 0 &&
           realpath(as_started.data(), path.data()) != nullptr;
}

// dyld makes the names of its images absolute as it loads them; realpath is the last resort.
const char* absolute_library_path(const char* loaded_as) {
    static FilePath path;
    return loaded_as[0] == '/' || realpath(loaded_as, path.data()) == nullptr ? loaded_as
                                                                              : path.data();
}

bool is_inside_this_library(const void* address) {
    Dl_info theirs;
    Dl_info ours;
    return dladdr(address, &theirs) != 0 &&
           dladdr(reinterpret_cast<void*>(&is_inside_this_library), &ours) != 0 &&
           theirs.dli_fbase == ours.dli_fbase;
}

// dlsym also searches what the image needs, so the definition that it finds must lie in the image.
void* image_definition(const void* address, const char* name) {
    Dl_info image;
    if (dladdr(address, &image) == 0) {
        return nullptr;
    }
    void* handle = dlopen(image.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        return nullptr;
    }
    void* definition = dlsym(handle, name);
    dlclose(handle);
    Dl_info definer;
    return definition != nullptr && dladdr(definition, &definer) != 0 &&
                   definer.dli_fbase == image.dli_fbase
               ? definition
               : nullptr;
}

OwnImage own_image() {
    Dl_info image;
    const bool is_placed = dladdr(reinterpret_cast<void*>(&own_image), &image) != 0;
    return {is_placed, is_placed ? image.dli_fname : nullptr};
}

bool keep_loaded() {
    static bool is_kept = false;
    if (!is_kept) {
        const OwnImage ours = own_image();
        is_kept = ours.is_placed && ours.file != nullptr &&
                  dlopen(ours.file, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }
    return is_kept;
}

// The system has no such advice.
bool empty_in_children(void* /*region*/, std::size_t /*size*/) {
    return false;
}

bool is_secure_execution() {
    return issetugid() != 0;
}

// dyld has no namespaces.
bool is_in_main_namespace() {
    return true;
}

bool is_first_thread() {
    return pthread_main_np() != 0;
}

// dyld shows no such list: a child that a fork made during another thread's search trusts nothing
// that the search may have opened.
bool is_search_untouched(const char* /*file*/, const char* /*candidate*/) {
    return false;
}

// dyld shows no such state.
bool is_loader_list_changing() {
    return false;
}

// Nothing asks it where the loader's list cannot be read.
bool is_only_thread() {
    return false;
}

bool call_around_fork(ForkHandler prepare, ForkHandler parent, ForkHandler child) {
    return pthread_atfork(prepare, parent, child) == 0;
}

// There is no sigtimedwait here. sigwait returns at once, as the signal is pending.
void take_pending(int signal) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    int taken = 0;
    sigwait(&only, &taken);
}

// The system numbers its threads once for all time.
ThreadNumber this_thread_number() {
    std::uint64_t number = 0;
    pthread_threadid_np(pthread_self(), &number);
    return static_cast<ThreadNumber>(number);
}

// The system has no such check for a thread's number. An ended thread's note is never matched, as
// no other thread takes its number.
bool is_thread_alive(ThreadNumber /*thread*/) {
    return true;
}

// A context made by makecontext ends in code with unwind tables here.
bool starts_a_stack(std::uintptr_t /*address*/) {
    return false;
}

} // namespace zeb::platform
