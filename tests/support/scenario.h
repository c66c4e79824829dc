// The library settles its layers, handles and slots once in a process, so each scenario gets a
// process of its own, and a temporary folder with the library and the recording back end in lib/.
//
//     Scenario().set("ZEB_INTERFACE_LAYER", "ILP64").check([] {
//         ZEB_Finalize();
//         EXPECT_EQ(take_calls().at(0).library, "zeb_quorv_ilp64");
//     });
//
// The process is this test program again. It goes through the test up to the same run, skipping
// the earlier runs and ignoring what is expected of them, and then executes the body. So a test
// must not ASSERT on an outcome before a later run.
#pragma once

#include "tests/recording/recorder.h"
#include "tests/support/loader_spy.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace zeb::test {

struct Outcome {
    int status = 0; // minus the signal, if one ended the process
    std::string out;
    std::string err;

    bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& stream, const Outcome& outcome);

// A status from waitpid, as an Outcome holds it.
int outcome_status(int wait_status);

// The lines that the loader prints.
std::string cannot_load(const std::string& file);
std::string no_function(const std::string& name);

class Scenario {
public:
    Scenario();
    ~Scenario();
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    // Places are relative to the temporary folder, which is also the working directory.
    std::filesystem::path path(const std::string& place) const { return root_ / place; }
    // Makes `file` appear at the place, instead of what was there.
    Scenario& put(const std::string& place, const std::filesystem::path& file);
    // The same with a copy, which the system knows by the place's name.
    Scenario& copy(const std::string& place, const std::filesystem::path& file);
    Scenario& write(const std::string& place, const std::string& text);
    // Makes an empty named pipe appear at the place: an open of it for reading waits for a writer.
    Scenario& pipe(const std::string& place);
    Scenario& move(const std::string& from, const std::string& to);
    Scenario& remove(const std::string& place);
    // Leaves these back-end libraries with no name but the exit handler's setter.
    Scenario& export_nothing(const Names& libraries = {"zeb_core", "zeb_quorv_lp64",
                                                       "zeb_quorv_ilp64", "zeb_cdft_core"});
    // Runs a copy of the test program from this folder.
    Scenario& run_from(const std::string& folder);

    // The library is reached through LD_PRELOAD. LANG and the layer variables start unset.
    Scenario& set(const std::string& variable, const std::string& value);
    // Tells the sanitizers what the scenario does on purpose: first calls from signal handlers,
    // which allocate; a process that ends while its threads run; and forked children, which keep
    // the memory of threads that they lack, and may start threads of their own.
    Scenario& interrupt_on_purpose();

    // Failed expectations in the body fail the test. A body that hangs ends by SIGALRM.
    Outcome run(const std::function<void()>& body);
    // Expects the body to come to its end, printing nothing.
    void check(const std::function<void()>& body);
    // Runs another program, with standard input from a file.
    Outcome run_program(const std::vector<std::string>& command,
                        const std::filesystem::path& input = "/dev/null");

private:
    std::filesystem::path root_;
    std::filesystem::path test_program_;
    std::map<std::string, std::string> environment_;
};

std::string read_file(const std::filesystem::path& file);

// The folder in which scenarios make theirs, for a message that must say that TMPDIR chose it.
std::string temporary_folder_text();

} // namespace zeb::test
