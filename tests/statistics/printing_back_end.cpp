// The routines behind caller.f90. They print what arrives, handles and layer-width integers as the
// whole word, and return a positive status.
#include <cstdio>

extern "C" {

int vslNewStreamEx(long* stream, int generator, int count, const unsigned* parameters) {
    *stream = 0xab'0000'00cd;
    return std::printf("vslNewStreamEx %d %d %u\n", generator, count, *parameters);
}

int vslSaveStreamF(long stream, const char* file_name, int length) {
    return std::printf("vslSaveStreamF %lx %.*s %d\n", stream, length, file_name, length);
}

int vsRngLognormal(long method, long stream, long n, float*, float a, float b, float c, float d) {
    return std::printf("vsRngLognormal %ld %lx %ld %g %g %g %g\n", method, stream, n, a, b, c, d);
}

int viRngHypergeometric(long method, long stream, long n, void*, int a, int b, int c) {
    return std::printf("viRngHypergeometric %ld %lx %ld %d %d %d\n", method, stream, n, a, b, c);
}

int vsldNewAbstractStream(long*, int length, const double* buffer, double lower, double upper,
                          void (*update)(int*)) {
    int answer = 0;
    update(&answer);
    return std::printf("vsldNewAbstractStream %d %g %g %g %d\n", length, *buffer, lower, upper,
                       answer);
}

int vsldSSCompute(long task, long estimates, int method) {
    return std::printf("vsldSSCompute %lx %lx %d\n", task, estimates, method);
}

int dfdSearchCells1D(long task, long i2, long i3, void*, long i5, void*, const double* p7) {
    return std::printf("dfdSearchCells1D %lx %ld %ld %ld %g\n", task, i2, i3, i5, *p7);
}
}
