// Loads the library by a relative name from a working directory of its own making, then prints the
// result of a first call and makes another:
//
//     relative_loader deep LIBRARY     names LIBRARY anew in a folder 75,300 characters deep
//     relative_loader removed          loads ../../libzeb_rt.dylib from lib/x/y, once removed
//     relative_loader removed FOLDER   the same in FOLDER, then calls from a new lib/x/y where it
//                                      started
//     relative_loader plain FOLDER     loads lib/libzeb_rt.dylib in FOLDER, then calls from where
//     it
//                                      started
//
// With a FOLDER the name as loaded leads elsewhere at the first call.
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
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

void go_to_new_folder(bool is_removed) {
    if (mkdir("lib/x", 0700) != 0 || mkdir("lib/x/y", 0700) != 0 || chdir("lib/x/y") != 0 ||
        (is_removed && rmdir("../y") != 0)) {
        fail("lib/x/y");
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
    const char* const argument = argc == 3 ? argv[2] : nullptr;
    const bool is_removed = way == "removed";
    const bool moves = (is_removed || way == "plain") && argument != nullptr;
    if (!(way == "deep" && argument != nullptr) && !(is_removed && argc == 2) && !moves) {
        std::fputs("usage: relative_loader deep LIBRARY | removed [FOLDER] | plain FOLDER\n",
                   stderr);
        return 3;
    }
    const int start = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (start < 0 || (moves && chdir(argument) != 0)) {
        fail("chdir");
    }
    const char* name = "lib/libzeb_rt.dylib";
    if (way == "deep") {
        go_deep(argument);
        name = "./libzeb_rt.dylib";
    } else if (is_removed) {
        go_to_new_folder(true);
        name = "../../libzeb_rt.dylib";
    }
    void* library = dlopen(name, RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    if (moves) {
        if (fchdir(start) != 0) {
            fail("fchdir");
        }
        if (is_removed) {
            go_to_new_folder(false);
        }
    }
    std::printf("%d\n", find<int(void (*)(int))>(library, "ZEB_Set_Exit_Handler")(nullptr));
    std::printf("%d\n", find<int()>(library, "ZEB_Get_Max_Threads")());
}
