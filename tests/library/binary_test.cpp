#include "generator/text.h"
#include "tests/support/declarations.h"
#include "tests/support/scenario.h"
#include "tests/support/workshop.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <link.h>
#include <regex>
#include <set>

namespace zeb::test {
namespace {

using generator::split;
using NameSet = std::set<std::string>;

NameSet without(const NameSet& names, const NameSet& others) {
    NameSet rest;
    std::ranges::set_difference(names, others, std::inserter(rest, rest.end()));
    return rest;
}

NameSet declared_data(const Names& headers) {
    const std::regex data(R"(extern [^("]*?(\w+)(\[\w*\])?;)");
    NameSet names;
    for (const std::string& header : headers) {
        for (const std::string& line : split(read_file(BUILD_DIR "/include/" + header), '\n')) {
            if (std::smatch match;
                line.starts_with("extern") && std::regex_match(line, match, data)) {
                names.insert(match.str(1));
            }
        }
    }
    return names;
}

TEST(Binary, ExportsExactlyWhatTheHeadersDeclare) {
    NameSet functions;
    NameSet data;
    for (const std::string& line :
         split(Workshop().output_of({"nm", "-DP", "--defined-only", LIBRARY}), '\n')) {
        const Names fields = split(line, ' ');
        (fields.at(1) == "T" ? functions : data).insert(fields.at(0));
    }
    EXPECT_EQ(functions.size(), 26'083);
    EXPECT_EQ(data.size(), 11);

    const Names headers = files_in(BUILD_DIR "/include", ".h");
    const NameSet declared = functions_in(headers);
    EXPECT_EQ(without(functions, declared), NameSet{}) << "exported, but not declared";
    EXPECT_EQ(without(declared, functions), NameSet{}) << "declared, but missing";
    EXPECT_EQ(data, declared_data(headers));
}

TEST(Binary, NeedsOnlyTheCLibraryAndRunsNothingWhenLoaded) {
    const std::string dynamic = Workshop().output_of({"readelf", "-dW", LIBRARY});
    Names needed;
    for (const std::string& line : split(dynamic, '\n')) {
        if (line.find("(NEEDED)") != std::string::npos) {
            needed.push_back(generator::cut(line, '[').second);
        }
    }
    EXPECT_EQ(needed, (Names{"libc.so.6]", "ld-linux-x86-64.so.2]"}));
    EXPECT_FALSE(std::regex_search(dynamic, std::regex("INIT|FINI|SYMBOLIC|TEXTREL"))) << dynamic;

    // A weak import needs no library, and takes what the program has loaded, whoever defines it.
    Names unversioned;
    for (const std::string& line :
         split(Workshop().output_of({"nm", "-DP", "--undefined-only", LIBRARY}), '\n')) {
        if (const std::string name = split(line, ' ').at(0); name.find("@GLIBC_") == name.npos) {
            unversioned.push_back(name);
        }
    }
    EXPECT_EQ(unversioned, Names{});
}

// What the compiler driver passes to the linker of these flags: the words of -Wl, and -Xlinker,
// and -z with its word.
Names linker_words(const std::string& flags) {
    Names words;
    const Names given = split(flags, ' ');
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i].starts_with("-Wl,")) {
            const Names passed = split(given[i].substr(4), ',');
            words.insert(words.end(), passed.begin(), passed.end());
        } else if ((given[i] == "-Xlinker" || given[i] == "-z") && i + 1 < given.size()) {
            if (given[i] == "-z") {
                words.push_back("-z");
            }
            words.push_back(given[++i]);
        }
    }
    return words;
}

// Whether the linker is asked for RELRO by these flags: the last of relro and norelro counts.
bool asks_for_relro(const std::string& flags) {
    bool asked = false;
    const Names words = linker_words(flags);
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string option = words[i].starts_with("-z") ? words[i].substr(2) : "";
        if (words[i] == "-z" && i + 1 < words.size()) {
            option = words[++i];
        }
        if (option == "relro" || option == "norelro") {
            asked = option == "relro";
        }
    }
    return asked;
}

// The library has RELRO where the linker flags ask for it, in whichever form they do, and the last
// of relro and norelro counts.
TEST(Binary, HasRelroWhereTheLinkerFlagsAskForIt) {
    const struct {
        std::string flags;
        bool asked;
    } cases[]{{"", false},
              {"-Wl,-O1 -Wl,--as-needed", false},
              {"-Wl,-z,relro", true},
              {"-Wl,-O1 -Wl,-z,relro,-z,now", true},
              {"-Wl,-zrelro", true},
              {"-Wl,-z -Wl,relro", true},
              {"-Xlinker -z -Xlinker relro", true},
              {"-z relro", true},
              {"-Wl,-z,relro -Wl,-z,norelro", false},
              {"-Wl,-z,norelro", false},
              {"-Wl,-z,now", false}};
    Workshop workshop;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.flags);
        EXPECT_EQ(asks_for_relro(each.flags), each.asked);
        ASSERT_EQ(workshop
                      .run_program({"cmake", "-G", "Ninja", "-S", SOURCE_DIR, "-B", "tree",
                                    "-DCMAKE_SHARED_LINKER_FLAGS=" + each.flags})
                      .status,
                  0);
        const std::string build = read_file(workshop.path("tree/build.ninja"));
        const std::size_t library = build.find("build lib/libzeb_rt.dylib:");
        ASSERT_NE(library, std::string::npos);
        const std::size_t flags = build.find("LINK_FLAGS = ", library);
        const std::string line = build.substr(flags, build.find('\n', flags) - flags);
        // The linker takes the last word of the library's whole link, which follows the build's.
        EXPECT_EQ(asks_for_relro(line), each.asked) << line;
    }
}

// Every export that the library calls itself, the default build's set. It reaches each through
// the dynamic loader, so that a program's definition of the same name receives the call: the
// core's lock, loaders, exit path and interface layer through addresses, the rest by calls.
const NameSet called_exports{"DftiFreeDescriptor",
                             "VMLSETMODE_",
                             "cdecl_xerbla",
                             "fftw_free",
                             "fftw_malloc",
                             "zeb_determine_interface_layer",
                             "zeb_sdl_load_cdft_core_function",
                             "zeb_sdl_load_cdft_function",
                             "zeb_sdl_load_function",
                             "zeb_sdl_lock",
                             "zeb_sdl_unlock",
                             "zeb_serv_fprintf_s",
                             "zeb_serv_fprintf_stderr_s",
                             "zeb_serv_get_mpi_wrappers",
                             "zeb_serv_getenv",
                             "zeb_serv_iface_exit",
                             "zeb_serv_ignore_handler_s",
                             "zeb_serv_invoke_safe_mem_constraint_handler",
                             "zeb_serv_invoke_safe_str_constraint_handler",
                             "zeb_serv_libc_is_static",
                             "zeb_serv_mem_prim_move",
                             "zeb_serv_mem_prim_set",
                             "zeb_serv_memcpy_s",
                             "zeb_serv_print",
                             "zeb_serv_printf_s",
                             "zeb_serv_strnlen_s",
                             "zeb_serv_vsnprintf_s",
                             "zeb_serv_vsprintf_s"};

// Every call of the library's is bound when the library is loaded, and so are the addresses
// through which the core reaches its own exports, by name, whatever the build's flags ask.
TEST(Binary, IsBoundByNameWhenLoaded) {
    Workshop workshop;
    EXPECT_TRUE(std::regex_search(workshop.output_of({"readelf", "-dW", LIBRARY}),
                                  std::regex(R"(\(FLAGS\) +BIND_NOW)")));
    // Its linkage table is made read-only once bound only where the build's linker flags ask.
    EXPECT_EQ(workshop.output_of({"readelf", "-lW", LIBRARY}).find("GNU_RELRO") !=
                  std::string::npos,
              asks_for_relro(LINKER_FLAGS))
        << LINKER_FLAGS;

    NameSet exports;
    for (const std::string& line :
         split(workshop.output_of({"nm", "-DP", "--defined-only", LIBRARY}), '\n')) {
        exports.insert(split(line, ' ').at(0));
    }
    NameSet by_address;
    NameSet by_name;
    const std::regex relocation(R"(R_X86_64_(64|JUMP_SLOT|GLOB_DAT) +\w+ +(\w+))");
    for (const std::string& line : split(workshop.output_of({"readelf", "-rW", LIBRARY}), '\n')) {
        if (std::smatch match;
            std::regex_search(line, match, relocation) && exports.contains(match.str(2))) {
            by_name.insert(match.str(2));
            if (match.str(1) == "64") {
                by_address.insert(match.str(2));
            }
        }
    }
    EXPECT_EQ(by_name, called_exports);
    EXPECT_EQ(without({"zeb_sdl_lock", "zeb_sdl_unlock", "zeb_sdl_load_function",
                       "zeb_sdl_load_cdft_function", "zeb_sdl_load_cdft_core_function",
                       "zeb_serv_iface_exit", "zeb_determine_interface_layer"},
                      by_address),
              NameSet{});
}

// A failed check of the C++ library's headers, which a distribution's -D_GLIBCXX_ASSERTIONS turns
// on, names the check and aborts the process, where the library has no C++ run-time to do it.
TEST(Binary, AFailedCheckOfTheCxxHeadersIsReportedAndAbortsTheProcess) {
    const Outcome outcome = Scenario().run([] {
        void* library = dlopen(FAILED_CHECK, RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
        auto* element_at = reinterpret_cast<int (*)(std::size_t)>(dlsym(library, "zeb_element_at"));
        ASSERT_NE(element_at, nullptr) << dlerror();
        std::printf("%d\n", element_at(2));
    });
    EXPECT_EQ(outcome.status, -SIGABRT) << outcome;
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(
        std::regex_match(outcome.err, std::regex(R"(\S+/array:\d+: [^\n]*operator\[\][^\n]*: )"
                                                 R"(Assertion '[^\n]+' failed\.\n)")))
        << outcome.err;
}

// What readelf says of the control-flow protection that an object or a library keeps to: "IBT",
// "SHSTK", both or nothing.
std::string control_flow_features(Workshop& workshop, const std::string& file) {
    std::smatch match;
    const std::string notes = workshop.output_of({"readelf", "-nW", file});
    std::regex_search(notes, match, std::regex("x86 feature: ([A-Z, ]+)"));
    return match.str(1);
}

// The features that -fcf-protection names for each bit of __CET__ that it defines.
std::string features_of(int cet) {
    const std::string branches = (cet & 1) != 0 ? "IBT" : "";
    const std::string returns = (cet & 2) != 0 ? "SHSTK" : "";
    return branches + (branches.empty() || returns.empty() ? "" : ", ") + returns;
}

// This test is compiled with the build's flags, as the library's C++ is.
#if defined(__CET__)
constexpr int cxx_cet = __CET__;
#else
constexpr int cxx_cet = 0;
#endif

// The library keeps to the control-flow protection that its C++ compiler was asked for, and says
// so in its note: then every export, the generated stubs too, begins where an indirect branch may
// land.
TEST(Binary, ProtectsControlFlowAsItsCxxCompilerDoes) {
    Workshop workshop;
    EXPECT_EQ(control_flow_features(workshop, LIBRARY), features_of(cxx_cet));
    if ((cxx_cet & 1) == 0) {
        return;
    }
    void* library = dlopen(LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(library, RTLD_DI_LINKMAP, &map), 0) << dlerror();
    constexpr std::array<unsigned char, 4> endbr64{0xf3, 0x0f, 0x1e, 0xfa};
    Names without_landing;
    for (const std::string& line :
         split(workshop.output_of({"nm", "-DP", "--defined-only", LIBRARY}), '\n')) {
        const Names fields = split(line, ' ');
        const auto* code = reinterpret_cast<const unsigned char*>(
            map->l_addr + std::stoull(fields.at(2), nullptr, 16));
        if (fields.at(1) == "T" && !std::equal(endbr64.begin(), endbr64.end(), code)) {
            without_landing.push_back(fields.at(0));
        }
    }
    EXPECT_EQ(without_landing, Names{});
}

// Assembled under each kind of control-flow protection, the generated stubs say which they keep
// to, and begin with endbr64 where indirect branches are protected.
TEST(Binary, TheAssemblyMarksTheControlFlowProtectionThatItIsAssembledFor) {
    const struct {
        std::string protection;
        int cet;
    } cases[]{{"none", 0}, {"branch", 1}, {"return", 2}, {"full", 3}};
    const std::string stubs = BUILD_DIR "/generated/core_stubs.S";
    for (const auto& each : cases) {
        SCOPED_TRACE(each.protection);
        Workshop workshop;
        ASSERT_EQ(workshop.output_of({"cc", "-fcf-protection=" + each.protection, "-Werror", "-I",
                                      SOURCE_DIR, "-c", stubs, "-o", "object"}),
                  "");
        EXPECT_EQ(control_flow_features(workshop, workshop.path("object")), features_of(each.cet));
        NameSet exports;
        for (const std::string& line :
             split(workshop.output_of({"nm", "-P", "--defined-only", "--extern-only", "object"}),
                   '\n')) {
            if (const Names fields = split(line, ' '); fields.at(1) == "T") {
                exports.insert(fields.at(0));
            }
        }
        EXPECT_FALSE(exports.empty());
        // Each label and the instruction that follows it; the adapters are reached by direct jumps.
        const std::string code =
            workshop.output_of({"objdump", "-d", "--no-show-raw-insn", workshop.path("object")});
        const std::regex entry(R"(<(\w+)>:\n +[0-9a-f]+:\s+(\w+))");
        Names mismatched;
        for (auto at = std::sregex_iterator(code.begin(), code.end(), entry);
             at != std::sregex_iterator(); ++at) {
            if (exports.contains((*at)[1]) && ((*at)[2] == "endbr64") != ((each.cet & 1) != 0)) {
                mismatched.push_back((*at)[1]);
            }
        }
        EXPECT_EQ(mismatched, Names{});
    }
}

// A tree configured again with other flags asks the C++ compiler again which protection it keeps
// to, and assembles with that one.
TEST(Binary, AReconfiguredTreeAssemblesWithItsCompilersNewProtection) {
    Workshop workshop;
    const Names configure{"cmake", "-G", "Ninja", "-S", SOURCE_DIR, "-B", "tree"};
    for (const char* flags : {"-fcf-protection=none", "-fcf-protection=branch"}) {
        Names command = configure;
        command.push_back(std::string("-DCMAKE_CXX_FLAGS=") + flags);
        ASSERT_EQ(workshop.run_program(command).status, 0) << flags;
    }
    const std::string build = read_file(workshop.path("tree/build.ninja"));
    const std::size_t assembly = build.find("/keep_arguments.S.o: ASM");
    ASSERT_NE(assembly, std::string::npos);
    const std::size_t flags = build.find("FLAGS = ", assembly);
    const std::string line = build.substr(flags, build.find('\n', flags) - flags);
    const std::regex protection("-fcf-protection=\\w+");
    Names given;
    for (auto at = std::sregex_iterator(line.begin(), line.end(), protection);
         at != std::sregex_iterator(); ++at) {
        given.push_back(at->str());
    }
    EXPECT_EQ(given, Names{"-fcf-protection=branch"}) << line;
}

// Whatever a compiler and a build type keep of a call of the C++ run-time, the library's link
// fails on it, rather than bring the run-time along. The GNU linker and lld say so in words of
// their own.
TEST(Binary, ALibraryLinkedAsThisOneCannotCallTheCxxRunTime) {
    const Outcome built = Workshop().run_program(
        {"cmake", "--build", BUILD_DIR, "--target", "zeb_cxx_run_time_caller"});
    EXPECT_NE(built.status, 0);
    EXPECT_TRUE(std::regex_search(
        built.out, std::regex("undefined (reference to `|symbol: )std::__throw_out_of_range_fmt")))
        << built;
}

TEST(Binary, TheAssemblyAlsoAssemblesForMacOS) {
    for (const std::string folder : {SOURCE_DIR "/core/", BUILD_DIR "/generated/"}) {
        const Names sources = files_in(folder, ".S");
        EXPECT_FALSE(sources.empty()) << folder;
        for (const std::string& source : sources) {
            Workshop workshop;
            EXPECT_EQ(workshop.output_of({"clang", "--target=x86_64-apple-macos", "-Werror", "-I",
                                          SOURCE_DIR, "-c", folder + source, "-o", "object"}),
                      "");
            EXPECT_TRUE(read_file(workshop.path("object")).starts_with("\xcf\xfa\xed\xfe"))
                << source << " gave no Mach-O object";
        }
    }
}

} // namespace
} // namespace zeb::test
