#include "tests/fft/fake_back_end.h"

#include <algorithm>
#include <climits>

namespace zeb::test {
namespace {

using Handle = zeb_dfti_descriptor*;

constexpr zeb_word length = 0x1234'5678'9abc;

TEST(Dfti, EachCreateFormPassesItsArgumentsAndWidensTheStatus) {
    Scenario().check([] {
        Handle handle = nullptr;
        const Word place = word(&handle);
        EXPECT_EQ(DftiCreateDescriptor(&handle, 35, 32, 7, length), widened_status);
        EXPECT_EQ(arguments(only_call("DftiCreateDescriptor"), 5),
                  (Words{place, 35, 32, 7, length}));

        for (const auto& [name, create] : {std::pair{"s_1d", &DftiCreateDescriptor_s_1d},
                                           std::pair{"d_1d", &DftiCreateDescriptor_d_1d}}) {
            EXPECT_EQ(create(&handle, 32, length), widened_status);
            EXPECT_EQ(arguments(only_call(std::string("DftiCreateDescriptor_") + name), 3),
                      (Words{place, 32, length}));
            EXPECT_EQ(create(nullptr, 32, length), 3);
        }
        for (const auto& [name, create] : {std::pair{"s_md", &DftiCreateDescriptor_s_md},
                                           std::pair{"d_md", &DftiCreateDescriptor_d_md}}) {
            EXPECT_EQ(create(&handle, 32, 1, &length), widened_status);
            EXPECT_EQ(arguments(only_call(std::string("DftiCreateDescriptor_") + name), 4),
                      (Words{place, 32, 1, word(&length)}));
            EXPECT_EQ(create(nullptr, 32, 0, &length), 3);
        }
        EXPECT_EQ(DftiCreateDescriptor(nullptr, 35, 32, 0, length), 3);
        EXPECT_TRUE(take_calls().empty());
    });
}

TEST(Dfti, CreateChecksAllBitsOfTheNumberOfDimensions) {
    Scenario().check([] {
        Handle handle = nullptr;
        for (const zeb_word dimensions : {0L, -1L, 8L, (1L << 32) + 1, LONG_MIN + 2}) {
            EXPECT_EQ(DftiCreateDescriptor(&handle, 35, 32, dimensions, &length), 2);
            EXPECT_EQ(DftiCreateDescriptor_s_md(&handle, 32, dimensions, &length), 2);
            EXPECT_EQ(DftiCreateDescriptor_d_md(&handle, 32, dimensions, &length), 2);
        }
        EXPECT_TRUE(take_calls().empty());
    });
}

// Each is a first call, whose loader spoils the registers: only what a front passes arrives.
TEST(Dfti, ComputePassesAsManyDataArgumentsAsTheDescriptorTakes) {
    const std::map<int, int> passed{{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {9, 4}};
    for (const auto& counts : passed) {
        Scenario().check([&] {
            FakeDescriptor descriptor;
            descriptor.magic(0).data_argument_count(counts.first);
            std::array<float, 5> data{};
            const Words all{word(descriptor.handle()),
                            word(&data[0]),
                            word(&data[1]),
                            word(&data[2]),
                            word(&data[3]),
                            word(&data[4])};
            for (const auto& [name, compute] :
                 {std::pair{"DftiComputeForward", &DftiComputeForward},
                  std::pair{"DftiComputeBackward", &DftiComputeBackward}}) {
                EXPECT_EQ(
                    compute(descriptor.handle(), &data[0], &data[1], &data[2], &data[3], &data[4]),
                    widened_status);
                const Words arrived = arguments(only_call(name), 6);
                EXPECT_EQ(std::ranges::mismatch(arrived, all).in1 - arrived.begin(),
                          1 + counts.second);
            }
        });
    }
}

TEST(Dfti, SetValueFetchesEachParameterAtItsWidth) {
    Scenario().check([] {
        FakeDescriptor descriptor;
        Handle handle = descriptor.handle();
        // Both a word and a double follow, so the parameter alone decides which is taken.
        const auto set = [&](int parameter) {
            EXPECT_EQ(DftiSetValue(handle, parameter, high_bit + 9, 0.25), widened_status);
            Call call = only_call("DftiSetValue");
            EXPECT_EQ(arguments(call, 2), (Words{word(handle), Word(parameter)}));
            return call;
        };
        for (const int parameter : {0, 3, 8, 9, 10, 11, 17, 18, 19, 21, 22, 28}) {
            EXPECT_EQ(set(parameter).frame.position(3), 9) << parameter;
        }
        for (const int parameter : {1, 7, 12, 13, 14, 15, 20, 26, 27}) {
            EXPECT_EQ(set(parameter).frame.position(3), high_bit + 9) << parameter;
        }
        for (const int parameter : {4, 5}) {
            expect_variadic_double(set(parameter), 0.25);
        }
        for (const int parameter : {2, 6, 16, 23, 24, 25, 29, -1}) {
            EXPECT_EQ(DftiSetValue(handle, parameter, 0), 3) << parameter;
        }
        EXPECT_TRUE(take_calls().empty());
    });
}

TEST(Dfti, GetValueForwardsOrRefusesEachParameter) {
    Scenario().check([] {
        FakeDescriptor descriptor;
        Handle handle = descriptor.handle();
        zeb_word value = 0;
        for (const int parameter :
             {0, 1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23, 26, 27}) {
            EXPECT_EQ(DftiGetValue(handle, parameter, &value), widened_status) << parameter;
            EXPECT_EQ(arguments(only_call("DftiGetValue"), 3),
                      (Words{word(handle), Word(parameter), word(&value)}));
        }
        for (const int parameter : {6, 16, 24, 25, 29, -1}) {
            EXPECT_EQ(DftiGetValue(handle, parameter, &value), 3) << parameter;
        }
        EXPECT_TRUE(take_calls().empty());
    });
}

TEST(Dfti, GetValueCallsTheDescriptorsOwnFunctionFirstForParameters4And5) {
    Scenario().check([] {
        static Words heard;
        FakeDescriptor descriptor;
        descriptor.table_function([](void* handle, void* scratch, int parameter) {
            EXPECT_TRUE(take_calls().empty());
            *static_cast<double*>(scratch) = -1;
            heard = {word(handle), Word(parameter)};
        });
        for (const int parameter : {4, 5}) {
            double value = 0;
            const Word handle = word(descriptor.handle());
            EXPECT_EQ(DftiGetValue(descriptor.handle(), parameter, &value), widened_status);
            EXPECT_EQ(heard, (Words{handle, Word(parameter)}));
            EXPECT_EQ(arguments(only_call("DftiGetValue"), 3),
                      (Words{handle, Word(parameter), word(&value)}));
            EXPECT_EQ(value, 0);
        }
    });
}

TEST(Dfti, GetValueAnswers17And28ItselfButNotThroughANullPointer) {
    Scenario().check([] {
        FakeDescriptor descriptor;
        const auto get = [&](int parameter) {
            std::array<int, 2> value{0, 99};
            EXPECT_EQ(DftiGetValue(descriptor.handle(), parameter, value.data()), 0);
            EXPECT_EQ(value[1], 99);
            EXPECT_EQ(DftiGetValue(descriptor.handle(), parameter, nullptr), 3);
            return value[0];
        };
        descriptor.parameter_17_value(-17);
        EXPECT_EQ(get(17), -17);
        descriptor.flags(0x10);
        EXPECT_EQ(get(28), 51);
        descriptor.flags(~0x10U);
        EXPECT_EQ(get(28), 52);
        EXPECT_TRUE(take_calls().empty());
    });
}

TEST(Dfti, ABadDescriptorGives5AndOnlyGetValueLoadsFirst) {
    Scenario().check([] {
        FakeDescriptor corrupted;
        corrupted.magic(0x01544644);
        int value = 0;
        EXPECT_EQ(DftiComputeForward(nullptr, &value), 5);
        EXPECT_EQ(DftiComputeBackward(nullptr, &value), 5);
        for (Handle handle : {Handle{}, corrupted.handle()}) {
            EXPECT_EQ(DftiSetValue(handle, 29, 0), 5);
            EXPECT_EQ(DftiGetValue(handle, 29, &value), 5);
            EXPECT_EQ(DftiGetValue(handle, 17, &value), 5);
            // This parameter needs no descriptor.
            EXPECT_EQ(DftiGetValue(handle, 23, &value), widened_status);
            EXPECT_EQ(arguments(only_call("DftiGetValue"), 3),
                      (Words{word(handle), 23, word(&value)}));
        }
        EXPECT_EQ(take_requests(), Names{"DftiGetValue"});
    });
}

TEST(Dfti, WithAnExitHandlerThatReturnsTheFrontsGive7AndAStubEndsTheProcess) {
    const Outcome outcome = Scenario().export_nothing().run([] {
        ZEB_Set_Exit_Handler([](int status) { std::printf("%d\n", status); });
        FakeDescriptor descriptor;
        EXPECT_EQ(DftiCreateDescriptor(nullptr, 0, 0, 0), 7);
        EXPECT_EQ(DftiCreateDescriptor_s_1d(nullptr, 0), 7);
        EXPECT_EQ(DftiCreateDescriptor_d_md(nullptr, 0, 0), 7);
        EXPECT_EQ(DftiComputeForward(descriptor.handle(), nullptr), 7);
        EXPECT_EQ(DftiSetValue(descriptor.handle(), 29), 7);
        EXPECT_EQ(DftiGetValue(nullptr, 0), 7);
        EXPECT_EQ(DftiGetValue(nullptr, 0), 7);
        DftiCommitDescriptor(descriptor.handle());
    });
    std::string expected;
    for (const char* name : {"DftiCreateDescriptor", "DftiCreateDescriptor_s_1d",
                             "DftiCreateDescriptor_d_md", "DftiComputeForward", "DftiSetValue",
                             "DftiGetValue", "DftiGetValue", "DftiCommitDescriptor"}) {
        expected += no_function(name) + "2\n";
    }
    EXPECT_EQ(outcome, (Outcome{2, expected + "2\n", ""}));
}

TEST(Dfti, FortranNamesShareASlotAndPassTheCallersLength) {
    Scenario().check([] {
        Handle handle = nullptr;
        const int parameter = 20;
        std::array<char, 10> text{};
        for (const auto get : {dfti_get_value_chars_, dfti_get_value_chars, DFTI_GET_VALUE_CHARS_,
                               DFTI_GET_VALUE_CHARS}) {
            EXPECT_EQ(get(&handle, &parameter, text.data(), text.size()), widened_status);
            EXPECT_EQ(arguments(only_call("DFTI_GET_VALUE_CHARS"), 4),
                      (Words{word(&handle), word(&parameter), word(text.data()), 10}));
        }
        EXPECT_EQ(take_requests(), Names{"DFTI_GET_VALUE_CHARS"});
    });
}

} // namespace
} // namespace zeb::test
