// Real answers, from the stand-in back end.
#include "tests/support/catalogs.h"
#include "tests/support/standin.h"

#include "generator/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <zeb_core.h>
#include <zeb_lapack.h>

namespace zeb::test {
namespace {

template <class Int> class LapackOnTheStandIn : public testing::Test {
protected:
    static constexpr bool ilp64 = sizeof(Int) == 8;

    LapackOnTheStandIn() {
        use_standin(scenario).set("ZEB_INTERFACE_LAYER", ilp64 ? "ILP64" : "LP64");
    }

    // This file sees the LP64 declarations, but only the back end looks behind an address.
    static zeb_int* at(Int* integer) { return reinterpret_cast<zeb_int*>(integer); }
    static const zeb_int* at(const Int& integer) {
        return reinterpret_cast<const zeb_int*>(&integer);
    }

    Scenario scenario;
};
using Integers = testing::Types<std::int32_t, std::int64_t>;
TYPED_TEST_SUITE(LapackOnTheStandIn, Integers);

std::set<std::string> loaded_names() {
    std::set<std::string> names;
    for (const auto& stub :
         std::ranges::find(families(), "lapack", &generator::Family::name)->exports) {
        names.insert(stub.loaded_name);
    }
    return names;
}

TYPED_TEST(LapackOnTheStandIn, ServesEveryRoutineThatTheOpenLibrariesHave) {
    this->scenario.check([] {
        const std::string width = TestFixture::ilp64 ? "64" : "";
        void* openblas = dlopen(("libopenblas" + width + ".so.0").c_str(), RTLD_LAZY);
        void* generators = dlopen(("libtmglib" + width + ".so.3").c_str(), RTLD_LAZY);
        ASSERT_TRUE(openblas != nullptr && generators != nullptr) << dlerror();
        int served = 0;
        for (const std::string& name : loaded_names()) {
            const std::string symbol = generator::to_lower(name) + '_';
            const bool is_open = dlsym(openblas, symbol.c_str()) != nullptr ||
                                 dlsym(generators, symbol.c_str()) != nullptr;
            const bool has_other_arguments =
                name.ends_with("LASYF_AA") || name.ends_with("LAHEF_AA");
            if (is_open && !has_other_arguments) {
                zeb_sdl_lock();
                served += static_cast<int>(zeb_sdl_load_function(name.c_str()) != nullptr);
                zeb_sdl_unlock();
            }
        }
        EXPECT_EQ(served, 1912);
    });
}

TYPED_TEST(LapackOnTheStandIn, SolvesWithIntegersOfTheLayersWidth) {
    this->scenario.check([] {
        const auto at = [](auto&& integer) { return TestFixture::at(integer); };
        const TypeParam one = 1, two = 2;
        std::array a{1.0, 2.0, 3.0, 2.0};
        std::array b{7.0, 6.0};
        std::array<TypeParam, 2> pivots{-1, -1};
        TypeParam info = -1;
        EXPECT_EQ(dlange_("Max", at(two), at(two), a.data(), at(two), nullptr), 3.0);
        dgesv_(at(two), at(one), a.data(), at(two), at(pivots.data()), b.data(), at(two),
               at(&info));
        EXPECT_EQ(info, 0);
        EXPECT_EQ(pivots, (std::array{two, two}));
        EXPECT_EQ(b, (std::array{1.0, 2.0}));
    });
}

TYPED_TEST(LapackOnTheStandIn, ComplexAndCharacterResultsComeThroughTheFirstArgument) {
    this->scenario.check([] {
        const zeb_complex8 x{2, 4}, y{0, 2};
        zeb_complex8 quotient{};
        cladiv_(&quotient, &x, &y);
        EXPECT_EQ(std::pair(quotient.real, quotient.imag), std::pair(2.0F, -1.0F));

        // Entry (2, 2) of a diagonal matrix: sixteen addresses, ten of them on the stack.
        const TypeParam zero = 0, two = 2;
        const auto *none = TestFixture::at(zero), *n = TestFixture::at(two);
        std::array<TypeParam, 4> seed{1, 2, 3, 5};
        const std::array<zeb_complex16, 2> diagonal{{{1, 2}, {3, 4}}};
        const double sparse = 0;
        zeb_complex16 entry{};
        zlatm2_(&entry, n, n, n, n, none, none, n, TestFixture::at(seed.data()), diagonal.data(),
                none, nullptr, nullptr, none, nullptr, &sparse);
        EXPECT_EQ(std::pair(entry.real, entry.imag), std::pair(3.0, 4.0));

        const TypeParam transpose = 112;
        char letter = 0;
        chla_transtype_(&letter, 1, TestFixture::at(transpose));
        EXPECT_EQ(letter, 'T');
    });
}

// With lengths of 1, both answers would be 1.
TYPED_TEST(LapackOnTheStandIn, TheTuningQueriesSeeTheWholeRoutineName) {
    this->scenario.check([] {
        const auto at = [](const TypeParam& integer) { return TestFixture::at(integer); };
        const TypeParam block_size = 1, workspace = 20, n = 1000, band = 32, unused = -1;
        EXPECT_EQ(
            ilaenv_(at(block_size), "DGEQRF", " ", at(n), at(n), at(unused), at(unused), 6, 1), 32);
        EXPECT_EQ(iparam2stage_(at(workspace), "DSYTRD_2STAGE", "N", at(n), at(band), at(band),
                                at(unused), 13, 1),
                  100'048);
    });
}

// The stand-in has none of these: the open routines of the _AA names take ten arguments. Each
// section of each precision's catalog may give its routines a null rule of its own, so each has a
// row. Either way the process then ends by exit.
TEST(LapackNullRule, OnlyAPlainRoutineTellsAReturningHandlerTwice) {
    const std::string once = "handler 2\n";
    const std::string twice = once + once;
    const struct {
        std::string section;
        std::vector<std::string> routines; // one for each precision whose catalog has the section
        std::string told;
    } sections[]{
        {"plain", {"SDTSVB", "DDTSVB", "CDTSVB", "ZDTSVB"}, twice},
        {"one word appended", {"SDTTRSB", "DDTTRSB", "CDTTRSB", "ZDTTRSB"}, once},
        {"two words appended", {"SSYRDB", "DSYRDB", "CHERDB", "ZHERDB"}, once},
        {"three words appended", {"SLASR3", "DLASR3"}, once},
        {"compact matrices",
         {"ZEB_SPOTRF_COMPACT", "ZEB_DPOTRF_COMPACT", "ZEB_CPOTRF_COMPACT", "ZEB_ZPOTRF_COMPACT"},
         once},
        {"the rest", {"SLASYF_AA", "DLASYF_AA", "CLAHEF_AA", "ZLAHEF_AA"}, once},
    };
    for (const auto& each : sections) {
        SCOPED_TRACE(each.section);
        for (const std::string& routine : each.routines) {
            Scenario scenario;
            const Outcome outcome = use_standin(scenario).run([&] {
                std::atexit([] { std::printf("exit-time code\n"); });
                ZEB_Set_Exit_Handler([](int status) { std::printf("handler %d\n", status); });
                Frame frame{};
                invoke(routine, frame);
            });
            EXPECT_EQ(outcome,
                      (Outcome{2, no_function(routine) + each.told + "exit-time code\n", ""}));
        }
    }
}

} // namespace
} // namespace zeb::test
