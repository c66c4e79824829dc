#include "core/library_search.h"

#include "core/exit_path.h"
#include "core/forks.h"
#include "core/platform/platform.h"
#include "core/process.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <string_view>
#include <unistd.h>

namespace zeb {
namespace {

struct FileEntry {
    BackEnd file;
    std::string_view name;
    // A threading layer's run-time library, which may also lie with the compiler.
    bool is_run_time = false;
};

constexpr std::string_view core_cfg_names = "libzeb_core.dylib";
constexpr std::string_view cdft_core_cfg_names = "libzeb_cdft_core.dylib";
// By the interface layer's code.
constexpr std::array<std::string_view, 2> interface_cfg_names{"libzeb_quorv_lp64.dylib",
                                                              "libzeb_quorv_ilp64.dylib"};

// In the order of BackEnd. Each name ends in a null character, as a literal does.
constexpr std::array<FileEntry, 9> files{{
    {BackEnd::core, core_cfg_names},
    {BackEnd::cluster_core, cdft_core_cfg_names},
    {BackEnd::lp64, interface_cfg_names[0]},
    {BackEnd::ilp64, interface_cfg_names[1]},
    {BackEnd::quorv_thread, "libzeb_quorv_thread.dylib"},
    {BackEnd::sequential, "libzeb_sequential.dylib"},
    {BackEnd::ptk_thread, "libzeb_ptk_thread.dylib"},
    {BackEnd::vomp5, "libvomp5.dylib", true},
    {BackEnd::ptk, "libptk.dylib", true},
}};

// Without a check that could throw, which would need the C++ library: the enumeration has no other
// values.
constexpr const FileEntry& entry_of(BackEnd file) {
    return files[static_cast<std::size_t>(file)];
}

static_assert(std::ranges::all_of(files, [](const FileEntry& each) {
    return &entry_of(each.file) == &each;
}));

// Where a run-time library may lie, from this library's folder.
constexpr std::string_view OMP_Path = "../../compiler/lib/";

// The longest text that a folder may have to take after it: a file's name, with the compiler's
// folder before it if the search looks there.
constexpr std::size_t longest_tail(bool has_compiler_folder) {
    std::size_t longest = 0;
    for (const FileEntry& each : files) {
        const bool is_further = has_compiler_folder && each.is_run_time;
        longest = std::max(longest, (is_further ? OMP_Path.size() : 0) + each.name.size());
    }
    return longest;
}

// A folder to look in, with a trailing "/". One that would make a name too long for the system to
// open, or one not to be trusted, is skipped as if it did not exist, for every file alike.
struct Folder {
    platform::FilePath path{};
    std::size_t length = 0;
    bool is_skipped = false;

    bool operator==(const Folder&) const = default;
};

constinit Folder DispLibPath{};
constinit Folder EXEPath{};
// Set once both are whole. The child of a fork made while another thread was finding them finds
// them again.
constinit std::atomic<bool> folders_are_found{false};

// Keeps the folder of `file`, to serve names up to `longest_tail` long; null stands for a name too
// long to be told, or for one not to be trusted.
void keep_directory(Folder& folder, const char* file, std::size_t longest_tail) {
    const char* slash = file != nullptr ? std::strrchr(file, '/') : nullptr;
    const std::size_t length = slash != nullptr ? slash + 1 - file : 0;
    // The system opens a name that fits a FilePath with its null character.
    folder.is_skipped = file == nullptr || length + longest_tail >= folder.path.size();
    folder.length = folder.is_skipped ? 0 : length;
    folder.path.fill('\0');
    std::copy_n(file, folder.length, folder.path.begin());
}

// Opens the file by the name given, or returns null.
void* open_quietly(const char* name) {
    void* handle = dlopen(name, RTLD_LAZY | RTLD_GLOBAL);
    if (handle == nullptr) {
        dlerror(); // the program must not find our failed attempts there
    }
    return handle;
}

// The search under way, noted for the child of a fork. Such a child has only the thread that
// forked: a search that another thread was making there never ends in it, and may have left the
// dynamic loader's list half changed, or a library in it whose relocation or initialisers never
// finished, which the loader would hand back to the next dlopen as if it were whole.
struct alignas(std::uint64_t) Search {
    pid_t process = 0; // none under way
    BackEnd file = BackEnd::core;
    // The search that this one runs inside, from a back end's initialiser, or else this one.
    BackEnd outermost = BackEnd::core;
    bool is_nested = false;
};
constinit std::atomic<Search> search_under_way{};
static_assert(std::atomic<Search>::is_always_lock_free);
// Only the holder of the lock searches, and a search that its initialisers or signal handlers make
// inside its own runs on the same thread.
constinit std::atomic<ThreadId> searching_thread{0};

// Notes a search for its scope, inside any that it interrupts.
class SearchNote {
public:
    explicit SearchNote(BackEnd file) : outer_(search_under_way.load(std::memory_order_relaxed)) {
        const bool is_nested = outer_.process != 0;
        searching_thread.store(this_thread(), std::memory_order_relaxed);
        search_under_way.store(
            {this_process(), file, is_nested ? outer_.outermost : file, is_nested},
            std::memory_order_release);
    }
    ~SearchNote() { search_under_way.store(outer_, std::memory_order_release); }
    SearchNote(const SearchNote&) = delete;
    SearchNote& operator=(const SearchNote&) = delete;

private:
    Search outer_;
};

// The name that the search tries. Not on the stack, which may be a small thread's: first calls come
// one at a time. One from a back end's initialiser comes here again inside dlopen, which has taken
// its own copy of the name by then.
constinit platform::FilePath candidate{};

// The empty folder, which leaves the search to the dynamic loader.
constinit const Folder dynamic_loaders_search{};

// Every name fits, as keep_directory made sure.
void* try_open(const Folder& folder, std::string_view further, std::string_view name) {
    if (folder.is_skipped) {
        return nullptr;
    }
    auto end = std::copy_n(folder.path.begin(), folder.length, candidate.begin());
    end = std::copy(further.begin(), further.end(), end);
    *std::copy(name.begin(), name.end(), end) = '\0';
    return open_quietly(candidate.data());
}

// The folder of this library, that of the executable where it differs, the further folder in that
// of this library, and the dynamic loader's own search.
void* search(std::string_view file, std::string_view further_directory) {
    void* handle = try_open(DispLibPath, "", file);
    if (handle == nullptr && EXEPath != DispLibPath) {
        handle = try_open(EXEPath, "", file);
    }
    if (handle == nullptr && !further_directory.empty()) {
        handle = try_open(DispLibPath, further_directory, file);
    }
    return handle != nullptr ? handle : try_open(dynamic_loaders_search, "", file);
}

// Whether the search that a fork interrupted had yet to map anything. Where the dynamic loader's
// own search would have found the file cannot be told.
bool is_untouched(BackEnd file) {
    return std::strchr(candidate.data(), '/') != nullptr &&
           platform::is_search_untouched(file_name(file), candidate.data());
}

// False if the executable cannot be found.
bool find_folders() {
    constexpr std::size_t library_tail = longest_tail(true);
    const platform::OwnImage image = platform::own_image();
    if (image.is_placed && image.file != nullptr) {
        keep_directory(DispLibPath, platform::absolute_library_path(image.file), library_tail);
    }
    platform::FilePath executable;
    if (!platform::find_executable(executable)) {
        return false;
    }
    // Its user may have reached the program through a link in a folder of theirs.
    const char* trusted = platform::is_secure_execution() ? nullptr : executable.data();
    keep_directory(EXEPath, trusted, longest_tail(false));
    if (image.is_placed && image.file == nullptr) {
        keep_directory(DispLibPath, trusted, library_tail);
    }
    return true;
}

} // namespace

const char* file_name(BackEnd file) {
    return entry_of(file).name.data();
}

void Init_ZEB_Loader() {
    if (folders_are_found.load(std::memory_order_acquire)) {
        return;
    }
    const bool is_found = find_folders();
    folders_are_found.store(true, std::memory_order_release);
    if (!is_found) {
        report(Fatal::cannot_load_library, "<zeb-loader>", Stream::error);
    }
}

namespace {

// The file's own fork handlers are registered by the time it has opened. In the child of a fork
// that copied another thread's change of the dynamic loader's list, dlopen would wait for ever for
// the loader's lock, which that thread held: nothing is opened there, and a failure ends the child
// without exit-time code, which may wait for the same lock.
void* open_and_note(BackEnd file, std::string_view further_directory) {
    if (is_loader_left_changing()) {
        forgo_exit();
        return nullptr;
    }
    const SearchNote note(file);
    void* handle = search(entry_of(file).name, further_directory);
    if (handle != nullptr) {
        note_file_opened(file);
    }
    return handle;
}

} // namespace

void* open_library(BackEnd file) {
    return open_and_note(file, "");
}

void* ZEB_Load_OMP_Lib(BackEnd file) {
    return open_and_note(file, OMP_Path);
}

std::optional<BackEnd> file_left_half_loaded() {
    if (const std::optional<BackEnd> file = untrusted_file()) {
        return file;
    }
    const Search noted = search_under_way.load(std::memory_order_acquire);
    if (noted.process == 0 || noted.process == this_process()) {
        return std::nullopt;
    }
    // The thread that forked from inside its own search goes on with it.
    if (searching_thread.load(std::memory_order_relaxed) == this_thread() &&
        platform::is_first_thread()) {
        search_under_way.store({this_process(), noted.file, noted.outermost, noted.is_nested},
                               std::memory_order_release);
        return std::nullopt;
    }
    // A search made inside another runs from the initialisers of a library being loaded.
    if (!noted.is_nested && is_untouched(noted.file)) {
        search_under_way.store({}, std::memory_order_release);
        return std::nullopt;
    }
    return noted.outermost;
}

} // namespace zeb
