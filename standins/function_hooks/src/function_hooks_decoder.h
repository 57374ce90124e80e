// x64 instruction decoding: just enough to copy a function's first instructions to another address.
#pragma once
#include <cstddef>
#include <cstdint>

struct X64Instruction {
    size_t length = 0;
    // Offset from the instruction's start of a 32-bit field that counts from the instruction's end
    // (RIP-relative operand, call, jmp or jcc); 0 when there is none.
    size_t relative32At = 0;
    // ret, jmp or int3: the bytes after it are not part of this path.
    bool endsFlow = false;
};

// False for anything that cannot run at another address unchanged or with its 32-bit field fixed up:
// short branches, unknown or rare opcodes.
bool DecodeX64Instruction(const uint8_t* code, X64Instruction& out);

// Follows import-jump stubs (jmp [rip+disp32], optionally behind a hot-patch no-op) and plain jumps
// to the code that really runs.
uint8_t* FollowJumpStubs(uint8_t* code);
