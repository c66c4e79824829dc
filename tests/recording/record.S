// The two ends of a recorded call. The offsets are those of `Frame` and `Results` in recorder.h.
#include "core/platform/assembly.h"

#define STACK_WORDS 48
#define FLOATING 48
#define RAX 112
#define STACK_POINTER 120
#define STACK 128
#define FRAME_SIZE (STACK + 8 * STACK_WORDS)

.macro load_arguments frame
    movq 0(\frame), %rdi; movq 8(\frame), %rsi; movq 16(\frame), %rdx
    movq 24(\frame), %rcx; movq 32(\frame), %r8; movq 40(\frame), %r9
    .irp n, 0, 1, 2, 3, 4, 5, 6, 7
    movq FLOATING + 8 * \n(\frame), %xmm\n
    .endr
    movq RAX(\frame), %rax
.endm

.macro copy_stack_words from, to
    leaq \from, %rsi; leaq \to, %rdi; movl $STACK_WORDS, %ecx; rep movsq
.endm

    .text

// Every loaded name jumps here, with its library in r10 and its own name in r11.
//
//     stack arguments
//     return address
//     padding
//     Frame             <- rsp
EXPORTED_FUNCTION(zeb_record)
    .cfi_startproc
    BRANCH_TARGET
    subq $FRAME_SIZE + 8, %rsp
    .cfi_adjust_cfa_offset FRAME_SIZE + 8
    movq %rdi, 0(%rsp); movq %rsi, 8(%rsp); movq %rdx, 16(%rsp)
    movq %rcx, 24(%rsp); movq %r8, 32(%rsp); movq %r9, 40(%rsp)
    .irp n, 0, 1, 2, 3, 4, 5, 6, 7
    movq %xmm\n, FLOATING + 8 * \n(%rsp)
    .endr
    movq %rax, RAX(%rsp)
    leaq FRAME_SIZE + 16(%rsp), %rax
    movq %rax, STACK_POINTER(%rsp)
    copy_stack_words (%rax), STACK(%rsp)
    movq %r10, %rdi; movq %r11, %rsi; movq %rsp, %rdx
    call zeb_note_call@PLT
    movq %rax, %r11
    load_arguments %rsp
    addq $FRAME_SIZE + 8, %rsp
    .cfi_def_cfa_offset 8
    testq %r11, %r11
    jz 1f
    jmp *%r11
1:  movq zeb_recorded_results@GOTPCREL(%rip), %r11
    movq 0(%r11), %rax; movq 8(%r11), %rdx; movq 16(%r11), %xmm0; movq 24(%r11), %xmm1
    ret
    .cfi_endproc
END_FUNCTION(zeb_record)

// void zeb_invoke(void* function, Frame* frame, Results* results)
//
//     return address
//     saved rbx, r12, r13
//     stack arguments   <- rsp
EXPORTED_FUNCTION(zeb_invoke)
    BRANCH_TARGET
    pushq %rbx; pushq %r12; pushq %r13
    subq $8 * STACK_WORDS, %rsp
    movq %rdi, %r13; movq %rsi, %rbx; movq %rdx, %r12
    movq %rsp, STACK_POINTER(%rbx)
    copy_stack_words STACK(%rbx), (%rsp)
    load_arguments %rbx
    call *%r13
    movq %rax, 0(%r12); movq %rdx, 8(%r12); movq %xmm0, 16(%r12); movq %xmm1, 24(%r12)
    copy_stack_words (%rsp), STACK(%rbx)
    addq $8 * STACK_WORDS, %rsp
    popq %r13; popq %r12; popq %rbx
    ret
END_FUNCTION(zeb_invoke)

NO_EXECUTABLE_STACK
