/*
 * Formats text into buffers of a known size, and carries text to and from streams and strings in
 * the manner of printf and scanf. The variadic functions that fill a caller's buffer hand their
 * arguments to their va_list twins, which end in format_into, where the sizes are enforced. There
 * a text that does not fit gives -1 and still leaves the buffer terminated. The others go straight
 * to the C library, save zeb_serv_fprintf_s, which formats into a fixed buffer before it writes.
 */
#include "core/bounds.h"
#include "core/variadic.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <zeb_core.h>

using namespace zeb;

namespace {

// vsnprintf counts in an int.
constexpr std::size_t largest_buffer = std::size_t{1} << 31;
// The count with which a text that does not fit is cut and kept.
constexpr std::size_t truncating_count = SIZE_MAX;

// Returns the length of a text that fits `size` bytes; otherwise -1.
int format_into(char* dest, std::size_t size, bool keeps_cut_text, const char* fmt,
                va_list arguments) {
    // These cases leave dest untouched; the write to dest[size - 1] below needs a size of at least
    // 1.
    if (fmt == nullptr || dest == nullptr || size == 0) {
        return -1;
    }
    // A size of SIZE_MAX becomes 2^31 here, and the longest length that an int can hold, 2^31 - 1,
    // still fits it.
    size = std::min(size, largest_buffer);
    const int length = std::vsnprintf(dest, size, fmt, arguments);
    // Ends the buffer even if vsnprintf failed midway. A text that fits has its own null at or
    // before this byte, so it is not harmed.
    dest[size - 1] = '\0';
    if (length >= 0 && static_cast<std::size_t>(length) < size) {
        return length;
    }
    // After a failure the buffer's content cannot be relied on, so it is emptied even where a cut
    // text would be kept.
    if (length < 0 || !keeps_cut_text) {
        dest[0] = '\0';
    }
    return -1;
}

} // namespace

int zeb_serv_vsprintf_s(char* dest, size_t dmax, const char* fmt, va_list arguments) {
    return format_into(dest, dmax, false, fmt, arguments);
}

int zeb_serv_vsnprintf_s(char* dest, size_t dmax, size_t count, const char* fmt,
                         va_list arguments) {
    // A count below dmax is itself the limit, and the cut text stays: count 4 and dmax 10 turn
    // "abcdef" into "abcd", with -1 returned. Since count < dmax, count + 1 cannot overflow. A
    // larger count leaves dmax as the limit, and a cut text is then emptied unless the count is
    // truncating_count.
    return count < dmax ? format_into(dest, count + 1, true, fmt, arguments)
                        : format_into(dest, dmax, count == truncating_count, fmt, arguments);
}

int zeb_serv_vfprintf_s(FILE* stream, const char* fmt, va_list arguments) {
    return std::vfprintf(stream, fmt, arguments);
}

int zeb_serv_vfprintf_stdout_s(const char* fmt, va_list arguments) {
    return std::vfprintf(stdout, fmt, arguments);
}

int zeb_serv_vfprintf_stderr_s(const char* fmt, va_list arguments) {
    return std::vfprintf(stderr, fmt, arguments);
}

int zeb_serv_fprintf_s(FILE* stream, const char* fmt, ...) {
    VariadicArguments arguments;
    va_start(arguments.list, fmt);
    std::array<char, text_size> text{};
    // A null format is not a dropped text: the buffer stays all zeros, and an empty string is
    // written.
    const bool is_dropped =
        fmt != nullptr && format_into(text.data(), text.size(), false, fmt, arguments.list) < 0;
    if (stream == nullptr) {
        return 1;
    }
    // A text too long for the buffer is dropped whole, not written in part. On success the result
    // is that of fputs, not a count of characters.
    return is_dropped ? -1 : std::fputs(text.data(), stream);
}

int zeb_serv_sprintf_s(char* dest, size_t dmax, const char* fmt, ...) {
    VariadicArguments arguments;
    va_start(arguments.list, fmt);
    return zeb_serv_vsprintf_s(dest, dmax, fmt, arguments.list);
}

int zeb_serv_snprintf_s(char* dest, size_t dmax, size_t count, const char* fmt, ...) {
    VariadicArguments arguments;
    va_start(arguments.list, fmt);
    return zeb_serv_vsnprintf_s(dest, dmax, count, fmt, arguments.list);
}

int zeb_serv_printf_s(const char* fmt, ...) {
    VariadicArguments arguments;
    va_start(arguments.list, fmt);
    return std::vfprintf(stdout, fmt, arguments.list);
}

int zeb_serv_fprintf_stdout_s(const char* fmt, ...) {
    VariadicArguments arguments;
    va_start(arguments.list, fmt);
    return std::vfprintf(stdout, fmt, arguments.list);
}

int zeb_serv_fprintf_stderr_s(const char* fmt, ...) {
    VariadicArguments arguments;
    va_start(arguments.list, fmt);
    return std::vfprintf(stderr, fmt, arguments.list);
}

int zeb_serv_sscanf_s(const char* str, const char* fmt, ...) {
    VariadicArguments arguments;
    va_start(arguments.list, fmt);
    return std::vsscanf(str, fmt, arguments.list);
}

int zeb_serv_fscanf_s(FILE* stream, const char* fmt, ...) {
    VariadicArguments arguments;
    va_start(arguments.list, fmt);
    return std::vfscanf(stream, fmt, arguments.list);
}
