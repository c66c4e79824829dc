// How a stub calls the core without losing its own arguments.
//
// An entry calls its C++ function with r10 and r11, and returns the result in r11.
// Everything that can carry an argument survives: the six integer registers, xmm0 to xmm7, and
// rax, which counts the floating arguments of a variadic call.
//
//     the caller's stack arguments
//     return address into the caller
//     return address into the stub
//     saved rbp                        <- rbp
//     rdi rsi rdx rcx r8 r9 rax
//     padding to 16 bytes
//     xmm7 ... xmm0                    <- rsp
#include "core/platform/assembly.h"

.macro call_keeping_arguments function
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    .irp register, rdi, rsi, rdx, rcx, r8, r9, rax
    pushq %\register
    .endr
    subq $128, %rsp
    andq $-16, %rsp
    .irp n, 0, 1, 2, 3, 4, 5, 6, 7
    movaps %xmm\n, 16 * \n(%rsp)
    .endr

    movq %r10, %rdi
    movq %r11, %rsi
    call \function
    movq %rax, %r11

    .irp n, 0, 1, 2, 3, 4, 5, 6, 7
    movaps 16 * \n(%rsp), %xmm\n
    .endr
    leaq -56(%rbp), %rsp
    .irp register, rax, r9, r8, rcx, rdx, rsi, rdi
    popq %\register
    .endr
    popq %rbp
    .cfi_def_cfa %rsp, 8
    ret
    .cfi_endproc
.endm

    .text
// Takes the slot and the request; returns the target.
HIDDEN_FUNCTION(zeb_first_call)
    call_keeping_arguments SYMBOL(zeb_serve_request)
END_FUNCTION(zeb_first_call)

// Returns the interface code.
HIDDEN_FUNCTION(zeb_ask_interface_layer)
    call_keeping_arguments SYMBOL(zeb_serve_interface_layer)
END_FUNCTION(zeb_ask_interface_layer)

NO_EXECUTABLE_STACK
