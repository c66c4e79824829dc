// A plugin's copy of the library, opened with its own names, makes the process's first calls; only
// then does the program open the library itself. A failure through the copy follows, and the copy
// is called again: on another thread that exit-time code joins ("exit"), or after the copy's exit
// handler's jump ("jump"). Prints "[served]" once that call has returned.
//     copy_first_program COPY LIBRARY exit|jump
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

void* copy = nullptr;
std::jmp_buf back;

void call(const char* name) {
    reinterpret_cast<void (*)()>(dlsym(copy, name))();
}

void call_again() {
    call("ZEB_Get_Max_Threads");
    std::printf("[served]");
}

void fail() {
    call("zeb_sdl_lock");
    reinterpret_cast<void* (*)(const char*)>(dlsym(copy, "zeb_sdl_load_function"))(
        "ZEB_NO_SUCH_ROUTINE");
    call("zeb_sdl_unlock");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s COPY LIBRARY exit|jump\n", argv[0]);
        return 1;
    }
    alarm(10);
    copy = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
    if (copy == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    call("ZEB_Free_Buffers");
    if (dlopen(argv[2], RTLD_LAZY | RTLD_GLOBAL) == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    if (std::string_view(argv[3]) == "exit") {
        std::atexit([] { std::thread(call_again).join(); });
        fail();
        return 1;
    }
    using Handler = void (*)(int);
    reinterpret_cast<int (*)(Handler)>(dlsym(copy, "ZEB_Set_Exit_Handler"))([](int status) {
        std::printf("[%d]", status);
        std::longjmp(back, 1);
    });
    if (setjmp(back) == 0) {
        fail();
        return 1;
    }
    call_again();
    return 0;
}
