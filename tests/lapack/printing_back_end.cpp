// The routines behind caller.f90. Each prints its query and both strings as far as their lengths
// let it read them, trailing blanks dropped, with the lengths as the whole word; it answers 42.
#include <cstddef>
#include <cstdio>

namespace {

int without_trailing_blanks(const char* text, std::size_t length) {
    while (length > 0 && text[length - 1] == ' ') {
        --length;
    }
    return static_cast<int>(length);
}

// The query is a small integer, which its low half holds under either layer.
long print(const char* routine, const int* query, const char* name, const char* options,
           std::size_t name_length, std::size_t options_length) {
    std::printf("%s %d %.*s %zu %.*s %zu\n", routine, *query,
                without_trailing_blanks(name, name_length), name, name_length,
                without_trailing_blanks(options, options_length), options, options_length);
    return 42;
}

} // namespace

extern "C" {

long ILAENV(const int* query, const char* name, const char* options, const void*, const void*,
            const void*, const void*, std::size_t name_length, std::size_t options_length) {
    return print("ILAENV", query, name, options, name_length, options_length);
}

long IPARMQ(const int* query, const char* name, const char* options, const void*, const void*,
            const void*, const void*, std::size_t name_length, std::size_t options_length) {
    return print("IPARMQ", query, name, options, name_length, options_length);
}

long IPARAM2STAGE(const int* query, const char* name, const char* options, const void*, const void*,
                  const void*, const void*, std::size_t name_length, std::size_t options_length) {
    return print("IPARAM2STAGE", query, name, options, name_length, options_length);
}
}
