/* Constants and types of the dispatch core and the service functions. */
#ifndef ZEB_CORE_TYPES_H
#define ZEB_CORE_TYPES_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

/* The codes of ZEB_Set_Interface_Layer and ZEB_Set_Threading_Layer. */
enum { ZEB_INTERFACE_LP64 = 0, ZEB_INTERFACE_ILP64 = 1 };
enum { ZEB_THREADING_OPENMP = 0, ZEB_THREADING_SEQUENTIAL = 1, ZEB_THREADING_PTK = 4 };

/* Receives the status of a fatal condition in place of exit. */
typedef void (*zeb_exit_handler)(int status);

/* Is told of each violation that a bounded string or memory helper finds. */
typedef void (*zeb_constraint_handler)(const char* message, void* reserved, int error);

typedef void* (*zeb_malloc_hook)(size_t size);
typedef void* (*zeb_calloc_hook)(size_t count, size_t size);
typedef void* (*zeb_realloc_hook)(void* memory, size_t size);
typedef void (*zeb_free_hook)(void* memory);

#endif
