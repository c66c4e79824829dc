// Typed targets for caller.f90. Each prints its arguments on one line, a pointer as '&' and the
// first element behind it.
#include "tests/recording/recorder.h"

#include <cstdint>
#include <iostream>
#include <string_view>
#include <zeb_sparse.h>

namespace {

using zeb::test::serve;

// The whole word under either layer, which shows the sign extension.
using Integer = std::int64_t;
using Array = const float*;
using Descriptor = zeb_sparse_descriptor;
using Handle = zeb_sparse_handle;

constexpr int status = -3;

void show(const auto& value) {
    if constexpr (requires { value.code0; }) {
        std::cout << '{' << value.code0 << ',' << value.code1 << ',' << value.code2 << '}';
    } else if constexpr (requires { value.imag; }) {
        std::cout << '(' << value.real << ',' << value.imag << ')';
    } else if constexpr (requires { *value; }) {
        std::cout << '&';
        show(*value);
    } else {
        std::cout << value;
    }
}

template <class... Arguments> int print(Arguments... arguments) {
    ((std::cout << ' ', show(arguments)), ...);
    std::cout << '\n';
    return status;
}

int sp2m(int operation_a, Descriptor descriptor_a, Handle a, int operation_b,
         Descriptor descriptor_b, Handle b, int code, Handle* c) {
    *c = a + b;
    return print(operation_a, descriptor_a, a, operation_b, descriptor_b, b, code);
}

void csrgemv(const char* option, Array p2, Array p3, Array p4, Array p5, Array p6, Array p7,
             std::size_t length) {
    print(std::string_view(option, length), p2, p3, p4, p5, p6, p7);
}

void imatcopy(const char* order, const char* trans, Array p3, Array p4, Array p5, Array p6,
              Array p7, Array p8, std::size_t order_length, std::size_t trans_length) {
    print(std::string_view(order, order_length), std::string_view(trans, trans_length), p3, p4, p5,
          p6, p7, p8);
}

} // namespace

extern "C" void serve_fakes() {
    serve("zeb_sparse_z_mv", &print<int, zeb_complex16, Handle, Descriptor, zeb_complex16*,
                                    zeb_complex16, zeb_complex16*>);
    serve("zeb_sparse_sp2m", &sp2m);
    serve("zeb_sparse_c_bsr_mv_def_ker",
          &print<Integer, Integer, Integer, Array, Array, Array, Array, zeb_complex8, zeb_complex8,
                 Array, Array, int, Descriptor, Integer, Integer>);
    // The character is taken as an int, which shows its widening.
    serve("zeb_sparse_s_bsr_ntd_sv_ker",
          &print<int, Integer, Integer, float, Array, Array, Array, Array>);
    serve("ZEB_SCSRGEMV", &csrgemv);
    serve("zeb_simatcopy", &imatcopy);
}
