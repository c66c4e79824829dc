// One library of the recording back end. Those that are searched export every loaded name, so the
// library that answers a call shows where the loader looked.
#include "core/platform/assembly.h"

    .section .rodata
library:
    .asciz LIBRARY

// r10 and r11 carry the two names, so the jump must not go through the lazy binder.
#define LOADED_NAME(name) \
    .section .rodata; 1: .asciz #name; \
    .text; EXPORTED_FUNCTION(name) BRANCH_TARGET; \
    leaq library(%rip), %r10; leaq 1b(%rip), %r11; jmp *zeb_record@GOTPCREL(%rip)

#ifdef EVERY_NAME
#include "loaded_names.inc"
#else
LOADED_NAME(ZEB_SET_EXIT_HANDLER) // without which no test could install one
#endif

NO_EXECUTABLE_STACK
