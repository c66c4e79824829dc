#include "core/platform/platform.h"
#include "core/string_views.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <gnu/libc-version.h>
#include <link.h>
#include <span>
#include <string_view>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Takes the first field of the line, and the spaces after it, off the line.
std::string_view take_field(std::string_view& line) {
    const std::string_view field = head(line, line.find(' '));
    line.remove_prefix(field.size());
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    return field;
}

// The number that the whole text spells.
template <class Number> bool read_number(std::string_view text, Number& number, int base) {
    const char* const last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, number, base);
    return error == std::errc{} && end == last;
}

// Reads the two numbers of "FIRST<separator>SECOND".
template <class Number>
bool read_pair(std::string_view text, char separator, Number& first, Number& second, int base) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) {
        return false;
    }
    std::string_view after = text;
    after.remove_prefix(at + 1);
    return read_number(head(text, at), first, base) && read_number(after, second, base);
}

// A line of /proc/self/maps: "START-END ACCESS OFFSET MAJOR:MINOR INODE   NAME", all hexadecimal
// but the inode.
struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::uint64_t offset = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::string_view name;

    bool read(std::string_view line) {
        const std::string_view range = take_field(line);
        take_field(line); // access
        const std::string_view offset_number = take_field(line);
        const std::string_view device_numbers = take_field(line);
        const std::string_view inode_number = take_field(line);
        unsigned major_number = 0;
        unsigned minor_number = 0;
        name = line;
        if (!read_pair(range, '-', start, end, 16) || !read_number(offset_number, offset, 16) ||
            !read_pair(device_numbers, ':', major_number, minor_number, 16) ||
            !read_number(inode_number, inode, 10)) {
            return false;
        }
        device = makedev(major_number, minor_number);
        return true;
    }

    // Whether the name leads to the file mapped here.
    bool is_named_by(const char* file) const {
        struct stat status {};
        return stat(file, &status) == 0 && status.st_dev == device && status.st_ino == inode;
    }
};

// A line of /proc/self/maps, with room for a name that fits a FilePath after the fields before it.
// Not on the stack, which may be a small thread's; first calls come one at a time.
constinit std::array<char, PATH_MAX + 128> maps_line{};

// The kernel shows a newline in a name as this, but a backslash as it is, so each one shown may
// stand for either. A name that shows up to this many is read back in every way, and each reading
// is looked up.
constexpr std::string_view shown_newline = "\\012";
constexpr std::size_t most_shown_newlines = 8;

std::size_t count_shown_newlines(std::string_view shown) {
    std::size_t count = 0;
    for (std::size_t at = shown.find(shown_newline); at != std::string_view::npos;
         at = shown.find(shown_newline, at + shown_newline.size())) {
        ++count;
    }
    return count;
}

// Reads back the name shown, taking those of its shown newlines whose bits are set in `newlines`
// as newlines and the others as they are. No reading is longer than the name shown.
void read_back(std::string_view shown, unsigned newlines, FilePath& path) {
    auto out = path.begin();
    for (unsigned bit = 1;; bit <<= 1) {
        const std::size_t at = shown.find(shown_newline);
        if (at == std::string_view::npos) {
            break;
        }
        const bool is_newline = (newlines & bit) != 0;
        out = std::copy_n(shown.begin(), is_newline ? at : at + shown_newline.size(), out);
        if (is_newline) {
            *out++ = '\n';
        }
        shown.remove_prefix(at + shown_newline.size());
    }
    *std::copy(shown.begin(), shown.end(), out) = '\0';
}

// The name of the file mapped at the address, read back from the kernel's text. A name without a
// shown newline is taken as it is, also for a file that has been unlinked or replaced since, as no
// other could be meant. Any other must lead to the mapped file itself.
MappedFile find_mapped_file(std::uintptr_t address, FilePath& path) {
    LineReader maps("/proc/self/maps", maps_line);
    std::string_view line;
    bool is_whole = false;
    Mapping mapping;
    while (maps.next(line, is_whole)) {
        if (!mapping.read(line) || address < mapping.start || address >= mapping.end) {
            continue;
        }
        const std::string_view name = without_unlinked_mark(mapping.name);
        if (!is_whole || name.size() >= path.size()) {
            return MappedFile::too_long;
        }
        const std::size_t newlines = count_shown_newlines(name);
        if (!name.starts_with('/') || newlines > most_shown_newlines) {
            return MappedFile::unknown;
        }
        for (unsigned reading = 0; reading < 1U << newlines; ++reading) {
            read_back(name, reading, path);
            if (newlines == 0 || mapping.is_named_by(path.data())) {
                return MappedFile::named;
            }
        }
        return MappedFile::unknown;
    }
    return MappedFile::unknown;
}

// This library's entry in the dynamic loader's list, or null. _dl_find_object takes no lock and
// reads no symbols.
link_map* own_entry() {
    dl_find_object image{};
    return _dl_find_object(const_cast<char*>(image_start), &image) == 0 ? image.dlfo_link_map
                                                                        : nullptr;
}

// This library's entry, and the namespace that it lies in. False where they cannot be told.
bool find_own_entry(void*& ours, Lmid_t& namespace_id) {
    ours = own_entry();
    return ours != nullptr && dlinfo(ours, RTLD_DI_LMID, &namespace_id) == 0;
}

// The name as loaded, made absolute against the working directory of the time, as the dynamic
// loader noted its folder when it loaded it: links kept. The loader copies its note out without a
// bound, and from no valid address where it could not tell the folder, so first our file must open
// through the note: the system opens only a name shorter than a FilePath. The loader would match
// the name of that attempt to those of the libraries that it has loaded before it opened anything,
// so it is one that no one else gives.
bool find_loaded_from(const char* loaded_as, FilePath& path) {
    void* ours = nullptr;
    Lmid_t namespace_id = LM_ID_BASE;
    if (!find_own_entry(ours, namespace_id)) {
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

// The symbol table is read in place, through the GNU hash table: the library is linked with that
// one alone, and so is each copy of it. _dl_find_object takes no lock.
void* image_definition(const void* address, const char* name) {
    dl_find_object image{};
    if (_dl_find_object(const_cast<void*>(address), &image) != 0) {
        return nullptr;
    }
    const auto start = reinterpret_cast<ElfW(Addr)>(image.dlfo_map_start);
    const auto end = reinterpret_cast<ElfW(Addr)>(image.dlfo_map_end);
    // The dynamic loader makes the tables' addresses absolute where it can write them.
    const auto in_image = [start, end, bias = image.dlfo_link_map->l_addr](ElfW(Addr) pointer) {
        const ElfW(Addr) absolute = pointer >= start && pointer < end ? pointer : pointer + bias;
        return absolute >= start && absolute < end ? absolute : 0;
    };
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const std::uint32_t* hashes = nullptr;
    for (const ElfW(Dyn)* entry = image.dlfo_link_map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        const ElfW(Addr) table = in_image(entry->d_un.d_ptr);
        switch (entry->d_tag) {
        case DT_SYMTAB:
            symbols = reinterpret_cast<const ElfW(Sym)*>(table);
            break;
        case DT_STRTAB:
            names = reinterpret_cast<const char*>(table);
            break;
        case DT_GNU_HASH:
            hashes = reinterpret_cast<const std::uint32_t*>(table);
            break;
        default:
            break;
        }
    }
    if (symbols == nullptr || names == nullptr || hashes == nullptr || hashes[0] == 0) {
        return nullptr;
    }
    // The header, the filter, the buckets and the chains. The header holds the number of buckets,
    // the first symbol in any chain and the filter's size in words.
    const std::uint32_t bucket_count = hashes[0];
    const std::uint32_t first = hashes[1];
    const auto* filter = reinterpret_cast<const ElfW(Addr)*>(hashes + 4);
    const auto* buckets = reinterpret_cast<const std::uint32_t*>(filter + hashes[2]);
    const std::uint32_t* chains = buckets + bucket_count;
    std::uint32_t hash = 5381;
    for (const char* character = name; *character != '\0'; ++character) {
        hash = hash * 33 + static_cast<unsigned char>(*character);
    }
    // A bucket's chain holds the hashes of its symbols, in order; the low bit marks its last.
    for (std::uint32_t index = buckets[hash % bucket_count]; index >= first && index != 0;
         ++index) {
        const std::uint32_t each = chains[index - first];
        const ElfW(Sym)& symbol = symbols[index];
        if ((each | 1) == (hash | 1) && symbol.st_shndx != SHN_UNDEF &&
            std::strcmp(names + symbol.st_name, name) == 0) {
            return reinterpret_cast<void*>(symbol.st_value + image.dlfo_link_map->l_addr);
        }
        if ((each & 1) != 0) {
            break;
        }
    }
    return nullptr;
}

// The kernel's own answer, which the dynamic loader goes by too.
bool is_secure_execution() {
    return getauxval(AT_SECURE) != 0;
}

bool is_in_main_namespace() {
    void* ours = nullptr;
    Lmid_t namespace_id = LM_ID_BASE;
    return !find_own_entry(ours, namespace_id) || namespace_id == LM_ID_BASE;
}

// The loader names the library as it was asked to open it, or as it found it, as dladdr does.
OwnImage own_image() {
    const link_map* ours = own_entry();
    return {ours != nullptr, ours != nullptr ? ours->l_name : nullptr};
}

// RTLD_NODELETE sticks to the library once any dlopen of it asks.
bool keep_loaded() {
    static constinit std::atomic<bool> is_kept{false};
    if (is_kept.load(std::memory_order_relaxed)) {
        return true;
    }
    const OwnImage ours = own_image();
    const bool is_now_kept = ours.is_placed && ours.file != nullptr &&
                             dlopen(ours.file, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    is_kept.store(is_now_kept, std::memory_order_relaxed);
    return is_now_kept;
}

bool empty_in_children(void* region, std::size_t size) {
    const int saved = errno;
    const bool is_emptied = madvise(region, size, MADV_WIPEONFORK) == 0;
    errno = saved;
    return is_emptied;
}

bool is_first_thread() {
    return gettid() == getpid();
}

// The dynamic loader's record of the main namespace, the only one that opens back ends, as the
// debuggers find it: through the executable's DT_DEBUG entry. The symbol _r_debug may name a copy
// of it that the executable took at its start. Null where the executable has no such entry.
const r_debug* find_loaders_record() {
    const auto* headers = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
    const std::span<const ElfW(Phdr)> program(headers,
                                              headers != nullptr ? getauxval(AT_PHNUM) : 0);
    const auto of_type = [program](ElfW(Word) type) {
        return std::ranges::find_if(program,
                                    [type](const auto& each) { return each.p_type == type; });
    };
    const auto own = of_type(PT_PHDR);
    const auto dynamic = of_type(PT_DYNAMIC);
    if (own == program.end() || dynamic == program.end()) {
        return nullptr;
    }
    const ElfW(Addr) bias = reinterpret_cast<ElfW(Addr)>(headers) - own->p_vaddr;
    for (const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(bias + dynamic->p_vaddr);
         entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_DEBUG) {
            return reinterpret_cast<const r_debug*>(entry->d_un.d_ptr);
        }
    }
    return nullptr;
}

// Found once: a child that reads the program's headers, which it has not touched, takes a fault
// for each page of them.
const r_debug* loaders_record() {
    static constinit std::atomic<const r_debug*> record{nullptr};
    static constinit std::atomic<bool> is_found{false};
    if (!is_found.load(std::memory_order_acquire)) {
        record.store(find_loaders_record(), std::memory_order_relaxed);
        is_found.store(true, std::memory_order_release);
    }
    return record.load(std::memory_order_relaxed);
}

// The loader adds a library to its list, under the lock that the fork may have left held, once it
// has mapped it.
bool is_search_untouched(const char* file, const char* candidate) {
    const r_debug* record = loaders_record();
    if (record == nullptr || record->r_state != r_debug::RT_CONSISTENT) {
        return false;
    }
    const auto libraries = [record](const auto& is_it) {
        for (const link_map* map = record->r_map; map != nullptr; map = map->l_next) {
            if (is_it(*map)) {
                return true;
            }
        }
        return false;
    };
    if (libraries([file](const link_map& map) {
            const char* slash = map.l_name != nullptr ? std::strrchr(map.l_name, '/') : nullptr;
            return slash != nullptr && std::strcmp(slash + 1, file) == 0;
        })) {
        return false;
    }
    struct stat status {};
    if (stat(candidate, &status) != 0) {
        return true;
    }
    LineReader maps("/proc/self/maps", maps_line);
    std::string_view line;
    bool is_whole = false;
    bool is_read = false;
    Mapping mapping;
    while (maps.next(line, is_whole)) {
        is_read = true;
        if (mapping.read(line) && mapping.device == status.st_dev &&
            mapping.inode == status.st_ino && mapping.offset == 0 &&
            !libraries(
                [start = mapping.start](const link_map& map) { return map.l_addr == start; })) {
            return false;
        }
    }
    return is_read;
}

[[gnu::hot]] bool is_loader_list_changing() {
    const r_debug* record = loaders_record();
    return record != nullptr && record->r_state != r_debug::RT_CONSISTENT;
}

// The kernel's count of the process's threads, in the line "Threads:\tN" of its status. With a
// buffer of its own: a fork handler asks, without the lock that keeps the shared one.
bool is_only_thread() {
    constexpr std::string_view label = "Threads:";
    std::array<char, 64> line_buffer{};
    LineReader status("/proc/self/status", line_buffer);
    std::string_view line;
    bool is_whole = false;
    while (status.next(line, is_whole)) {
        if (starts_with(line, label)) {
            line.remove_prefix(label.size());
            line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
            return line == "1";
        }
    }
    return false;
}

bool call_around_fork(ForkHandler prepare, ForkHandler parent, ForkHandler child) {
    return __register_atfork(prepare, parent, child, const_cast<char*>(image_start)) == 0;
}

void take_pending(int signal) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    const timespec no_wait{};
    while (sigtimedwait(&only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
}

ThreadNumber this_thread_number() {
    return gettid();
}

bool is_thread_alive(ThreadNumber thread) {
    const int saved = errno;
    const bool is_alive = tgkill(getpid(), static_cast<pid_t>(thread), 0) == 0 || errno != ESRCH;
    errno = saved;
    return is_alive;
}

// The C library's code has unwind tables but where a stack begins: the start of a thread ends
// the chain with an undefined return address, but the start of a context made by makecontext
// has no table at all.
bool starts_a_stack(std::uintptr_t address) {
    Dl_info c_library{};
    Dl_info code{};
    return dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &c_library) != 0 &&
           dladdr(reinterpret_cast<void*>(address), &code) != 0 &&
           code.dli_fbase == c_library.dli_fbase;
}

} // namespace zeb::platform
