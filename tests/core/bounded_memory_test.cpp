#include "tests/core/buffer_cases.h"

namespace zeb::test {
namespace {

constexpr std::size_t limit = 268'435'456;

TEST(BoundedMemory, CopiesMovesAndRefusals) {
    Scenario().check([] {
        EXPECT_EQ(zeb_serv_set_mem_constraint_handler_s(note_violation), nullptr);
        // clang-format off
        expect_cases({
            {"###",    CALL(memcpy_s, b, 3, "ab", 2),          0,   "ab#"},
            {"ab",     CALL(memcpy_s, b, limit, b, 2),         0,   "ab"},
            {"ab###",  CALL(memcpy_s, b + 2, 3, b, 2),         0,   "abab#"},
            {"#",      CALL(memcpy_s, nullptr, 0, b, 1),       400, "#",    "memcpy_s: dest is NULL"},
            {"#",      CALL(memcpy_s, b, 0, "", 0),            401, "#",    "memcpy_s: dmax is 0"},
            {"#",      CALL(memcpy_s, b, limit + 1, "", 0),    403, "#",    "memcpy_s: dmax exceeds max"},
            {"###",    CALL(memcpy_s, b, 2, nullptr, 0),       401, "..#",  "memcpy_s: smax is 0"},
            {"###",    CALL(memcpy_s, b, 2, nullptr, 3),       403, "..#",  "memcpy_s: smax exceeds dmax"},
            {"###",    CALL(memcpy_s, b, 2, nullptr, 1),       400, "..#",  "memcpy_s: src is NULL"},
            {"##ab",   CALL(memcpy_s, b, 3, b + 2, 1),         404, "...b", "memcpy_s: overlap undefined"},
            {"ab##",   CALL(memcpy_s, b + 1, 2, b, 2),         404, "a..#", "memcpy_s: overlap undefined"},

            {"abcdef", CALL(memmove_s, b, 6, b + 1, 5),        0,   "bcdeff"},
            {"abcdef", CALL(memmove_s, b + 1, 5, b, 5),        0,   "aabcde"},
            {"#",      CALL(memmove_s, nullptr, 1, b, 1),      400, "#",    "memmove_s: dest is null"},
            {"#",      CALL(memmove_s, b, 0, "", 1),           401, "#",    "memmove_s: dmax is 0"},
            {"#",      CALL(memmove_s, b, limit + 1, "", 1),   403, "#",    "memmove_s: dmax exceeds max"},
            {"##",     CALL(memmove_s, b, 2, "", 0),           401, "..",   "memmove_s: smax is 0"},
            {"##",     CALL(memmove_s, b, 2, "abc", 3),        403, "..",   "memmove_s: smax exceeds max"},
            {"##",     CALL(memmove_s, b, 2, nullptr, 1),      400, "..",   "memmove_s: src is null"},

            {"ab##",   CALL(memcpy_unbounded_s, b + 2, 4 * limit, b, 2),  0,   "abab"},
            {"##",     CALL(memcpy_unbounded_s, b, 2, "", 0),             401, "##",  "memcpy_s: smax is 0"},
            {"#ab",    CALL(memcpy_unbounded_s, b, 2, b + 1, 1),          404, "#ab", "memcpy_s: overlap undefined"},
            {"abc",    CALL(memmove_unbounded_s, b + 1, 4 * limit, b, 2), 0,   "aab"},
            {"##",     CALL(memmove_unbounded_s, b, 2, "abc", 3),         403, "##",  "memmove_s: smax exceeds max"},
        });
        // clang-format on
    });
}

TEST(BoundedMemory, ThePrimitivesTouchExactlyTheirBytes) {
    std::string bytes(72, '#');
    zeb_serv_mem_prim_set(&bytes[1], 70, 0x100 + 'x');
    EXPECT_EQ(bytes, '#' + std::string(70, 'x') + '#');
    zeb_serv_mem_prim_move(&bytes[1], bytes.data(), 70);
    EXPECT_EQ(bytes, "##" + std::string(69, 'x') + '#');
    zeb_serv_mem_prim_set(nullptr, 0, 0);
    zeb_serv_mem_prim_move(nullptr, nullptr, 0);
}

} // namespace
} // namespace zeb::test
