#include "tests/core/core_test.h"
#include "tests/support/workshop.h"

#include <climits>
#include <csignal>
#include <functional>
#include <map>
#include <pthread.h>
#include <unistd.h>

namespace zeb::test {
namespace {

std::string no_newline(std::string text) {
    text.pop_back();
    return text;
}

std::string text(int number) {
    return zeb_serv_get_msg(number, 0);
}

// Makes messages/LANGUAGE/zeb_msg.cat, with lines "NUMBER TEXT" in set 1.
void install_catalog(Scenario& scenario, const std::string& language,
                     const std::string& translations = "3 Funktion %s fehlt.\n") {
    const std::string folder = "messages/" + language;
    scenario.write(folder + "/source", "$set 1\n" + translations);
    Workshop().output_of(
        {"gencat", scenario.path(folder + "/zeb_msg.cat"), scenario.path(folder + "/source")});
    scenario.set("NLSPATH", scenario.path("messages/%L/%N"));
}

// LANG as a program that this process starts now sees it.
std::string language_of_a_child() {
    FILE* child = popen("printf %s \"$LANG\"", "r");
    std::array<char, 256> value{};
    const std::size_t length = std::fread(value.data(), 1, value.size() - 1, child);
    EXPECT_EQ(pclose(child), 0);
    return {value.data(), length};
}

// Standard output becomes a pipe whose reader has gone, as in `program | true`.
void break_standard_output() {
    std::fflush(stdout);
    std::array<int, 2> ends{};
    ASSERT_EQ(pipe(ends.data()), 0);
    close(ends[0]);
    ASSERT_EQ(dup2(ends[1], STDOUT_FILENO), STDOUT_FILENO);
    close(ends[1]);
}

std::vector<int> blocked_signals() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    std::vector<int> blocked;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&mask, signal) == 1) {
            blocked.push_back(signal);
        }
    }
    return blocked;
}

bool is_pending(int signal) {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signal) == 1;
}

TEST(Messages, TheTableAnswersByNumberAndIsEmptyOutside) {
    Scenario().check([] {
        EXPECT_EQ(text(1), "Quorv ZEB FATAL ERROR: Cannot load %s.");
        EXPECT_EQ(text(11), "Quorv ZEB POISSON SOLVER ERROR: ");
        EXPECT_EQ(text(761), "Quorv ZEB DFTI SUCCESS: No error");
        EXPECT_EQ(std::ranges::count(text(1405), '\n'), 2);
        EXPECT_TRUE(text(1414).starts_with("Quorv ZEB WARNING: %s function associated with "));
        for (int number = -2; number < 1417; ++number) {
            EXPECT_EQ(text(number).empty(), number <= 0 || number == 1006 || number > 1414);
        }
        EXPECT_STREQ(zeb_serv_get_msg(INT_MAX, 1, "x"), "");
        EXPECT_STREQ(zeb_serv_get_msg(6, 2, 4, "DGEMM"),
                     "Quorv ZEB ERROR: Parameter 4 was incorrect on entry to DGEMM.");
    });
}

TEST(Messages, PrintingChoosesTheStreamAddsANewlineAndFlushes) {
    EXPECT_EQ(Scenario().run([] {
        zeb_serv_print(1, 1, 1, "error");
        zeb_serv_print(2, 3, 0, "output");
        zeb_serv_print(0, 0, 0);
        zeb_serv_print(0, INT_MIN, 0);
        zeb_serv_format_print(0, "never", 0);
        zeb_serv_format_print(1, "%s", 1, "50%");
        zeb_serv_file_format_print(stdout, "never", 0);
        zeb_serv_file_format_print(nullptr, "%d", 1, 1);
        zeb_serv_file_format_print(stdout, "%s", 1, "%d");
        zeb_serv_format_print(0, "%d", 1, 7);
        _exit(0);
    }),
              (Outcome{0, no_function("output") + "\n\n%d7", cannot_load("error") + "50%"}));
}

TEST(Messages, ATextOf512BytesIsDroppedWhole) {
    const std::string longest(512 - cannot_load("").size(), 'x');
    EXPECT_EQ(Scenario().run([&] {
        zeb_serv_print(0, 1, 1, longest.c_str());
        zeb_serv_print(0, 1, 1, (longest + 'x').c_str());
        EXPECT_STREQ(zeb_serv_get_msg(1, 1, (longest + 'x').c_str()), "");
    }),
              (Outcome{0, cannot_load(longest) + "\n", ""}));
}

// Counts the runs of `length` characters that the text is made of, by their last letter but one,
// expecting each to be `whole` of that letter.
std::map<char, int> count_whole_runs(const std::string& text, std::size_t length,
                                     const std::function<std::string(const std::string&)>& whole) {
    std::map<char, int> runs;
    for (std::size_t at = 0; at < text.size(); at += length) {
        const std::string run = text.substr(at, length);
        const std::string own(400, run.size() < 2 ? ' ' : run[run.size() - 2]);
        EXPECT_EQ(run, whole(own));
        ++runs[own[0]];
    }
    return runs;
}

// The standard stream becomes one, on the same file, with a buffer far smaller than a text, each of
// whose writes pauses for a millisecond before it reads what it writes: a text is read while other
// threads print and wait for the stream, and so while they have formatted their own.
void pause_each_write(FILE*& stream, int descriptor) {
    cookie_io_functions_t functions{};
    functions.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return write(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)), data, size);
    };
    static std::array<std::array<char, 16>, 3> buffers;
    FILE* pausing = fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(descriptor)),
                                "w", functions);
    ASSERT_NE(pausing, nullptr);
    ASSERT_EQ(
        setvbuf(pausing, buffers.at(descriptor).data(), _IOFBF, buffers.at(descriptor).size()), 0);
    stream = pausing;
}

// Each thread's texts come out whole. A message's newline is written after it, and so may come
// after another thread's text.
TEST(Messages, ThreadsKeepTheirOwnTexts) {
    constexpr int rounds = 100;
    const Outcome outcome = Scenario().run([] {
        pause_each_write(stdout, STDOUT_FILENO);
        pause_each_write(stderr, STDERR_FILENO);
        std::barrier all_formatted(racers);
        race([&](int i) {
            const std::string own(400, static_cast<char>('a' + i));
            const char* message = zeb_serv_get_msg(1, 1, own.c_str());
            all_formatted.arrive_and_wait();
            EXPECT_EQ(message + std::string("\n"), cannot_load(own));

            FILE* file = std::fopen(std::to_string(i).c_str(), "w");
            for (int round = 0; round < 1000; ++round) {
                zeb_serv_file_format_print(file, "%s", 1, own.c_str());
            }
            std::fclose(file);
            EXPECT_EQ(std::ranges::count(read_file(std::to_string(i)), own[0]), 400'000);

            for (int round = 0; round < rounds; ++round) {
                zeb_serv_print(0, 1, 1, own.c_str());
                zeb_serv_format_print(1, "%s", 1, own.c_str());
            }
        });
    });
    EXPECT_EQ(outcome.status, 0);
    std::string output = outcome.out;
    EXPECT_EQ(std::erase(output, '\n'), racers * rounds);
    const auto message = [](const std::string& own) { return no_newline(cannot_load(own)); };
    const auto messages = count_whole_runs(output, message(std::string(400, ' ')).size(), message);
    const auto texts =
        count_whole_runs(outcome.err, 400, [](const std::string& own) { return own; });
    for (int i = 0; i < racers; ++i) {
        EXPECT_EQ(messages.at(static_cast<char>('a' + i)), rounds);
        EXPECT_EQ(texts.at(static_cast<char>('a' + i)), rounds);
    }
}

// The cut value serves only to find the catalog: the program and its children keep their LANG.
TEST(Messages, ACatalogTranslatesAndLangIsCutOnlyToFindIt) {
    const std::string too_long = "de_DE." + std::string(58, 'x');
    const struct {
        std::string installed, language;
        bool is_translated;
    } cases[] = {
        {"de_DE.UTF-8", "de_DE.UTF-8", true},
        {"de_DE", "de_DE.UTF-8", true},
        {"C", "C.UTF-8", true},
        {"fr_FR", "de_DE.UTF-8", false},
        {"de_DE", "C.UTF-8", false},
        {"de_DE", "fr_FR.UTF-8.x", false},
        {"de_DE", "C", false},
        {"de_DE", too_long, false},
    };
    for (const auto& each : cases) {
        Scenario scenario;
        install_catalog(scenario, each.installed);
        EXPECT_EQ(scenario.export_nothing().set("LANG", each.language).run([&] {
            EXPECT_EQ(text(0), "");
            zeb_serv_print(1, 3, 1, "DGEMM");
            EXPECT_EQ(std::getenv("LANG"), each.language);
            EXPECT_EQ(language_of_a_child(), each.language);
            EXPECT_EQ(text(1), "Quorv ZEB FATAL ERROR: Cannot load %s.");
            setenv("LANG", each.installed.c_str(), 1); // too late
            ZEB_Finalize();
        }),
                  (each.is_translated
                       ? Outcome{2, "Funktion ZEB_FINALIZE fehlt.\n", "Funktion DGEMM fehlt.\n"}
                       : Outcome{2, no_function("ZEB_FINALIZE"), no_function("DGEMM")}))
            << each.installed << " for " << each.language;
    }
}

// The program's own signal state is as it was: a SIGPIPE that the message raised is taken back,
// and one that was pending before stays pending.
TEST(Messages, AMessageToAClosedPipeRaisesNoSignalAndLeavesAPendingOne) {
    const struct {
        bool is_blocked, is_pending;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const auto& each : cases) {
        Scenario().check([&] {
            sigset_t signals;
            sigemptyset(&signals);
            sigaddset(&signals, SIGUSR1);
            if (each.is_blocked) {
                sigaddset(&signals, SIGPIPE);
            }
            pthread_sigmask(SIG_BLOCK, &signals, nullptr);
            if (each.is_pending) {
                raise(SIGPIPE);
            }
            const std::vector<int> blocked = blocked_signals();
            break_standard_output();
            zeb_serv_print(0, 3, 1, "DGEMM");
            zeb_serv_format_print(0, "%s", 1, "text");
            EXPECT_EQ(blocked_signals(), blocked);
            EXPECT_EQ(is_pending(SIGPIPE), each.is_pending);
        });
    }
}

// A handler that saves the user's work must still run, and without one the status is still 2.
TEST(Messages, TheFatalMessageToAClosedPipeGoesOnToTheExitPath) {
    const struct {
        bool has_handler;
        Outcome outcome;
    } cases[] = {{false, {2, "", ""}}, {true, {42, "", "[2]"}}};
    for (const auto& each : cases) {
        EXPECT_EQ(Scenario().remove("lib/libzeb_core.dylib").run([&] {
            break_standard_output();
            if (each.has_handler) {
                ZEB_Set_Exit_Handler([](int status) {
                    std::fprintf(stderr, "[%d]", status);
                    _exit(40 + status);
                });
            }
            ZEB_Finalize();
        }),
                  each.outcome);
    }
}

// The reader thread of an interactive program holds the lock of standard input while it waits.
TEST(Messages, AFatalMessageDoesNotWaitForAStreamThatAnotherThreadHolds) {
    const std::string no_core = cannot_load("libzeb_core.dylib");
    const struct {
        bool has_handler;
        Outcome outcome;
    } cases[] = {{false, {2, no_core, ""}}, {true, {42, no_core + "[2]", ""}}};
    for (const auto& each : cases) {
        EXPECT_EQ(Scenario().interrupt_on_purpose().remove("lib/libzeb_core.dylib").run([&] {
            alarm(10);
            std::array<int, 2> never_written{};
            ASSERT_EQ(pipe(never_written.data()), 0);
            dup2(never_written[0], STDIN_FILENO);
            static std::atomic<bool> is_reading{false};
            std::thread([] {
                is_reading = true;
                std::fgetc(stdin);
            }).detach();
            while (!is_reading) {
                std::this_thread::yield();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (each.has_handler) {
                ZEB_Set_Exit_Handler([](int status) {
                    std::printf("[%d]", status);
                    std::exit(40 + status);
                });
            }
            ZEB_Finalize();
        }),
                  each.outcome);
    }
}

// The caller passes the arguments of the built-in text, which are all that a translation may take.
TEST(Messages, ACatalogTextIsPrintedOnlyIfItTakesTheBuiltInTextsArguments) {
    const struct {
        std::string translation, printed; // nothing for the built-in text
    } cases[] = {
        {"Funktion %-14.20s fehlt.", "Funktion ZEB_FINALIZE   fehlt."},
        {"%s fehlt (100%%).", "ZEB_FINALIZE fehlt (100%)."},
        {"Fehler: %s %s %s %s %s %s %s %s %s %s %s %s.", ""},
        {"Fehler.", ""},
        {"Fehler %d.", ""},
        {"Fehler %ls.", ""},
        {"Fehler %s%n.", ""},
        {"Fehler %1$s.", ""},
        {"Fehler %*s.", ""},
        {"Fehler %s %y.", ""},
        {"Fehler %s %", ""},
    };
    for (const auto& each : cases) {
        Scenario scenario;
        install_catalog(scenario, "de_DE", "3 " + each.translation + "\n");
        EXPECT_EQ(
            scenario.export_nothing().set("LANG", "de_DE").run(ZEB_Finalize),
            (Outcome{2, each.printed.empty() ? no_function("ZEB_FINALIZE") : each.printed + "\n",
                     ""}))
            << each.translation;
    }
}

TEST(Messages, ACatalogTextTakesTheArgumentsInTheBuiltInTextsOrder) {
    const std::string built_in = "Quorv ZEB ERROR: Parameter 8 was incorrect on entry to DGEMM.";
    const struct {
        std::string translation, text;
    } cases[] = {
        {"Parameter %i falsch in %s.", "Parameter 8 falsch in DGEMM."},
        {"Parameter %*s falsch.", "Parameter    DGEMM falsch."}, // the width takes the int
        {"In %s: Parameter %d falsch.", built_in},
        {"Parameter %ld falsch in %s.", built_in},
    };
    for (const auto& each : cases) {
        Scenario scenario;
        install_catalog(scenario, "de_DE", "6 " + each.translation + "\n");
        scenario.set("LANG", "de_DE").check([&] {
            EXPECT_EQ(zeb_serv_get_msg(6, 2, 8, "DGEMM"), each.text) << each.translation;
        });
    }
}

} // namespace
} // namespace zeb::test
