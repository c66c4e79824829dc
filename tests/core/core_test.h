// What the core's tests share.
#pragma once

#include "generator/text.h"
#include "tests/support/opened_files.h"
#include "tests/support/race.h"
#include "tests/support/scenario.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zeb_core.h>

namespace zeb::test {

// The back-end files that the process has opened, in order. Those in the scenario's folder are
// given relative to it.
inline Names opened(const Scenario& scenario) {
    return opened_back_end_files(scenario.path(""));
}

// One of the caller's further groups, to which it may give its files.
inline std::optional<gid_t> further_group() {
    std::array<gid_t, 64> groups{};
    const int count = getgroups(groups.size(), groups.data());
    for (int i = 0; i < count; ++i) {
        if (groups.at(i) != getgid()) {
            return groups.at(i);
        }
    }
    return std::nullopt;
}

inline std::string group_name(gid_t id) {
    const group* entry = getgrgid(id);
    return entry != nullptr ? entry->gr_name : std::to_string(id);
}

// Why a caller in no group but its own cannot make a program setgid, in its user's terms: the
// group of nobody, which only root may give, is not one for the user to join. GROUP_COMMAND is
// README.md's line that starts the tests in a group.
inline std::string no_second_group() {
    const passwd* user = getpwuid(getuid());
    const std::string name = user != nullptr ? user->pw_name : std::to_string(getuid());
    return "the tests run as user " + name + " in no group but " + group_name(getgid()) +
           ", and a program can be made setgid only to a group of its user's, or by root: add " +
           name + " to a second group (as root: groupadd -f zeb-tests && usermod -aG zeb-tests " +
           name +
           ") and then log in again or start the tests in that group with sg, which keeps the "
           "variables that stand before it but drops TMPDIR, which goes after -c (" GROUP_COMMAND
           "), or run the tests as root, as \"The tests\" in README.md says";
}

// Makes the program setgid to another group, so that it runs with rights that its user lacks: one
// of the caller's further groups, or else the group of nobody, which root may give. Returns why
// that cannot be done here, or "" once it is done.
inline std::string make_setgid(const std::string& program) {
    const std::optional<gid_t> further = further_group();
    const group* nobody = getgrnam("nogroup");
    if (!further && nobody == nullptr) {
        return no_second_group();
    }
    const gid_t given = further ? *further : nobody->gr_gid;
    if (chown(program.c_str(), -1, given) != 0) {
        if (!further && errno == EPERM) {
            return no_second_group();
        }
        return "cannot give " + program + " to group " + group_name(given) + ": " +
               std::strerror(errno);
    }
    struct stat status {};
    if (chmod(program.c_str(), 02755) != 0 || stat(program.c_str(), &status) != 0) {
        return "cannot make " + program + " setgid: " + std::strerror(errno);
    }
    if ((status.st_mode & S_ISGID) == 0) {
        return "the system took the setgid bit off " + program;
    }
    struct statvfs file_system {};
    if (statvfs(program.c_str(), &file_system) == 0 && (file_system.f_flag & ST_NOSUID) != 0) {
        return program + " lies in " + temporary_folder_text() +
               ", on a file system mounted nosuid, which ignores setgid: set TMPDIR to a folder on "
               "one that honours it, as \"The tests\" in README.md says";
    }
    if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1) {
        return "the tests run with no_new_privs, under which the system ignores setgid";
    }
    return "";
}

// Runs loading_report, placed at `place`, on the scenario's library at `library`. With
// `other_rights` the copy is setgid to another group, so that it runs with rights that its user
// lacks; where that cannot be done, it does not run, and `skipped` tells why.
inline std::optional<Outcome> run_loading_report(Scenario& scenario, const std::string& place,
                                                 bool other_rights, const std::string& library,
                                                 std::string& skipped,
                                                 const std::string& way = "") {
    scenario.copy(place, LOADING_REPORT).set("LD_PRELOAD", "");
    const std::string program = scenario.path(place);
    if (std::string reason = other_rights ? make_setgid(program) : ""; !reason.empty()) {
        skipped = std::move(reason);
        return std::nullopt;
    }
    Names command{program, scenario.path(library)};
    if (!way.empty()) {
        command.push_back(way);
    }
    Outcome outcome = scenario.run_program(command);
    if (!outcome.out.starts_with(other_rights ? "1\n" : "0\n")) {
        ADD_FAILURE() << program << (other_rights ? " ran without" : " ran with")
                      << " rights that its user lacks: " << outcome;
    }
    return outcome;
}

// What loading_report prints after a first call that succeeded.
inline std::string expected_report(bool other_rights, const std::string& answer,
                                   const Names& files) {
    std::string text = (other_rights ? "1\n" : "0\n") + answer + '\n';
    for (const std::string& file : files) {
        text += (&file == &files.front() ? "" : " ") + file;
    }
    return text + '\n';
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

// Has dlopen pause for 300 ms before it opens the file, wherever it looks for it, so that another
// thread can act meanwhile.
inline Scenario& pause_before(Scenario& scenario, const std::string& file) {
    return scenario.set("PAUSE_BEFORE", file)
        .set("LD_PRELOAD", PAUSING_SYSTEM ":" + scenario.path("lib/libzeb_rt.dylib").string());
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
