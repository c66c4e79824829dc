// Opens the dispatch library that it is given, makes a first call ("call") or only takes and
// releases the lock ("lock"), closes the library and forks. It exits 0 if the child exits 0.
#include <cstdio>
#include <dlfcn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    const std::string_view way = argc == 3 ? argv[2] : "";
    if (way != "call" && way != "lock") {
        std::fprintf(stderr, "usage: %s LIBRARY call|lock\n", argv[0]);
        return 1;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const std::vector<const char*> calls =
        way == "lock" ? std::vector{"zeb_sdl_lock", "zeb_sdl_unlock"} : std::vector{"ZEB_Finalize"};
    for (const char* name : calls) {
        void* function = library != nullptr ? dlsym(library, name) : nullptr;
        if (function == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            return 1;
        }
        reinterpret_cast<void (*)()>(function)();
    }
    dlclose(library);
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && status == 0 ? 0 : 1;
}
