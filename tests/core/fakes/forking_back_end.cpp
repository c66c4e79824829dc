// A back end whose initialiser waits for a thread that forks, as one that runs a probe would; or,
// with FORK_ON_LOADING_THREAD set, forks itself. The child makes a first call, and the initialiser
// prints how the child ended. It exports no loaded name.
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zeb_core.h>

namespace {

void probe() {
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);
        ZEB_Free_Buffers();
        _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    std::printf("[probe %d]", WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
}

[[gnu::constructor]] void initialise() {
    if (std::getenv("FORK_ON_LOADING_THREAD") != nullptr) {
        probe();
    } else {
        std::thread(probe).join();
    }
}

} // namespace
