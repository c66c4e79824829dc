/* Types and constants of LAPACKE. A program chooses its types by the macros that the open
   lapacke.h knows, and finds the standard headers that it is used to getting from there. */
#ifndef ZEB_LAPACKE_TYPES_H
#define ZEB_LAPACKE_TYPES_H

#include "zeb_types.h"

#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#define LAPACK_ROW_MAJOR 101
#define LAPACK_COL_MAJOR 102

/* The results of a routine that could not allocate its workspace, or a transposed copy. */
#define LAPACK_WORK_MEMORY_ERROR (-1010)
#define LAPACK_TRANSPOSE_MEMORY_ERROR (-1011)

#ifndef LAPACKE_malloc
#define LAPACKE_malloc(size) malloc(size)
#endif
#ifndef LAPACKE_free
#define LAPACKE_free(memory) free(memory)
#endif

/* The integer of the interface layer, and its printf conversion. */
#if defined(ZEB_ILP64) || defined(LAPACK_ILP64)
#define ZEB_LAPACK_INT int64_t
#define ZEB_LAPACK_IFMT PRId64
#else
#define ZEB_LAPACK_INT int32_t
#define ZEB_LAPACK_IFMT PRId32
#endif
#ifndef lapack_int
#define lapack_int ZEB_LAPACK_INT
#endif
#ifndef LAPACK_IFMT
#define LAPACK_IFMT ZEB_LAPACK_IFMT
#endif
#ifndef lapack_logical
#define lapack_logical lapack_int
#endif

/* The complex types are those of C99, unless the program defines the two macros as other pairs of
   a real and an imaginary part. That also keeps <complex.h> and its macro I out of a C program. */
#if defined(LAPACK_COMPLEX_CUSTOM)
/* The program has declared both types itself. */
#elif defined(HAVE_LAPACK_CONFIG_H) && defined(LAPACK_COMPLEX_STRUCTURE)
#define lapack_complex_float zeb_complex8
#define lapack_complex_double zeb_complex16
#define ZEB_LAPACK_PART(z, part) ((z).part)
#elif defined(HAVE_LAPACK_CONFIG_H) && defined(LAPACK_COMPLEX_CPP)
#include <complex>
#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#define ZEB_LAPACK_PART(z, part) ((z).part())
#else
#if !defined(lapack_complex_float) || !defined(lapack_complex_double)
#ifdef __cplusplus
#include <complex>
#else
#include <complex.h>
#endif
#endif
__extension__ typedef float _Complex zeb_lapack_complex_float;
__extension__ typedef double _Complex zeb_lapack_complex_double;
#ifndef lapack_complex_float
#define lapack_complex_float zeb_lapack_complex_float
#endif
#ifndef lapack_complex_double
#define lapack_complex_double zeb_lapack_complex_double
#endif
#define ZEB_LAPACK_PART(z, part) (__extension__ __##part##__(z))
#endif

#if defined(ZEB_LAPACK_PART) && !defined(lapack_complex_float_real)
#define lapack_complex_float_real(z) ZEB_LAPACK_PART(z, real)
#define lapack_complex_float_imag(z) ZEB_LAPACK_PART(z, imag)
#endif
#if defined(ZEB_LAPACK_PART) && !defined(lapack_complex_double_real)
#define lapack_complex_double_real(z) ZEB_LAPACK_PART(z, real)
#define lapack_complex_double_imag(z) ZEB_LAPACK_PART(z, imag)
#endif

/* These copy bytes, which suits whichever complex types were chosen. */
static inline lapack_complex_float lapack_make_complex_float(float re, float im) {
    const float parts[2] = {re, im};
    lapack_complex_float z;
    memcpy((void*)&z, parts, sizeof parts);
    return z;
}

static inline lapack_complex_double lapack_make_complex_double(double re, double im) {
    const double parts[2] = {re, im};
    lapack_complex_double z;
    memcpy((void*)&z, parts, sizeof parts);
    return z;
}

/* The size that a workspace query left in the complex element x. */
#define LAPACK_C2INT(x) ((lapack_int)((const float*)&(x))[0])
#define LAPACK_Z2INT(x) ((lapack_int)((const double*)&(x))[0])

/* Says whether an eigenvalue is to lead the Schur form. The digit counts the arguments: a real
   routine passes the real and imaginary parts apart, and a generalised one adds the denominator. */
typedef lapack_logical (*LAPACK_S_SELECT2)(const float*, const float*);
typedef lapack_logical (*LAPACK_S_SELECT3)(const float*, const float*, const float*);
typedef lapack_logical (*LAPACK_D_SELECT2)(const double*, const double*);
typedef lapack_logical (*LAPACK_D_SELECT3)(const double*, const double*, const double*);
typedef lapack_logical (*LAPACK_C_SELECT1)(const lapack_complex_float*);
typedef lapack_logical (*LAPACK_C_SELECT2)(const lapack_complex_float*,
                                           const lapack_complex_float*);
typedef lapack_logical (*LAPACK_Z_SELECT1)(const lapack_complex_double*);
typedef lapack_logical (*LAPACK_Z_SELECT2)(const lapack_complex_double*,
                                           const lapack_complex_double*);

#endif
