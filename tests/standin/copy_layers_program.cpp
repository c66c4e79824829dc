// A plugin's copy of the library keeps its own state beside the program's library, opened as WAY
// says: "local-after", after the program's library, which the program opened with RTLD_LOCAL and
// has not called; "deepbind", with RTLD_DEEPBIND after the program's library; "copy-first", with
// RTLD_LOCAL before the program's library, which the program then opens with RTLD_GLOBAL. The
// program's library is set to the sequential layer and the copy to PTK, and FIRST of the two makes
// its first call first: it asks for the maximum number of threads, and then the other does. Prints
// the answers in that order, "[program N][copy N]" or "[copy N][program N]", and asks again once
// each has been asked for 3 threads.
//
// With "ilp64" the copy is set to 64-bit integers. With the name of a second copy instead, that
// copy is opened with RTLD_LOCAL before the other two, and so keeps its own state too; it is set to
// the sequential layer and to 64-bit integers, and asked last each time: "[second N]".
//     copy_layers_program COPY LIBRARY local-after|deepbind|copy-first program|copy [ilp64|SECOND]
#include <cstdio>
#include <dlfcn.h>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zeb_core_types.h>

namespace {

template <typename Function> Function* in(void* library, const char* name) {
    return reinterpret_cast<Function*>(dlsym(library, name));
}

struct Library {
    const char* name;
    void* handle;
};

void print_max_threads(const std::vector<Library>& libraries) {
    for (const Library& each : libraries) {
        std::printf("[%s %d]", each.name, in<int()>(each.handle, "ZEB_Get_Max_Threads")());
    }
}

int cannot_open() {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
}

void set_layers(void* library, int threading, int interface) {
    in<int(int)>(library, "ZEB_Set_Threading_Layer")(threading);
    in<int(int)>(library, "ZEB_Set_Interface_Layer")(interface);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(
            stderr,
            "usage: %s COPY LIBRARY local-after|deepbind|copy-first program|copy [ilp64|SECOND]\n",
            argv[0]);
        return 1;
    }
    alarm(10);
    const std::string_view way = argv[3];
    const std::string_view last = argc == 6 ? argv[5] : "";
    const bool has_second = !last.empty() && last != "ilp64";
    void* const second = has_second ? dlopen(argv[5], RTLD_LAZY | RTLD_LOCAL) : nullptr;
    if (has_second && second == nullptr) {
        return cannot_open();
    }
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
        return cannot_open();
    }
    set_layers(library, ZEB_THREADING_SEQUENTIAL, ZEB_INTERFACE_LP64);
    set_layers(copy, ZEB_THREADING_PTK, last == "ilp64" ? ZEB_INTERFACE_ILP64 : ZEB_INTERFACE_LP64);
    std::vector<Library> libraries{{"program", library}, {"copy", copy}};
    if (std::string_view(argv[4]) == "copy") {
        std::swap(libraries[0], libraries[1]);
    }
    if (has_second) {
        set_layers(second, ZEB_THREADING_SEQUENTIAL, ZEB_INTERFACE_ILP64);
        libraries.push_back({"second", second});
    }
    print_max_threads(libraries);
    for (const Library& each : libraries) {
        in<void(int)>(each.handle, "ZEB_Set_Num_Threads")(3);
    }
    print_max_threads(libraries);
    return 0;
}
