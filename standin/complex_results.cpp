// Our complex functions take the address of their result; gfortran's return the value in registers,
// just as C returns a pair of floats or doubles.
#include <cstring>
#include <zeb_types.h>

#define COMPLEX_FUNCTION(Complex, loaded_name, open_name, parameters, arguments)                   \
    extern "C" Complex open_name(LIST parameters);                                                 \
    extern "C" void loaded_name(void* result, LIST parameters) {                                   \
        const Complex value = open_name(LIST arguments);                                           \
        std::memcpy(result, &value, sizeof value);                                                 \
    }
#define LIST(...) __VA_ARGS__

#include "complex_functions.inc"
