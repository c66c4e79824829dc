// What the first calls and a fork cost, each against the same back-end files opened directly. A
// first call happens once in a process, so each time is taken in a fresh process of its own: this
// program starts itself again with the measure's name as its argument, and that process writes the
// time in nanoseconds on its standard output. Without arguments it prints, for each measure, its
// name and the fastest of its repetitions, both sides taken in turn; scripts/bench turns the times
// into ratios.
//
// The back end runs on one thread: the parent selects the sequential layer, whose files the direct
// side opens in the order in which the library opens them.
#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <link.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zeb_cblas.h>

extern "C" {
// The back end reports a bad argument through this routine, which a program may replace. The
// distinct first calls pass only zeros, which most routines reject; so replaced, they go on
// quietly.
void xerbla_(const char* /*name*/, const zeb_int* /*info*/, size_t /*length*/) {}
}

namespace {

constexpr int repetitions = 21;
constexpr int forks_per_process = 20;
constexpr std::size_t distinct_first_calls = 1000;

// In the order in which the library opens them for the sequential layer and 32-bit integers.
constexpr std::array<const char*, 3> back_end_files{"libzeb_core.dylib", "libzeb_sequential.dylib",
                                                    "libzeb_quorv_lp64.dylib"};

constexpr auto loaded_names = std::to_array<const char*>({
#define LOADED_NAME(name) #name,
#include "generated/loaded_names.inc"
#undef LOADED_NAME
});

std::int64_t now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "first_calls: %s\n", what.c_str());
    std::exit(EXIT_FAILURE);
}

struct BackEnd {
    void* core = nullptr;
    void* interface = nullptr;
};

// As the library opens them.
BackEnd open_back_end() {
    std::array<void*, back_end_files.size()> handles{};
    for (std::size_t i = 0; i < back_end_files.size(); ++i) {
        const std::string path = std::string(BACK_END_FOLDER "/") + back_end_files[i];
        handles[i] = dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
        if (handles[i] == nullptr) {
            fail(dlerror());
        }
    }
    return {handles.front(), handles.back()};
}

// As the library looks a routine up: in the interface library, then in the core.
void* look_up(const BackEnd& back_end, const char* name) {
    void* address = dlsym(back_end.interface, name);
    return address != nullptr ? address : dlsym(back_end.core, name);
}

const double one = 1;

decltype(cblas_ddot)* direct_ddot(const BackEnd& back_end) {
    void* address = look_up(back_end, "cblas_ddot");
    if (address == nullptr) {
        fail("the back end lacks cblas_ddot");
    }
    return std::bit_cast<decltype(cblas_ddot)*>(address);
}

double call_ddot(decltype(cblas_ddot)* ddot) {
    return ddot(1, &one, 1, &one, 1);
}

// The distinct first calls are of Fortran routines, whose every argument is an address. Each of
// them gets more words than any takes, hidden lengths included, and each word addresses a zeroed
// slot of its own, on a page between two that cannot be touched.
constexpr std::size_t word_count = 40;
constexpr std::size_t slot_size = 64;
// What a routine may write through an argument: a complex scalar.
constexpr std::size_t used_size = 16;

template <std::size_t> using Word = void*;
template <std::size_t... index>
auto routine_of(std::index_sequence<index...>) -> void (*)(Word<index>...);
using Routine = decltype(routine_of(std::make_index_sequence<word_count>()));

class Arguments {
public:
    Arguments() {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* region = mmap(nullptr, 3 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED ||
            mprotect(static_cast<char*>(region) + page, page, PROT_READ | PROT_WRITE) != 0) {
            fail("cannot map the arguments' page");
        }
        page_ = static_cast<unsigned char*>(region) + page;
        page_size_ = page;
        // The last slot ends where the page does.
        slots_ = page_ + page - word_count * slot_size;
        for (std::size_t i = 0; i < word_count; ++i) {
            words_[i] = slots_ + i * slot_size;
        }
    }

    // Clears what an earlier call may have written, and calls.
    void call(Routine routine) {
        for (void* word : words_) {
            std::fill_n(static_cast<unsigned char*>(word), used_size, 0);
        }
        call(routine, std::make_index_sequence<word_count>());
    }

    // After call(): the routine wrote nothing on the page but its slots' first bytes.
    [[nodiscard]] bool kept_to_its_slots() const {
        for (const unsigned char* byte = page_; byte < page_ + page_size_; ++byte) {
            const bool is_used =
                byte >= slots_ && static_cast<std::size_t>(byte - slots_) % slot_size < used_size;
            if (!is_used && *byte != 0) {
                return false;
            }
        }
        return true;
    }

private:
    template <std::size_t... index> void call(Routine routine, std::index_sequence<index...>) {
        routine(words_[index]...);
    }

    unsigned char* page_ = nullptr;
    std::size_t page_size_ = 0;
    unsigned char* slots_ = nullptr;
    std::array<void*, word_count> words_{};
};

Routine as_routine(void* address) {
    return std::bit_cast<Routine>(address);
}

// The library's own exports, through which a call is a stub's.
void* library() {
    static void* const handle = dlopen("libzeb_rt.dylib", RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        fail("libzeb_rt.dylib is not loaded");
    }
    return handle;
}

// The Fortran spelling of a loaded name in capitals, which the stubs of its routine load.
std::string stub_of(std::string_view loaded_name) {
    std::string stub;
    for (const char each : loaded_name) {
        stub += static_cast<char>(std::tolower(static_cast<unsigned char>(each)));
    }
    return stub + '_';
}

// Each measure's two sides. A side's process writes its time; the argv holds the routines of the
// distinct first calls.

std::int64_t first_call(char** /*names*/) {
    const std::int64_t start = now();
    call_ddot(cblas_ddot);
    return now() - start;
}

std::int64_t first_call_direct(char** /*names*/) {
    const std::int64_t start = now();
    const BackEnd back_end = open_back_end();
    call_ddot(direct_ddot(back_end));
    return now() - start;
}

// A fork's child does nothing: what is timed is the fork's handlers and the copy of the process.
std::int64_t fastest_fork() {
    std::int64_t fastest = INT64_MAX;
    for (int i = 0; i < forks_per_process; ++i) {
        const std::int64_t start = now();
        const pid_t child = fork();
        if (child == 0) {
            _exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || status != 0) {
            fail("a fork's child did not end well");
        }
        fastest = std::min(fastest, now() - start);
    }
    return fastest;
}

std::int64_t fork_after_first_call(char** /*names*/) {
    call_ddot(cblas_ddot);
    return fastest_fork();
}

std::int64_t fork_direct(char** /*names*/) {
    open_back_end();
    return fastest_fork();
}

std::int64_t distinct_first_calls_through_stubs(char** names) {
    std::vector<Routine> stubs;
    for (char** name = names; *name != nullptr; ++name) {
        stubs.push_back(as_routine(dlsym(library(), stub_of(*name).c_str())));
    }
    Arguments arguments;
    call_ddot(cblas_ddot);
    const std::int64_t start = now();
    for (const Routine stub : stubs) {
        arguments.call(stub);
    }
    return now() - start;
}

std::int64_t distinct_first_calls_direct(char** names) {
    Arguments arguments;
    const BackEnd back_end = open_back_end();
    call_ddot(direct_ddot(back_end));
    const std::int64_t start = now();
    for (char** name = names; *name != nullptr; ++name) {
        arguments.call(as_routine(look_up(back_end, *name)));
    }
    return now() - start;
}

struct Side {
    const char* name;
    std::int64_t (*measure)(char** names);
};

// Each measure, then its baseline.
constexpr std::array<Side, 6> sides{{
    {"first_call", first_call},
    {"first_call_direct", first_call_direct},
    {"fork", fork_after_first_call},
    {"fork_direct", fork_direct},
    {"distinct_first_calls", distinct_first_calls_through_stubs},
    {"distinct_first_calls_direct", distinct_first_calls_direct},
}};

// Runs one side in a fresh process, and returns the time that it wrote.
std::int64_t run_side(const Side& side, std::vector<char*> names) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        fail("cannot make a pipe");
    }
    posix_spawn_file_actions_t actions{};
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::string program = "/proc/self/exe";
    std::string side_name = side.name;
    names.insert(names.begin(), {program.data(), side_name.data()});
    names.push_back(nullptr);
    pid_t child = 0;
    const int error =
        posix_spawn(&child, program.c_str(), &actions, nullptr, names.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (error != 0) {
        fail("cannot start " + side_name + ": " + std::strerror(error));
    }
    std::string output;
    std::array<char, 64> buffer{};
    for (ssize_t count = 0; (count = read(pipe_ends[0], buffer.data(), buffer.size())) > 0;) {
        output.append(buffer.data(), static_cast<std::size_t>(count));
    }
    close(pipe_ends[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || status != 0 || output.empty()) {
        fail(side_name + " did not end well");
    }
    return std::strtoll(output.c_str(), nullptr, 10);
}

// In a trial's child: stops this library's code from running, so that a routine that calls into it
// dies. Called directly, such a routine would make the library's first call in the direct side.
void forbid_calls_into_library() {
    link_map* library_map = nullptr;
    if (dlinfo(library(), RTLD_DI_LINKMAP, &library_map) != 0) {
        fail("cannot find libzeb_rt.dylib's map");
    }
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t /*size*/, void* map) {
            if (info->dlpi_addr != static_cast<link_map*>(map)->l_addr) {
                return 0;
            }
            const auto page = static_cast<ElfW(Addr)>(sysconf(_SC_PAGESIZE));
            for (std::size_t i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
                    const ElfW(Addr) start = (info->dlpi_addr + segment.p_vaddr) / page * page;
                    const ElfW(Addr) end = info->dlpi_addr + segment.p_vaddr + segment.p_memsz;
                    mprotect(std::bit_cast<void*>(start), end - start, PROT_READ);
                }
            }
            return 1;
        },
        library_map);
}

// Tries a routine in a child of this process, which has the back end loaded: through its stub and
// directly, all its arguments zero. It is taken if both calls return, write only their arguments'
// first bytes and print nothing, and if the direct one does not call this library.
bool is_callable_with_zeros(Routine stub, Routine direct) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        fail("cannot make a pipe");
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        alarm(2); // a routine that loops is not taken either
        Arguments arguments;
        arguments.call(stub);
        const bool kept_by_stub = arguments.kept_to_its_slots();
        forbid_calls_into_library();
        arguments.call(direct);
        std::fflush(nullptr);
        _exit(kept_by_stub && arguments.kept_to_its_slots() ? 0 : 1);
    }
    close(pipe_ends[1]);
    char byte = 0;
    const bool printed = child > 0 && read(pipe_ends[0], &byte, 1) > 0;
    close(pipe_ends[0]);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && status == 0 && !printed;
}

// The first routines of the loaded names, in capitals as the Fortran BLAS and LAPACK load theirs,
// that the back end serves and that take zeros as arguments.
std::vector<std::string> routines_for_distinct_first_calls() {
    call_ddot(cblas_ddot);
    const BackEnd back_end = open_back_end();
    std::vector<std::string> routines;
    for (const std::string_view name : loaded_names) {
        if (routines.size() == distinct_first_calls) {
            break;
        }
        const bool is_in_capitals = std::ranges::all_of(name, [](char each) {
            return std::isupper(static_cast<unsigned char>(each)) != 0 ||
                   std::isdigit(static_cast<unsigned char>(each)) != 0 || each == '_';
        });
        if (!is_in_capitals) {
            continue;
        }
        void* stub = dlsym(library(), stub_of(name).c_str());
        void* target = look_up(back_end, name.data());
        // dlsym also searches a back-end file's needs, and so may find this library's own stub.
        if (stub != nullptr && target != nullptr && target != dlsym(library(), name.data()) &&
            is_callable_with_zeros(as_routine(stub), as_routine(target))) {
            routines.emplace_back(name);
        }
    }
    if (routines.size() < distinct_first_calls) {
        fail("the back end serves too few routines that take zeros");
    }
    return routines;
}

} // namespace

int main(int argc, char** argv) {
    now(); // the clock's first reading may fault its pages in
    if (argc > 1) {
        for (const Side& side : sides) {
            if (std::string_view(argv[1]) == side.name) {
                std::printf("%lld\n", static_cast<long long>(side.measure(argv + 2)));
                return EXIT_SUCCESS;
            }
        }
        fail(std::string("no measure is named ") + argv[1]);
    }

    setenv("ZEB_THREADING_LAYER", "SEQUENTIAL", 1);
    unsetenv("ZEB_INTERFACE_LAYER");
    std::vector<std::string> routines = routines_for_distinct_first_calls();
    std::vector<char*> names;
    names.reserve(routines.size());
    for (std::string& routine : routines) {
        names.push_back(routine.data());
    }

    std::array<std::int64_t, sides.size()> fastest{};
    fastest.fill(INT64_MAX);
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        for (std::size_t i = 0; i < sides.size(); ++i) {
            const bool takes_names = std::string_view(sides[i].name).starts_with("distinct");
            fastest[i] = std::min(fastest[i],
                                  run_side(sides[i], takes_names ? names : std::vector<char*>{}));
        }
    }
    for (std::size_t i = 0; i < sides.size(); ++i) {
        std::printf("%s %lld\n", sides[i].name, static_cast<long long>(fastest[i]));
    }
}
