#include "tests/support/guarded_page.h"

#include <cstring>
#include <stdexcept>
#include <sys/mman.h>

namespace zeb::test {
namespace {

constexpr std::size_t page_size = 4096;

} // namespace

GuardedPage::GuardedPage()
    : page_(static_cast<char*>(
          mmap(nullptr, 2 * page_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {
    if (mprotect(page_, page_size, PROT_READ | PROT_WRITE) != 0) {
        throw std::runtime_error("cannot map a guarded page");
    }
}

GuardedPage::~GuardedPage() {
    munmap(page_, 2 * page_size);
}

void* GuardedPage::put(const void* bytes, std::size_t size) {
    return std::memcpy(page_ + page_size - size, bytes, size);
}

} // namespace zeb::test
