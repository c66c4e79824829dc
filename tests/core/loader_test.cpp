#include "tests/core/core_test.h"

#include <climits>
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

// A folder of the scenario whose absolute name, without a last "/", is `length` characters long:
// `place` and folders under it, each name at most 200 characters.
std::string folder_of_length(const Scenario& scenario, const std::string& place,
                             std::size_t length) {
    std::string folder = place;
    for (std::size_t size = scenario.path(folder).string().size(); size < length;) {
        // A "/" and one character at least are left for the last name.
        const std::size_t left = length - size - 1;
        const std::size_t name = left <= 200 ? left : std::min<std::size_t>(200, left - 2);
        folder += '/' + std::string(name, 'x');
        size += 1 + name;
    }
    return folder;
}

TEST(Loader, OneFolderServesTheWholeSetUpToTheLongestNameThatTheSystemOpens) {
    // The system opens names of up to 4,095 characters. Each folder, with its "/", leaves room for
    // the longest name that it may serve: the library's for the run-time library in the compiler's
    // folder, "../../compiler/lib/libvomp5.dylib"; the executable's for
    // "libzeb_quorv_thread.dylib".
    constexpr std::size_t longest_library_folder = 4095 - 1 - 33;
    constexpr std::size_t longest_program_folder = 4095 - 1 - 25;
    enum Server { library, program, none };
    const struct {
        Server long_folder; // the one that is that long; the other is short
        std::size_t length;
        bool set_beside_library;
        bool set_beside_program;
        bool run_time_with_compiler; // rather than beside the library
        Server served_by;
    } cases[] = {
        {library, 1000, true, false, false, library},
        {library, 2000, true, false, false, library},
        {library, 4000, true, false, false, library},
        {library, 1000, true, true, false, library},
        {library, 2000, true, true, false, library},
        {library, 4000, true, true, false, library},
        {library, longest_library_folder, true, false, true, library},
        {library, longest_library_folder + 1, true, true, false, program},
        {program, 1000, false, true, false, program},
        {program, 2000, false, true, false, program},
        {program, 4000, false, true, false, program},
        {program, longest_program_folder, false, true, false, program},
        {program, longest_program_folder + 1, false, true, false, none},
    };
    for (const auto& each : cases) {
        Scenario scenario;
        const std::string long_folder =
            folder_of_length(scenario, each.long_folder == library ? "zeb" : "bin", each.length);
        const std::string label = '<' + std::to_string(each.length) + " characters>";
        const std::string library_folder = each.long_folder == library ? long_folder : "zeb/lib";
        const std::string program_folder = each.long_folder == program ? long_folder : "bin";
        SCOPED_TRACE((each.long_folder == library ? "library in " : "program in ") + label);
        // The set, in lib/ at first, stays there, where nothing searches, unless it is moved.
        const std::string set_folder = each.set_beside_library ? library_folder : "lib";
        if (each.set_beside_library) {
            scenario.move("lib", library_folder);
        } else {
            scenario.move("lib/libzeb_rt.dylib", library_folder + "/libzeb_rt.dylib");
        }
        const std::filesystem::path compiler =
            std::filesystem::path(library_folder).parent_path().parent_path() / "compiler/lib";
        if (each.run_time_with_compiler) {
            scenario.move(set_folder + "/libvomp5.dylib", compiler / "libvomp5.dylib");
        }
        if (each.set_beside_program) {
            // All but those that the system cannot name there.
            for (const auto& file :
                 std::filesystem::directory_iterator(scenario.path(set_folder))) {
                const std::string place = program_folder / file.path().filename();
                if (file.path().filename() != "libzeb_rt.dylib" &&
                    scenario.path(place).string().size() < PATH_MAX) {
                    scenario.put(place, file);
                }
            }
        }
        Outcome expected{2, "0\n" + cannot_load(core), ""};
        if (each.served_by != none) {
            const std::string served =
                (each.served_by == library ? library_folder : program_folder) + '/';
            const std::string run_time =
                each.run_time_with_compiler ? library_folder + "/../../compiler/lib/" : served;
            expected = {0,
                        expected_report(false, "zeb_quorv_lp64",
                                        {served + core, run_time + "libvomp5.dylib",
                                         served + "libzeb_quorv_thread.dylib", served + lp64}),
                        ""};
        }
        std::string skipped;
        Outcome outcome = run_loading_report(scenario, program_folder + "/loading_report", false,
                                             library_folder + "/libzeb_rt.dylib", skipped)
                              .value();
        // Names that a person can read.
        for (std::string* text : {&outcome.out, &outcome.err, &expected.out}) {
            for (std::size_t at = text->find(long_folder); at != std::string::npos;
                 at = text->find(long_folder, at + label.size())) {
                text->replace(at, long_folder.size(), label);
            }
        }
        EXPECT_EQ(outcome, expected);
    }
}

TEST(Loader, ManagesWithoutItsOwnFileName) {
    Scenario unplaced;
    with_fault(unplaced, "library not placed").move("lib/" + core, "path/" + core);
    unplaced.set("LD_LIBRARY_PATH",
                 unplaced.path("path:").string() + unplaced.path("lib").string());
    unplaced.check(ZEB_Finalize);

    // The executable's folder stands for the library's, before the dynamic loader's search.
    Scenario unnamed;
    with_fault(unnamed, "library without name")
        .copy("path/" + core, unnamed.path("lib/" + core))
        .set("LD_LIBRARY_PATH", unnamed.path("path").string())
        .run_from("lib")
        .check([&] {
            ZEB_Finalize();
            EXPECT_EQ(opened(unnamed).at(0), "lib/" + core);
        });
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

TEST(Loader, ReportsThatANamespaceOfItsOwnCannotLoadTheBackEnd) {
    // glibc 2.36 does not handle the RTLD_GLOBAL that the back end is opened with outside the main
    // namespace.
    Scenario scenario;
    const std::string library = scenario.path("lib/libzeb_rt.dylib");
    scenario.set("LD_PRELOAD", "");
    EXPECT_EQ(scenario.run_program({NAMESPACE_LOADER, library}),
              (Outcome{2, cannot_load(core), ""}));
    EXPECT_EQ(scenario.run_program({NAMESPACE_LOADER, library, "handler"}),
              (Outcome{0, cannot_load(core) + "[2]", ""}));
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

// The lookup reads a back end's GNU hash table to tell whether it is a copy of this library. A back
// end linked with a SysV table alone is no copy, and serves its names.
TEST(Loader, TakesNamesFromABackEndWithOnlyASysvHashTable) {
    const struct {
        std::string file;
        std::string library;
        Names emptied;
        std::string answering;
    } cases[] = {
        {lp64, SYSV_HASH_INTERFACE, {}, "zeb_quorv_lp64"},
        {core, SYSV_HASH_CORE, {"zeb_quorv_lp64"}, "zeb_core"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(
            Scenario().export_nothing(each.emptied).put("lib/" + each.file, each.library).run([] {
                print_source(zeb_sdl_load_function);
            }),
            (Outcome{0, each.answering, ""}))
            << each.file;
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
