/* A program as it is written for the open lapacke.h, valid as C and as C++. HEADER is what it
   includes, and COMPLEX the type that it expects lapack_complex_double to be. */
#include HEADER
#include <stdio.h>

#ifdef LAPACK_ILP64
typedef int64_t Integer;
#else
typedef int32_t Integer;
#endif

static lapack_logical any_eigenvalue(const COMPLEX* value) {
    return value != NULL;
}

int main(void) {
    LAPACK_Z_SELECT1 select = any_eigenvalue;
    COMPLEX a = lapack_make_complex_double(1, 2);
    COMPLEX eigenvalue;
    COMPLEX size;
    Integer selected;
    double rwork;
    lapack_logical bwork;

    lapack_int info = LAPACKE_zgees_work(LAPACK_COL_MAJOR, 'N', 'S', select, 1, &a, 1, &selected,
                                         &eigenvalue, NULL, 1, &size, -1, &rwork, &bwork);
    void* work = LAPACKE_malloc(sizeof size * (size_t)LAPACK_Z2INT(size));
    LAPACKE_free(work);
#if !defined(__cplusplus) || defined(LAPACK_COMPLEX_CPP)
    printf("%g %g\n", lapack_complex_double_real(a), lapack_complex_double_imag(a));
#endif
    info = LAPACKE_zlaset(LAPACK_ROW_MAJOR, 'A', 1, 1, a, a, &eigenvalue, 1);
    printf("%" LAPACK_IFMT "\n", info);
    return info == LAPACK_WORK_MEMORY_ERROR || info == LAPACK_TRANSPOSE_MEMORY_ERROR;
}
