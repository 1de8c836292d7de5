#include "FiberContext.h"

#if defined(__x86_64__)
// morvalen_switch_context(void** save /* rdi */, void* to /* rsi */). The resume address is
// taken off the target's stack and jumped to rather than returned to: a suspended fiber
// resumes at the same few places, which the indirect-branch predictor learns, whereas a `ret`
// would go where the return-address predictor does not expect it on every switch.
asm(R"(
    .text
    .globl morvalen_switch_context
    .type morvalen_switch_context, @function
    .p2align 4
morvalen_switch_context:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    popq %rcx
    jmpq *%rcx
    .size morvalen_switch_context, . - morvalen_switch_context
    .section .note.GNU-stack, "", @progbits
    .text
)");
#endif
