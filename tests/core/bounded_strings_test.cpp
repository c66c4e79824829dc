#include "tests/core/buffer_cases.h"

namespace zeb::test {
namespace {

void check_reporting(const std::function<void()>& body) {
    Scenario().check([&] {
        zeb_serv_set_str_constraint_handler_s(note_violation);
        body();
    });
}

TEST(BoundedStrings, TheHandlerStartsNullAndIsApartFromTheMemoryHandler) {
    Scenario().check([] {
        EXPECT_EQ(zeb_serv_strcpy_s(nullptr, 1, ""), 400);
        EXPECT_EQ(zeb_serv_set_str_constraint_handler_s(note_violation), nullptr);
        EXPECT_EQ(zeb_serv_memcpy_s(nullptr, 1, "", 1), 400);
        EXPECT_EQ(take_violations(), "");
        EXPECT_EQ(zeb_serv_set_str_constraint_handler_s(nullptr), note_violation);
        EXPECT_EQ(zeb_serv_set_str_constraint_handler_s(nullptr), zeb_serv_ignore_handler_s);
    });
}

TEST(BoundedStrings, LengthStopsAtTheBound) {
    check_reporting([] {
        const std::array unterminated{'a', 'b'};
        EXPECT_EQ(zeb_serv_strnlen_s(unterminated.data(), 2), 2);
        EXPECT_EQ(zeb_serv_strnlen_s("abc", 4096), 3);
        EXPECT_EQ(zeb_serv_strnlen_s(nullptr, 0), 0);
        EXPECT_EQ(zeb_serv_strnlen_s("abc", 0), 0);
        EXPECT_EQ(take_violations(), "strnlen_s: dmax is 0 401");
        EXPECT_EQ(zeb_serv_strnlen_s("abc", 4097), 0);
        EXPECT_EQ(take_violations(), "strnlen_s: dmax exceeds max 403");
    });
}

TEST(BoundedStrings, Copying) {
    // clang-format off
    check_reporting([] { expect_cases({
        {"#####",  CALL(strcpy_s, b, 4, "abc"),        0,   "abc.#"},
        {"ab",     CALL(strcpy_s, b, 2, b),            0,   "ab"},
        {"#",      CALL(strcpy_s, nullptr, 0, ""),     400, "#",      "strcpy_s: dest is null"},
        {"#",      CALL(strcpy_s, b, 0, nullptr),      401, "#",      "strcpy_s: dmax is 0"},
        {"#",      CALL(strcpy_s, b, 4097, ""),        403, "#",      "strcpy_s: dmax exceeds max"},
        {"##",     CALL(strcpy_s, b, 2, nullptr),      400, ".#",     "strcpy_s: src is null"},
        {"###",    CALL(strcpy_s, b, 3, "abc"),        406, ".bc",    "strcpy_s: not enough space for src"},
        {"##abc.", CALL(strcpy_s, b, 6, b + 2),        404, ".babc.", "strcpy_s: overlapping objects"},
        {"abc.##", CALL(strcpy_s, b + 2, 4, b),        404, "ab.b##", "strcpy_s: overlapping objects"},

        {"######", CALL(strncpy_s, b, 5, "abcdef", 4), 0,   "abcd.#"},
        {"####",   CALL(strncpy_s, b, 4, "a", 9),      0,   "a.##"},
        {"#",      CALL(strncpy_s, nullptr, 1, "", 1), 400, "#",      "strncpy_s: dest is null"},
        {"#",      CALL(strncpy_s, b, 0, "", 0),       401, "#",      "strncpy_s: dmax is 0"},
        {"#",      CALL(strncpy_s, b, 4097, "", 0),    403, "#",      "strncpy_s: dmax exceeds max"},
        {"#",      CALL(strncpy_s, b, 1, nullptr, 0),  400, ".",      "strncpy_s: src is null"},
        {"#",      CALL(strncpy_s, b, 1, "", 0),       401, ".",      "strncpy_s: slen is zero"},
        {"#",      CALL(strncpy_s, b, 1, "", 4097),    403, ".",      "strncpy_s: slen exceeds max"},
        {"a.",     CALL(strncpy_s, b, 2, b, 1),        404, "..",     "strncpy_s: overlapping objects"},
        {"##ab.",  CALL(strncpy_s, b, 5, b + 2, 2),    404, ".bab.",  "strncpy_s: overlapping objects"},
        {"####",   CALL(strncpy_s, b, 4, "abcdef", 4), 406, ".bcd",   "strncpy_s: not enough space for src"},
    }); });
    // clang-format on
}

TEST(BoundedStrings, Appending) {
    // clang-format off
    check_reporting([] { expect_cases({
        {"ab.##", CALL(strcat_s, b, 4, "c"),          0,   "abc.#"},
        {"#",     CALL(strcat_s, nullptr, 1, ""),     400, "#",     "strcat_s: dest is null"},
        {"#",     CALL(strcat_s, b, 0, nullptr),      400, "#",     "strcat_s: src is null"},
        {"#",     CALL(strcat_s, b, 0, ""),           401, "#",     "strcat_s: dmax is 0"},
        {"#",     CALL(strcat_s, b, 4097, ""),        403, "#",     "strcat_s: dmax exceeds max"},
        {"ab",    CALL(strcat_s, b, 2, ""),           407, ".b",    "strcat_s: dest unterminated"},
        {"ab.#",  CALL(strcat_s, b, 4, "cd"),         406, ".bcd",  "strcat_s: not enough space for src"},
        {"abc.#", CALL(strcat_s, b, 5, b + 1),        404, ".bc.#", "strcat_s: overlapping objects"},
        {"a.###", CALL(strcat_s, b, 5, b),            404, "..###", "strcat_s: overlapping objects"},

        {"a.###", CALL(strncat_s, b, 5, "bcd", 2),    0,   "abc.#"},
        {"a.#",   CALL(strncat_s, b, 3, "b", 0),      0,   "a.#"},
        {"#",     CALL(strncat_s, nullptr, 1, "", 1), 400, "#",     "strncat_s: dest is null"},
        {"#",     CALL(strncat_s, b, 1, nullptr, 1),  400, "#",     "strncat_s: src is null"},
        {"#",     CALL(strncat_s, b, 0, "", 4097),    403, "#",     "strncat_s: slen exceeds max"},
        {"#",     CALL(strncat_s, b, 0, "", 1),       401, "#",     "strncat_s: dmax is 0"},
        {"#",     CALL(strncat_s, b, 4097, "", 1),    403, "#",     "strncat_s: dmax exceeds max"},
        {"ab",    CALL(strncat_s, b, 2, "", 1),       407, ".b",    "strncat_s: dest unterminated"},
        {"a.#",   CALL(strncat_s, b, 3, "bcd", 2),    406, ".bc",   "strncat_s: not enough space for src"},
        {"a.bc.", CALL(strncat_s, b, 5, b + 2, 2),    404, ".bbc.", "strncat_s: overlapping objects"},
    }); });
    // clang-format on
}

TEST(BoundedStrings, TokensComeOneByOneAndTheCountFollows) {
    check_reporting([] {
        std::string text = ",a,;bc";
        std::size_t count = 10;
        char* position = nullptr;
        EXPECT_EQ(zeb_serv_strtok_s(nullptr, &count, ",", &position), nullptr);
        EXPECT_STREQ(zeb_serv_strtok_s(text.data(), &count, "0123456789ABCD,;", &position), "a");
        EXPECT_EQ(count, 7);
        EXPECT_STREQ(zeb_serv_strtok_s(nullptr, &count, ",;", &position), "bc");
        EXPECT_EQ(zeb_serv_strtok_s(nullptr, &count, ",;", &position), nullptr);
        EXPECT_EQ(count, 4);
        EXPECT_EQ(position, text.data() + text.size());
        EXPECT_EQ(take_violations(), "");
    });
}

TEST(BoundedStrings, TokenisingRefusesBadArgumentsAndUnterminatedTexts) {
    check_reporting([] {
        std::string text = "abc";
        char* position = text.data();
        const auto refusal = [&](std::size_t count, const char* delimiters, char** where) {
            EXPECT_EQ(zeb_serv_strtok_s(text.data(), &count, delimiters, where), nullptr);
            return take_violations();
        };
        EXPECT_EQ(zeb_serv_strtok_s(text.data(), nullptr, ",", &position), nullptr);
        EXPECT_EQ(take_violations(), "strtok_s: dmax is NULL 400");
        EXPECT_EQ(refusal(0, ",", &position), "strtok_s: dmax is 0 401");
        EXPECT_EQ(refusal(4097, ",", &position), "strtok_s: dmax exceeds max 403");
        EXPECT_EQ(refusal(4, nullptr, &position), "strtok_s: src is null 400");
        EXPECT_EQ(refusal(4, ",", nullptr), "strtok_s: ptr is null 400");
        EXPECT_EQ(position, text.data());
        EXPECT_EQ(refusal(3, ",", &position), "strtok_s: dest is unterminated 407");
        EXPECT_EQ(position, nullptr);
        EXPECT_EQ(refusal(4, "0123456789ABCDEFG", &position), "strtok_s: src is unterminated 407");
    });
}

} // namespace
} // namespace zeb::test
