// zeb_lapacke.h against the open lapacke.h.
#include "tests/support/declarations.h"
#include "tests/support/workshop.h"

namespace zeb::test {
namespace {

using Options = std::vector<std::string>;

void expect_agreement(const Options& our_options, const Options& their_options) {
    const Comparison comparison =
        compare(declarations_in({"zeb_lapacke.h"}, our_options),
                declarations_in({"lapacke.h", "lapacke_utils.h"}, their_options));
    EXPECT_EQ(comparison.common, 2561); // all but our 42 extensions
    EXPECT_EQ(comparison.differences, Differences{});
}

TEST(LapackeHeader, AgreesWithTheOpenHeadersUnderLP64) {
    expect_agreement({}, {});
}

TEST(LapackeHeader, AgreesWithTheOpenHeadersUnderILP64) {
    expect_agreement({"-DZEB_ILP64"}, {"-DLAPACK_ILP64"});
}

Outcome compile_open_program(Options command, const Options& options) {
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {"-fsyntax-only", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                                   "-I", INCLUDE_DIR, OPEN_PROGRAM});
    return Workshop().run_program(command);
}

TEST(LapackeHeader, ServesAProgramWrittenForTheOpenHeader) {
    const std::vector<Options> commands{
        {"gcc", "-std=c99", "-DCOMPLEX=double _Complex"},
        {"clang", "-std=c99", "-DCOMPLEX=double _Complex", "-DLAPACK_ILP64"},
        {"gcc", "-std=c99", "-DCOMPLEX=lapack_complex_double", "-DHAVE_LAPACK_CONFIG_H",
         "-DLAPACK_COMPLEX_STRUCTURE"},
        {"g++", "-xc++", "-DCOMPLEX=lapack_complex_double"},
        {"g++", "-xc++", "-DCOMPLEX=std::complex<double>", "-DHAVE_LAPACK_CONFIG_H",
         "-DLAPACK_COMPLEX_CPP"},
        {"clang++", "-xc++", "-DCOMPLEX=std::complex<double>", "-include", "complex",
         "-Dlapack_complex_float=std::complex<float>",
         "-Dlapack_complex_double=std::complex<double>"},
    };
    for (const Options& command : commands) {
        for (const std::string header : {"lapacke.h", "zeb_lapacke.h"}) {
            EXPECT_EQ(compile_open_program(command, {"-DHEADER=<" + header + ">"}), Outcome{})
                << header << " by " << testing::PrintToString(command);
        }
    }
}

} // namespace
} // namespace zeb::test
