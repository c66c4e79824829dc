// The routines behind caller.f90. They print what arrives, integers as the whole word.
#include <complex>
#include <cstdio>
#include <utility>

extern "C" {

unsigned vmlSetMode(unsigned mode) {
    static unsigned current = 0;
    std::printf("mode %u\n", mode);
    return std::exchange(current, mode);
}

void vzPowx(long n, const void*, std::complex<double> scalar, void*) {
    std::printf("vzPowx %ld %g %g\n", n, scalar.real(), scalar.imag());
}

void vsLinearFrac(long n, const float* a, const float* b, float scalar1, float scalar2,
                  float scalar3, float scalar4, float* r) {
    std::printf("vsLinearFrac %ld %g %g %g %g\n", n, scalar1, scalar2, scalar3, scalar4);
    *r = *a + *b;
}

void vsUnpackI(long n, const float* a, float* r, long scalar) {
    std::printf("vsUnpackI %ld %g %g %ld\n", n, *a, *r, scalar);
}
}
