#pragma once

#include <cstddef>

namespace zeb::test {

// A page with an unreadable one behind it: reading past a value put here is a crash.
class GuardedPage {
public:
    GuardedPage();
    ~GuardedPage();
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    // Returns the copy, which ends with the page.
    void* put(const void* bytes, std::size_t size);

private:
    char* page_;
};

} // namespace zeb::test
