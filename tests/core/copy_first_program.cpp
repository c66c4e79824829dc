// A plugin's copy of the library, opened with its own names, makes the process's first calls; only
// then does the program open the library itself. A failure through the copy follows, and the copy
// is called again: on another thread that exit-time code joins ("exit"), or after the copy's exit
// handler's jump ("jump"). Prints "[served]" once that call has returned.
//
// With "later" the copy makes its first calls only once the program has opened the library: it
// sets an exit handler that returns, which prints the status, makes a first call on another thread,
// and then a first call whose name the back end lacks. Prints "[served]" once the other thread's
// call has returned. With "later-jump" the handler jumps instead, and the first call on another
// thread follows the failed one.
//
// With "handlers" each library gets constraint handlers that print its name, and the copy's
// bounded copies then find a violation each.
//     copy_first_program COPY LIBRARY exit|jump|later|later-jump|handlers
#include <csetjmp>
#include <cstddef>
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

using Handler = void (*)(int);

void set_handler(const char* setter, Handler handler) {
    reinterpret_cast<int (*)(Handler)>(dlsym(copy, setter))(handler);
}

using ConstraintHandler = void (*)(const char*, void*, int);

void set_constraint_handlers(void* library, ConstraintHandler handler) {
    for (const char* setter :
         {"zeb_serv_set_str_constraint_handler_s", "zeb_serv_set_mem_constraint_handler_s"}) {
        reinterpret_cast<ConstraintHandler (*)(ConstraintHandler)>(dlsym(library, setter))(handler);
    }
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
        std::fprintf(stderr, "usage: %s COPY LIBRARY exit|jump|later|later-jump|handlers\n",
                     argv[0]);
        return 1;
    }
    alarm(10);
    copy = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
    if (copy == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const std::string_view way = argv[3];
    if (!way.starts_with("later")) {
        call("ZEB_Free_Buffers");
    }
    void* library = dlopen(argv[2], RTLD_LAZY | RTLD_GLOBAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    if (way == "handlers") {
        set_constraint_handlers(library, [](const char*, void*, int) { std::printf("[program]"); });
        set_constraint_handlers(copy, [](const char*, void*, int) { std::printf("[copy]"); });
        char buffer[4];
        reinterpret_cast<int (*)(char*, std::size_t, const char*)>(
            dlsym(copy, "zeb_serv_strcpy_s"))(buffer, 0, "");
        reinterpret_cast<int (*)(void*, std::size_t, const void*, std::size_t)>(
            dlsym(copy, "zeb_serv_memcpy_s"))(buffer, sizeof buffer, "", 0);
        return 0;
    }
    const Handler print_and_jump = [](int status) {
        std::printf("[%d]", status);
        std::longjmp(back, 1);
    };
    if (way == "later-jump") {
        set_handler("ZEB_Set_Exit_Handler", print_and_jump);
        if (setjmp(back) == 0) {
            call("ZEB_Free_Buffers");
            return 1;
        }
        std::thread([print_and_jump] {
            set_handler("zeb_set_exit_handler", print_and_jump);
            std::printf("[served]");
        }).join();
        return 0;
    }
    if (way == "later") {
        const Handler print_status = [](int status) { std::printf("[%d]", status); };
        set_handler("ZEB_Set_Exit_Handler", print_status);
        // Another spelling of the setter, with a first call of its own.
        std::thread([print_status] {
            set_handler("zeb_set_exit_handler", print_status);
            std::printf("[served]");
        }).join();
        call("ZEB_Free_Buffers");
        return 1;
    }
    if (way == "exit") {
        std::atexit([] { std::thread(call_again).join(); });
        fail();
        return 1;
    }
    set_handler("ZEB_Set_Exit_Handler", print_and_jump);
    if (setjmp(back) == 0) {
        fail();
        return 1;
    }
    call_again();
    return 0;
}
