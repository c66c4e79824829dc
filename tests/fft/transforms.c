/* A program written for FFTW: it knows only the open header. It prints 1 for each transform that
   matches the direct sum. SINGLE chooses the precision. */
#include <complex.h>
#include <fftw3.h>
#include <stdio.h>

#ifdef SINGLE
#define FFTW(name) fftwf_##name
typedef float real;
static const double tolerance = 1e-4;
#else
#define FFTW(name) fftw_##name
typedef double real;
static const double tolerance = 1e-12;
#endif

enum { length = 12, batch = 2 };

static real signal[batch][length];

/* The twelfth roots of unity are known without the math library. */
static double complex direct_sum(const real* values, int k) {
    const double complex root = 0.86602540378443864676 - 0.5 * I;
    double complex step = 1;
    for (int i = 0; i < k; ++i) {
        step *= root;
    }
    double complex sum = 0;
    for (int j = length - 1; j >= 0; --j) {
        sum = sum * step + values[j];
    }
    return sum;
}

static int is_near(double complex found, double complex expected) {
    const double complex error = found - expected;
    return creal(error * conj(error)) < tolerance * tolerance;
}

static void run(FFTW(plan) plan) {
    FFTW(execute)(plan);
    FFTW(destroy_plan)(plan);
}

static int complex_batch_matches(void) {
    FFTW(complex)* data = FFTW(malloc)(sizeof(*data) * batch * length);
    for (int i = 0; i < batch * length; ++i) {
        data[i] = signal[i % batch][i / batch] * (1 + 2 * I);
    }
    const int n = length;
    run(FFTW(plan_many_dft)(1, &n, batch, data, NULL, batch, 1, data, NULL, batch, 1, FFTW_FORWARD,
                            FFTW_ESTIMATE));
    int matches = 1;
    for (int i = 0; i < batch * length; ++i) {
        matches &= is_near(data[i], direct_sum(signal[i % batch], i / batch) * (1 + 2 * I));
    }
    FFTW(free)(data);
    return matches;
}

static int real_round_trip_matches(void) {
    FFTW(complex) spectrum[length / 2 + 1];
    real back[length];
    int matches = 1;
    run(FFTW(plan_dft_r2c_1d)(length, signal[0], spectrum, FFTW_ESTIMATE));
    for (int k = 0; k <= length / 2; ++k) {
        matches &= is_near(spectrum[k], direct_sum(signal[0], k));
    }
    run(FFTW(plan_dft_c2r_1d)(length, spectrum, back, FFTW_ESTIMATE));
    for (int j = 0; j < length; ++j) {
        matches &= is_near(back[j] / length, signal[0][j]);
    }
    return matches;
}

static int hartley_matches(void) {
    const FFTW(iodim64) dimension = {length, 1, 1};
    const FFTW(r2r_kind) kind = FFTW_DHT;
    real out[length];
    run(FFTW(plan_guru64_r2r)(1, &dimension, 0, NULL, signal[1], out, &kind, FFTW_ESTIMATE));
    int matches = 1;
    for (int k = 0; k < length; ++k) {
        const double complex sum = direct_sum(signal[1], k);
        matches &= is_near(out[k], creal(sum) - cimag(sum));
    }
    return matches;
}

int main(void) {
    for (int i = 0; i < batch * length; ++i) {
        signal[i / length][i % length] = (real)(i * i % 7) - 2;
    }
    puts(FFTW(version));
    printf("threads %d\n", FFTW(init_threads)());
    FFTW(plan_with_nthreads)(2);
    printf("complex %d\n", complex_batch_matches());
    printf("real %d\n", real_round_trip_matches());
    printf("hartley %d\n", hartley_matches());
    FFTW(cleanup_threads)();
    return 0;
}
