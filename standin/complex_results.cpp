// Our complex functions take the address of their result; gfortran's return the value in registers,
// just as C returns a pair of floats or doubles.
#include <zeb_types.h>

#define COMPLEX_FUNCTION(Complex, loaded_name, open_name, parameters, arguments)                   \
    extern "C" Complex open_name(LIST parameters);                                                 \
    extern "C" void loaded_name(void* result, LIST parameters) {                                   \
        *static_cast<Complex*>(result) = open_name(LIST arguments);                                \
    }
#define LIST(...) __VA_ARGS__

#include "complex_functions.inc"
