// Opens the library by the absolute name given, as a program must whose LD_PRELOAD the dynamic
// loader ignores, makes a first call and prints three lines: whether the process runs with rights
// that its user lacks (1 or 0), the back end that answered the call, and the back-end files that
// the process opened, those in the working directory relative to it. A string constraint handler
// that the library calls prints its message on standard error.
//
//     loading_report LIBRARY            calls ZEB_Finalize
//     loading_report LIBRARY setters    selects ILP64 and PTK with the setters first
//     loading_report LIBRARY cluster    calls DftiCommitDescriptorDM
#include "tests/recording/recorder.h"
#include "tests/support/opened_files.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string_view>
#include <sys/auxv.h>
#include <utility>

namespace {

[[noreturn]] void fail(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::exit(3);
}

template <class Function> Function* find(void* library, const char* name) {
    void* function = dlsym(library, name);
    if (function == nullptr) {
        fail(dlerror());
    }
    return reinterpret_cast<Function*>(function);
}

using ConstraintHandler = void (*)(const char* message, void* reserved, int error);

void print_violation(const char* message, void* /*reserved*/, int error) {
    std::fprintf(stderr, "constraint handler: %s %d\n", message, error);
}

} // namespace

// Read by AddressSanitizer as it starts, as the environment's options would be. Its leak checker
// traces the process, which a user may not do to one that runs with rights they lack; nor may
// the sanitizer read the environment of such a process.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer's name
extern "C" const char* __asan_default_options() {
    return getauxval(AT_SECURE) != 0 ? "detect_leaks=0" : "";
}

int main(int argc, char** argv) {
    const std::string_view way = argc > 2 ? argv[2] : "";
    if (argc < 2 || argc > 3 || (!way.empty() && way != "setters" && way != "cluster")) {
        fail("usage: loading_report LIBRARY [setters | cluster]");
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (library == nullptr) {
        fail(dlerror());
    }
    std::printf("%d\n", getauxval(AT_SECURE) != 0 ? 1 : 0);
    find<ConstraintHandler(ConstraintHandler)>(library, "zeb_serv_set_str_constraint_handler_s")(
        print_violation);
    if (way == "setters") {
        find<int(int)>(library, "ZEB_Set_Interface_Layer")(1);
        find<int(int)>(library, "ZEB_Set_Threading_Layer")(4);
    }
    if (way == "cluster") {
        find<int(void*)>(library, "DftiCommitDescriptorDM")(nullptr);
    } else {
        find<void()>(library, "ZEB_Finalize")();
    }
    const auto calls = zeb::test::take_calls();
    std::printf("%s\n", calls.empty() ? "nothing" : calls.back().library.c_str());
    const std::string root = std::filesystem::current_path() / "";
    const char* separator = "";
    for (const std::string& file : zeb::test::opened_back_end_files(root)) {
        std::printf("%s%s", std::exchange(separator, " "), file.c_str());
    }
    std::printf("\n");
}
