#include "generator/text.h"
#include "tests/support/declarations.h"
#include "tests/support/scenario.h"
#include "tests/support/workshop.h"

#include <algorithm>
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

// Whatever a compiler and a build type keep of a call of the C++ run-time, the library's link
// fails on it, rather than bring the run-time along.
TEST(Binary, ALibraryLinkedAsThisOneCannotCallTheCxxRunTime) {
    const Outcome built = Workshop().run_program(
        {"cmake", "--build", BUILD_DIR, "--target", "zeb_cxx_run_time_caller"});
    EXPECT_NE(built.status, 0);
    EXPECT_NE(built.out.find("undefined reference to `std::__throw_out_of_range_fmt"),
              std::string::npos)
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
