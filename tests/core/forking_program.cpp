// Forks while another thread's first call is under way, and prints how the child, which makes two
// first calls of its own, ended: "[child STATUS]". The test preloads a fake that has the other
// thread's search pause before it opens the threading library. Built both position-independent
// and at a fixed address: the child finds the dynamic loader's list through the program's headers.
#include <chrono>
#include <cstdio>
#include <latch>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zeb_core.h>

int main() {
    alarm(10);
    // As in the tests' own scenarios, the target is not called: the fork could copy the recording
    // back end's lock held.
    std::latch forked(1);
    std::thread first_call([&forked] {
        zeb_sdl_lock();
        zeb_sdl_load_function("ZEB_FINALIZE");
        zeb_sdl_unlock();
        forked.wait();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // well into the pause
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);
        ZEB_Free_Buffers();
        ZEB_Get_Max_Threads();
        _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    forked.count_down();
    first_call.join();
    std::printf("[child %d]", WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
    return 0;
}
