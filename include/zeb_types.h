/* The types that all families share. */
#ifndef ZEB_TYPES_H
#define ZEB_TYPES_H

#include <stddef.h>
#include <stdint.h>

/* The integer of the interface layer. Define ZEB_ILP64 in a program that selects ILP64. */
#ifdef ZEB_ILP64
typedef int64_t zeb_int;
#else
typedef int32_t zeb_int;
#endif

/* An integer or an address that the library hands on whole; its meaning is the back end's. */
typedef int64_t zeb_word;

typedef struct zeb_complex8 {
    float real;
    float imag;
} zeb_complex8;

typedef struct zeb_complex16 {
    double real;
    double imag;
} zeb_complex16;

/* A procedure whose arguments are the back end's to define. Cast your own to this type. */
typedef void (*zeb_callback)(void);

/* The declarations stay visible in code that is compiled with -fvisibility=hidden. */
#ifdef __cplusplus
#define ZEB_BEGIN_DECLARATIONS _Pragma("GCC visibility push(default)") extern "C" {
#define ZEB_END_DECLARATIONS                                                                       \
    }                                                                                              \
    _Pragma("GCC visibility pop")
#else
#define ZEB_BEGIN_DECLARATIONS _Pragma("GCC visibility push(default)")
#define ZEB_END_DECLARATIONS _Pragma("GCC visibility pop")
#endif

#endif
