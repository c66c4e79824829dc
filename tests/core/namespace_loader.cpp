// Opens the library into a namespace of its own, as dlmopen(LM_ID_NEWLM, ...) does, and makes a
// first call:
//
//     namespace_loader LIBRARY           calls ZEB_Get_Max_Threads, and prints its result
//     namespace_loader LIBRARY handler   calls ZEB_Set_Exit_Handler with a handler that prints the
//                                        status in brackets and exits with 0
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string_view>

namespace {

template <class Function> Function* find(void* library, const char* name) {
    void* function = dlsym(library, name);
    if (function == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(3);
    }
    return reinterpret_cast<Function*>(function);
}

void print_and_exit(int status) {
    std::printf("[%d]", status);
    std::exit(0);
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view way = argc == 3 ? argv[2] : "";
    if ((argc != 2 && argc != 3) || (argc == 3 && way != "handler")) {
        std::fputs("usage: namespace_loader LIBRARY [handler]\n", stderr);
        return 3;
    }
    void* library = dlmopen(LM_ID_NEWLM, argv[1], RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    if (way == "handler") {
        find<int(void (*)(int))>(library, "ZEB_Set_Exit_Handler")(print_and_exit);
    }
    std::printf("%d\n", find<int()>(library, "ZEB_Get_Max_Threads")());
}
