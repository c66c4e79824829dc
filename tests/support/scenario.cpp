#include "tests/support/scenario.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zeb::test {
namespace {

namespace fs = std::filesystem;

constexpr unsigned seconds_until_hang = 120;

// Set in a scenario's process: which of the test's runs it is, and its folder.
const char* const chosen_run = std::getenv("SCENARIO_RUN");
const char* const chosen_root = std::getenv("SCENARIO_ROOT");

bool is_child() {
    return chosen_run != nullptr;
}

// A scenario's process leaves these files for the test.
constexpr const char* started_file = ".started";
constexpr const char* finished_file = ".finished";
constexpr const char* failures_file = ".failures";

class FailureWriter : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (result.failed()) {
            std::ofstream(fs::path(chosen_root) / failures_file, std::ios::app) << result;
        }
    }
};

[[noreturn]] void execute(const std::function<void()>& body, const fs::path& root) {
    testing::UnitTest::GetInstance()->listeners().Append(new FailureWriter);
    std::ofstream(root / started_file).flush();
    body();
    std::ofstream(root / finished_file).flush();
    std::exit(0);
}

const testing::TestInfo* current_test() {
    return testing::UnitTest::GetInstance()->current_test_info();
}

std::string next_run_of_this_test() {
    static std::map<const testing::TestInfo*, int> runs;
    return std::to_string(runs[current_test()]++);
}

void redirect(int descriptor, const fs::path& file, int flags) {
    const int opened = open(file.c_str(), flags | O_CLOEXEC, 0600);
    if (opened < 0 || dup2(opened, descriptor) < 0) {
        std::perror(file.c_str());
        _exit(126);
    }
}

[[noreturn]] void become(std::vector<std::string> command) {
    std::vector<char*> arguments(command.size() + 1);
    std::ranges::transform(command, arguments.begin(), [](auto& text) { return text.data(); });
    alarm(seconds_until_hang);
    execvp(arguments[0], arguments.data());
    std::perror(arguments[0]);
    _exit(127);
}

// Whether the current test made a temporary folder, whose file system may be why it failed.
bool made_temporary_folder = false;

// Below a failed test that made a temporary folder on a file system mounted noexec, says that
// this is likely why: the programs and libraries that a test copies there cannot run.
class NoexecNote : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& /*test*/) override { made_temporary_folder = false; }
    void OnTestEnd(const testing::TestInfo& test) override {
        struct statvfs file_system {};
        if (made_temporary_folder && test.result()->Failed() &&
            statvfs(fs::temp_directory_path().c_str(), &file_system) == 0 &&
            (file_system.f_flag & ST_NOEXEC) != 0) {
            std::cout << "This test copies programs and libraries into " << temporary_folder_text()
                      << ", which lies on a file system mounted noexec, where they cannot run: set "
                         "TMPDIR to a folder on one that allows it, as \"The tests\" in README.md "
                         "says.\n";
        }
    }
};

fs::path make_temporary_folder() {
    made_temporary_folder = true;
    std::string name = fs::canonical(fs::temp_directory_path()) / "zeb-test-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("cannot create " + name);
    }
    return name;
}

// Returns the place, free and with its folder made.
fs::path cleared(const fs::path& place) {
    fs::create_directories(place.parent_path());
    fs::remove_all(place);
    return place;
}

} // namespace

std::ostream& operator<<(std::ostream& stream, const Outcome& outcome) {
    return stream << "status " << outcome.status << ", out \"" << outcome.out << "\", err \""
                  << outcome.err << '"';
}

int outcome_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
}

std::string cannot_load(const std::string& file) {
    return "Quorv ZEB FATAL ERROR: Cannot load " + file + ".\n";
}

std::string no_function(const std::string& name) {
    return "Quorv ZEB FATAL ERROR: Error on loading function " + name + ".\n";
}

std::string temporary_folder_text() {
    const std::string folder = fs::temp_directory_path();
    return std::getenv("TMPDIR") != nullptr
               ? "TMPDIR's folder " + folder
               : "the temporary folder " + folder + " (TMPDIR is unset)";
}

std::string read_file(const fs::path& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

Scenario::Scenario()
    : root_(is_child() ? chosen_root : make_temporary_folder()),
      // A scenario's process runs no copy of itself, and may be one that cannot find its file.
      test_program_(is_child() ? fs::path() : fs::read_symlink("/proc/self/exe")) {
    put("lib/libzeb_rt.dylib", DISPATCH_LIBRARY);
    for (const auto& file : fs::directory_iterator(RECORDING_SET)) {
        put("lib" / file.path().filename(), file);
    }
    set("LD_PRELOAD", path("lib/libzeb_rt.dylib"));
    set("ASAN_OPTIONS", "verify_asan_link_order=0"); // ours comes first, and replaces nothing
}

Scenario::~Scenario() {
    if (!is_child()) {
        fs::remove_all(root_);
    }
}

Scenario& Scenario::put(const std::string& place, const fs::path& file) {
    if (!is_child()) {
        fs::create_symlink(fs::canonical(file), cleared(path(place)));
    }
    return *this;
}

Scenario& Scenario::copy(const std::string& place, const fs::path& file) {
    if (!is_child()) {
        fs::copy_file(file, cleared(path(place)));
    }
    return *this;
}

Scenario& Scenario::write(const std::string& place, const std::string& text) {
    if (!is_child()) {
        std::ofstream(cleared(path(place))) << text;
    }
    return *this;
}

Scenario& Scenario::pipe(const std::string& place) {
    if (!is_child() && mkfifo(cleared(path(place)).c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make a pipe at " + place + ": " + std::strerror(errno));
    }
    return *this;
}

Scenario& Scenario::move(const std::string& from, const std::string& to) {
    if (!is_child()) {
        fs::rename(path(from), cleared(path(to)));
    }
    return *this;
}

Scenario& Scenario::remove(const std::string& place) {
    if (!is_child()) {
        EXPECT_GT(fs::remove_all(path(place)), 0) << place;
    }
    return *this;
}

Scenario& Scenario::export_nothing(const Names& libraries) {
    for (const std::string& name : libraries) {
        put("lib/lib" + name + ".dylib", fs::path(RECORDING_SET) / "libzeb_sequential.dylib");
    }
    return *this;
}

Scenario& Scenario::run_from(const std::string& folder) {
    if (!is_child()) {
        const std::string place = folder + '/' + test_program_.filename().string();
        copy(place, test_program_);
        test_program_ = path(place);
    }
    return *this;
}

Scenario& Scenario::set(const std::string& variable, const std::string& value) {
    environment_[variable] = value;
    return *this;
}

Scenario& Scenario::interrupt_on_purpose() {
    const char* thread_options = std::getenv("TSAN_OPTIONS");
    environment_["TSAN_OPTIONS"] =
        (thread_options != nullptr ? thread_options + std::string(":") : "") +
        "report_signal_unsafe=0:report_thread_leaks=0:die_after_fork=0";
    environment_["ASAN_OPTIONS"] += ":detect_leaks=0";
    return *this;
}

Outcome Scenario::run(const std::function<void()>& body) {
    const std::string number = next_run_of_this_test();
    if (is_child()) {
        if (number == chosen_run) {
            execute(body, root_);
        }
        return {};
    }
    for (const char* file : {started_file, finished_file, failures_file}) {
        fs::remove(path(file));
    }
    set("SCENARIO_RUN", number).set("SCENARIO_ROOT", root_);
    Outcome outcome = run_program({test_program_, std::string("--gtest_filter=") +
                                                      current_test()->test_suite_name() + '.' +
                                                      current_test()->name()});
    EXPECT_TRUE(fs::exists(path(started_file))) << "the body never ran: " << outcome;
    if (fs::exists(path(failures_file))) {
        ADD_FAILURE() << read_file(path(failures_file));
    }
    return outcome;
}

void Scenario::check(const std::function<void()>& body) {
    EXPECT_EQ(run(body), Outcome{});
    EXPECT_TRUE(is_child() || fs::exists(path(finished_file)))
        << "the body did not come to its end";
}

Outcome Scenario::run_program(const std::vector<std::string>& command, const fs::path& input) {
    if (is_child()) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        for (const char* variable :
             {"LANG", "NLSPATH", "LD_LIBRARY_PATH", "ZEB_INTERFACE_LAYER", "ZEB_THREADING_LAYER"}) {
            unsetenv(variable);
        }
        for (const auto& [variable, value] : environment_) {
            setenv(variable.c_str(), value.c_str(), 1);
        }
        fs::current_path(root_);
        redirect(STDIN_FILENO, input, O_RDONLY);
        redirect(STDOUT_FILENO, ".out", O_WRONLY | O_CREAT | O_TRUNC);
        redirect(STDERR_FILENO, ".err", O_WRONLY | O_CREAT | O_TRUNC);
        become(command);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        throw std::runtime_error("cannot run " + command.front());
    }
    return {outcome_status(status), read_file(path(".out")), read_file(path(".err"))};
}

} // namespace zeb::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    auto& listeners = testing::UnitTest::GetInstance()->listeners();
    if (zeb::test::is_child()) {
        // What a scenario's process prints is the library's alone.
        delete listeners.Release(listeners.default_result_printer());
    } else {
        listeners.Append(new zeb::test::NoexecNote);
    }
    return RUN_ALL_TESTS();
}
