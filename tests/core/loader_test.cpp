#include "tests/core/core_test.h"

#include <dlfcn.h>
#include <unistd.h>
#include <zeb_fft.h>

namespace zeb::test {
namespace {

const std::string core = "libzeb_core.dylib";
const std::string lp64 = "libzeb_quorv_lp64.dylib";
const std::string cluster = "libzeb_cdft_core.dylib";

// Expects `file` to be opened from the first of `folders`; without that copy, from the next.
void expect_search_order(const std::string& file, const Names& folders) {
    for (std::size_t first = 0; first < folders.size(); ++first) {
        Scenario scenario;
        scenario.move("lib/" + file, "spare").run_from("bin");
        scenario.set("LD_LIBRARY_PATH", scenario.path("path"));
        scenario.move("lib", "zeb/lib").set("LD_PRELOAD", scenario.path("zeb/lib/libzeb_rt.dylib"));
        for (std::size_t i = first; i < folders.size(); ++i) {
            scenario.put(folders[i] + file, scenario.path("spare"));
        }
        scenario.check([&] {
            ZEB_Finalize();
            EXPECT_EQ(std::ranges::count(opened(scenario), folders[first] + file), 1);
            EXPECT_EQ(dlerror(), nullptr);
        });
    }
}

Scenario& with_fault(Scenario& scenario, const std::string& fault) {
    return scenario.set("FAULT", fault)
        .set("LD_PRELOAD", FAILING_SYSTEM ":" + scenario.path("lib/libzeb_rt.dylib").string());
}

TEST(Loader, OpensNothingUntilTheFirstCallAndThenTheSetInOrder) {
    Scenario scenario;
    scenario.check([&] {
        EXPECT_EQ(opened(scenario), Names{});
        ZEB_Finalize();
        EXPECT_EQ(opened(scenario), (Names{"lib/" + core, "lib/libvomp5.dylib",
                                           "lib/libzeb_quorv_thread.dylib", "lib/" + lp64}));
    });
}

TEST(Loader, SearchesItsOwnFolderThenTheExecutablesThenTheSystemsPath) {
    expect_search_order(core, {"zeb/lib/", "bin/", "path/"});
}

TEST(Loader, AlsoSearchesTheCompilersFolderForTheRunTimeLibrary) {
    expect_search_order("libvomp5.dylib",
                        {"zeb/lib/", "bin/", "zeb/lib/../../compiler/lib/", "path/"});
}

TEST(Loader, AProgramWithRightsItsUserLacksSkipsTheExecutablesFolder) {
    // A file planted beside the program and not beside the library, maybe also in another folder;
    // where the core and the run-time library are then opened from, "" for nowhere.
    const std::string run_time = "libvomp5.dylib";
    const struct {
        bool other_rights;
        std::string planted;
        std::string also_in;
        std::string core_from;
        std::string run_time_from;
    } cases[] = {
        {false, run_time, "", "zeb/lib/", "bin/"},
        {true, run_time, "", "zeb/lib/", ""},
        {true, run_time, "compiler/lib/", "zeb/lib/", "zeb/lib/../../compiler/lib/"},
        {false, core, "", "bin/", "zeb/lib/"},
        {true, core, "", "", ""},
    };
    std::string skipped;
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.other_rights ? "setgid, " : "") + each.planted);
        Scenario scenario;
        scenario.move("lib", "zeb/lib").move("zeb/lib/" + each.planted, "bin/" + each.planted);
        if (!each.also_in.empty()) {
            scenario.put(each.also_in + each.planted, scenario.path("bin/" + each.planted));
        }
        Outcome expected{2, "1\n" + cannot_load(core), ""};
        if (!each.core_from.empty()) {
            Names files{each.core_from + core, "zeb/lib/libzeb_quorv_thread.dylib",
                        "zeb/lib/" + lp64};
            if (!each.run_time_from.empty()) {
                files.insert(files.begin() + 1, each.run_time_from + run_time);
            }
            expected = {0, expected_report(each.other_rights, "zeb_quorv_lp64", files), ""};
        }
        const auto outcome = run_loading_report(scenario, "bin/loading_report", each.other_rights,
                                                "zeb/lib/libzeb_rt.dylib", skipped);
        if (outcome) {
            EXPECT_EQ(*outcome, expected);
        }
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << "the setgid cases: " << skipped;
    }
}

TEST(Loader, GoesOnWithoutARunTimeLibrary) {
    Scenario().remove("lib/libptk.dylib").set("ZEB_THREADING_LAYER", "ptk").check(ZEB_Finalize);
}

TEST(Loader, FindsItsFolderAfterARelativeLoadAndAChangeOfDirectory) {
    // lib/libzeb_rt.dylib is a link, and the folder of its target holds other back ends.
    Scenario scenario;
    scenario.set("LD_PRELOAD", "lib/libzeb_rt.dylib").check([&] {
        ASSERT_EQ(chdir("/"), 0);
        ZEB_Finalize();
        EXPECT_EQ(opened(scenario).at(0), "lib/" + core);
    });
}

// What the library's first call returns, from the recording back end.
std::string recorded_result() {
    return std::to_string(static_cast<int>(zeb_recorded_results.rax)) + '\n';
}

TEST(Loader, FindsItsFolderAfterARelativeLoadFromAFolderSinceRemoved) {
    // Where the system cannot name the file either, the name as loaded leads there from that
    // folder.
    for (const std::string fault : {"none", "no mappings"}) {
        Scenario scenario;
        scenario.copy("lib/libzeb_rt.dylib", DISPATCH_LIBRARY).set("LD_PRELOAD", FAILING_SYSTEM);
        EXPECT_EQ(scenario.set("FAULT", fault).run_program({RELATIVE_LOADER, "removed"}),
                  (Outcome{0, recorded_result() + recorded_result(), ""}))
            << fault;
    }
}

TEST(Loader, FindsItsFolderAfterARelativeLoadFromAnOddlyNamedFolderAndAChangeOfDirectory) {
    // The system shows a newline in a file's name as "\012", and a backslash as it is. Where the
    // program calls from, the name as loaded leads to a back end that exports nothing.
    for (const std::string folder : {"plain", "new\nline", "back\\slash", "\\012", "\\012\n"}) {
        // Loaded from a folder since removed, only the system can still name the library's file.
        for (const std::string way : {"plain", "removed"}) {
            Scenario scenario;
            scenario.move("lib", folder + "/lib")
                .copy(folder + "/lib/libzeb_rt.dylib", DISPATCH_LIBRARY)
                .export_nothing()
                .put("lib/libzeb_quorv_thread.dylib",
                     scenario.path(folder + "/lib/libzeb_quorv_thread.dylib"));
            EXPECT_EQ(scenario.set("LD_PRELOAD", "").run_program({RELATIVE_LOADER, way, folder}),
                      (Outcome{0, recorded_result() + recorded_result(), ""}))
                << way << " from " << folder;
        }
    }
}

TEST(Loader, SkipsItsFolderAfterARelativeLoadFromAFolderLongerThanAnyBuffer) {
    Scenario scenario;
    scenario.export_nothing().move("lib", "bin").copy("bin/relative_loader", RELATIVE_LOADER);
    scenario.copy("libzeb_rt.dylib", DISPATCH_LIBRARY).set("LD_PRELOAD", "");
    EXPECT_EQ(scenario.run_program(
                  {scenario.path("bin/relative_loader"), "deep", scenario.path("libzeb_rt.dylib")}),
              (Outcome{2, recorded_result() + no_function("ZEB_GET_MAX_THREADS"), ""}));
}

TEST(Loader, SkipsAFolderThatIsTooLongForItsBuffers) {
    // With the file name the first just fails to fit; the second does not fit even alone.
    for (const std::size_t length : {1015, 2000}) {
        Scenario scenario;
        std::string folder;
        while (scenario.path(folder).string().size() < length) {
            folder += folder.size() % 200 == 199 ? '/' : 'x';
        }
        scenario.put(folder + "/libzeb_rt.dylib", scenario.path("lib/libzeb_rt.dylib"))
            .set("LD_PRELOAD", scenario.path(folder + "/libzeb_rt.dylib"))
            .run_from(folder + "/b")
            .set("LD_LIBRARY_PATH", scenario.path("lib"))
            .check([&] {
                ZEB_Finalize();
                EXPECT_EQ(opened(scenario).at(0), "lib/" + core);
            });
    }
}

TEST(Loader, ManagesWithoutItsOwnFileName) {
    Scenario unplaced;
    with_fault(unplaced, "library not placed").move("lib/" + core, "path/" + core);
    unplaced.set("LD_LIBRARY_PATH",
                 unplaced.path("path:").string() + unplaced.path("lib").string());
    unplaced.check(ZEB_Finalize);

    Scenario unnamed;
    with_fault(unnamed, "library without name").run_from("lib").check(ZEB_Finalize);
}

TEST(Loader, FindsTheExecutablesFolderAfterItsFileWasReplaced) {
    Scenario scenario;
    scenario.move("lib", "bin").move("bin/libzeb_rt.dylib", "zeb/libzeb_rt.dylib");
    scenario.set("LD_PRELOAD", scenario.path("zeb/libzeb_rt.dylib")).run_from("bin").check([&] {
        ASSERT_EQ(unlink(std::filesystem::read_symlink("/proc/self/exe").c_str()), 0);
        ZEB_Finalize();
        EXPECT_EQ(opened(scenario).at(0), "bin/" + core);
    });
}

TEST(Loader, ReportsEachMissingLibraryAndExitsWithTwo) {
    for (const std::string& file : {core, std::string("libzeb_quorv_thread.dylib"), lp64}) {
        EXPECT_EQ(Scenario().remove("lib/" + file).run(ZEB_Finalize),
                  (Outcome{2, cannot_load(file), ""}));
    }
}

TEST(Loader, ReportsAMissingName) {
    EXPECT_EQ(Scenario().export_nothing().run(ZEB_Finalize),
              (Outcome{2, no_function("ZEB_FINALIZE"), ""}));
}

TEST(Loader, ReportsAStaticCLibraryAndAnExecutableThatCannotBeFound) {
    Scenario scenario;
    EXPECT_EQ(with_fault(scenario, "static C library").run(ZEB_Finalize),
              (Outcome{2, cannot_load(core), ""}));
    EXPECT_EQ(with_fault(scenario, "no executable").run(ZEB_Finalize),
              (Outcome{2, "", cannot_load("<zeb-loader>")}));
}

TEST(Loader, NeverTakesItsOwnStubFromABackEndsDependencies) {
    const auto call = [] {
        zeb_serv_set_envmode_variable(1); // keeps the back end's initialiser quiet
        ZEB_FINALIZE();
        std::printf("%s", take_calls().at(0).library.c_str());
    };
    EXPECT_EQ(Scenario().put("lib/" + lp64, CALLING_BACK_END).run(call),
              (Outcome{0, "zeb_core", ""}));
    EXPECT_EQ(Scenario().export_nothing().put("lib/" + lp64, CALLING_BACK_END).run(call),
              (Outcome{2, no_function("ZEB_FINALIZE"), ""}));
}

using LoadFunction = void* (*)(const char*);

// Prints which library the loader takes a name from.
void print_source(LoadFunction load) {
    zeb_sdl_lock();
    void* target = load("ZEB_FINALIZE");
    zeb_sdl_unlock();
    if (target != nullptr) {
        reinterpret_cast<void (*)()>(target)();
        std::printf("%s", take_calls().at(0).library.c_str());
    }
}

TEST(Loader, EachLoaderLooksInItsOwnLibrariesInOrder) {
    const Outcome missing{2, no_function("ZEB_FINALIZE"), ""};
    const struct {
        LoadFunction load;
        Names emptied;
        Outcome outcome;
    } cases[] = {
        {zeb_sdl_load_function, {}, {0, "zeb_quorv_lp64", ""}},
        {zeb_sdl_load_function, {"zeb_quorv_lp64"}, {0, "zeb_core", ""}},
        {zeb_sdl_load_cdft_function, {}, {0, "zeb_quorv_lp64", ""}},
        {zeb_sdl_load_cdft_function, {"zeb_quorv_lp64"}, {0, "zeb_cdft_core", ""}},
        {zeb_sdl_load_cdft_function, {"zeb_quorv_lp64", "zeb_cdft_core"}, missing},
        {zeb_sdl_load_cdft_core_function, {}, {0, "zeb_cdft_core", ""}},
        {zeb_sdl_load_cdft_core_function, {"zeb_cdft_core"}, missing},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(Scenario().export_nothing(each.emptied).run([&] { print_source(each.load); }),
                  each.outcome);
    }
}

TEST(Loader, ClusterCallsReadTheInterfaceVariableAsOneWholeWord) {
    // Whichever reads the variable first settles the layer for the whole process.
    const struct {
        const char* value;
        bool cluster_first;
        int code;
    } cases[] = {
        {"lp64,ilp64", true, 0},   {"lp64,ilp64", false, 1}, {"ILP64", true, 1},
        {"'ilp64' more", true, 1}, {"GNU,ILP64", true, 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.value);
        Scenario().set("ZEB_INTERFACE_LAYER", each.value).check([&] {
            if (!each.cluster_first) {
                EXPECT_EQ(zeb_determine_interface_layer(), each.code);
            }
            DftiCommitDescriptorDM(nullptr);
            EXPECT_EQ(take_calls().at(0).library,
                      each.code == 1 ? "zeb_quorv_ilp64" : "zeb_quorv_lp64");
            EXPECT_EQ(zeb_determine_interface_layer(), each.code);
        });
    }
}

TEST(Loader, ClusterLoadersStopAtTheFirstFailure) {
    // A lookup with a null handle would search the whole process, and find the name.
    for (const LoadFunction load : {zeb_sdl_load_cdft_function, zeb_sdl_load_cdft_core_function}) {
        EXPECT_EQ(Scenario().remove("lib/" + cluster).run([&] {
            ZEB_Set_Exit_Handler(print_status);
            print_source(load);
        }),
                  (Outcome{0, cannot_load(cluster) + "[2]", ""}));
    }
    EXPECT_EQ(Scenario().remove("lib/" + lp64).run([] {
        install_despite_failure(print_status);
        print_source(zeb_sdl_load_cdft_core_function);
    }),
              (Outcome{0, cannot_load(lp64) + cannot_load(lp64) + "[2]", ""}));
}

} // namespace
} // namespace zeb::test
