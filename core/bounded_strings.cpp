// The order of the checks, the texts and what each violation does to the destination differ from
// function to function. Back ends rely on them as they are.
#include "core/bounds.h"
#include "core/own_exports.h"

#include <cstdint>
#include <zeb_core.h>

using namespace zeb;

namespace {

// Shared by all the string functions below, and separate from the handler of the memory functions.
constinit ConstraintHandler str_handler;

constexpr std::size_t most_delimiters = 16;

int refuse(Violation code, const char* message) {
    zeb_serv_invoke_safe_str_constraint_handler(message, nullptr, code);
    return code;
}

// Needs a dest that is not null and has room for at least one byte. Only the first byte is
// cleared; whatever was written after it stays.
int clear_and_refuse(char* dest, Violation code, const char* message) {
    dest[0] = '\0';
    return refuse(code, message);
}

// Whether the one that lies lower has run into the other, having come so far.
bool have_met(const char* dest, std::size_t written, const char* src, std::size_t read) {
    // With dest at 100 and src at 103, they meet once 3 characters are written, as the next write
    // would destroy the start of src. With src at 100 and dest at 103, they meet once 3 are read,
    // as the next read would return what was just written. Equal pointers meet at once, with
    // nothing read.
    const auto to = reinterpret_cast<std::uintptr_t>(dest);
    const auto from = reinterpret_cast<std::uintptr_t>(src);
    return to < from ? to + written == from : from + read == to;
}

struct AppendTexts {
    // Used only by append; the plain copies, which do not search for an end, pass null.
    const char* unterminated;
    const char* overlap;
    const char* no_space;
};

// Writes at most `slen` characters and a null, from dest[end] on.
int copy_to(std::size_t end, char* dest, std::size_t dmax, const char* src, std::size_t slen,
            const AppendTexts& texts) {
    // The null must fit too: with dmax 4 and end 0, "abc" fits, but "abcd" fills all four bytes
    // without a null and is refused.
    for (std::size_t i = 0; end + i < dmax; ++i) {
        // Tested before each write, the closing null's included, since that too could land on the
        // first character of src.
        if (have_met(dest, end + i, src, i)) {
            return clear_and_refuse(dest, overlap, texts.overlap);
        }
        // At slen the null is written without reading src, which therefore need not be terminated
        // if it has slen characters. A slen of SIZE_MAX sets no limit, because i stays below dmax.
        dest[end + i] = i == slen ? '\0' : src[i];
        if (dest[end + i] == '\0') {
            return 0;
        }
    }
    return clear_and_refuse(dest, no_space, texts.no_space);
}

int append(char* dest, std::size_t dmax, const char* src, std::size_t slen,
           const AppendTexts& texts) {
    std::size_t end = 0;
    // Finds the null that ends dest. The caller must have made sure that dmax is not 0, because
    // dest[0] is read before any comparison with it.
    while (dest[end] != '\0') {
        // Running into src before the null means that src lies inside the string in dest. Equal
        // pointers are let through here by end > 0, and copy_to refuses them at its first step.
        if (end > 0 && dest + end == src) {
            return clear_and_refuse(dest, overlap, texts.overlap);
        }
        // With dmax 3 and dest holding "abc", end reaches 3 without having met a null.
        if (++end == dmax) {
            return clear_and_refuse(dest, unterminated, texts.unterminated);
        }
    }
    return copy_to(end, dest, dmax, src, slen, texts);
}

enum class Match { delimiter, other, too_many_delimiters };

Match match(char c, const char* delimiters) {
    for (std::size_t i = 0; delimiters[i] != '\0'; ++i) {
        // Sixteen delimiters are accepted. A seventeenth is noticed only if c is none of the first
        // sixteen, so an overlong set may go unreported while each character matches early.
        if (i == most_delimiters) {
            return Match::too_many_delimiters;
        }
        if (delimiters[i] == c) {
            return Match::delimiter;
        }
    }
    return Match::other;
}

// Returns 0 if the arguments can be used. The pointer dmax is tested before it is read, and a
// refusal leaves the caller's position and count unchanged.
int check_strtok(const std::size_t* dmax, const char* src, char* const* ptr) {
    if (dmax == nullptr) {
        return refuse(null_pointer, "strtok_s: dmax is NULL");
    }
    if (*dmax == 0) {
        return refuse(zero_size, "strtok_s: dmax is 0");
    }
    if (*dmax > string_limit) {
        return refuse(too_large, "strtok_s: dmax exceeds max");
    }
    if (src == nullptr) {
        return refuse(null_pointer, "strtok_s: src is null");
    }
    return ptr == nullptr ? refuse(null_pointer, "strtok_s: ptr is null") : 0;
}

// Clears the saved position, so that a further call with a null dest returns null instead of going
// on in a string already given up.
char* abandon_string(char** position, const char* message) {
    *position = nullptr;
    refuse(unterminated, message);
    return nullptr;
}

} // namespace

// With this as the handler, a violation shows only in what the function returns.
void zeb_serv_ignore_handler_s(const char* /*message*/, void* /*reserved*/, int /*error*/) {}

zeb_constraint_handler zeb_serv_set_str_constraint_handler_s(zeb_constraint_handler handler) {
    // Both handler functions forward to a holder if there is one, so that setting and invoking
    // concern the same handler.
    if (auto* holders =
            zeb::state_holders<decltype(zeb_serv_set_str_constraint_handler_s)>(__func__)) {
        return holders(handler);
    }
    return str_handler.install(handler);
}

void zeb_serv_invoke_safe_str_constraint_handler(const char* message, void* reserved, int error) {
    if (auto* holders =
            zeb::state_holders<decltype(zeb_serv_invoke_safe_str_constraint_handler)>(__func__)) {
        return holders(message, reserved, error);
    }
    str_handler.invoke(message, reserved, error);
}

size_t zeb_serv_strnlen_s(const char* s, size_t dmax) {
    // The one violation here that is not reported. The others reach the handler and also give 0.
    if (s == nullptr) {
        return 0;
    }
    std::size_t length = 0;
    if (dmax == 0) {
        refuse(zero_size, "strnlen_s: dmax is 0");
    } else if (dmax > string_limit) {
        refuse(too_large, "strnlen_s: dmax exceeds max");
    } else {
        // The count is compared first, so s[dmax] is never read; without a null among the first
        // dmax characters the result is dmax.
        while (length < dmax && s[length] != '\0') {
            ++length;
        }
    }
    return length;
}

int zeb_serv_strcpy_s(char* dest, size_t dmax, const char* src) {
    if (dest == nullptr) {
        return refuse(null_pointer, "strcpy_s: dest is null");
    }
    // Must come before the check of src, whose refusal writes to dest[0].
    if (dmax == 0) {
        return refuse(zero_size, "strcpy_s: dmax is 0");
    }
    if (dmax > string_limit) {
        return refuse(too_large, "strcpy_s: dmax exceeds max");
    }
    if (src == nullptr) {
        return clear_and_refuse(dest, null_pointer, "strcpy_s: src is null");
    }
    // A string copied onto itself is left as it is; copy_to would take the equal pointers for an
    // overlap and clear it.
    if (dest == src) {
        return 0;
    }
    return copy_to(
        0, dest, dmax, src, SIZE_MAX,
        {nullptr, "strcpy_s: overlapping objects", "strcpy_s: not enough space for src"});
}

int zeb_serv_strncpy_s(char* dest, size_t dmax, const char* src, size_t slen) {
    if (dest == nullptr) {
        return refuse(null_pointer, "strncpy_s: dest is null");
    }
    if (dmax == 0) {
        return refuse(zero_size, "strncpy_s: dmax is 0");
    }
    if (dmax > string_limit) {
        return refuse(too_large, "strncpy_s: dmax exceeds max");
    }
    if (src == nullptr) {
        return clear_and_refuse(dest, null_pointer, "strncpy_s: src is null");
    }
    // Unlike strncat_s, which accepts a slen of 0 and appends nothing, this refuses it and empties
    // dest.
    if (slen == 0) {
        return clear_and_refuse(dest, zero_size, "strncpy_s: slen is zero");
    }
    if (slen > string_limit) {
        return clear_and_refuse(dest, too_large, "strncpy_s: slen exceeds max");
    }
    return copy_to(
        0, dest, dmax, src, slen,
        {nullptr, "strncpy_s: overlapping objects", "strncpy_s: not enough space for src"});
}

int zeb_serv_strcat_s(char* dest, size_t dmax, const char* src) {
    if (dest == nullptr) {
        return refuse(null_pointer, "strcat_s: dest is null");
    }
    // Comes before the checks of dmax, so dest is not known to be writable yet and keeps its
    // content, whereas strcpy_s empties it for a null src.
    if (src == nullptr) {
        return refuse(null_pointer, "strcat_s: src is null");
    }
    if (dmax == 0) {
        return refuse(zero_size, "strcat_s: dmax is 0");
    }
    if (dmax > string_limit) {
        return refuse(too_large, "strcat_s: dmax exceeds max");
    }
    return append(dest, dmax, src, SIZE_MAX,
                  {"strcat_s: dest unterminated", "strcat_s: overlapping objects",
                   "strcat_s: not enough space for src"});
}

int zeb_serv_strncat_s(char* dest, size_t dmax, const char* src, size_t slen) {
    if (dest == nullptr) {
        return refuse(null_pointer, "strncat_s: dest is null");
    }
    if (src == nullptr) {
        return refuse(null_pointer, "strncat_s: src is null");
    }
    if (slen > string_limit) {
        return refuse(too_large, "strncat_s: slen exceeds max");
    }
    if (dmax == 0) {
        return refuse(zero_size, "strncat_s: dmax is 0");
    }
    if (dmax > string_limit) {
        return refuse(too_large, "strncat_s: dmax exceeds max");
    }
    return append(dest, dmax, src, slen,
                  {"strncat_s: dest unterminated", "strncat_s: overlapping objects",
                   "strncat_s: not enough space for src"});
}

char* zeb_serv_strtok_s(char* dest, size_t* dmax, const char* src, char** ptr) {
    if (check_strtok(dmax, src, ptr) != 0) {
        return nullptr;
    }
    // A null dest goes on from where the last call stopped; *dmax must then be the count that the
    // same call left.
    char* at = dest != nullptr ? dest : *ptr;
    if (at == nullptr) {
        return nullptr;
    }
    char* token = nullptr;
    // Leading delimiters match neither branch at the end of the loop and are passed over. With
    // "a,b", dmax 4 and "," as delimiter, the first call returns "a" and leaves *dmax at 2 and
    // *ptr at "b"; the second returns "b" and leaves 1, for the null.
    for (std::size_t left = *dmax; left > 0; ++at, --left) {
        // The end of the string closes the last token. *ptr then stays on the null, so that the
        // next call finds no token and returns null without a report.
        if (*at == '\0') {
            *dmax = left;
            *ptr = token != nullptr ? at : *ptr;
            return token;
        }
        const Match found = match(*at, src);
        if (found == Match::too_many_delimiters) {
            return abandon_string(ptr, "strtok_s: src is unterminated");
        }
        // The delimiter is overwritten to end the token in place, so dest must be writable and the
        // token lives only as long as dest does.
        if (found == Match::delimiter && token != nullptr) {
            *at = '\0';
            *ptr = at + 1;
            *dmax = left - 1;
            return token;
        }
        if (found == Match::other && token == nullptr) {
            token = at;
        }
    }
    // The count ran out before a null was met, so even a token already begun is given up.
    return abandon_string(ptr, "strtok_s: dest is unterminated");
}
