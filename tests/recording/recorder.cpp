#include "tests/recording/recorder.h"

#include <dlfcn.h>
#include <map>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace zeb::test {
namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<Call> calls;
    std::map<std::string, void*> fakes;
};

// Never destroyed: exit-time handlers make calls too.
Recorder& recorder() {
    static auto* const instance = new Recorder;
    return *instance;
}

} // namespace

const Results zeb_recorded_results{0xa1a2a3a4'85a6a7a8, 0xb1b2b3b4'b5b6b7b8, 0xc1c2c3c4'c5c6c7c8,
                                   0xd1d2d3d4'd5d6d7d8};

// Called by zeb_record. Returns the fake to jump to, or null.
extern "C" void* zeb_note_call(const char* library, const char* name, const Frame* frame) {
    const std::lock_guard lock(recorder().mutex);
    recorder().calls.push_back({library, name, *frame});
    return recorder().fakes[name];
}

extern "C" void zeb_invoke(void* function, Frame* frame, Results* results);

Results invoke(const std::string& name, Frame& frame) {
    void* function = dlsym(RTLD_DEFAULT, name.c_str());
    if (function == nullptr) {
        throw std::invalid_argument(name + " is not exported");
    }
    Results results{};
    zeb_invoke(function, &frame, &results);
    return results;
}

Frame numbered_frame(Word base) {
    Frame frame{};
    std::iota(frame.integer.begin(), frame.integer.end(), base + 1);
    std::iota(frame.stack.begin(), frame.stack.end(), base + 7);
    return frame;
}

std::vector<Call> take_calls() {
    const std::lock_guard lock(recorder().mutex);
    return std::exchange(recorder().calls, {});
}

void serve_address(const std::string& name, void* fake) {
    const std::lock_guard lock(recorder().mutex);
    recorder().fakes[name] = fake;
}

} // namespace zeb::test
