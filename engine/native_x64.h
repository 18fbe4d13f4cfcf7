// A small x86-64 instruction writer for the native code of section lists:
// single-precision SSE on xmm registers (scalar, and packed four wide for
// the element loops that allow it), the few integer moves the
// code needs, and forward jumps patched once their targets are known. It
// only appends bytes; making them executable is native_sections.cpp's job.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

namespace x64 {

// General registers by number.
enum Gpr : int {
    RAX = 0, RCX = 1, RDX = 2, RBX = 3, RSP = 4, RBP = 5, RSI = 6, RDI = 7, R12 = 12, R13 = 13, R14 = 14, R15 = 15
};

// Second opcode bytes (after 0F) of the SSE instructions used.
enum Sse_op : uint8_t {
    MOVS_LOAD = 0x10,   // movss xmm, xmm/m32 (F3)
    MOVS_STORE = 0x11,  // movss m32, xmm (F3)
    UCOMIS = 0x2E,      // ucomiss
    COMIS = 0x2F,       // comiss
    SQRTS = 0x51,
    ANDP = 0x54,        // andps
    ANDNP = 0x55,       // andnps
    ORP = 0x56,         // orps
    XORP = 0x57,        // xorps
    ADDS = 0x58,
    MULS = 0x59,
    CVTS = 0x5A,        // cvtss2sd (F3), cvtsd2ss (F2)
    CVTSI = 0x2A,       // cvtsi2ss (F3) from a 64-bit register (REX.W)
    SUBS = 0x5C,
    MINS = 0x5D,
    DIVS = 0x5E,
    MAXS = 0x5F,
    MOVD_TO_XMM = 0x6E, // movd xmm, r32 (66)
    MOVAP = 0x28,       // movaps xmm, xmm
    CMPS = 0xC2,        // cmpss with a predicate byte (F3); cmpps without prefix
    SHUFP = 0xC6,       // shufps with a selector byte
};
constexpr uint8_t SS_PREFIX = 0xF3, SD_PREFIX = 0xF2, OPSIZE_PREFIX = 0x66;

// Condition codes of jcc.
enum Cond : uint8_t { C_B = 0x2, C_AE = 0x3, C_E = 0x4, C_NE = 0x5, C_BE = 0x6, C_P = 0xA, C_L = 0xC };
// Predicates of cmpss: the quiet ones for == and != (as ucomiss), the
// signalling ones for the orderings (as comiss), the quiet unordered, and
// AVX's quiet "greater than".
enum Predicate : uint8_t { CMP_EQ = 0, CMP_LT = 1, CMP_LE = 2, CMP_UNORD = 3, CMP_NEQ = 4, CMP_GT_QUIET = 0x1E };

class Writer {
public:
    std::vector<uint8_t> bytes;

    size_t size() const { return bytes.size(); }
    // How many times each xmm register has been written to (a call counts
    // for all of them): a register holds what it held while its count
    // stays the same.
    uint32_t writes(int xmm) const { return writes_[xmm]; }

    // op xmm(reg), xmm(rm)
    void sse_rr(uint8_t prefix, uint8_t op, int reg, int rm) {
        wrote(op, reg);
        if (prefix) put(prefix);
        rex(false, reg, rm);
        put(0x0F);
        put(op);
        put((uint8_t)(0xC0 | ((reg & 7) << 3) | (rm & 7)));
    }
    // op xmm(reg), [base + disp] (or the store form)
    void sse_rm(uint8_t prefix, uint8_t op, int reg, int base, int32_t disp) {
        wrote(op, reg);
        if (prefix) put(prefix);
        rex(false, reg, base);
        put(0x0F);
        put(op);
        mem(reg, base, disp);
    }
    // op xmm(reg), [base + index * 2^scale + disp] (or the store form);
    // index is any register but rsp.
    void sse_rmx(uint8_t prefix, uint8_t op, int reg, int base, int index, int scale, int32_t disp) {
        wrote(op, reg);
        if (prefix) put(prefix);
        rex_x(false, reg, index, base);
        put(0x0F);
        put(op);
        mem_x(reg, base, index, scale, disp);
    }
    void cmpss_mx(int reg, int base, int index, int scale, int32_t disp, uint8_t predicate) {
        sse_rmx(SS_PREFIX, CMPS, reg, base, index, scale, disp);
        put(predicate);
    }
    // cvtsi2ss xmm(reg), r64
    void cvtsi2ss64(int xmm, int gpr) {
        wrote(CVTSI, xmm);
        put(SS_PREFIX);
        rex(true, xmm, gpr);
        put(0x0F);
        put(CVTSI);
        put((uint8_t)(0xC0 | ((xmm & 7) << 3) | (gpr & 7)));
    }
    // op xmm(reg), [rip + disp32]; returns where the displacement lies
    // (it counts from the end of the instruction, trailing bytes included:
    // see patch_rip).
    size_t sse_rip(uint8_t prefix, uint8_t op, int reg) {
        wrote(op, reg);
        if (prefix) put(prefix);
        rex(false, reg, 0);
        put(0x0F);
        put(op);
        put((uint8_t)(((reg & 7) << 3) | 5));
        put32(0);
        return size() - 4;
    }
    void cmpss(int reg, int rm, uint8_t predicate) {
        sse_rr(SS_PREFIX, CMPS, reg, rm);
        put(predicate);
    }
    void cmpss_m(int reg, int base, int32_t disp, uint8_t predicate) {
        sse_rm(SS_PREFIX, CMPS, reg, base, disp);
        put(predicate);
    }
    size_t cmpss_rip(int reg, uint8_t predicate) {
        const size_t at = sse_rip(SS_PREFIX, CMPS, reg);
        put(predicate);
        return at;
    }
    // The packed forms: cmpps on four lanes, and shufps (selector 0 copies
    // lane 0 of rm into every lane of reg when both are one register).
    void cmpps(int reg, int rm, uint8_t predicate) {
        sse_rr(0, CMPS, reg, rm);
        put(predicate);
    }
    size_t cmpps_rip(int reg, uint8_t predicate) {
        const size_t at = sse_rip(0, CMPS, reg);
        put(predicate);
        return at;
    }
    // The AVX form of op (prefix none or F3) with three operands:
    // xmm(reg) = xmm(src) op xmm(rm), src left as it is.
    void vex_rr(uint8_t prefix, uint8_t op, int reg, int src, int rm) {
        vex(prefix, op, reg, src, 0, rm);
        put((uint8_t)(0xC0 | ((reg & 7) << 3) | (rm & 7)));
    }
    // The same with the last operand [base + disp], or
    // [base + index * 2^scale + disp] (index not negative), or the pool
    // (returns where the displacement lies, as sse_rip).
    void vex_rm(uint8_t prefix, uint8_t op, int reg, int src, int base, int32_t disp) {
        vex(prefix, op, reg, src, 0, base);
        mem(reg, base, disp);
    }
    void vex_rmx(uint8_t prefix, uint8_t op, int reg, int src, int base, int index, int scale, int32_t disp) {
        vex(prefix, op, reg, src, index, base);
        mem_x(reg, base, index, scale, disp);
    }
    size_t vex_rip(uint8_t prefix, uint8_t op, int reg, int src) {
        vex(prefix, op, reg, src, 0, 0);
        put((uint8_t)(((reg & 7) << 3) | 5));
        put32(0);
        return size() - 4;
    }
    // vcmpss / vcmpps: the 32 predicates, among them the quiet orderings
    // SSE lacks.
    void vcmp(bool packed, int reg, int src, int rm, uint8_t predicate) {
        vex_rr(packed ? 0 : SS_PREFIX, CMPS, reg, src, rm);
        put(predicate);
    }
    void shufps(int reg, int rm, uint8_t selector) {
        sse_rr(0, SHUFP, reg, rm);
        put(selector);
    }
    // Points the rip-relative displacement at 'at' (followed by 'trailing'
    // bytes of its instruction) to 'target'.
    void patch_rip(size_t at, int trailing, size_t target) {
        const int32_t rel = (int32_t)((intptr_t)target - (intptr_t)(at + 4 + trailing));
        memcpy(&bytes[at], &rel, 4);
    }
    // mov r64, r64 (wide) or r32, r32
    void mov_rr(bool wide, int dst, int src) {
        rex(wide, src, dst);
        put(0x89);
        put((uint8_t)(0xC0 | ((src & 7) << 3) | (dst & 7)));
    }
    // add r64, r64
    void add_rr(int dst, int src) {
        rex(true, src, dst);
        put(0x01);
        put((uint8_t)(0xC0 | ((src & 7) << 3) | (dst & 7)));
    }
    // or r32, r32
    void or32_rr(int dst, int src) {
        rex(false, src, dst);
        put(0x09);
        put((uint8_t)(0xC0 | ((src & 7) << 3) | (dst & 7)));
    }
    // imul r64, r64, imm32
    void imul_imm(int dst, int src, int32_t v) {
        rex(true, dst, src);
        put(0x69);
        put((uint8_t)(0xC0 | ((dst & 7) << 3) | (src & 7)));
        put32((uint32_t)v);
    }
    // movsxd r64, dword [base + index * 4]
    void movsxd_x4(int dst, int base, int index) {
        rex_x(true, dst, index, base);
        put(0x63);
        mem_x(dst, base, index, 2, 0);
    }
    // lea r64, [base + index * 2^scale + disp]
    void lea_x(int gpr, int base, int index, int scale, int32_t disp) {
        rex_x(true, gpr, index, base);
        put(0x8D);
        mem_x(gpr, base, index, scale, disp);
    }
    // mov r64, [base + disp]
    void load64(int gpr, int base, int32_t disp) {
        rex(true, gpr, base);
        put(0x8B);
        mem(gpr, base, disp);
    }
    // mov r32, [base + disp]
    void load32(int gpr, int base, int32_t disp) {
        rex(false, gpr, base);
        put(0x8B);
        mem(gpr, base, disp);
    }
    // test r32, imm32
    void test_imm32(int gpr, uint32_t v) {
        rex(false, 0, gpr);
        put(0xF7);
        put((uint8_t)(0xC0 | (gpr & 7)));
        put32(v);
    }
    // cmp byte [base + disp], 0
    void cmp8_zero(int base, int32_t disp) {
        rex(false, 0, base);
        put(0x80);
        mem(7, base, disp);
        put(0);
    }
    // stmxcsr [base + disp]
    void stmxcsr(int base, int32_t disp) {
        rex(false, 0, base);
        put(0x0F);
        put(0xAE);
        mem(3, base, disp);
    }
    // inc r32
    void inc32(int gpr) {
        rex(false, 0, gpr);
        put(0xFF);
        put((uint8_t)(0xC0 | (gpr & 7)));
    }
    // add r32, imm8
    void add_imm8(int gpr, int8_t v) {
        rex(false, 0, gpr);
        put(0x83);
        put((uint8_t)(0xC0 | (gpr & 7)));
        put((uint8_t)v);
    }
    // cmp r32, imm32
    void cmp_imm32(int gpr, int32_t v) {
        rex(false, 0, gpr);
        put(0x81);
        put((uint8_t)(0xF8 | (gpr & 7)));
        put32((uint32_t)v);
    }
    // A jcc back to target, an offset already written.
    void jcc_back(Cond c, size_t target) {
        put(0x0F);
        put((uint8_t)(0x80 | c));
        put32((uint32_t)(int32_t)((intptr_t)target - (intptr_t)(size() + 4)));
    }
    // mov [base + disp], r32
    void store32(int base, int32_t disp, int gpr) {
        rex(false, gpr, base);
        put(0x89);
        mem(gpr, base, disp);
    }
    // xor r32, r32
    void zero32(int gpr) {
        rex(false, gpr, gpr);
        put(0x31);
        put((uint8_t)(0xC0 | ((gpr & 7) << 3) | (gpr & 7)));
    }
    // A short forward jcc; returns where its 8-bit offset lies.
    size_t jcc8(Cond c) {
        put((uint8_t)(0x70 | c));
        put(0);
        return size() - 1;
    }
    // A short forward jmp; returns where its 8-bit offset lies.
    size_t jmp8() {
        put(0xEB);
        put(0);
        return size() - 1;
    }
    void patch8(size_t at, size_t target) { bytes[at] = (uint8_t)(int8_t)((intptr_t)target - (intptr_t)(at + 1)); }
    void align(size_t to) {
        while (size() % to) put(0xCC);
    }
    void put_raw32(uint32_t v) { put32(v); }
    // movd xmm(reg), r32
    void movd_to_xmm(int xmm, int gpr) {
        wrote(MOVD_TO_XMM, xmm);
        put(OPSIZE_PREFIX);
        rex(false, xmm, gpr);
        put(0x0F);
        put(MOVD_TO_XMM);
        put((uint8_t)(0xC0 | ((xmm & 7) << 3) | (gpr & 7)));
    }
    // movq xmm(reg), r64
    void movq_to_xmm(int xmm, int gpr) {
        wrote(MOVD_TO_XMM, xmm);
        put(OPSIZE_PREFIX);
        rex(true, xmm, gpr);
        put(0x0F);
        put(MOVD_TO_XMM);
        put((uint8_t)(0xC0 | ((xmm & 7) << 3) | (gpr & 7)));
    }
    // mov r32, imm32 (zero-extended)
    void mov_imm32(int gpr, uint32_t v) {
        if (gpr >= 8) put(0x41);
        put((uint8_t)(0xB8 | (gpr & 7)));
        put32(v);
    }
    // mov r64, imm64
    void mov_imm64(int gpr, uint64_t v) {
        put((uint8_t)(0x48 | (gpr >= 8 ? 1 : 0)));
        put((uint8_t)(0xB8 | (gpr & 7)));
        put64(v);
    }
    // mov [base + disp], r64
    void store64(int base, int32_t disp, int gpr) {
        rex(true, gpr, base);
        put(0x89);
        mem(gpr, base, disp);
    }
    // mov dword [base + disp], imm32
    void store_imm32(int base, int32_t disp, uint32_t v) {
        rex(false, 0, base);
        put(0xC7);
        mem(0, base, disp);
        put32(v);
    }
    // lea r64, [base + disp]
    void lea(int gpr, int base, int32_t disp) {
        rex(true, gpr, base);
        put(0x8D);
        mem(gpr, base, disp);
    }
    void push(int gpr) {
        if (gpr >= 8) put(0x41);
        put((uint8_t)(0x50 | (gpr & 7)));
    }
    void pop(int gpr) {
        if (gpr >= 8) put(0x41);
        put((uint8_t)(0x58 | (gpr & 7)));
    }
    // sub/add rsp, imm8
    void adjust_rsp(int8_t by) {
        put(0x48);
        put(0x83);
        put(by < 0 ? 0xEC : 0xC4);  // /5 sub, /0 add
        put((uint8_t)(by < 0 ? -by : by));
    }
    // call r64 (rax)
    void call_rax() {
        for (uint32_t &n : writes_) n++;
        put(0xFF);
        put(0xD0);
    }
    void ret() { put(0xC3); }

    // A forward jump with its 32-bit offset to patch; returns where the
    // offset lies.
    size_t jmp() {
        put(0xE9);
        put32(0);
        return size() - 4;
    }
    size_t jcc(Cond c) {
        put(0x0F);
        put((uint8_t)(0x80 | c));
        put32(0);
        return size() - 4;
    }
    // Points the jump whose offset lies at 'at' to 'target'.
    void patch(size_t at, size_t target) {
        const int32_t rel = (int32_t)((intptr_t)target - (intptr_t)(at + 4));
        memcpy(&bytes[at], &rel, 4);
    }

private:
    uint32_t writes_[16] = {};
    // The VEX prefix and opcode (map 0F, W0, 128 bits): the two-byte form
    // where no index or base register (rm) is above 7, else the three-byte.
    void vex(uint8_t prefix, uint8_t op, int reg, int src, int index, int rm) {
        wrote(op, reg);
        const uint8_t last = (uint8_t)(((~src & 15) << 3) | (prefix == SS_PREFIX ? 2 : 0));
        if (index < 8 && rm < 8) {
            put(0xC5);
            put((uint8_t)((((reg >> 3) ^ 1) << 7) | last));
        } else {
            put(0xC4);
            put((uint8_t)((((reg >> 3) ^ 1) << 7) | (((index >> 3) ^ 1) << 6) | (((rm >> 3) ^ 1) << 5) | 0x01));
            put(last);
        }
        put(op);
    }
    // Counts a write of xmm(reg) by op: every one but a store and the
    // comparisons that set only the flags.
    void wrote(uint8_t op, int reg) {
        if (op != MOVS_STORE && op != COMIS && op != UCOMIS) writes_[reg & 15]++;
    }
    void put(uint8_t b) { bytes.push_back(b); }
    void put32(uint32_t v) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        memcpy(&bytes[at], &v, 4);
    }
    void put64(uint64_t v) {
        const size_t at = bytes.size();
        bytes.resize(at + 8);
        memcpy(&bytes[at], &v, 8);
    }
    // A REX prefix when a register above 7 or a 64-bit operand needs one.
    void rex(bool w, int reg, int rm) {
        const uint8_t r = (uint8_t)(0x40 | (w ? 8 : 0) | ((reg >> 3) << 2) | (rm >> 3));
        if (r != 0x40) put(r);
    }
    void rex_x(bool w, int reg, int index, int base) {
        const uint8_t r = (uint8_t)(0x40 | (w ? 8 : 0) | ((reg >> 3) << 2) | ((index >> 3) << 1) | (base >> 3));
        if (r != 0x40) put(r);
    }
    // ModRM and SIB of [base + index * 2^scale + disp].
    void mem_x(int reg, int base, int index, int scale, int32_t disp) {
        const bool needs_disp = disp != 0 || (base & 7) == RBP;
        const int mod = !needs_disp ? 0 : (disp >= -128 && disp <= 127) ? 1 : 2;
        put((uint8_t)((mod << 6) | ((reg & 7) << 3) | 4));
        put((uint8_t)((scale << 6) | ((index & 7) << 3) | (base & 7)));
        if (mod == 1) put((uint8_t)(int8_t)disp);
        if (mod == 2) put32((uint32_t)disp);
    }
    // ModRM (and SIB) of [base + disp]: no displacement, 8 or 32 bits.
    void mem(int reg, int base, int32_t disp) {
        const bool needs_disp = disp != 0 || (base & 7) == RBP;
        const int mod = !needs_disp ? 0 : (disp >= -128 && disp <= 127) ? 1 : 2;
        put((uint8_t)((mod << 6) | ((reg & 7) << 3) | (base & 7)));
        if ((base & 7) == RSP) put(0x24);
        if (mod == 1) put((uint8_t)(int8_t)disp);
        if (mod == 2) put32((uint32_t)disp);
    }
};

}  // namespace x64
