/* Prints the FFTW3 constants and layouts of the header that -include names. */
#include <stddef.h>
#include <stdio.h>

#define SHOW(value) printf("%s = %.1f\n", #value, (double)(value))
#define SHOW_DIMENSION(type) SHOW(sizeof(type)), SHOW(offsetof(type, is)), SHOW(offsetof(type, os))

int main(void) {
    SHOW(FFTW_FORWARD), SHOW(FFTW_BACKWARD), SHOW(FFTW_NO_TIMELIMIT);
    SHOW(FFTW_WISDOM_ONLY), SHOW(FFTW_ESTIMATE), SHOW(FFTW_MEASURE);
    SHOW(FFTW_PATIENT), SHOW(FFTW_EXHAUSTIVE);
    SHOW(FFTW_DESTROY_INPUT), SHOW(FFTW_PRESERVE_INPUT);
    SHOW(FFTW_UNALIGNED), SHOW(FFTW_CONSERVE_MEMORY);
    SHOW(FFTW_R2HC), SHOW(FFTW_HC2R), SHOW(FFTW_DHT), SHOW(sizeof(fftw_r2r_kind));
    SHOW(FFTW_REDFT00), SHOW(FFTW_REDFT01), SHOW(FFTW_REDFT10), SHOW(FFTW_REDFT11);
    SHOW(FFTW_RODFT00), SHOW(FFTW_RODFT01), SHOW(FFTW_RODFT10), SHOW(FFTW_RODFT11);
    SHOW_DIMENSION(fftw_iodim), SHOW_DIMENSION(fftw_iodim64);
    SHOW(sizeof(fftw_complex)), SHOW(sizeof(fftwf_complex));
    return 0;
}
