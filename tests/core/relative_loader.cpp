// Loads the library by a relative name from a working directory of its own making, then prints the
// result of a first call and makes another:
//
//     relative_loader deep LIBRARY   names LIBRARY anew in a folder 75,300 characters deep
//     relative_loader removed        loads ../../libzeb_rt.dylib from lib/x/y, once removed
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* step) {
    std::perror(step);
    std::exit(3);
}

// The system bounds a path that a call is given, but not the depth of a tree.
void go_deep(const char* library) {
    const std::string folder(250, 'x');
    for (int step = 0; step < 300; ++step) {
        if (mkdir(folder.c_str(), 0700) != 0 || chdir(folder.c_str()) != 0) {
            fail("mkdir");
        }
    }
    // Not a symbolic link, so that the system knows the file by this name.
    if (link(library, "libzeb_rt.dylib") != 0) {
        fail("link");
    }
}

void go_to_removed_folder() {
    if (mkdir("lib/x", 0700) != 0 || mkdir("lib/x/y", 0700) != 0 || chdir("lib/x/y") != 0 ||
        rmdir("../y") != 0) {
        fail("rmdir");
    }
}

template <class Function> Function* find(void* library, const char* name) {
    void* function = dlsym(library, name);
    if (function == nullptr) {
        fail(name);
    }
    return reinterpret_cast<Function*>(function);
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view way = argc > 1 ? argv[1] : "";
    if (way == "deep" && argc == 3) {
        go_deep(argv[2]);
    } else if (way == "removed" && argc == 2) {
        go_to_removed_folder();
    } else {
        std::fputs("usage: relative_loader deep LIBRARY | removed\n", stderr);
        return 3;
    }
    void* library = dlopen(way == "deep" ? "./libzeb_rt.dylib" : "../../libzeb_rt.dylib", RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    std::printf("%d\n", find<int(void (*)(int))>(library, "ZEB_Set_Exit_Handler")(nullptr));
    std::printf("%d\n", find<int()>(library, "ZEB_Get_Max_Threads")());
}
