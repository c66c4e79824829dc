#include "tests/fft/fake_back_end.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>

namespace zeb::test {
namespace {

using Handle = zeb_dfti_descriptor*;

// Reading through it would crash: the fronts never look into a cluster descriptor.
const auto handle = reinterpret_cast<Handle>(0x40);

TEST(ClusterFft, CreateConvertsTheCommunicatorOnEveryCall) {
    Scenario().check([] {
        serve_mpi_wrappers([](const zeb_word* communicator) { return *communicator + 1; });
        Handle made = nullptr;
        const zeb_word communicator = 0x7654'3210'0000;
        // There is no upper bound, and only the low half of the dimension counts.
        for (const Word dimension : {Word{1000}, high_bit + 1}) {
            EXPECT_EQ(DftiCreateDescriptorDM(communicator, &made, 36, 32, zeb_word(dimension),
                                             high_bit + 8),
                      whole_status);
            const std::vector<Call> calls = take_calls();
            ASSERT_EQ(calls.size(), 2);
            EXPECT_EQ(calls[0].name, "zeb_serv_get_mpi_wrappers");
            EXPECT_EQ(arguments(calls[1], 6), (Words{communicator + 1, word(&made), 36, 32,
                                                     dimension % high_bit, high_bit + 8}));
        }
        for (const zeb_word dimension : {0L, -1L, 1L << 31, 1L << 32}) {
            EXPECT_EQ(DftiCreateDescriptorDM(communicator, &made, 36, 32, dimension, 8L), 2);
        }
        EXPECT_TRUE(take_calls().empty());
    });
}

TEST(ClusterFft, CreateGives7WithoutAWrapperTableOrItsConversion) {
    Scenario().check([] {
        Handle made = nullptr;
        serve(
            "zeb_serv_get_mpi_wrappers", +[]() -> void* { return nullptr; });
        EXPECT_EQ(DftiCreateDescriptorDM(1, &made, 36, 32, 1, 8L), 7);
        only_call("zeb_serv_get_mpi_wrappers");

        serve_mpi_wrappers(nullptr);
        EXPECT_EQ(DftiCreateDescriptorDM(1, &made, 36, 32, 1, 8L), 7);
        only_call("zeb_serv_get_mpi_wrappers");
    });
}

TEST(ClusterFft, SetValueFetchesEachParameterAtItsWidthAndGetValueTakesAny) {
    Scenario().check([] {
        for (const int parameter : {3, 7, 1005, -1}) {
            EXPECT_EQ(DftiSetValueDM(handle, parameter, 0), 2);
        }
        EXPECT_EQ(take_requests(), Names{"DftiSetValueDM"});

        const auto set = [](int parameter) {
            EXPECT_EQ(DftiSetValueDM(handle, parameter, high_bit + 9, 0.25), whole_status);
            Call call = only_call("DftiSetValueDM");
            EXPECT_EQ(arguments(call, 2), (Words{word(handle), Word(parameter)}));
            return call;
        };
        for (const int parameter : {11, 18, 19}) {
            EXPECT_EQ(set(parameter).frame.position(3), 9);
        }
        EXPECT_EQ(set(1004).frame.position(3), high_bit + 9);
        expect_variadic_double(set(4), 0.25);
        expect_variadic_double(set(5), 0.25);

        int value = 0;
        EXPECT_EQ(DftiGetValueDM(handle, 1005, &value), whole_status);
        EXPECT_EQ(arguments(only_call("zeb_cdft_DftiGetValueDM"), 3),
                  (Words{word(handle), 1005, word(&value)}));
    });
}

// The query writes 32 bits of its answer, or nothing if that is 0.
int result_location = 0;

zeb_dfti_status answer_result_location(Handle asked, zeb_word parameter, ...) {
    EXPECT_EQ(asked, handle);
    EXPECT_EQ(parameter, 11);
    std::va_list rest;
    va_start(rest, parameter);
    auto* place = va_arg(rest, zeb_word*);
    va_end(rest);
    EXPECT_EQ(*place, 0);
    if (result_location != 0) {
        *place = zeb_word(high_bit) + result_location;
    }
    return 0;
}

TEST(ClusterFft, ComputePassesTheOutputOnlyWhereTheBackEndWantsOne) {
    Scenario().check([] {
        serve("zeb_cdft_DftiGetValueDM", answer_result_location);
        float input = 0;
        float output = 0;
        for (const auto& [name, compute] :
             {std::pair{"DftiComputeForwardDM", &DftiComputeForwardDM},
              std::pair{"DftiComputeBackwardDM", &DftiComputeBackwardDM}}) {
            // No answer after 44: the word left on the stack must not count.
            for (const int location : {43, 44, 0}) {
                result_location = location;
                EXPECT_EQ(compute(handle, &input, &output), whole_status);
                const Call transform = take_calls().at(1);
                EXPECT_EQ(transform.name, name);
                EXPECT_EQ(arguments(transform, 2), (Words{word(handle), word(&input)}));
                EXPECT_EQ(transform.frame.position(3) == word(&output), location == 44);
            }
        }
    });
}

TEST(ClusterFft, AFailedQueryIsTheStatusOfCompute) {
    Scenario().check([] {
        serve(
            "zeb_cdft_DftiGetValueDM", +[] { return high_bit; });
        EXPECT_EQ(DftiComputeForwardDM(handle, nullptr), high_bit);
        only_call("zeb_cdft_DftiGetValueDM");
    });
}

TEST(ClusterFft, SpellingsShareTheirSlotsAndFrontsDoNot) {
    // The addresses as the loader gives them: a compiler may take two declared functions to lie
    // apart, and fold their comparison.
    void* const spelling = dlsym(RTLD_DEFAULT, "DftiComputeForwardDM");
    EXPECT_NE(spelling, nullptr);
    EXPECT_EQ(spelling, dlsym(RTLD_DEFAULT, "dfticomputeforwarddm_"));
    Scenario().check([] {
        for (const auto compute :
             {dfticomputeforwarddm_, dfticomputeforwarddm, DFTICOMPUTEFORWARDDM_,
              DFTICOMPUTEFORWARDDM, DftiComputeForwardDM, DftiComputeBackwardDM}) {
            compute(handle, nullptr);
        }
        DFTIGETVALUEDM_(handle, 0, nullptr);
        const std::string query = "zeb_cdft_DftiGetValueDM";
        EXPECT_EQ(take_requests(),
                  (Names{"DftiComputeForwardDM", query, "DftiComputeBackwardDM", query, query}));
    });
}

// Every library of the recording back end has every name, so the one that answers was asked first.
Names libraries_that_answer() {
    serve_mpi_wrappers([](const zeb_word*) { return zeb_word{}; });
    serve(
        "zeb_cdft_DftiGetValueDM", +[] { return zeb_dfti_status{}; });
    DftiCreateDescriptorDM(0, nullptr, 0, 0, 1, 0L);
    DftiSetValueDM(handle, 11, 0);
    DftiComputeForwardDM(handle, nullptr);
    DftiCommitDescriptorDM(handle);
    dftisetvaluedmd_internal_(0, 0, 0);
    zeb_cdft_DftiFreeDescriptorDM(handle);
    Names answers;
    for (const Call& call : take_calls()) {
        answers.push_back(call.name + " in " + call.library);
    }
    return answers;
}

Names answers_with_plain_entries_in(const std::string& library) {
    return {"zeb_serv_get_mpi_wrappers in " + (library == "zeb_cdft_core" ? "zeb_core" : library),
            "zeb_cdft_DftiCreateDescriptorDM in zeb_cdft_core",
            "DftiSetValueDM in zeb_cdft_core",
            "zeb_cdft_DftiGetValueDM in zeb_cdft_core",
            "DftiComputeForwardDM in zeb_cdft_core",
            "DftiCommitDescriptorDM in " + library,
            "DftiSetValueDMd_internal in " + library,
            "zeb_cdft_DftiFreeDescriptorDM in zeb_cdft_core"};
}

TEST(ClusterFft, OnlyPlainEntriesLookInTheInterfaceLibraryAndNoneInTheCoreLibrary) {
    Scenario().check([] {
        EXPECT_EQ(libraries_that_answer(), answers_with_plain_entries_in("zeb_quorv_lp64"));
    });
    Scenario().export_nothing({"zeb_quorv_lp64"}).check([] {
        EXPECT_EQ(libraries_that_answer(), answers_with_plain_entries_in("zeb_cdft_core"));
    });
    EXPECT_EQ(Scenario().export_nothing({"zeb_cdft_core"}).run([] { DftiSetValueDM(handle, -1); }),
              (Outcome{2, no_function("DftiSetValueDM"), ""}));
}

// A returning exit handler is told once of a missing file or routine, and the process then ends by
// exit, for the fronts, the entries and their twins alike. The front that creates a descriptor,
// once its routine is found, asks the service for the MPI wrappers, which ends as most functions
// do, after a second call.
TEST(ClusterFft, EndsTheProcessByExitAfterOneCallOfAnExitHandlerThatReturns) {
    const std::string core_library = "libzeb_cdft_core.dylib";
    const std::string wrappers = "zeb_serv_get_mpi_wrappers";
    const struct {
        std::string function;
        std::string missing; // the core library, or else the loaded name in the libraries below
        std::function<void()> call;
        Names lacking = {"zeb_core", "zeb_quorv_lp64", "zeb_quorv_ilp64", "zeb_cdft_core"};
        int calls = 1;
    } cases[]{
        {"a front", core_library, [] { DftiComputeForwardDM(handle, nullptr); }},
        {"a front", "DftiComputeBackwardDM", [] { DftiComputeBackwardDM(handle, nullptr); }},
        {"a front", "zeb_cdft_DftiCreateDescriptorDM",
         [] { DftiCreateDescriptorDM(0, nullptr, 0, 0, 1, 0L); }},
        {"an entry", core_library, [] { DftiCommitDescriptorDM(handle); }},
        {"an entry", "DftiFreeDescriptorDM", [] { DftiFreeDescriptorDM(handle); }},
        {"an entry", "DftiSetValueDMd_internal", [] { dftisetvaluedmd_internal_(0, 0, 0); }},
        {"a twin", "zeb_cdft_DftiCommitDescriptorDM",
         [] { zeb_cdft_DftiCommitDescriptorDM(handle); }},
        {"the front that creates",
         wrappers,
         [] { DftiCreateDescriptorDM(0, nullptr, 0, 0, 1, 0L); },
         {"zeb_core", "zeb_quorv_lp64"},
         2},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.function + " without " + each.missing);
        Scenario scenario;
        if (each.missing == core_library) {
            scenario.remove("lib/" + core_library);
        } else {
            scenario.export_nothing(each.lacking);
        }
        const Outcome outcome = scenario.run([&each] {
            std::atexit([] { std::printf("exit-time code\n"); });
            ZEB_Set_Exit_Handler([](int status) { std::printf("handler %d\n", status); });
            each.call();
        });
        const std::string message =
            each.missing == core_library ? cannot_load(core_library) : no_function(each.missing);
        std::string told;
        for (int call = 0; call < each.calls; ++call) {
            told += "handler 2\n";
        }
        EXPECT_EQ(outcome, (Outcome{2, message + told + "exit-time code\n", ""}));
    }
}

} // namespace
} // namespace zeb::test
