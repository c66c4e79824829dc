// What the core's tests share.
#pragma once

#include "tests/support/race.h"
#include "tests/support/scenario.h"

#include <algorithm>
#include <csetjmp>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zeb_core.h>

namespace zeb::test {

// The back-end files that the process has opened, in order, as the loader named them. Those in the
// scenario's folder are given relative to it.
inline Names opened(const Scenario& scenario) {
    Names files;
    const std::string root = scenario.path("");
    for (const link_map* image = _r_debug.r_map; image != nullptr; image = image->l_next) {
        const std::string file = image->l_name;
        if (file.ends_with(".dylib") && !file.ends_with("/libzeb_rt.dylib")) {
            files.push_back(file.starts_with(root) ? file.substr(root.size()) : file);
        }
    }
    return files;
}

// The loaded names called since the last time, oldest first.
inline Names take_called_names() {
    Names names;
    for (const Call& call : take_calls()) {
        names.push_back(call.name);
    }
    return names;
}

// Makes two first calls, and tells whether both reached the back end.
inline bool make_two_calls() {
    ZEB_Free_Buffers();
    ZEB_Get_Max_Threads();
    return take_called_names() == Names{"ZEB_FREE_BUFFERS", "ZEB_GET_MAX_THREADS"};
}

// Forks a child that runs the function under an alarm and exits with its result. Returns the
// child's status.
inline int in_child(int (*function)()) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);
        _exit(function());
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child ? outcome_status(status) : -1;
}

// The texts one after another, as a program prints them.
inline std::string joined(std::initializer_list<std::string_view> texts) {
    std::string all;
    for (const std::string_view text : texts) {
        all += text;
    }
    return all;
}

// An exit handler that returns.
inline void print_status(int status) {
    std::printf("[%d]", status);
}

// Installs a handler although the back end cannot be loaded, by leaving the setter with a jump.
inline void install_despite_failure(zeb_exit_handler handler) {
    static std::jmp_buf out_of_setter;
    static zeb_exit_handler installed = nullptr;
    if (setjmp(out_of_setter) == 0) {
        ZEB_Set_Exit_Handler([](int status) {
            return installed != nullptr ? installed(status) : std::longjmp(out_of_setter, 1);
        });
    }
    installed = handler;
}

// A constraint handler; take_violations gives "message code" for each report since the last time.
inline std::string violations;
inline void note_violation(const char* message, void* reserved, int error) {
    EXPECT_EQ(reserved, nullptr);
    violations += message + (' ' + std::to_string(error));
}
inline std::string take_violations() {
    return std::exchange(violations, {});
}

} // namespace zeb::test
