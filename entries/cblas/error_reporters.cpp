#include "core/bounds.h"

#include <zeb_cblas.h>
#include <zeb_core.h>

namespace {

constexpr int out_of_memory = 1000;

// The number fills a whole word, so that a back end of either integer width reads the same.
void report(const char* name, zeb_int info) {
    cdecl_xerbla(name, &info, static_cast<int>(zeb_serv_strnlen_s(name, zeb::string_limit)));
}

} // namespace

void cblas_xerbla(const char* name, int info) {
    report(name, info);
}

void cblas_xerbla_malloc_error(const char* name) {
    report(name, out_of_memory);
}
