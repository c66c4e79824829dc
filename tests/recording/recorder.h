// The recording back end as a test sees it: which loaded name was called, and what arrived.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zeb::test {

using Word = std::uint64_t;

// Everything that can carry an argument. record.S knows this layout.
struct Frame {
    std::array<Word, 6> integer;
    std::array<Word, 8> floating; // the low half of each register
    Word rax;
    Word stack_pointer; // the address of the first stack word
    std::array<Word, 48> stack;

    // Integer positions count from 1: six registers, then the stack words.
    Word position(std::size_t n) const { return n <= 6 ? integer.at(n - 1) : stack.at(n - 7); }
};
static_assert(sizeof(Frame) == 512);

struct Results {
    Word rax, rdx, xmm0, xmm1;
};

struct Call {
    std::string library; // "zeb_quorv_lp64"
    std::string name;
    Frame frame;
};

// The calls since the last time, oldest first.
std::vector<Call> take_calls();

// After recording a call of this loaded name, the back end jumps to `fake`.
void serve_address(const std::string& name, void* fake);

// The same for a typed function, such as +[](int n) { ... }.
template <class Function> void serve(const std::string& name, Function* fake) {
    serve_address(name, reinterpret_cast<void*>(fake));
}

// What a recorded call returns if no fake serves it.
extern "C" const Results zeb_recorded_results;

// Calls an export with exactly this frame, whatever its declaration says, and writes the stack
// words and their address back into the frame.
Results invoke(const std::string& name, Frame& frame);

// Integer position n holds base + n.
Frame numbered_frame(Word base);

template <class T> Word word(T* pointer) {
    return reinterpret_cast<Word>(pointer);
}

} // namespace zeb::test
