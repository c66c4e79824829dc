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
#define BRANCH_TARGET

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

// Under control-flow protection (-fcf-protection, which defines __CET__: 1 for indirect branches,
// 2 for the shadow stack) an object tells the linker, in a note, which of the two its code keeps
// to; the library keeps one only if every object says so. A function that is reached by an
// indirect branch, as an export is through the program's linkage table, begins with endbr64.
#if defined(__CET__)
    .pushsection .note.gnu.property, "a"
    .p2align 3
    .long 4             // size of the owner's name
    .long 16            // size of the property
    .long 5             // NT_GNU_PROPERTY_TYPE_0
    .asciz "GNU"
    .long 0xc0000002    // GNU_PROPERTY_X86_FEATURE_1_AND
    .long 4             // size of its value
    .long __CET__ & 3   // GNU_PROPERTY_X86_FEATURE_1_IBT 1, _SHSTK 2
    .p2align 3
    .popsection
#endif
#if defined(__CET__) && (__CET__ & 1)
#define BRANCH_TARGET endbr64
#else
#define BRANCH_TARGET
#endif

#endif
