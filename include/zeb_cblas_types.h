/* The options of the CBLAS interface. */
#ifndef ZEB_CBLAS_TYPES_H
#define ZEB_CBLAS_TYPES_H

#include <stddef.h>

typedef enum CBLAS_LAYOUT { CblasRowMajor = 101, CblasColMajor = 102 } CBLAS_LAYOUT;
typedef enum CBLAS_TRANSPOSE {
    CblasNoTrans = 111,
    CblasTrans = 112,
    CblasConjTrans = 113
} CBLAS_TRANSPOSE;
typedef enum CBLAS_UPLO { CblasUpper = 121, CblasLower = 122 } CBLAS_UPLO;
typedef enum CBLAS_DIAG { CblasNonUnit = 131, CblasUnit = 132 } CBLAS_DIAG;
typedef enum CBLAS_SIDE { CblasLeft = 141, CblasRight = 142 } CBLAS_SIDE;

/* The layout's older name; a macro, so that `enum CBLAS_ORDER` works too. */
#define CBLAS_ORDER CBLAS_LAYOUT

/* A position in a vector. */
typedef size_t CBLAS_INDEX;

#endif
