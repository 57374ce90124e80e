// Length and relocation facts of the x64 instructions that start ordinary functions.
#include "function_hooks_decoder.h"

#include <cstring>

namespace {

enum class Immediate { None, Byte, Word, OperandSize, Quad };

struct OpcodeForm {
    bool valid = false;
    bool modrm = false;
    Immediate immediate = Immediate::None;
    bool relative32 = false;
    bool endsFlow = false;
};

constexpr OpcodeForm Plain(Immediate imm = Immediate::None) { return {true, false, imm, false, false}; }
constexpr OpcodeForm WithModrm(Immediate imm = Immediate::None) { return {true, true, imm, false, false}; }
constexpr OpcodeForm Relative32(bool endsFlow) { return {true, false, Immediate::None, true, endsFlow}; }
constexpr OpcodeForm EndsFlow(Immediate imm = Immediate::None) { return {true, false, imm, false, true}; }

bool InRange(uint8_t op, uint8_t first, uint8_t last) { return op >= first && op <= last; }

OpcodeForm OneByteForm(uint8_t op, bool rexW)
{
    if (op < 0x40) {
        // The eight classic ALU groups: r/m forms, then AL/eAX with an immediate; the rest is invalid in 64-bit mode.
        switch (op & 7) {
        case 0: case 1: case 2: case 3: return WithModrm();
        case 4: return Plain(Immediate::Byte);
        case 5: return Plain(Immediate::OperandSize);
        default: return {};
        }
    }
    if (InRange(op, 0x50, 0x5F) || InRange(op, 0x90, 0x99) || op == 0x9C || op == 0x9D || op == 0xC9)
        return Plain();
    if (InRange(op, 0xB0, 0xB7) || op == 0x6A || op == 0xA8)
        return Plain(Immediate::Byte);
    if (InRange(op, 0xB8, 0xBF))
        return Plain(rexW ? Immediate::Quad : Immediate::OperandSize);
    if (op == 0x68 || op == 0xA9)
        return Plain(Immediate::OperandSize);
    if (op == 0x63 || InRange(op, 0x84, 0x8B) || op == 0x8D || op == 0x8F || InRange(op, 0xD0, 0xD3) || op == 0xFE)
        return WithModrm();
    if (op == 0x80 || op == 0x83 || op == 0x6B || op == 0xC0 || op == 0xC1 || op == 0xC6)
        return WithModrm(Immediate::Byte);
    if (op == 0x81 || op == 0x69 || op == 0xC7)
        return WithModrm(Immediate::OperandSize);
    switch (op) {
    case 0xC2: return EndsFlow(Immediate::Word);
    case 0xC3: case 0xCC: return EndsFlow();
    case 0xE8: return Relative32(false);
    case 0xE9: return Relative32(true);
    case 0xF6: case 0xF7: case 0xFF: return WithModrm(); // immediate and flow depend on the ModRM reg field
    default: return {};                                    // short branches, string ops, moffs, VEX...
    }
}

OpcodeForm TwoByteForm(uint8_t op)
{
    if (InRange(op, 0x80, 0x8F))
        return Relative32(false);
    if (InRange(op, 0x70, 0x73) || op == 0xBA || op == 0xC2 || op == 0xC6)
        return WithModrm(Immediate::Byte);
    // 0F 77 (emms) has no ModRM byte, and 0F 78 to 7B carry immediates in some of their forms.
    if (InRange(op, 0x10, 0x1F) || InRange(op, 0x28, 0x2F) || InRange(op, 0x40, 0x6F) || InRange(op, 0x74, 0x76)
        || InRange(op, 0x7C, 0x7F) || InRange(op, 0x90, 0x9F) || op == 0xAF || op == 0xB6 || op == 0xB7
        || op == 0xBE || op == 0xBF || InRange(op, 0xD0, 0xFE))
        return WithModrm();
    if (op == 0x05 || op == 0x0B || op == 0x77 || op == 0xA2)
        return Plain();
    return {};
}

bool IsPrefix(uint8_t b)
{
    switch (b) {
    case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
        return true;
    default:
        return false;
    }
}

size_t ImmediateSize(Immediate immediate, bool operand16)
{
    switch (immediate) {
    case Immediate::Byte: return 1;
    case Immediate::Word: return 2;
    case Immediate::OperandSize: return operand16 ? 2 : 4;
    case Immediate::Quad: return 8;
    default: return 0;
    }
}

constexpr size_t kMaxInstructionLength = 15;

int32_t ReadInt32(const uint8_t* at)
{
    int32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

bool DecodeX64Instruction(const uint8_t* code, X64Instruction& out)
{
    size_t at = 0;
    bool operand16 = false;
    while (IsPrefix(code[at]) && at < kMaxInstructionLength) {
        operand16 |= code[at] == 0x66;
        ++at;
    }
    bool rexW = false;
    if ((code[at] & 0xF0) == 0x40) {
        rexW = (code[at] & 0x08) != 0;
        ++at;
    }
    // REX.W overrides the operand-size prefix: immediates stay 32 bits.
    operand16 &= !rexW;
    const uint8_t op = code[at++];
    const bool twoByte = op == 0x0F;
    OpcodeForm form = twoByte ? TwoByteForm(code[at++]) : OneByteForm(op, rexW);
    if (!form.valid)
        return false;

    X64Instruction result;
    if (form.relative32) {
        result.relative32At = at;
        at += 4;
    }
    if (form.modrm) {
        const uint8_t modrm = code[at++];
        const uint8_t mod = modrm >> 6, reg = (modrm >> 3) & 7, rm = modrm & 7;
        if (!twoByte && (op == 0xF6 || op == 0xF7) && reg < 2) // test r/m, imm
            form.immediate = op == 0xF6 ? Immediate::Byte : Immediate::OperandSize;
        if (!twoByte && op == 0xFF && (reg == 4 || reg == 5))  // jmp r/m
            form.endsFlow = true;
        if (!twoByte && op == 0xC7 && reg != 0) // C7 F8 is xbegin with a relative target, not a mov
            return false;
        if (mod != 3) {
            if (rm == 4) {
                const uint8_t sib = code[at++];
                if (mod == 0 && (sib & 7) == 5)
                    at += 4;
            } else if (mod == 0 && rm == 5) {
                result.relative32At = at;
                at += 4;
            }
            at += mod == 1 ? 1 : mod == 2 ? 4 : 0;
        }
    }
    at += ImmediateSize(form.immediate, operand16);
    if (at > kMaxInstructionLength)
        return false;
    result.length = at;
    result.endsFlow = form.endsFlow;
    out = result;
    return true;
}

uint8_t* FollowJumpStubs(uint8_t* code)
{
    // Wine's kernel32 exports start with this hot-patch no-op before their jump into kernelbase.
    static const uint8_t kHotPatchNop[] = {0x48, 0x8D, 0xA4, 0x24, 0x00, 0x00, 0x00, 0x00}; // lea rsp,[rsp+0]
    // A chain of stubs is short; the bound only keeps a jump loop from hanging us.
    for (int hops = 0; hops < 16; ++hops) {
        uint8_t* jump = code;
        if (std::memcmp(jump, kHotPatchNop, sizeof kHotPatchNop) == 0)
            jump += sizeof kHotPatchNop;
        if (jump[0] == 0x48 && jump[1] == 0xFF && jump[2] == 0x25)
            ++jump; // jmp [rip+disp32] with a redundant REX.W
        if (jump[0] == 0xFF && jump[1] == 0x25) {
            uint8_t* const* slot = reinterpret_cast<uint8_t* const*>(jump + 6 + ReadInt32(jump + 2));
            code = *slot;
        } else if (jump[0] == 0xE9) {
            code = jump + 5 + ReadInt32(jump + 1);
        } else {
            return code;
        }
    }
    return code;
}
