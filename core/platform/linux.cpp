#include "core/platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <span>
#include <string_view>
#include <sys/auxv.h>
#include <unistd.h>

// The linker's marks for the two ends of this image.
extern "C" ZEB_HIDDEN const char image_start[] asm("__ehdr_start");
extern "C" ZEB_HIDDEN const char image_end[] asm("_end");

// What glibc's pthread_atfork calls with the handle of the calling image, a mark from the start
// files, which this library links without. Any address in the image identifies it as well.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the system's name
extern "C" int __register_atfork(void (*prepare)(), void (*parent)(), void (*child)(), void* image);

namespace zeb::platform {
namespace {

// The kernel's name of a file that has been unlinked since it was opened ends in this mark.
std::string_view without_unlinked_mark(std::string_view name) {
    constexpr std::string_view mark = " (deleted)";
    if (name.ends_with(mark)) {
        name.remove_suffix(mark.size());
    }
    return name;
}

enum class MappedFile { named, too_long, unknown };

// Reads a file a line at a time into the buffer given. A line longer than that is cut, and says so.
class LineReader {
public:
    LineReader(const char* file, std::span<char> buffer)
        : descriptor_(open(file, O_RDONLY | O_CLOEXEC)), line_(buffer) {}
    ~LineReader() {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // False at the end of the file, or if it cannot be read.
    bool next(std::string_view& line, bool& is_whole) {
        std::size_t length = 0;
        is_whole = true;
        for (;;) {
            if (next_ == end_ && !refill()) {
                return false; // the kernel ends every line of its files
            }
            const char character = chunk_[next_++];
            if (character == '\n') {
                line = {line_.data(), length};
                return true;
            }
            if (length < line_.size()) {
                line_[length++] = character;
            } else {
                is_whole = false;
            }
        }
    }

private:
    bool refill() {
        const ssize_t count =
            descriptor_ >= 0 ? read(descriptor_, chunk_.data(), chunk_.size()) : -1;
        next_ = 0;
        end_ = count > 0 ? static_cast<std::size_t>(count) : 0;
        return end_ > 0;
    }

    int descriptor_;
    std::span<char> line_;
    std::array<char, 512> chunk_{};
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

// Whether a line of /proc/self/maps, "START-END ACCESS OFFSET DEVICE INODE   NAME", covers the
// address; START and END are hexadecimal.
bool covers(std::string_view line, std::uintptr_t address) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    const char* const last = line.data() + line.size();
    const auto [dash, start_error] = std::from_chars(line.data(), last, start, 16);
    if (start_error != std::errc{} || dash == last || *dash != '-') {
        return false;
    }
    const auto [after_end, end_error] = std::from_chars(dash + 1, last, end, 16);
    return end_error == std::errc{} && start <= address && address < end;
}

std::string_view name_in(std::string_view line) {
    constexpr int fields_before_name = 5;
    for (int field = 0; field < fields_before_name; ++field) {
        line.remove_prefix(std::min(line.find(' '), line.size()));
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    }
    return line;
}

// The name of the file mapped at the address, as the kernel shows it. It writes a newline in a
// name as "\012" but a backslash as it is, so a name with a backslash cannot be read back.
MappedFile find_mapped_file(std::uintptr_t address, FilePath& path) {
    // Room for a name that fits a FilePath after the fields before it. Not on the stack, which may
    // be a small thread's; first calls come one at a time.
    static std::array<char, PATH_MAX + 128> buffer;
    LineReader maps("/proc/self/maps", buffer);
    std::string_view line;
    bool is_whole = false;
    while (maps.next(line, is_whole)) {
        if (!covers(line, address)) {
            continue;
        }
        const std::string_view name = without_unlinked_mark(name_in(line));
        if (!is_whole || name.size() >= path.size()) {
            return MappedFile::too_long;
        }
        if (!name.starts_with('/') || name.find('\\') != std::string_view::npos) {
            return MappedFile::unknown;
        }
        std::copy(name.begin(), name.end(), path.begin());
        path[name.size()] = '\0';
        return MappedFile::named;
    }
    return MappedFile::unknown;
}

// The name as loaded, made absolute against the working directory of the time, as the dynamic
// loader noted its folder when it loaded it: links kept. The loader copies its note out without a
// bound, and from no valid address where it could not tell the folder, so first our file must open
// through the note: the system opens only a name shorter than a FilePath. The loader would match
// the name of that attempt to those of the libraries that it has loaded before it opened anything,
// so it is one that no one else gives.
bool find_loaded_from(const char* loaded_as, FilePath& path) {
    Dl_info image{};
    void* ours = nullptr;
    Lmid_t namespace_id = LM_ID_BASE;
    if (dladdr1(image_start, &image, &ours, RTLD_DL_LINKMAP) == 0 ||
        dlinfo(ours, RTLD_DI_LMID, &namespace_id) != 0) {
        return false;
    }
    const char* const slash = std::strrchr(loaded_as, '/');
    const std::string_view file = slash != nullptr ? slash + 1 : loaded_as;
    constexpr std::string_view in_origin = "${ORIGIN}/./";
    std::array<char, in_origin.size() + NAME_MAX + 1> probe{};
    if (file.size() > NAME_MAX) {
        return false;
    }
    *std::copy(file.begin(), file.end(),
               std::copy(in_origin.begin(), in_origin.end(), probe.begin())) = '\0';
    // The origin is that of the caller, and a sanitizer's dlopen calls the loader from its own
    // library.
    void* handle = dlmopen(namespace_id, probe.data(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        dlerror(); // the program must not find our failed attempt there
        return false;
    }
    dlclose(handle);
    if (handle != ours || dlinfo(ours, RTLD_DI_ORIGIN, path.data()) != 0 || path[0] != '/') {
        return false;
    }
    // The name that opened was the folder, "/./" and our file's name, so the folder, "/" and the
    // name fit.
    auto out = std::find(path.begin(), path.end(), '\0');
    if (out[-1] != '/') {
        *out++ = '/';
    }
    *std::copy(file.begin(), file.end(), out) = '\0';
    return true;
}

} // namespace

// The link's text is free of links already, and still names an executable that has been replaced
// on disk, which realpath could not resolve.
bool find_executable(FilePath& path) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // A text that fills the buffer may have been cut.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return false;
    }
    path[without_unlinked_mark({path.data(), static_cast<std::size_t>(length)}).size()] = '\0';
    return true;
}

// The dynamic loader's note keeps the links of a relative name; the kernel's name of our file is
// the one left where the loader could not tell the folder.
const char* absolute_library_path(const char* loaded_as) {
    static FilePath path;
    if (loaded_as[0] == '/') {
        return loaded_as;
    }
    if (find_loaded_from(loaded_as, path)) {
        return path.data();
    }
    switch (find_mapped_file(reinterpret_cast<std::uintptr_t>(image_start), path)) {
    case MappedFile::named:
        return path.data();
    case MappedFile::too_long:
        return nullptr;
    case MappedFile::unknown:
        break;
    }
    return loaded_as;
}

// dladdr would answer too, but it walks a whole symbol table for every first call.
bool is_inside_this_library(const void* address) {
    const std::less<const void*> is_below;
    return !is_below(address, image_start) && is_below(address, image_end);
}

// The kernel's own answer, which the dynamic loader goes by too.
bool is_secure_execution() {
    return getauxval(AT_SECURE) != 0;
}

void call_in_child_of_fork(ForkHandler child) {
    __register_atfork(nullptr, nullptr, child, const_cast<char*>(image_start));
}

void take_pending(int signal) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    const timespec no_wait{};
    while (sigtimedwait(&only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
}

} // namespace zeb::platform
