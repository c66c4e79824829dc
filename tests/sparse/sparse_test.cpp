// Cases written by hand, since the sweep would share a mistake in the catalog with the stubs.
#include "tests/support/catalogs.h"
#include "tests/support/fortran_caller.h"
#include "tests/support/race.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <zeb_core.h>
#include <zeb_sparse.h>

namespace zeb::test {
namespace {

// Calls with a pointer to zeros in every position, which any stub can read.
Frame call_with_zeros(const std::string& name) {
    static const std::array<Word, 2> zeros{};
    Frame frame{};
    frame.integer.fill(word(zeros.data()));
    frame.stack.fill(word(zeros.data()));
    invoke(name, frame);
    return frame;
}

bool jumps(const std::string& name) {
    const Frame caller = call_with_zeros(name);
    return take_calls().at(0).frame.stack_pointer == caller.stack_pointer;
}

TEST(Sparse, AFortranProgramsArgumentsArriveAsTheTargetsDeclareThem) {
    const auto expected = [](const std::string& largest_integer) {
        return Outcome{0,
                       " 1 (1.5,-2.5) 10000000001 {7,8,9} &(5,6) (3.5,4.5) &(7,8)\n"
                       " 1 {7,8,9} 10000000001 2 {-4,5,-6} 20000000002 12\n"
                       " 1 -2 3 &4 &5 &6 &7 (8,8.5) (9,9.5) &10 &11 12 {-4,5,-6} -14 " +
                           largest_integer +
                           "\n"
                           " -1 2 3 4.5 &5 &6 &7 &8\n"
                           " Transpose &2 &3 &4 &5 &6 &7\n"
                           " Row N &3 &4 &5 &6 &7 &8\n",
                       ""};
    };
    Scenario scenario;
    check_fortran_caller(scenario, expected);
}

TEST(Sparse, OnlyTheTwoFormsOfAHandleRoutineOrKernelShareASlot) {
    // Each name in turn, and what it asks the loader for.
    const std::vector<std::pair<std::string, Names>> calls{
        {"ZEB_SPARSE_TRANSPOSEMATRIX", {"zeb_sparse_transposeMatrix"}},
        {"zeb_sparse_transposeMatrix", {}},
        {"zeb_sparse_c_xESB_SpMV_4", {"zeb_sparse_c_xESB_SpMV_4"}},
        {"ZEB_SPARSE_C_XESB_SPMV_4", {}},
        {"ZEB_SPARSE_Z_XESB_SPMV_4", {"zeb_sparse_z_xESB_SpMV_4"}},
        {"zeb_dcsrmv", {"ZEB_DCSRMV"}},
        {"zeb_dcsrmv_", {"ZEB_DCSRMV"}},
        {"ZEB_DCSRMV", {"ZEB_DCSRMV"}},
        {"zeb_cspblas_zcootrsv_", {"ZEB_CSPBLAS_ZCOOTRSV"}},
        {"ZEB_ZIMATCOPY", {"zeb_zimatcopy"}},
        {"zeb_zimatcopy_", {"zeb_zimatcopy"}},
        {"ZEB_Zimatcopy", {"ZEB_Zimatcopy"}},
        {"ZEB_SOMATADD", {"zeb_somatadd"}},
        {"ZEB_Somatadd", {"ZEB_Somatadd"}},
    };
    Scenario().check([&] {
        for (const auto& [name, requests] : calls) {
            call_with_zeros(name);
            EXPECT_EQ(take_requests(), requests) << name;
        }
    });
}

// Threads that start together call the C form and the Fortran form, which forwards by a call, each
// with values of its own; either may be first to fill the slot that both use.
TEST(Sparse, ThreadsRacingThroughBothFormsOfAKernelEachArriveWithTheirOwnArguments) {
    Scenario().check([] {
        const auto pointer = [](int i) { return reinterpret_cast<void*>(Word{0x1000} + i); };
        race([&](int i) {
            const zeb_sparse_descriptor descriptor{i, -i, 2 * i};
            const zeb_int integer = -i;
            const int result = i % 2 == 0
                                   ? zeb_sparse_d_dotmv_symgs_ker(pointer(i), descriptor, nullptr,
                                                                  nullptr, integer, pointer(-i))
                                   : ZEB_SPARSE_D_DOTMV_SYMGS_KER(pointer(i), &descriptor, nullptr,
                                                                  nullptr, &integer, pointer(-i));
            EXPECT_EQ(result, static_cast<int>(zeb_recorded_results.rax));
        });
        const Names requests = take_requests();
        EXPECT_GE(requests.size(), 1);
        EXPECT_LE(requests.size(), racers);
        EXPECT_EQ(std::ranges::count(requests, "zeb_sparse_d_dotmv_symgs_ker"), requests.size());

        std::set<int> arrived;
        for (const Call& call : take_calls()) {
            const Frame& frame = call.frame;
            const auto i = static_cast<int>(frame.position(1) - word(pointer(0)));
            const auto code = [](int value) { return Word{static_cast<std::uint32_t>(value)}; };
            EXPECT_EQ(frame.position(2), code(i) | code(-i) << 32) << i;
            EXPECT_EQ(frame.position(3) & 0xffff'ffff, code(2 * i)) << i;
            EXPECT_EQ(frame.position(6) & 0xffff'ffff, code(-i)) << i;
            EXPECT_EQ(frame.position(7), word(pointer(-i))) << i;
            EXPECT_TRUE(arrived.insert(i).second) << i;
        }
        EXPECT_EQ(arrived.size(), racers);

        // The slot holds the one address now.
        const zeb_sparse_descriptor descriptor{};
        const zeb_int integer = 0;
        ZEB_SPARSE_D_DOTMV_SYMGS_KER(nullptr, &descriptor, nullptr, nullptr, &integer, nullptr);
        zeb_sparse_d_dotmv_symgs_ker(nullptr, descriptor, nullptr, nullptr, integer, nullptr);
        EXPECT_EQ(take_requests(), Names{});
        EXPECT_EQ(take_calls().size(), 2);
    });
}

// So a bad address faults before the lock is taken, and before the loader can report anything.
TEST(Sparse, AFortranFormReadsItsScalarsBeforeItAsksTheLoader) {
    const Outcome fault{-SIGSEGV, "", ""};
    Scenario scenario;
    scenario.export_nothing();
    EXPECT_EQ(scenario.run([] { ZEB_SPARSE_DESTROY(nullptr); }), fault);
    EXPECT_EQ(scenario.run([] { ZEB_SPARSE_D_MV_SYMGS_KER({}, {}, {}, {}, {}); }), fault);
}

TEST(Sparse, TheCFormWidensACharacterOnTheStack) {
    Scenario().check([] {
        Frame frame{};
        frame.stack[5] = 0x1111'1111'0000'00ff;
        invoke("zeb_sparse_z_bsr_nt_sv_noopt", frame);
        EXPECT_EQ(take_calls().at(0).frame.stack[5], 0x1111'1111'ffff'ffff);
    });
}

TEST(Sparse, ArrayRoutinesCallAndMatrixCopiesJump) {
    Scenario().check([] {
        EXPECT_FALSE(jumps("zeb_scsrcoo"));
        EXPECT_FALSE(jumps("zeb_cspblas_dbsrtrsv_"));
        EXPECT_TRUE(jumps("zeb_zomatadd_"));
        EXPECT_TRUE(jumps("ZEB_Zomatadd"));
    });
}

// These jumps are the work of g++'s optimiser, so a change to the converting stubs could lose them.
// The converting stubs leave this to the optimiser, and clang never reuses stack arguments. Under
// -Os g++ may keep zeb::call out of line, passing it the target first, which takes one stack word
// more wherever the target's arguments fill the six registers: such a form calls unless its target
// takes fewer stack words than it was given.
#if defined(__OPTIMIZE__) && !defined(__OPTIMIZE_SIZE__) && !defined(__clang__)
TEST(Sparse, AFormCallsOnlyIfItsTargetTakesMoreStackWordsThanItWasGiven) {
    Scenario().check([] {
        std::set<std::string> calling;
        const auto sparse = std::ranges::find(families(), "sparse", &generator::Family::name);
        for (const generator::Export& stub : sparse->exports) {
            if (stub.loaded_name.starts_with("zeb_sparse_") && !jumps(stub.name())) {
                calling.insert(stub.name());
            }
        }
        EXPECT_EQ(calling, (std::set<std::string>{
                               "ZEB_SPARSE_SET_MM_HINT", "ZEB_SPARSE_SET_SM_HINT",
                               "ZEB_SPARSE_SP2M", "ZEB_SPARSE_SYPR", "ZEB_SPARSE_S_DOTMV_SYMGS_KER",
                               "ZEB_SPARSE_D_DOTMV_SYMGS_KER", "ZEB_SPARSE_C_DOTMV_SYMGS_KER",
                               "ZEB_SPARSE_Z_DOTMV_SYMGS_KER"}));
    });
}
#endif

// No sparse routine can be found, and the exit handler returns.
Outcome run_with_returning_handler(const std::function<void()>& body) {
    return Scenario().export_nothing().run([&] {
        ZEB_Set_Exit_Handler([](int status) { std::printf("handler %d\n", status); });
        body();
    });
}

// Once for the loader, once for the stub.
std::string failure_with_handler(const std::string& loaded_name) {
    return no_function(loaded_name) + "handler 2\nhandler 2\n";
}

TEST(Sparse, AMissingKernelEndsTheProcess) {
    EXPECT_EQ(Scenario().export_nothing().run([] { call_with_zeros("ZEB_SPARSE_S_ESB_SPDOTMV"); }),
              (Outcome{2, no_function("zeb_sparse_s_ESB_SpDOTMV"), ""}));
}

TEST(Sparse, AMissingKernelReturnsMinusOneIfTheExitHandlerReturns) {
    const Outcome outcome = run_with_returning_handler([] {
        const zeb_sparse_descriptor descriptor{};
        const zeb_int n = 1;
        // The C form, a Fortran form that jumps and one that calls. The slot stays empty.
        EXPECT_EQ(zeb_sparse_d_mv_symgs_ker(nullptr, descriptor, nullptr, nullptr, n), -1);
        EXPECT_EQ(ZEB_SPARSE_D_MV_SYMGS_KER(nullptr, &descriptor, nullptr, nullptr, &n), -1);
        EXPECT_EQ(ZEB_SPARSE_D_DOTMV_SYMGS_KER(nullptr, &descriptor, nullptr, nullptr, &n, nullptr),
                  -1);
        // A kernel that takes plain arrays, as the routines that end the process do.
        EXPECT_EQ(zeb_sparse_d_csrbsr(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr),
                  -1);
    });
    const std::string mv = failure_with_handler("zeb_sparse_d_mv_symgs_ker");
    EXPECT_EQ(outcome, (Outcome{0,
                                mv + mv + failure_with_handler("zeb_sparse_d_dotmv_symgs_ker") +
                                    failure_with_handler("zeb_sparse_d_csrbsr"),
                                ""}));
}

TEST(Sparse, AnyOtherMissingRoutineEndsTheProcessEvenIfTheExitHandlerReturns) {
    const std::map<std::string, std::string> loaded_names{
        {"zeb_sparse_d_mv", "zeb_sparse_d_mv"}, {"ZEB_SPARSE_SP2M", "zeb_sparse_sp2m"},
        {"zeb_dcsrdia", "ZEB_DCSRDIA"},         {"zeb_simatcopy_", "zeb_simatcopy"},
        {"ZEB_Somatcopy2", "ZEB_Somatcopy2"},   {"ZEB_DOMATADD", "zeb_domatadd"},
    };
    for (const auto& routine : loaded_names) {
        const Outcome outcome = run_with_returning_handler([&] { call_with_zeros(routine.first); });
        EXPECT_EQ(outcome, (Outcome{2, failure_with_handler(routine.second), ""}));
    }
}

} // namespace
} // namespace zeb::test
