// FFTW's Fortran routines for the ILP64 library. FFTW's own take 32-bit integers, so each that has
// one gets a "wide_" function here, which the library exports in its place. They reach FFTW's under
// its second spelling, with two underscores.
#include <array>
#include <cstdarg>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>

namespace {

using Routine = void(...);

constexpr std::size_t most_arguments = 13; // behind the plan

// Room for any real rank: 64 dimensions longer than 1 would not fit into memory.
using Integers = std::array<int, 64>;

bool narrow(const std::int64_t* values, std::int64_t count, Integers& narrowed) {
    if (count < 0 || count > std::ssize(narrowed)) {
        return false;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        if (!std::in_range<int>(values[i])) {
            return false;
        }
        narrowed[i] = static_cast<int>(values[i]);
    }
    return true;
}

// The shape has a letter for each argument behind the plan: '.' is data, 'i' an integer, 'R' the
// rank and 'r' an array of that length, 'H' and 'h' the same for the rank of the batch.
// What 32 bits cannot hold gets no plan.
void plan_narrowed(Routine* planner, std::string_view shape, void** plan, std::va_list rest) {
    std::array<Integers, most_arguments> integers;
    std::array<void*, most_arguments> arguments{};
    std::int64_t rank = 0;
    std::int64_t batch_rank = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        arguments[i] = va_arg(rest, void*);
        const char letter = shape[i];
        if (letter == '.') {
            continue;
        }
        const auto* values = static_cast<const std::int64_t*>(arguments[i]);
        rank = letter == 'R' ? *values : rank;
        batch_rank = letter == 'H' ? *values : batch_rank;
        if (!narrow(values, letter == 'r' ? rank : letter == 'h' ? batch_rank : 1, integers[i])) {
            *plan = nullptr;
            return;
        }
        arguments[i] = integers[i].data();
    }
    std::apply([&](auto... pointers) { planner(plan, pointers...); }, arguments);
}

template <class... Rest> void widen_success(Routine* routine, std::int64_t* success, Rest... rest) {
    int narrow_success = 0;
    routine(&narrow_success, rest...);
    *success = narrow_success;
}

// The program's routine that delivers wisdom, a character in an integer at a time.
struct Reader {
    void (*read_char)(std::int64_t* character, void* data);
    void* data;
};

void read_narrowed(int* character, Reader* reader) {
    std::int64_t wide = 0;
    reader->read_char(&wide, reader->data);
    *character = static_cast<int>(wide);
}

} // namespace

#define WIDE_PLANNER(name, shape)                                                                  \
    extern "C" Routine name##__;                                                                   \
    extern "C" void wide_##name##_(void** plan, ...) {                                             \
        std::va_list rest;                                                                         \
        va_start(rest, plan);                                                                      \
        plan_narrowed(name##__, shape, plan, rest);                                                \
        va_end(rest);                                                                              \
    }
#define PLANNER(name, shape)                                                                       \
    WIDE_PLANNER(dfftw_plan_##name, shape) WIDE_PLANNER(sfftw_plan_##name, shape)

PLANNER(dft_1d, "i..ii")
PLANNER(dft_2d, "ii..ii")
PLANNER(dft_3d, "iii..ii")
PLANNER(dft, "Rr..ii")
PLANNER(many_dft, "Rri.rii.riiii")
PLANNER(guru_dft, "RrrrHhhh..ii")
PLANNER(guru_split_dft, "RrrrHhhh....i")

PLANNER(dft_r2c_1d, "i..i")
PLANNER(dft_r2c_2d, "ii..i")
PLANNER(dft_r2c_3d, "iii..i")
PLANNER(dft_r2c, "Rr..i")
PLANNER(many_dft_r2c, "Rri.rii.riii")
PLANNER(guru_dft_r2c, "RrrrHhhh..i")
PLANNER(guru_split_dft_r2c, "RrrrHhhh...i")

PLANNER(dft_c2r_1d, "i..i")
PLANNER(dft_c2r_2d, "ii..i")
PLANNER(dft_c2r_3d, "iii..i")
PLANNER(dft_c2r, "Rr..i")
PLANNER(many_dft_c2r, "Rri.rii.riii")
PLANNER(guru_dft_c2r, "RrrrHhhh..i")
PLANNER(guru_split_dft_c2r, "RrrrHhhh...i")

PLANNER(r2r_1d, "i..ii")
PLANNER(r2r_2d, "ii..iii")
PLANNER(r2r_3d, "iii..iiii")
PLANNER(r2r, "Rr..ri")
PLANNER(many_r2r, "Rri.rii.riiri")
PLANNER(guru_r2r, "RrrrHhhh..ri")

// plan_with_nthreads needs nothing: a number of threads is all in its low half.
#define WIDE_SERVICES(prefix)                                                                      \
    extern "C" Routine prefix##init_threads__, prefix##import_system_wisdom__,                     \
        prefix##import_wisdom__;                                                                   \
    extern "C" void wide_##prefix##init_threads_(std::int64_t* success) {                          \
        widen_success(prefix##init_threads__, success);                                            \
    }                                                                                              \
    extern "C" void wide_##prefix##import_system_wisdom_(std::int64_t* success) {                  \
        widen_success(prefix##import_system_wisdom__, success);                                    \
    }                                                                                              \
    extern "C" void wide_##prefix##import_wisdom_(                                                 \
        std::int64_t* success, decltype(Reader::read_char) read_char, void* data) {                \
        Reader reader{read_char, data};                                                            \
        widen_success(prefix##import_wisdom__, success, read_narrowed, &reader);                   \
    }

WIDE_SERVICES(dfftw_)
WIDE_SERVICES(sfftw_)
