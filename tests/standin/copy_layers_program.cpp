// A plugin's copy of the library keeps its own state beside the program's library, opened as WAY
// says: "local-after", after the program's library, which the program opened with RTLD_LOCAL and
// has not called; "deepbind", with RTLD_DEEPBIND after the program's library; "copy-first", with
// RTLD_LOCAL before the program's library, which the program then opens with RTLD_GLOBAL. The
// program's library is set to the sequential layer and the copy to PTK, and FIRST of the two makes
// its first call first: it asks for the maximum number of threads, and then the other does. Prints
// the answers in that order, "[program N][copy N]" or "[copy N][program N]", and asks again once
// each has been asked for 3 threads. With "ilp64" the copy is set to 64-bit integers.
//     copy_layers_program COPY LIBRARY local-after|deepbind|copy-first program|copy [ilp64]
#include <cstdio>
#include <dlfcn.h>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <zeb_core_types.h>

namespace {

template <typename Function> Function* in(void* library, const char* name) {
    return reinterpret_cast<Function*>(dlsym(library, name));
}

struct Library {
    const char* name;
    void* handle;
};

void print_max_threads(const Library& first, const Library& second) {
    for (const Library& each : {first, second}) {
        std::printf("[%s %d]", each.name, in<int()>(each.handle, "ZEB_Get_Max_Threads")());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(
            stderr, "usage: %s COPY LIBRARY local-after|deepbind|copy-first program|copy [ilp64]\n",
            argv[0]);
        return 1;
    }
    alarm(10);
    const std::string_view way = argv[3];
    void* copy = nullptr;
    void* library = nullptr;
    if (way == "copy-first") {
        copy = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
        library = copy != nullptr ? dlopen(argv[2], RTLD_LAZY | RTLD_GLOBAL) : nullptr;
    } else {
        library = dlopen(argv[2], RTLD_LAZY | (way == "deepbind" ? RTLD_GLOBAL : RTLD_LOCAL));
        const int deepbind = way == "deepbind" ? RTLD_DEEPBIND : 0;
        copy = library != nullptr ? dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL | deepbind) : nullptr;
    }
    if (library == nullptr || copy == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    in<int(int)>(library, "ZEB_Set_Threading_Layer")(ZEB_THREADING_SEQUENTIAL);
    in<int(int)>(copy, "ZEB_Set_Threading_Layer")(ZEB_THREADING_PTK);
    if (argc == 6) {
        in<int(int)>(copy, "ZEB_Set_Interface_Layer")(ZEB_INTERFACE_ILP64);
    }
    Library first{"program", library};
    Library second{"copy", copy};
    if (std::string_view(argv[4]) == "copy") {
        std::swap(first, second);
    }
    print_max_threads(first, second);
    for (void* each : {library, copy}) {
        in<void(int)>(each, "ZEB_Set_Num_Threads")(3);
    }
    print_max_threads(first, second);
    return 0;
}
