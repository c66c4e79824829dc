/* Constants and types of DFTI, the cluster FFT and the FFTW3 interface. */
#ifndef ZEB_FFT_TYPES_H
#define ZEB_FFT_TYPES_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* The back end's record of one transform. A pointer to it is a descriptor handle. */
typedef struct zeb_dfti_descriptor zeb_dfti_descriptor;

typedef int64_t zeb_dfti_status;
enum {
    ZEB_DFTI_SUCCESS = 0,
    ZEB_DFTI_NOT_ENOUGH_MEMORY = 1,
    ZEB_DFTI_INVALID_PARAMETERS = 2,
    ZEB_DFTI_INCONSISTENT_PARAMETERS = 3,
    ZEB_DFTI_OPENMP_ERROR = 4,
    ZEB_DFTI_UNCOMMITTED_OR_CORRUPTED = 5,
    ZEB_DFTI_NOT_IMPLEMENTED = 6,
    ZEB_DFTI_INTERNAL_ERROR = 7,
    ZEB_DFTI_USER_THREADS_NOT_SET = 8,
    ZEB_DFTI_SIZE_EXCEEDS_32_BITS = 9,
    ZEB_DFTI_INCORRECT_STATUS = 10
};

/* What a configuration parameter means is the back end's, except for this one: with this value, a
   cluster transform takes an output argument. */
enum { ZEB_DFTI_RESULT_LOCATION = 11 };
enum { ZEB_DFTI_SEPARATE_OUTPUT = 44 };

/* For a back end whose FFTW3 layer stands on DFTI: one plan. It owns its descriptor and its
   buffers, which are null or come from fftw_malloc, and `destroy` releases them with it. */
typedef struct zeb_plan_record {
    zeb_dfti_descriptor* descriptor;
    int64_t back_end_words[4];
    void* buffer1;
    void* buffer2;
    void* buffer3;
    int64_t back_end_word5;
    void (*destroy)(struct zeb_plan_record* record);
    int64_t back_end_word6;
} zeb_plan_record;

typedef struct zeb_fftw3_record {
    int32_t back_end_values[6];
    /* Returns a record that is zero but for `destroy`, or null if there is no memory. */
    zeb_plan_record* (*new_plan)(void);
    int64_t back_end_word;
} zeb_fftw3_record;

/* A program that also wants FFTW's own header includes that first, and gets the rest from it. */
#ifndef FFTW3_H

/* As FFTW3 has it, a C program that has included <complex.h> passes its own complex numbers. */
#if defined(complex) && defined(_Complex_I) && defined(I) && !defined(FFTW_NO_Complex)
typedef double _Complex fftw_complex;
typedef float _Complex fftwf_complex;
#else
typedef double fftw_complex[2];
typedef float fftwf_complex[2];
#endif

typedef struct fftw_plan_s* fftw_plan;
typedef struct fftwf_plan_s* fftwf_plan;

/* One dimension for the guru planners: its length, and the strides of input and output. */
typedef struct zeb_fftw_iodim {
    int n, is, os;
} fftw_iodim, fftwf_iodim;

typedef struct zeb_fftw_iodim64 {
    ptrdiff_t n, is, os;
} fftw_iodim64, fftwf_iodim64;

typedef enum zeb_fftw_r2r_kind {
    FFTW_R2HC,
    FFTW_HC2R,
    FFTW_DHT,
    FFTW_REDFT00,
    FFTW_REDFT01,
    FFTW_REDFT10,
    FFTW_REDFT11,
    FFTW_RODFT00,
    FFTW_RODFT01,
    FFTW_RODFT10,
    FFTW_RODFT11
} fftw_r2r_kind,
    fftwf_r2r_kind;

typedef void (*fftw_write_char_func)(char character, void* data);
typedef int (*fftw_read_char_func)(void* data);
typedef fftw_write_char_func fftwf_write_char_func;
typedef fftw_read_char_func fftwf_read_char_func;

/* The sign of the exponent. */
#define FFTW_FORWARD (-1)
#define FFTW_BACKWARD 1

/* How hard a planner tries, */
#define FFTW_WISDOM_ONLY 0x200000U
#define FFTW_ESTIMATE 0x40U
#define FFTW_MEASURE 0U
#define FFTW_PATIENT 0x20U
#define FFTW_EXHAUSTIVE 0x8U
/* and what its plan may do. */
#define FFTW_DESTROY_INPUT 0x1U
#define FFTW_PRESERVE_INPUT 0x10U
#define FFTW_UNALIGNED 0x2U
#define FFTW_CONSERVE_MEMORY 0x4U

#define FFTW_NO_TIMELIMIT (-1.0)

#endif

#endif
