// This program defines VMLSETMODE_ itself. The wrappers call it by name, so their calls come here.
#include "tests/support/scenario.h"

#include <cstdio>
#include <zeb_vector_math.h>

namespace {

constexpr std::uint32_t previous_mode = 5;
std::vector<const std::uint32_t*> mode_addresses;

} // namespace

std::uint32_t VMLSETMODE_(const std::uint32_t* mode) {
    mode_addresses.push_back(mode);
    std::printf("mode %u\n", *mode);
    return previous_mode;
}

namespace zeb::test {
namespace {

TEST(OwnModeSetter, ReceivesBothCallsOfAWrapperAndAFortranCallersOwnPointer) {
    const Outcome outcome = Scenario().run([] {
        serve(
            "vdAdd", +[] { std::puts("vdAdd"); });
        const zeb_int n = 0;
        const std::uint32_t mode = 7;
        vmdadd_(&n, nullptr, nullptr, nullptr, &mode);
        EXPECT_EQ(mode_addresses.at(0), &mode);
        vmdAdd(n, nullptr, nullptr, nullptr, 8);
        EXPECT_EQ(take_requests(), Names{"vdAdd"});
    });
    EXPECT_EQ(outcome, (Outcome{0, "mode 7\nvdAdd\nmode 5\nmode 8\nvdAdd\nmode 5\n", ""}));
}

TEST(OwnModeSetter, HasTheLastWordInTheResultRegister) {
    const Outcome outcome = Scenario().run([] {
        Frame frame{};
        const Results results = invoke("vmsCeil", frame);
        EXPECT_EQ(static_cast<std::uint32_t>(results.rax), previous_mode);
    });
    EXPECT_EQ(outcome, (Outcome{0, "mode 0\nmode 5\n", ""}));
}

TEST(OwnModeSetter, IsNotCalledWhenTheFunctionIsMissing) {
    EXPECT_EQ(Scenario().export_nothing().run([] { vmsCeil(0, nullptr, nullptr, 7); }),
              (Outcome{2, no_function("vsCeil"), ""}));
}

} // namespace
} // namespace zeb::test
