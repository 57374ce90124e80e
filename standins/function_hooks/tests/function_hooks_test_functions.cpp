// Assembly bodies of the test functions; explicit bytes where the assembler could pick another encoding.
#include "function_hooks_test_functions.h"

asm(R"(
    .intel_syntax noprefix
    .data
    .p2align 3
    .globl HookTestSecret
HookTestSecret:
    .quad 0x1122334455667788

    .text
    .p2align 4
    .globl HookTestAddOne
HookTestAddOne:
    push rbx
    sub rsp, 0x20
    lea eax, [rcx + 1]
    add rsp, 0x20
    pop rbx
    ret

    .p2align 4
    .globl HookTestReadSecret
HookTestReadSecret:
    mov rax, qword ptr [rip + HookTestSecret]
    ret

    .p2align 4
    .globl HookTestCallsHelper
HookTestCallsHelper:
    sub rsp, 0x28
    call HookTestHelper
    add eax, 1
    add rsp, 0x28
    ret
HookTestHelper:
    mov eax, 41
    ret

    .p2align 4
    .globl HookTestSquare
HookTestSquare:
    mov eax, ecx
    imul eax, ecx
    ret

    .p2align 4
    .globl HookTestWineStub
HookTestWineStub:
    .byte 0x48, 0x8d, 0xa4, 0x24, 0x00, 0x00, 0x00, 0x00
    .byte 0xff, 0x25
    .long HookTestStubPointer - . - 4
    .p2align 3
HookTestStubPointer:
    .quad HookTestSquare

    .p2align 4
    .globl HookTestPadded
HookTestPadded:
    xor eax, eax
    ret
    int3
    int3

    .p2align 4
    .globl HookTestSpin
HookTestSpin:
    .byte 0x89, 0xc8
    .byte 0x83, 0xc0, 0x01
    ret

    .p2align 4
    .globl HookTestKeptWhole
HookTestKeptWhole:
    .byte 0x89, 0xc8
    .byte 0x83, 0xc0, 0x02
    ret

    .p2align 4
    .globl HookTestShortBranch
HookTestShortBranch:
    test ecx, ecx
    .byte 0x74, 0x06
    mov eax, 1
    ret
    xor eax, eax
    ret

    .p2align 4
    .globl HookTestTooShort
HookTestTooShort:
    xor eax, eax
    ret
HookTestAfterTooShort:
    mov eax, 7
    ret

    .p2align 4
    .globl HookTestVex
HookTestVex:
    vzeroupper
    xor eax, eax
    ret
    .p2align 4
    .globl HookTestWideImmediate
HookTestWideImmediate:
    .byte 0x89, 0xc8
    .byte 0x66, 0x48, 0x05, 0x01, 0x00, 0x00, 0x00
    ret

    .p2align 4
    .globl HookTestEmms
HookTestEmms:
    .byte 0x89, 0xc8
    .byte 0x0f, 0x77
    .byte 0x05, 0x01, 0x00, 0x00, 0x00
    ret

    .p2align 4
    .globl HookTestXbegin
HookTestXbegin:
    .byte 0xc7, 0xf8, 0x00, 0x00, 0x00, 0x00
    xor eax, eax
    ret
    .att_syntax prefix
)");
