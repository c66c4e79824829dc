// The neural-network primitives: the only routines of the family that take floating arguments.
#include "tests/support/scenario.h"

#include <tuple>
#include <zeb_solvers.h>

namespace zeb::test {
namespace {

template <class Real>
using LrnCreator = zeb_word(zeb_word, zeb_word, zeb_word, zeb_word, Real, Real, Real);

template <class Real> void check_first_call(const char* name, LrnCreator<Real>* creator) {
    using Arguments = std::tuple<zeb_word, zeb_word, zeb_word, zeb_word, Real, Real, Real>;
    static Arguments arrived;
    serve<LrnCreator<Real>>(name, [](auto... arguments) -> zeb_word {
        arrived = {arguments...};
        return -7;
    });
    const Arguments passed{1, -2, zeb_word{3} << 40, 4, Real{1} / 3, -0.75, Real{2} / 7};
    EXPECT_EQ(std::apply(creator, passed), -7);
    EXPECT_EQ(arrived, passed);
    EXPECT_EQ(take_requests(), Names{name});
}

TEST(NeuralNetworks, FloatingArgumentsSurviveTheFirstCallOfEachPrecision) {
    Scenario().check([] {
        check_first_call<double>("dnnLRNCreateForward_F64", dnnLRNCreateForward_F64);
        check_first_call<float>("dnnLRNCreateForward_F32", dnnLRNCreateForward_F32);
    });
}

TEST(NeuralNetworks, AConvolutionCreatorClearsItsThirdArgumentAndJumps) {
    Scenario().check([] {
        for (int round = 0; round < 2; ++round) {
            Frame frame{};
            frame.integer.fill(~Word{0});
            frame.stack = {7, 8, 9, 0xdead'beef'0000'000a};
            Frame expected = frame;
            expected.integer[2] = 0xffff'ffff;

            invoke("dnnConvolutionCreateForward_F32", frame);
            const Frame arrived = take_calls().at(0).frame;
            EXPECT_EQ(arrived.integer, expected.integer);
            EXPECT_EQ(arrived.stack, expected.stack);
            EXPECT_EQ(arrived.stack_pointer, frame.stack_pointer);
        }
    });
}

} // namespace
} // namespace zeb::test
