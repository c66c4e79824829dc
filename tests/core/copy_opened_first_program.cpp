// A plugin's copy of the library is opened with its own names, and then the program opens the
// library itself. Each step sets an exit handler, or makes a first call that fails, through the
// program's library or through the copy:
//     p, c    set the handler through the program's library, through the copy
//     P, C    call ZEB_Get_Max_Threads, which the back end lacks, through either
// A handler prints "[program STATUS]" or "[copy STATUS]" and jumps to the next step.
//     copy_opened_first_program COPY LIBRARY STEPS
#include <csetjmp>
#include <cstdio>
#include <dlfcn.h>
#include <string_view>
#include <unistd.h>

namespace {

std::jmp_buf next_step;

template <const char* Name> void handler(int status) {
    std::printf("[%s %d]", Name, status);
    std::longjmp(next_step, 1);
}
constexpr char program_name[] = "program";
constexpr char copy_name[] = "copy";

void take_step(void* library, void* copy, char step) {
    using Handler = void (*)(int);
    using Setter = int (*)(Handler);
    switch (step) {
    case 'p':
        reinterpret_cast<Setter>(dlsym(library, "ZEB_Set_Exit_Handler"))(handler<program_name>);
        break;
    case 'c':
        reinterpret_cast<Setter>(dlsym(copy, "ZEB_Set_Exit_Handler"))(handler<copy_name>);
        break;
    default:
        reinterpret_cast<void (*)()>(dlsym(step == 'P' ? library : copy, "ZEB_Get_Max_Threads"))();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s COPY LIBRARY STEPS\n", argv[0]);
        return 1;
    }
    alarm(10);
    void* const copy = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
    void* const library = copy != nullptr ? dlopen(argv[2], RTLD_LAZY | RTLD_GLOBAL) : nullptr;
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    for (const char step : std::string_view(argv[3])) {
        if (setjmp(next_step) == 0) {
            take_step(library, copy, step);
        }
    }
    return 0;
}
