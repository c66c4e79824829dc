// Cases written by hand, since the sweep would share a mistake in the catalog with the stubs.
#include "tests/support/fortran_caller.h"

#include <sstream>
#include <zeb_core.h>
#include <zeb_statistics.h>

namespace zeb::test {
namespace {

// Calls with these words in the integer positions, and returns what the back end got there.
std::vector<Word> forwarded(const std::string& stub, std::vector<Word> words) {
    Frame frame{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        (i < 6 ? frame.integer.at(i) : frame.stack.at(i - 6)) = words[i];
    }
    const Results results = invoke(stub, frame);
    EXPECT_EQ(results.rax, zeb_recorded_results.rax);
    const Frame arrived = take_calls().back().frame;
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = arrived.position(i + 1);
    }
    return words;
}

using Words = std::vector<Word>;
constexpr Word high = 0xabcd'0000'0000;

TEST(Streams, TheSeedIsTheExtendedConstructorsOnlyParameter) {
    Scenario().check([] {
        zeb_stream stream = nullptr;
        const int generator = 3;
        const std::uint32_t seed = 777;
        const Words from_fortran{word(&stream), word(&generator), word(&seed), 0};
        const Words expected{word(&stream), 3, 1, word(&seed)};
        EXPECT_EQ(forwarded("vslnewstream_", from_fortran), expected);
        EXPECT_EQ(forwarded("VSLNEWSTREAM_", from_fortran), expected);
        EXPECT_EQ(forwarded("vslNewStream", {word(&stream), high + 3, 777}),
                  (Words{word(&stream), 3, 1}));

        serve(
            "vslNewStreamEx", +[](zeb_stream*, int, int, const int* first) { return *first; });
        EXPECT_EQ(vslNewStream(&stream, generator, seed), 777);
        vslNewStreamEx(&stream, generator, 1, &seed);
        EXPECT_EQ(take_requests(), Names{"vslNewStreamEx"});
    });
}

TEST(Streams, AMissingConstructorIsReportedByItsLoadedName) {
    EXPECT_EQ(Scenario().export_nothing().run([] { vslNewStream(nullptr, 3, 777); }),
              (Outcome{2, no_function("vslNewStreamEx"), ""}));
}

TEST(Streams, AFileNameFromCHasTheLengthMinusOne) {
    Scenario().check([] {
        EXPECT_EQ(forwarded("vslSaveStreamF", {high, 2, 0}), (Words{high, 2, 0xffff'ffff}));
        EXPECT_EQ(forwarded("vslLoadStreamF", {high, 2, 0}), (Words{high, 2, 0xffff'ffff}));
        EXPECT_EQ(forwarded("vslloadstreamf_", {high, 2, high + 12}), (Words{high, 2, 12}));
    });
}

TEST(Statistics, CFormsClearTheUpperHalfOf32BitIntegersOnly) {
    Scenario().check([] {
        const Words words{high + 1, high + 2, high + 3};
        EXPECT_EQ(forwarded("vslLeapfrogStream", words), (Words{high + 1, 2, 3}));
        EXPECT_EQ(forwarded("vsldSSCompute", words), (Words{high + 1, high + 2, 3}));
        EXPECT_EQ(forwarded("viRngUniformBits", words), words);
        EXPECT_EQ(forwarded("vslsConvNewTask", words), words);
    });
}

TEST(Statistics, OnlyStreamsAndDistributionsShareSlots) {
    Scenario().check([] {
        const Word zero = 0;
        const auto requests_of = [&](auto... spellings) {
            (forwarded(spellings, Words(6, word(&zero))), ...);
            return take_requests();
        };
        EXPECT_EQ(requests_of("VSLDELETESTREAM_", "vslDeleteStream", "vsldeletestream_"),
                  Names{"vslDeleteStream"});
        EXPECT_EQ(requests_of("viRngNegBinomial", "viRngNegbinomial", "VIRNGNEGBINOMIAL_",
                              "virngnegbinomial_"),
                  Names{"viRngNegbinomial"});
        EXPECT_EQ(requests_of("vsldSSCompute", "vsldsscompute_", "VSLDSSCOMPUTE_"),
                  Names(3, "vsldSSCompute"));
        EXPECT_EQ(requests_of("dfiEditVal", "dfieditval_", "DFIEDITVAL_"), Names(3, "dfiEditVal"));
        EXPECT_EQ(requests_of("dfDeleteTask", "dfdeletetask_", "DFDELETETASK_"),
                  Names(3, "dfDeleteTask"));
        EXPECT_EQ(
            requests_of("vslconvsetmode", "VSLCONVSETMODE_", "vslconvsetmode_", "vslConvSetMode"),
            (Names{"vslconvsetmode", "vslconvsetmode", "vslconvsetmode", "vslConvSetMode"}));
    });
}

TEST(DataFitting, IntegersHaveTheWidthOfTheCodesLowestBitAndAnOmittedOneIsZero) {
    for (const int code : {0, 1, 2, 3}) {
        Scenario().check([code] {
            ZEB_Set_Interface_Layer(code);
            const Word given = high + 5;
            const Word n = code % 2 == 1 ? given : 5;
            const Word task = high + 1;
            const Word p = high + 2;
            const Word at = word(&given);
            EXPECT_EQ(forwarded("dfdInterpolate1D",
                                {task, given, given, given, p, given, given, p, p, p, given, p}),
                      (Words{task, n, n, n, p, n, n, p, p, p, n, p}));
            EXPECT_EQ(
                forwarded("dfdinterpolate1d_", {word(&task), at, at, at, p, 0, at, p, p, p, 0, p}),
                (Words{task, n, n, n, p, 0, n, p, p, p, 0, p}));
            EXPECT_EQ(forwarded("DFSNEWTASK1D_", {p, at, p, at, 0, p, 0}),
                      (Words{p, n, p, n, 0, p, 0}));
        });
    }
}

// What caller.f90 must bring about, given its largest integer.
Outcome fortran_calls(const std::string& n) {
    std::ostringstream out;
    out << "vslNewStreamEx 3 1 777\n"
        << "vslSaveStreamF ab000000cd stream.state 12\n"
        << "vsRngLognormal -1 ab000000cd " << n << " 0.5 1.5 2.5 3.5\n"
        << "viRngHypergeometric 2 ab000000cd " << n << " 10 20 -30\n"
        << "vsldNewAbstractStream 1 0.25 -1.5 2.5 42\n"
        << "vsldSSCompute 10000000001 200000000 4\n"
        << "dfdSearchCells1D 10000000001 2 " << n << " 5 0.25\n"
        << "dfdSearchCells1D 10000000001 2 " << n << " 0 0.25\n";
    return {0, out.str(), ""};
}

TEST(Statistics, AFortranProgramsScalarsArriveUnderEitherLayer) {
    check_fortran_caller(PRINTING_BACK_END, fortran_calls);
}

} // namespace
} // namespace zeb::test
