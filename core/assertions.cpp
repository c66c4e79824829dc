// The C++ library's header checks, which -D_GLIBCXX_ASSERTIONS turns on, report a failed check
// through a function of the C++ run-time, which the library does not link. It is defined here
// instead, and does what the run-time's does: it names the check and aborts.
#if defined(_GLIBCXX_ASSERTIONS)

#include <cstdio>
#include <cstdlib>

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl58-cpp): the header declares it so.
namespace std {

void __glibcxx_assert_fail(const char* file, int line, const char* function,
                           const char* condition) noexcept {
    std::fprintf(stderr, "%s:%d: %s: Assertion '%s' failed.\n", file, line, function, condition);
    std::abort();
}

} // namespace std
// NOLINTEND(bugprone-reserved-identifier,cert-dcl58-cpp)

#endif
