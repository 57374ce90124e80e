// Test functions written in assembly, so the tests know every byte of their prologues.
#pragma once

using TestFunction = long long (*)(int);

extern "C" {
long long HookTestAddOne(int x);       // push rbx; sub rsp,0x20: plain prologue of exactly five bytes
long long HookTestReadSecret(int);     // mov rax,[rip+secret]: RIP-relative load
long long HookTestCallsHelper(int);    // sub rsp,0x28; call rel32
long long HookTestSquare(int x);       // reached through HookTestWineStub
long long HookTestWineStub(int x);     // lea rsp,[rsp+0]; jmp [rip+pointer], as Wine's kernel32 exports
long long HookTestPadded(int);         // xor eax,eax; ret; int3 padding
long long HookTestSpin(int x);         // mov eax,ecx; add eax,1; ret: two instructions under the jump
long long HookTestKeptWhole(int x);    // a movable prologue planned together with a refused one
long long HookTestShortBranch(int x);  // test ecx,ecx; jz rel8: a short branch under the jump
long long HookTestTooShort(int);       // xor eax,eax; ret, directly followed by another function
long long HookTestVex(int);            // vzeroupper: an encoding the layer does not move
long long HookTestWideImmediate(int x); // mov eax,ecx; add rax,imm32 behind an operand-size prefix that REX.W overrides
long long HookTestEmms(int x);         // mov eax,ecx; emms, which has no ModRM byte; add eax,imm32
long long HookTestXbegin(int);         // xbegin rel32, which looks like a mov with an immediate; never called
extern const long long HookTestSecret;
}
