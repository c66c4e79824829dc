// The least that a stub can do to forward a call, so that the benchmark can tell what the
// generated stubs add to it; in assembly, as no compiler promises the jump or the frame. Each does
// the work of a generated stub whose slot is set, without the test of the slot, and is placed
// alike: in a library's text, aligned as the generated code that does its work, with its slot
// among hidden zeros.
#include "core/platform/assembly.h"

    .text
// ddot_: read the slot and jump. The generated stub's entry is aligned to 32 bytes.
    .p2align 5
EXPORTED_FUNCTION(least_tail_stub)
    .cfi_startproc
    BRANCH_TARGET
    movq SYMBOL(least_tail_slot)(%rip), %r11
    jmp *%r11
    .cfi_endproc
END_FUNCTION(least_tail_stub)

// dgemm_: read the slot, then what its adapter does, which is aligned to 64 bytes.
//
//     the caller's 7 stack words       arguments 7 to 13 of 13
//     return address                   <- rsp at the entry, 8 past a multiple of 16
//     1                                the two hidden lengths
//     1
//     copy of the caller's 7 words     <- rsp at the call, 72 lower and so aligned
    .p2align 6
EXPORTED_FUNCTION(least_call_stub)
    .cfi_startproc
    BRANCH_TARGET
    movq SYMBOL(least_call_slot)(%rip), %r11
    .rept 2
    pushq $1
    .cfi_adjust_cfa_offset 8
    .endr
    // Each push moves rsp down a word, which brings the next lower word to the same distance.
    .rept 7
    pushq 72(%rsp)
    .cfi_adjust_cfa_offset 8
    .endr
    call *%r11
    addq $72, %rsp
    .cfi_def_cfa_offset 8
    ret
    .cfi_endproc
END_FUNCTION(least_call_stub)

// aim_least_stubs(target) sets both slots, as the loader sets a stub's at its first call.
EXPORTED_FUNCTION(aim_least_stubs)
    BRANCH_TARGET
    movq %rdi, SYMBOL(least_tail_slot)(%rip)
    movq %rdi, SYMBOL(least_call_slot)(%rip)
    ret
END_FUNCTION(aim_least_stubs)

HIDDEN_ZEROS(least_tail_slot, 8)
HIDDEN_ZEROS(least_call_slot, 8)
NO_EXECUTABLE_STACK
