/* The types of the LAPACK interface. */
#ifndef ZEB_LAPACK_TYPES_H
#define ZEB_LAPACK_TYPES_H

#include "zeb_types.h"

/* The Schur drivers order first the eigenvalues for which such a function is not 0. */
typedef zeb_int (*zeb_s_select2)(const float* real, const float* imag);
typedef zeb_int (*zeb_d_select2)(const double* real, const double* imag);
typedef zeb_int (*zeb_c_select1)(const zeb_complex8* eigenvalue);
typedef zeb_int (*zeb_z_select1)(const zeb_complex16* eigenvalue);

/* The same for the generalized drivers, where an eigenvalue is alpha / beta. */
typedef zeb_int (*zeb_s_select3)(const float* alphar, const float* alphai, const float* beta);
typedef zeb_int (*zeb_d_select3)(const double* alphar, const double* alphai, const double* beta);
typedef zeb_int (*zeb_c_select2)(const zeb_complex8* alpha, const zeb_complex8* beta);
typedef zeb_int (*zeb_z_select2)(const zeb_complex16* alpha, const zeb_complex16* beta);

#endif
