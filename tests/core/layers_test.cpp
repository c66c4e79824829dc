#include "tests/core/core_test.h"

namespace zeb::test {
namespace {

const Names openmp{"lib/libvomp5.dylib", "lib/libzeb_quorv_thread.dylib"};
const Names sequential{"lib/libzeb_sequential.dylib"};
const Names ptk{"lib/libptk.dylib", "lib/libzeb_ptk_thread.dylib"};

Names threading_files(const Scenario& scenario) {
    ZEB_Finalize();
    const Names files = opened(scenario);
    return {files.begin() + 1, files.end() - 1};
}

std::string interface_library() {
    ZEB_Finalize();
    return take_calls().back().library;
}

TEST(Layers, TheThreadingVariableIsReadAsOneQuotedWord) {
    const std::pair<std::string, Names> cases[] = {
        {"", openmp},
        {"SEQUENTIAL", sequential},
        {"'sequential'", sequential},
        {"SEQ", sequential},
        {" \"seq\" ptk", sequential},
        {"Sequential", openmp},
        {"PTK", ptk},
        {"ptk", ptk},
        {"GNU", openmp},
        {"seq,ptk", openmp},
        {std::string(29, ' ') + "seqX", sequential},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.first);
        Scenario scenario;
        scenario.set("ZEB_THREADING_LAYER", each.first).check([&] {
            EXPECT_EQ(threading_files(scenario), each.second);
        });
    }
}

TEST(Layers, TheInterfaceVariableIsAListAndIsReadInEnvModeToo) {
    const std::pair<std::string, int> cases[] = {
        {"ILP64", 1},  {"lp64,,ilp64", 1}, {"'ILP64' more", 1}, {"LP64", 0},
        {"ilp64x", 0}, {"Ilp64", 0},       {"lp64, ilp64", 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.first);
        Scenario().set("ZEB_INTERFACE_LAYER", each.first).check([&] {
            zeb_serv_set_envmode_variable(1);
            EXPECT_EQ(interface_library(), each.second == 1 ? "zeb_quorv_ilp64" : "zeb_quorv_lp64");
            EXPECT_EQ(zeb_determine_interface_layer(), each.second);
        });
    }
}

TEST(Layers, AValueOfOnlySeparatorsSettlesTheDefaultAndTellsTheMemoryHandler) {
    Scenario scenario;
    scenario.set("ZEB_INTERFACE_LAYER", std::string(32, ' ') + "ILP64").check([&] {
        zeb_serv_set_mem_constraint_handler_s(note_violation);
        EXPECT_EQ(zeb_determine_interface_layer(), 0);
        EXPECT_EQ(take_violations(), "memcpy_s: smax is 0 401");
        EXPECT_EQ(ZEB_Set_Interface_Layer(1), 0);
        EXPECT_EQ(opened(scenario), Names{});
    });
}

TEST(Layers, TheThreadingSetterComesBeforeTheVariableAndCountsOnce) {
    const std::tuple<int, Names, int> cases[] = {
        {0, openmp, 0}, {1, sequential, 1}, {7, openmp, 0}, {-5, openmp, 0}};
    for (const auto& each : cases) {
        Scenario scenario;
        scenario.set("ZEB_THREADING_LAYER", "PTK").check([&] {
            const auto& [code, files, code_after_loading] = each;
            for (const int refused : {2, 3, -1}) {
                EXPECT_EQ(ZEB_Set_Threading_Layer(refused), -1);
            }
            EXPECT_EQ(zeb_set_threading_layer(&code), code);
            EXPECT_EQ(ZEB_Set_Threading_Layer(4), code);
            EXPECT_EQ(threading_files(scenario), files);
            EXPECT_EQ(ZEB_Set_Threading_Layer(4), code_after_loading);
        });
    }
}

TEST(Layers, TheLowestBitOfTheInterfaceSettersCodeChoosesTheLibrary) {
    for (const int code : {0, 1, 2, 3}) {
        Scenario().set("ZEB_INTERFACE_LAYER", code % 2 == 0 ? "ILP64" : "LP64").check([&] {
            EXPECT_EQ(ZEB_Set_Interface_Layer(4), -1);
            EXPECT_EQ(ZEB_Set_Interface_Layer(-2), -1);
            EXPECT_EQ(zeb_set_interface_layer(&code), code);
            EXPECT_EQ(ZEB_Set_Interface_Layer(code ^ 1), code);
            EXPECT_EQ(zeb_determine_interface_layer(), code);
            EXPECT_EQ(interface_library(), code % 2 == 0 ? "zeb_quorv_lp64" : "zeb_quorv_ilp64");
        });
    }
}

TEST(Layers, AProgramWithRightsItsUserLacksReadsNeitherVariableButTakesTheSetters) {
    const std::string lp64 = "lib/libzeb_quorv_lp64.dylib";
    const std::string ilp64 = "lib/libzeb_quorv_ilp64.dylib";
    const struct {
        bool other_rights;
        std::string way;
        std::string answer;
        Names files; // after the core
    } cases[] = {
        {false, "", "zeb_quorv_ilp64", {"lib/libzeb_sequential.dylib", ilp64}},
        {true, "", "zeb_quorv_lp64", {openmp[0], openmp[1], lp64}},
        {true,
         "cluster",
         "zeb_quorv_lp64",
         {openmp[0], openmp[1], lp64, "lib/libzeb_cdft_core.dylib"}},
        {true, "setters", "zeb_quorv_ilp64", {ptk[0], ptk[1], ilp64}},
    };
    std::string skipped;
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.other_rights ? "setgid, " : "") + each.way);
        Scenario scenario;
        scenario.set("ZEB_INTERFACE_LAYER", "ILP64").set("ZEB_THREADING_LAYER", "SEQUENTIAL");
        Names files = each.files;
        files.insert(files.begin(), "lib/libzeb_core.dylib");
        const auto outcome = run_loading_report(scenario, "lib/loading_report", each.other_rights,
                                                "lib/libzeb_rt.dylib", skipped, each.way);
        if (outcome) {
            EXPECT_EQ(*outcome,
                      (Outcome{0, expected_report(each.other_rights, each.answer, files), ""}));
        }
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << "the setgid cases: " << skipped;
    }
}

// A layer settles once in a process, so each round races in a child of its own, forked from a
// process that has settled neither layer.
TEST(Layers, RacingSettersAreAllToldTheCodeInForce) {
    Scenario().check([] {
        const auto race_setters = [] {
            std::array<std::pair<int, int>, racers> told{};
            race([&](int i) {
                told.at(i) = {ZEB_Set_Interface_Layer(i % 4), ZEB_Set_Threading_Layer(10 + i)};
            });
            const std::pair in_force{ZEB_Set_Interface_Layer(0), ZEB_Set_Threading_Layer(0)};
            return std::ranges::count(told, in_force) == racers ? 0 : 1;
        };
        constexpr int rounds = 100;
        int disagreeing = 0;
        for (int round = 0; round < rounds; ++round) {
            disagreeing += in_child(race_setters) == 0 ? 0 : 1;
        }
        EXPECT_EQ(disagreeing, 0) << "rounds of " << rounds;
    });
}

} // namespace
} // namespace zeb::test
