#include "core/bounds.h"
#include "core/format_arguments.h"
#include "core/message_table.h"
#include "core/platform/platform.h"
#include "core/standard_streams.h"
#include "core/variadic.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nl_types.h>
#include <pthread.h>
#include <zeb_core.h>

using namespace zeb;

namespace {

// A printed text is formatted on the stack of its call. A failing first call prints, and the
// program may have no thread-local storage for this library (a static one that opens it), or get it
// from malloc at the thread's first touch.
using Text = std::array<char, text_size>;

// The text that zeb_serv_get_msg returns outlives the call, so it cannot lie on the stack. Each
// thread has its own, so that no other thread's call overwrites it. Only back ends ask for it,
// never a first call.
constinit thread_local Text get_msg_buf{};

constexpr int catalog_set = 1;

enum class Choice { unmade, being_made, made };
constinit std::atomic<Choice> first_msg{Choice::unmade};
constinit bool use_internal_msg = true;
constinit nl_catd message_catalog = nullptr;

bool open_catalog() {
    message_catalog = catopen("zeb_msg.cat", 0);
    return reinterpret_cast<std::intptr_t>(message_catalog) != -1;
}

// Opens the catalog with the process's LANG cut at its first "." (de_DE for de_DE.UTF-8), and
// then gives LANG back its own value: the program and the children that it starts keep it. A value
// that does not fit the buffer is not tried, as its cut might lie beyond what was read.
bool open_catalog_without_codeset() {
    std::array<char, 64> language{};
    if (zeb_serv_getenv("LANG", language.data(), language.size()) <= 0) {
        return false;
    }
    std::array<char, 64> cut = language;
    char* dot = std::strchr(cut.data(), '.');
    if (dot == nullptr) {
        return false;
    }
    *dot = '\0';
    setenv("LANG", cut.data(), 1);
    const bool is_open = open_catalog();
    setenv("LANG", language.data(), 1);
    return is_open;
}

void choose_texts() {
    use_internal_msg = !(open_catalog() || open_catalog_without_codeset());
}

// True once the texts are chosen. No caller waits for another: one that finds the choice under
// way, which may be that of the thread that its signal handler interrupted, prints the built-in
// text.
bool are_texts_chosen() {
    Choice choice = first_msg.load(std::memory_order_acquire);
    if (choice == Choice::unmade && first_msg.compare_exchange_strong(choice, Choice::being_made)) {
        choose_texts();
        first_msg.store(Choice::made, std::memory_order_release);
        return true;
    }
    return choice == Choice::made;
}

const char* text_of(int number) {
    if (number <= 0 || number >= message_count) {
        return "";
    }
    const char* built_in = built_in_message(number);
    if (!are_texts_chosen() || use_internal_msg) {
        return built_in;
    }
    // The caller passes the built-in text's arguments; formatted with others, a translation would
    // read past them or write through them.
    const char* translated = catgets(message_catalog, catalog_set, number, built_in);
    return takes_same_arguments(translated, built_in) ? translated : built_in;
}

// A text that does not fit becomes the empty one.
const char* format(Text& buffer, const char* fmt, VariadicArguments& arguments) {
    return zeb_serv_vsprintf_s(buffer.data(), buffer.size(), fmt, arguments.list) < 0
               ? ""
               : buffer.data();
}

bool is_pending(int signal) {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, signal) == 1;
}

// A message written to a pipe whose reader has gone must not end the process by SIGPIPE: the exit
// path that follows a fatal one has yet to call the program's handler. So the calling thread blocks
// SIGPIPE while it writes, and takes back the one that the write raised. One that was pending
// before is the program's, and stays pending.
class SigpipeBlocked {
public:
    SigpipeBlocked() {
        sigset_t sigpipe;
        sigemptyset(&sigpipe);
        sigaddset(&sigpipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &sigpipe, &saved_mask_);
        was_pending_ = is_pending(SIGPIPE);
    }
    ~SigpipeBlocked() {
        if (!was_pending_ && is_pending(SIGPIPE)) {
            platform::take_pending(SIGPIPE);
        }
        pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    }
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

private:
    sigset_t saved_mask_{};
    bool was_pending_ = false;
};

// Writes on the library's own streams; a caller's stream is left to the caller. Flushing every
// stream would wait for the lock of each, which a thread that reads standard input holds while it
// waits: exit writes out the others.
void write_and_flush(int to_stderr, const char* text) {
    const SigpipeBlocked blocked;
    if (to_stderr == 1 && stderr != nullptr) {
        zeb_serv_fprintf_stderr_s("%s", text);
    } else {
        zeb_serv_printf_s("%s", text);
    }
    flush_standard_streams();
}

} // namespace

void zeb_serv_print(int to_stderr, int number, int nargs, ...) {
    VariadicArguments arguments;
    va_start(arguments.list, nargs);
    if (number != 0) {
        Text buffer;
        write_and_flush(to_stderr, format(buffer, text_of(number), arguments));
    }
    write_and_flush(to_stderr, "\n");
}

const char* zeb_serv_get_msg(int number, int nargs, ...) {
    VariadicArguments arguments;
    va_start(arguments.list, nargs);
    return nargs > 0 ? format(get_msg_buf, text_of(number), arguments) : text_of(number);
}

void zeb_serv_format_print(int to_stderr, const char* fmt, int nargs, ...) {
    VariadicArguments arguments;
    va_start(arguments.list, nargs);
    if (nargs > 0) {
        Text buffer;
        write_and_flush(to_stderr, format(buffer, fmt, arguments));
    }
}

void zeb_serv_file_format_print(FILE* stream, const char* fmt, int nargs, ...) {
    VariadicArguments arguments;
    va_start(arguments.list, nargs);
    if (nargs > 0) {
        Text buffer;
        zeb_serv_fprintf_s(stream, "%s", format(buffer, fmt, arguments));
    }
}
