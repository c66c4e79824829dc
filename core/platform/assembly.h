// How ELF and Mach-O assemblers name and place things. For .S files only.
// clang-format off
#if defined(__APPLE__)

#define SYMBOL(name) _##name
#define LOCAL(name) L##name
#define EXPORTED_FUNCTION(name) .globl SYMBOL(name); SYMBOL(name):
#define HIDDEN_FUNCTION(name) .private_extern SYMBOL(name); EXPORTED_FUNCTION(name)
#define END_FUNCTION(name)
#define HIDDEN_ZEROS(name, bytes) \
    .globl SYMBOL(name); .private_extern SYMBOL(name); .zerofill __DATA, __bss, SYMBOL(name), bytes, 3
#define READ_ONLY_SECTION .section __TEXT, __const
#define NO_EXECUTABLE_STACK

#else

#define SYMBOL(name) name
#define LOCAL(name) .L##name
#define EXPORTED_FUNCTION(name) .globl name; .type name, @function; name:
#define HIDDEN_FUNCTION(name) .hidden name; EXPORTED_FUNCTION(name)
#define END_FUNCTION(name) .size name, . - name
#define HIDDEN_ZEROS(name, bytes) \
    .bss; .p2align 3; .globl name; .hidden name; name: .zero bytes
#define READ_ONLY_SECTION .section .rodata
#define NO_EXECUTABLE_STACK .section .note.GNU-stack, "", @progbits

#endif
