// Tables of calls that work in one small buffer, for the bounded helpers.
#pragma once

#include "tests/core/core_test.h"

namespace zeb::test {

// In `before` and `after` a "." stands for a null byte.
struct BufferCase {
    std::string before;
    int (*call)(char* buffer);
    int result;
    std::string after;
    std::string violation{}; // the message, which comes with `result` as its code
};

inline void expect_cases(const std::vector<BufferCase>& cases) {
    for (const BufferCase& each : cases) {
        SCOPED_TRACE("case " + std::to_string(&each - cases.data() + 1) + ' ' + each.violation);
        std::vector<char> buffer(each.before.size());
        std::ranges::replace_copy(each.before, buffer.begin(), '.', '\0');
        EXPECT_EQ(each.call(buffer.data()), each.result);
        std::ranges::replace(buffer, '\0', '.');
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), each.after);
        EXPECT_EQ(take_violations(),
                  each.violation.empty() ? "" : each.violation + ' ' + std::to_string(each.result));
    }
}

// A call of zeb_serv_FUNCTION, in which `b` is the buffer.
#define CALL(function, ...)                                                                        \
    []([[maybe_unused]] char* b) { return zeb_serv_##function(__VA_ARGS__); }

} // namespace zeb::test
