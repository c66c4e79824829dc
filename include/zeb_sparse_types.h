/* The types of the sparse routines. Their values and meanings are the back end's. */
#ifndef ZEB_SPARSE_TYPES_H
#define ZEB_SPARSE_TYPES_H

#include <stdint.h>

/* Identifies one matrix. Fortran keeps it in an 8-byte variable under either interface layer. */
typedef int64_t zeb_sparse_handle;

/* Twelve bytes under either interface layer. */
typedef struct zeb_sparse_descriptor {
    int32_t code0;
    int32_t code1;
    int32_t code2;
} zeb_sparse_descriptor;

typedef int zeb_sparse_status;

#endif
