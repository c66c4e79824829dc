// The services that a first program needs. A loaded name that is defined here is exported.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <zeb_core.h>

extern "C" const char* openblas_get_config();

namespace {

constexpr int incorrect_parameter_message = 6;
constexpr int no_workspace_message = 8;
constexpr int out_of_memory = 1000; // as cblas_xerbla_malloc_error reports it

using Text = std::array<char, 256>;

// A routine's name may end at its length, in blanks or in a NUL.
Text routine_name(const char* name, int length) {
    Text text{};
    if (name != nullptr && length > 0) {
        std::snprintf(text.data(), text.size(), "%.*s", length, name);
    }
    text[std::strcspn(text.data(), " ")] = '\0';
    return text;
}

Text version() {
    Text text{};
    std::snprintf(text.data(), text.size(), "ZEB %s stand-in back end on %s", ZEB_VERSION,
                  openblas_get_config());
    return text;
}

} // namespace

// libzeb_rt keeps the handler, and the stand-in has no fatal condition of its own to give it.
int ZEB_SET_EXIT_HANDLER(zeb_exit_handler /*handler*/) {
    return 0;
}

// Prints and returns: the routine that found the fault gives up, the program goes on.
void cdecl_xerbla(const char* srname, const zeb_int* info, int length) {
    const Text name = routine_name(srname, length);
    if (*info == out_of_memory) {
        zeb_serv_print(0, no_workspace_message, 1, name.data());
    } else {
        zeb_serv_print(0, incorrect_parameter_message, 2, static_cast<int>(*info), name.data());
    }
}

void xerbla(const char* srname, const zeb_int* info, size_t srname_length) {
    cdecl_xerbla(srname, info, static_cast<int>(srname_length));
}
extern "C" [[gnu::alias("xerbla")]] decltype(xerbla) xerbla_, XERBLA, XERBLA_;

void ZEB_Get_Version_String(char* buffer, int length) {
    std::snprintf(buffer, std::max(length, 0), "%s", version().data());
}

// Fortran's text is padded with blanks and has no NUL.
void ZEB_GET_VERSION_STRING(char* buffer, int length) {
    const Text text = version();
    const int used = static_cast<int>(std::strlen(text.data()));
    for (int i = 0; i < length; ++i) {
        buffer[i] = i < used ? text[i] : ' ';
    }
}
