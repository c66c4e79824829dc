// Forks at many moments of a first call that loads the back end on another thread, each time in a
// new process that has not used the library yet, a child that makes a first call of its own. Prints
// a line for each child: "right" for the right answer, or else what the child printed, with
// "[status N]" or "[signal N]" for how it ended.
//     loading_forks MOMENTS MICROSECONDS_BETWEEN_MOMENTS
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern "C" double ddot_(const int* n, const double* x, const int* incx, const double* y,
                        const int* incy);

namespace {

constexpr double right_answer = 11;

double dot() {
    const int n = 2;
    const int one = 1;
    const std::array x{1.0, 2.0};
    const std::array y{3.0, 4.0};
    return ddot_(&n, x.data(), &one, y.data(), &one);
}

std::string how_it_ended(int status) {
    return WIFEXITED(status) ? "[status " + std::to_string(WEXITSTATUS(status)) + "]"
                             : "[signal " + std::to_string(WTERMSIG(status)) + "]";
}

// In a process of its own: a thread makes the first call, and the fork comes after the moment.
[[noreturn]] void fork_during_loading(std::chrono::microseconds moment) {
    std::array<int, 2> output{};
    if (pipe(output.data()) != 0) {
        _exit(1);
    }
    std::thread(dot).detach();
    std::this_thread::sleep_for(moment);
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);
        dup2(output[1], STDOUT_FILENO);
        std::printf(dot() == right_answer ? "right" : "wrong");
        std::fflush(stdout);
        _exit(0);
    }
    close(output[1]);
    std::string printed;
    std::array<char, 256> chunk{};
    for (ssize_t count = 0; (count = read(output[0], chunk.data(), chunk.size())) > 0;) {
        printed.append(chunk.data(), count);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!printed.empty() && printed.back() == '\n') {
        printed.pop_back();
    }
    const std::string line =
        (printed == "right" && status == 0 ? printed : printed + how_it_ended(status)) + '\n';
    write(STDOUT_FILENO, line.data(), line.size());
    _exit(0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MOMENTS MICROSECONDS_BETWEEN_MOMENTS\n", argv[0]);
        return 1;
    }
    const int moments = std::atoi(argv[1]);
    const std::chrono::microseconds between(std::atoi(argv[2]));
    for (int moment = 0; moment < moments; ++moment) {
        const pid_t process = fork();
        if (process == 0) {
            fork_during_loading(moment * between);
        }
        int status = 0;
        if (process < 0 || waitpid(process, &status, 0) != process || status != 0) {
            std::printf("the process of moment %d %s\n", moment, how_it_ended(status).c_str());
            return 1;
        }
    }
    return 0;
}
