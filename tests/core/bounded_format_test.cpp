#include "tests/core/buffer_cases.h"

namespace zeb::test {
namespace {

void print_through_lists(const char* fmt, ...) {
    std::array<va_list, 3> lists;
    for (va_list& list : lists) {
        va_start(list, fmt);
    }
    zeb_serv_vfprintf_s(stdout, fmt, lists[0]);
    zeb_serv_vfprintf_stdout_s(fmt, lists[1]);
    zeb_serv_vfprintf_stderr_s(fmt, lists[2]);
    for (va_list& list : lists) {
        va_end(list);
    }
}

TEST(BoundedFormat, ATextThatDoesNotFitIsDroppedOrCutAsTheCountSays) {
    // clang-format off
    expect_cases({
        {"#####", CALL(sprintf_s, b, 4, "a%d", 12),             3,  "a12.#"},
        {"#####", CALL(sprintf_s, b, 4, "a%d", 123),            -1, ".12.#"},
        {"#",     CALL(sprintf_s, b, 0, "a"),                   -1, "#"},
        {"#",     CALL(sprintf_s, b, 1, nullptr),               -1, "#"},
        {"#",     CALL(sprintf_s, nullptr, 1, "a"),             -1, "#"},
        {"##",    CALL(sprintf_s, b, 2, "%ls", L"\xd800"),      -1, ".."},
        {"#####", CALL(snprintf_s, b, 5, 3, "abc"),             3,  "abc.#"},
        {"#####", CALL(snprintf_s, b, 5, 3, "abcdef"),          -1, "abc.#"},
        {"####",  CALL(snprintf_s, b, 4, 4, "abcdef"),          -1, ".bc."},
        {"####",  CALL(snprintf_s, b, 4, SIZE_MAX, "abcdef"),   -1, "abc."},
        {"##",    CALL(snprintf_s, b, 2, 0, "a"),               -1, ".#"},
        {"#",     CALL(snprintf_s, b, 0, 0, "a"),               -1, "#"},
    });
    // clang-format on
}

TEST(BoundedFormat, AStreamGetsUpTo511CharactersAndADroppedTextIsAFailure) {
    const std::string longest(511, 'x');
    EXPECT_EQ(Scenario().run([&] {
        EXPECT_GE(zeb_serv_fprintf_s(stdout, "%s", longest.c_str()), 0);
        EXPECT_EQ(zeb_serv_fprintf_s(stdout, "%s!", longest.c_str()), -1);
        EXPECT_EQ(zeb_serv_fprintf_s(stdout, "a%ls", L"\xd800"), -1);
        EXPECT_GE(zeb_serv_fprintf_s(stdout, nullptr), 0);
        EXPECT_EQ(zeb_serv_fprintf_s(nullptr, "a"), 1);
    }),
              (Outcome{0, longest, ""}));
}

TEST(BoundedFormat, ThePassThroughFormsReachTheirStreams) {
    EXPECT_EQ(Scenario().write("input", "2.5").run([] {
        int integer = 0;
        double real = 0;
        FILE* input = std::fopen("input", "r");
        EXPECT_EQ(zeb_serv_sscanf_s("17", "%d", &integer), 1);
        EXPECT_EQ(zeb_serv_fscanf_s(input, "%lf", &real), 1);
        std::fclose(input);
        EXPECT_EQ(zeb_serv_printf_s("%d ", integer), 3);
        EXPECT_EQ(zeb_serv_fprintf_stdout_s("%g ", real), 4);
        EXPECT_EQ(zeb_serv_fprintf_stderr_s("%c", 'e'), 1);
        print_through_lists("%d", 9);
    }),
              (Outcome{0, "17 2.5 99", "e9"}));
}

} // namespace
} // namespace zeb::test
