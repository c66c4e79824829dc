// Cases written by hand, since the sweep would share a mistake in the catalog with the stubs.
#include "tests/support/fortran_caller.h"

#include <sstream>
#include <utility>
#include <zeb_vector_math.h>

namespace zeb::test {
namespace {

TEST(VectorMath, SixSpellingsShareOneSlotAndEachPrecisionHasItsOwn) {
    Scenario().check([] {
        const zeb_int n = 0;
        const std::uint32_t mode = 0;
        vmlSetMode(mode);
        vccis_(&n, nullptr, nullptr);
        VCCIS_(&n, nullptr, nullptr);
        vcCIS(n, nullptr, nullptr);
        vmccis_(&n, nullptr, nullptr, &mode);
        VMCCIS_(&n, nullptr, nullptr, &mode);
        vmcCIS(n, nullptr, nullptr, mode);
        VZCIS_(&n, nullptr, nullptr);
        EXPECT_EQ(take_requests(), (Names{"vmlSetMode", "vcCIS", "vzCIS"}));
    });
}

TEST(VectorMath, AWrapperSetsTheModeCallsAndRestores) {
    Scenario().check([] {
        static std::uint32_t mode = 0x8000'0005;
        serve(
            "vmlSetMode", +[](std::uint32_t next) { return std::exchange(mode, next); });
        serve(
            "vzPowx", +[](int n, const zeb_complex16* a, zeb_complex16 scalar, zeb_complex16* r) {
                EXPECT_EQ(mode, 9);
                *r = {n * a->real + scalar.real, scalar.imag};
            });

        const zeb_complex16 a{10, 0};
        zeb_complex16 r{};
        vmzPowx(3, &a, {1.5, -2.5}, &r, 0x7'0000'0009);
        EXPECT_EQ(r.real, 31.5);
        EXPECT_EQ(r.imag, -2.5);
        EXPECT_EQ(mode, 0x8000'0005);
        EXPECT_EQ(take_requests(), (Names{"vzPowx", "vmlSetMode"}));
    });
}

TEST(VectorMath, TheSettersPass32BitsAndTheCallbackItself) {
    Scenario().check([] {
        Frame frame{};
        frame.integer[0] = 0x7'0000'0009;
        invoke("vmlSetMode", frame);
        const std::array status{-2, 1};
        vmlseterrstatus_(status.data());
        const zeb_callback callback = [] {};
        VMLSETERRORCALLBACK_(callback);

        const std::vector<Call> calls = take_calls();
        EXPECT_EQ(calls.at(0).frame.position(1), 9);
        EXPECT_EQ(calls.at(1).frame.position(1), 0xffff'fffe);
        EXPECT_EQ(calls.at(2).frame.position(1), word(callback));
    });
}

// What caller.f90 must bring about, given its largest integer.
Outcome fortran_calls(const std::string& n) {
    std::ostringstream out;
    out << "mode 5\n"
        << "vzPowx " << n << " 1.5 -2.5\n"
        << "mode 9\n"
        << "vsLinearFrac " << n << " 0.5 1.5 2.5 3.5\n"
        << "mode 5\n"
        << "vsUnpackI " << n << " 10 30 -3\n";
    return {0, out.str(), ""};
}

TEST(VectorMath, AFortranProgramsScalarsAndModeArriveUnderEitherLayer) {
    check_fortran_caller(PRINTING_BACK_END, fortran_calls);
}

} // namespace
} // namespace zeb::test
