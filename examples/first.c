/* A first C program: a matrix product, a linear system and a Fourier transform, each checked.
 *
 * Built from the top of the clone after scripts/demo, with a run path that holds from any folder:
 *
 *     cc examples/first.c -I build/demo/include -L build/demo/lib \
 *         -Wl,-rpath,"$PWD/build/demo/lib" -lzeb_rt -o build/demo/first
 *
 * With -DZEB_ILP64 it works with 64-bit integers. */
#include <stdio.h>
#include <stdlib.h>
#include <zeb.h>

static void show(const char* title, const double* values, const double* expected, int count) {
    printf("  %-24s", title);
    for (int i = 0; i < count; ++i) {
        const double error = values[i] - expected[i];
        printf(" %g", values[i]);
        if (!(error * error < 1e-24)) {
            printf(" WRONG: expected %g\n", expected[i]);
            exit(EXIT_FAILURE);
        }
    }
    printf("  (correct)\n");
}

static void multiply(void) {
    const double a[] = {1, 2, 3, 4};
    const double b[] = {5, 6, 7, 8};
    double c[4] = {0};
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, 2, 2, 2, 1.0, a, 2, b, 2, 0.0, c, 2);
    show("cblas_dgemm: A B =", c, (double[]){19, 22, 43, 50}, 4);
}

static void solve(void) {
    double a[] = {2, 1, -1, -3, -1, 2, -2, 1, 2};
    double x[] = {8, -11, -3};
    zeb_int pivots[3];
    const zeb_int info = LAPACKE_dgesv(LAPACK_ROW_MAJOR, 3, 1, a, 3, pivots, x, 1);
    if (info != 0) {
        printf("LAPACKE_dgesv failed with %d\n", (int)info);
        exit(EXIT_FAILURE);
    }
    show("LAPACKE_dgesv: x =", x, (double[]){2, 3, -1}, 3);
}

static void transform(void) {
    double signal[] = {1, 2, 3, 4};
    fftw_complex spectrum[3];
    fftw_plan plan = fftw_plan_dft_r2c_1d(4, signal, spectrum, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    show("fftw_execute: re, im =", (double*)spectrum, (double[]){10, 0, -2, 2, -2, 0}, 6);
}

int main(void) {
#ifdef ZEB_ILP64
    ZEB_Set_Interface_Layer(ZEB_INTERFACE_ILP64); /* before any other call */
#endif
    char version[200];
    ZEB_Get_Version_String(version, sizeof version);
    printf("C, %d-bit integers: %s\n", (int)(8 * sizeof(zeb_int)), version);
    multiply();
    solve();
    transform();
    return EXIT_SUCCESS;
}
