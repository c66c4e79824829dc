#pragma once

namespace zeb {

inline constexpr int message_count = 1415;

// The printf format of a number from 0 to message_count - 1.
const char* built_in_message(int number);

} // namespace zeb
