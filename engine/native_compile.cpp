// The native writer: turns the plain code of blocks into x86-64 code, one
// equation after another, and the list around them into one function. A
// block of several elements becomes its loops, counters in r13, r14, r15
// and rbp (the block's loops first, then those of a sum or the like over a
// range inside it), each element's index worked out from them as the
// interpreter's index register would hold it. The value stack of an equation is static per instruction (the
// checker proves every path reaches a word with one depth), so slot k of
// the stack lives in xmm<k> (in a one-element block with no call out,
// xmm<b + k>, b chosen to leave the registers it reads as they are); the
// code keeps the interpreter's operations and their order, so each result
// has the interpreter's bits and raises the same floating-point exceptions.
// A value pushed just before an operation that can take it from memory is
// not loaded first: the operation reads it (the same single-precision
// operand either way). The writer knows which registers hold which values
// of the model, loaded or stored earlier, and takes a value from there
// while the register still holds it; what the code runs from is mostly
// fetched from beyond the first caches on a large model, so its size counts
// more than its instructions.
//
// Registers of the function: rbx the base that addresses of values and
// rates are reached from, r12 &SS.dest, r13, r14, r15, rbp loop counters,
// rax, rcx, rdx scratch for addresses and indexes, xmm0..xmm10 the value stack, xmm11 and
// xmm12 scratch, xmm13 0.0f, xmm14 the sign bit, xmm15 1.0f (set again after
// every call out, which may change any xmm register). Constants lie in a
// pool after the code, read rip-relative.
//
// An element loop whose code is plain arithmetic on the elements (no jump
// but a selection, no call out, no reduction but one the same for every
// element; each value read either at the element or the same for every
// element, none from the elements the block writes) runs four elements at a time in packed SSE:
// the same operations lane by lane, so the same bits. Its constants wait
// in registers through the loop, and a constant added to or multiplied by
// an element is taken second (the same bits either way round). Parts of
// the expression that are the same for every element (a reduction, a
// constant times a value read at a fixed index) are computed once before
// the loop, each into a register the loop reads: the same operations on
// the same operands, so the same bits, and the interpreter computes them
// at the first element too. The elements left over run through the
// block's one-element loop, which lies after the list's return, out of
// the way of the code that runs every step. A floating-point trap in the
// four-element code (or before it) does not name the failing element: the
// trap handler (native_vector_resume) sends the code on into the
// one-element loop at the first of the four, which computes them again
// one by one and traps at the exact element, with the elements before it
// stored as the interpreter stores them. A selection (IF THEN ELSE)
// computes both its sides for every lane and keeps each lane's own, bit
// for bit; the side a lane does not take may trap where the interpreter
// computes nothing, so such a loop runs four at a time only while the
// traps are on, and after its first trap the run goes on one element at
// a time there.
//
// The destination of a one-element equation is not stored in SS as it
// starts (a block of several elements stores each element's):
// native_fault_site, called by the floating-point trap, finds it from the
// faulting instruction's address in the list's sites; the list stores the
// last one before it calls the interpreter and before it returns, so
// outside the native code SS.dest and SS.dest_elm read as the
// interpreter leaves them.
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/interp_internal.h"
#include "engine/native_code.h"
#include "engine/native_calls.h"
#include "engine/native_x64.h"
#include "runtime/fpmask.h"

using namespace x64;

namespace {

constexpr int STACK_REGS = 11;
// The loop counters of a block's elements, then of a reduction's range, in
// registers that calls out keep.
constexpr int COUNTER_REGS[] = {R13, R14, R15, RBP};
constexpr int MAX_COUNTERS = 4;
// The frame: where the stack registers below a call's arguments wait for
// its return, then the running value (a double) of a reduction.
constexpr int32_t ACC_AT = 48;
constexpr int32_t MXCSR_AT = 44;  // a word to read the control register through
constexpr int8_t FRAME_BYTES = 56;
static_assert(ACC_AT >= 4 * STACK_REGS && FRAME_BYTES >= ACC_AT + 8, "spill area, then the reduction's value");
static_assert(MXCSR_AT >= 4 * STACK_REGS && MXCSR_AT + 4 <= ACC_AT, "the control register's word lies between");
static_assert(FRAME_BYTES % 16 == 8, "six pushes and the frame keep calls 16-byte aligned");
constexpr int TEMP2 = 11, TEMP = 12, ZERO = 13, SIGN = 14, ONE = 15;
constexpr uint32_t ONE_BITS = 0x3F800000u;

static_assert(offsetof(Module_state, dest_elm) == offsetof(Module_state, dest) + sizeof(float *),
              "the element index follows the destination");

// The loop (0, 1, ...) whose counter register is reg.
inline int counter_of(int reg) {
    return (int)(std::find(std::begin(COUNTER_REGS), std::end(COUNTER_REGS), reg) - COUNTER_REGS);
}

// A part of the element index that changes with a loop: the position
// table read at the loop's counter, times the stride (identity: the table
// holds each position at its own place, so the counter is read instead).
struct Index_term {
    int counter;
    const int32_t *table;
    int32_t stride;
    bool identity;
};
// The interpreter's index register at one point of the code: a constant
// and the loop terms added since it was last used.
struct Index {
    intptr_t constant = 0;
    int n = 0;
    Index_term terms[2 * MAX_COUNTERS];
    bool fixed() const { return n == 0; }
    bool empty() const { return n == 0 && constant == 0; }
    void clear() {
        constant = 0;
        n = 0;
    }
};

// Where an equation's code starts, and its destination: for a block of
// several elements, the destination and index at the constant part of the
// index, and the loop terms (n_terms of the list's terms from first_term)
// that the counters add to both.
struct Site {
    size_t offset;
    float *dest;
    int elm;
    int first_term = 0, n_terms = 0;
};

// A value on top of the stack that is not in its register yet: a value or
// rate at an address (plus the loop terms of its index), or a constant.
struct Operand {
    enum Kind { NONE, MEMORY, CONSTANT } kind = NONE;
    uintptr_t address = 0;
    uint32_t bits = 0;
    Index index;

    // A pushed constant (its single-precision bits).
    static Operand constant(uint32_t bits) {
        Operand o;
        o.kind = CONSTANT;
        o.bits = bits;
        return o;
    }
    // A pushed value of the array at base: the element at the index
    // register's constant, moved along by the register's loop terms.
    static Operand element(const float *base, const Index &reg) {
        Operand o;
        o.set_element(base, reg);
        return o;
    }
    // The same in place: only the terms in use are copied, not the whole
    // operand.
    void set_element(const float *base, const Index &reg) {
        kind = MEMORY;
        address = (uintptr_t)(base + reg.constant);
        index.constant = 0;
        index.n = reg.n;
        for (int k = 0; k < reg.n; k++) index.terms[k] = reg.terms[k];
    }
};

// Four-element code: the offsets it spans and the one-element loop head to
// go on at when it traps.
struct Vector_region {
    size_t start, end, resume;
    uint8_t *trapped;  // set by a trap there, for code that may trap where the interpreter does not; or null
};

inline bool is_nan_bits(uint32_t bits) { return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0; }

// A memory operand: [base + index * 2^scale + disp], index -1 for none.
struct Mem {
    int base, index, scale;
    int32_t disp;
};

class List_writer {
public:
    Writer w;
    std::vector<Site> sites;
    std::vector<Index_term> site_terms;
    std::vector<Vector_region> regions;
    int vector_blocks = 0;
    // The deepest stacks of the block being written: its main code's, and
    // that of the code of any reduction inside it (above the main stack).
    int max_depth = STACK_REGS, vector_depth = 0;
    // The plain blocks of the entry being written, their storage kept from
    // entry to entry.
    std::vector<std::vector<Code_word>> plain_blocks;

    void prologue() {
        for (int r : {RBX, RBP, R12, R13, R14, R15}) w.push(r);
        w.adjust_rsp(-FRAME_BYTES);
        w.mov_imm64(RBX, 0);
        base_at_ = w.size() - 8;
        w.mov_imm64(R12, (uint64_t)(uintptr_t)&SS.dest);
        constants();
    }
    // Stores the last destination, returns, and lays out the constants.
    void epilogue() {
        store_destination();
        w.adjust_rsp(FRAME_BYTES);
        for (int r : {R15, R14, R13, R12, RBP, RBX}) w.pop(r);
        w.ret();
        place_cold();
        memcpy(&w.bytes[base_at_], &base_, 8);
        w.align(16);
        const size_t pool = w.size();
        for (uint32_t bits : pool_) w.put_raw32(bits);
        for (const Pool_use &u : uses_) w.patch_rip(u.at, u.trailing, pool + 4 * (size_t)u.index);
        // The packed constants, four copies each, 16-byte aligned.
        w.align(16);
        const size_t packed = w.size();
        for (uint32_t bits : pool4_)
            for (int lane = 0; lane < 4; lane++) w.put_raw32(bits);
        for (const Pool_use &u : uses4_) w.patch_rip(u.at, u.trailing, packed + 16 * (size_t)u.index);
    }
    // A call of run_code_list(list) for blocks the interpreter runs.
    void call_interpreter(uintptr_t *const *list) {
        store_destination();
        w.mov_imm64(RDI, (uint64_t)(uintptr_t)list);
        w.mov_imm64(RAX, (uint64_t)(uintptr_t)native_interpreter_call());
        w.call_rax();
        forget();
        constants();
    }
    // Writes the plain block (its element loops around its code), or
    // writes nothing and returns false when it holds anything the writer
    // does not handle.
    bool equation(const Code_word *block, int words);
    // Forgets which registers hold which values (and the copy to take back).
    void forget() {
        for (uint32_t m = known_.live; m; m &= m - 1) drop_known(__builtin_ctz(m));
        copy_.end = SIZE_MAX;
    }

    // What an entry's code must undo or move: the marks of its start.
    struct Mark {
        size_t bytes, sites, terms, uses, uses4, regions, colds;
        int vector_blocks;
        Site last;
        bool stored;
        uint64_t base;
    };
    Mark mark() const {
        return {w.size(),      sites.size(),  site_terms.size(), uses_.size(), uses4_.size(),
                regions.size(), cold_.size(), vector_blocks,     last_,        stored_,
                base_};
    }
    void rollback(const Mark &m) {
        forget();
        w.bytes.resize(m.bytes);
        sites.resize(m.sites);
        site_terms.resize(m.terms);
        uses_.resize(m.uses);
        uses4_.resize(m.uses4);
        regions.resize(m.regions);
        cold_.resize(m.colds);
        vector_blocks = m.vector_blocks;
        last_ = m.last;
        stored_ = m.stored;
        base_ = m.base;
    }
    // Moves what was written since m to the end, after the code that
    // insert writes in its place.
    template <class Insert>
    void move_after(const Mark &m, Insert insert) {
        std::vector<uint8_t> tail(w.bytes.begin() + (ptrdiff_t)m.bytes, w.bytes.end());
        std::vector<Site> moved_sites(sites.begin() + (ptrdiff_t)m.sites, sites.end());
        std::vector<Pool_use> moved_uses(uses_.begin() + (ptrdiff_t)m.uses, uses_.end());
        std::vector<Pool_use> moved_uses4(uses4_.begin() + (ptrdiff_t)m.uses4, uses4_.end());
        std::vector<Vector_region> moved_regions(regions.begin() + (ptrdiff_t)m.regions, regions.end());
        const Site last = last_;
        const bool stored = stored_;
        forget();
        w.bytes.resize(m.bytes);
        sites.resize(m.sites);
        uses_.resize(m.uses);
        uses4_.resize(m.uses4);
        regions.resize(m.regions);
        last_ = m.last;
        stored_ = m.stored;
        insert();
        const size_t delta = w.size() - m.bytes;
        w.bytes.insert(w.bytes.end(), tail.begin(), tail.end());
        for (Site &s : moved_sites) sites.push_back({s.offset + delta, s.dest, s.elm, s.first_term, s.n_terms});
        for (Pool_use &u : moved_uses) uses_.push_back({u.at + delta, u.trailing, u.index});
        for (Pool_use &u : moved_uses4) uses4_.push_back({u.at + delta, u.trailing, u.index});
        for (Vector_region &r : moved_regions)
            regions.push_back({r.start + delta, r.end + delta, r.resume + delta, r.trapped});
        for (size_t k = m.colds; k < cold_.size(); k++) {
            Cold &c = cold_[k];
            for (size_t &j : c.jumps_in) j += delta;
            c.back += delta;
            c.group_start += delta;
            c.group_end += delta;
        }
        last_ = last;
        stored_ = stored;
    }

private:
    struct Pool_use {
        size_t at;
        int trailing;
        int index;
    };
    uint64_t base_ = 0;
    size_t base_at_ = 0;
    std::vector<uint32_t> pool_, pool4_;
    std::unordered_map<uint32_t, int> pool_index_, pool4_index_;
    std::vector<Pool_use> uses_, uses4_;
    Site last_{0, nullptr, 0};      // the last equation's (or element's) destination
    bool stored_ = true;            // whether SS holds it
    // The registers known to hold the value at an address, loaded or
    // stored there: each holds it while the register is not written to
    // (its count of writes stays as it was) and the address is not stored
    // to from elsewhere. A call, a store of an element (which may be any
    // address), a move or rollback of code and a loop's head forget them
    // all; a jump landing keeps those that every way to it agrees on.
    // An entry a register, kept by register: the address, the register's
    // count of writes when it was known, and when it was known (the older
    // entry is the one taken where two registers hold a value).
    struct Known_map {
        uintptr_t address[16] = {};
        uint32_t writes[16] = {};
        uint32_t order[16] = {};
        uint32_t live = 0;  // bit r: register r has an entry
    };
    Known_map known_;
    // By a hash of the address, the registers whose entries have an
    // address of that hash: a look-up reads only those.
    uint16_t known_by_hash_[64] = {};
    static int address_hash(uintptr_t a) { return (int)((a >> 2) & 63); }
    void drop_known(int r) {
        known_.live &= ~(1u << r);
        known_by_hash_[address_hash(known_.address[r])] &= (uint16_t)~(1u << r);
    }
    uint32_t next_order_ = 0;
    // A list of at most one entry a register, kept in place.
    template <class T>
    struct Per_register {
        T items[16];  // not cleared: n tells which hold entries
        int n = 0;
        const T *begin() const { return items; }
        const T *end() const { return items + n; }
        void push_back(const T &t) { items[n++] = t; }
        template <class Drop>
        void remove_if(Drop drop) {
            n = (int)(std::remove_if(items, items + n, drop) - items);
        }
    };
    struct Held {
        uintptr_t address;
        int reg;
        bool operator==(const Held &h) const { return address == h.address && reg == h.reg; }
    };
    using Held_values = Per_register<Held>;
    bool holds(int r) const { return w.writes(r) == known_.writes[r]; }
    int known_reg(uintptr_t a) const {
        int best = -1;
        for (uint32_t m = known_by_hash_[address_hash(a)]; m; m &= m - 1) {
            const int r = __builtin_ctz(m);
            if (known_.address[r] == a && holds(r) && (best < 0 || known_.order[r] < known_.order[best])) best = r;
        }
        return best;
    }
    // The register holding operand o where the code stands (the constants
    // 0 and 1 wait in theirs), or -1.
    int in_reg(const Operand &o) const {
        if (o.kind == Operand::CONSTANT) return o.bits == 0 ? ZERO : o.bits == ONE_BITS ? ONE : -1;
        return o.kind == Operand::MEMORY && o.index.fixed() ? known_reg(o.address) : -1;
    }
    void know(uintptr_t a, int reg) {
        if (known_.live >> reg & 1) drop_known(reg);
        known_.live |= 1u << reg;
        known_by_hash_[address_hash(a)] |= (uint16_t)(1u << reg);
        known_.address[reg] = a;
        known_.writes[reg] = w.writes(reg);
        known_.order[reg] = ++next_order_;
    }
    // The entries of map k whose registers' counts of writes are still
    // those of writes (a count by register), the older first.
    template <class Writes>
    static Held_values held_in(const Known_map &k, Writes writes) {
        Held_values v;
        uint32_t order[16];
        for (uint32_t m = k.live; m; m &= m - 1) {
            const int r = __builtin_ctz(m);
            if (writes(r) != k.writes[r]) continue;
            int at = v.n++;
            for (; at > 0 && order[at - 1] > k.order[r]; at--) {
                v.items[at] = v.items[at - 1];
                order[at] = order[at - 1];
            }
            v.items[at] = {k.address[r], r};
            order[at] = k.order[r];
        }
        return v;
    }
    Held_values held_values() const {
        return held_in(known_, [this](int r) { return w.writes(r); });
    }
    // The registers as the code reaches a landing: those held on every way.
    static void agree(Held_values &v, const Held_values &other) {
        v.remove_if([&](const Held &h) {
            return std::find(other.begin(), other.end(), h) == other.end();
        });
    }
    void know_only(const Held_values &v) {
        forget();
        for (const Held &h : v) know(h.address, h.reg);
    }
    // The map as it stands, kept raw (its entries and the registers' counts
    // of writes) for code that may be written again: cheaper to take than
    // held_values(), since most code is not.
    struct Map_state {
        Known_map known;
        uint32_t writes[16];
    };
    Map_state map_state() const {
        Map_state m{known_, {}};
        for (int r = 0; r < 16; r++) m.writes[r] = w.writes(r);
        return m;
    }
    // The registers known again as they were at m (those that held their
    // values then, in the same order).
    void restore(const Map_state &m) {
        know_only(held_in(m.known, [&m](int r) { return m.writes[r]; }));
    }

    // In every lane, for the four-element code.
    void constants() {
        w.sse_rr(0, XORP, ZERO, ZERO);
        w.mov_imm32(RAX, 0x80000000u);
        w.movd_to_xmm(SIGN, RAX);
        w.shufps(SIGN, SIGN, 0);
        w.mov_imm32(RAX, ONE_BITS);
        w.movd_to_xmm(ONE, RAX);
        w.shufps(ONE, ONE, 0);
    }
    void store_destination() {
        if (stored_ || !last_.dest) return;
        if (last_.n_terms) {  // the element's, from the counters
            Index ix;
            ix.n = last_.n_terms;
            for (int k = 0; k < ix.n; k++) ix.terms[k] = site_terms[(size_t)(last_.first_term + k)];
            const Mem m = memory((uintptr_t)last_.dest, ix);
            w.lea_x(RAX, m.base, m.index, m.scale, m.disp);
            w.store64(R12, 0, RAX);
            ix.constant = last_.elm;
            index_value(ix);
            w.store32(R12, 8, RDX);
            stored_ = true;
            return;
        }
        int r;
        int32_t d;
        reach((uintptr_t)last_.dest, &r, &d);
        if (r == RBX) w.lea(RAX, RBX, d);
        w.store64(R12, 0, RAX);
        w.mov_imm32(RAX, (uint32_t)last_.elm);
        w.store32(R12, 8, RAX);
        stored_ = true;
    }
    static int slot_in(std::vector<uint32_t> &pool, std::unordered_map<uint32_t, int> &index, uint32_t bits) {
        auto found = index.find(bits);
        if (found != index.end()) return found->second;
        pool.push_back(bits);
        return index[bits] = (int)pool.size() - 1;
    }
    int pool_slot(uint32_t bits) { return slot_in(pool_, pool_index_, bits); }
    int pool4_slot(uint32_t bits) { return slot_in(pool4_, pool4_index_, bits); }
    // The register and displacement that reach address a: rbx when a lies
    // within 2 GB of the base (the first address the list uses), else rax
    // loaded with it.
    void reach(uintptr_t a, int *reg, int32_t *disp) {
        if (!base_) base_ = a;
        const intptr_t d = (intptr_t)(a - (uintptr_t)base_);
        if (d >= INT32_MIN && d <= INT32_MAX) {
            *reg = RBX;
            *disp = (int32_t)d;
        } else {
            w.mov_imm64(RAX, a);
            *reg = RAX;
            *disp = 0;
        }
    }
    // The loop terms of ix into a register (rdx when computed; a counter
    // itself when the one term allows), and the scale to apply to it.
    // Uses rax, rcx and rdx.
    int index_register(const Index &ix, int *scale, bool in_rdx = false) {
        const Index_term &first = ix.terms[0];
        if (!in_rdx && ix.n == 1 && first.identity && (first.stride == 1 || first.stride == 2)) {
            *scale = first.stride == 1 ? 2 : 3;
            return first.counter;
        }
        *scale = 2;
        for (int k = 0; k < ix.n; k++) {
            const Index_term &t = ix.terms[k];
            const int r = k == 0 ? RDX : RCX;
            if (t.identity) {
                w.mov_rr(true, r, t.counter);
            } else {
                w.mov_imm64(RAX, (uint64_t)(uintptr_t)t.table);
                w.movsxd_x4(r, RAX, t.counter);
            }
            if (t.stride != 1) w.imul_imm(r, r, t.stride);
            if (k) w.add_rr(RDX, RCX);
        }
        return RDX;
    }
    // The whole index (constant and terms) into rdx.
    void index_value(const Index &ix) {
        if (ix.fixed()) {
            w.mov_imm64(RDX, (uint64_t)ix.constant);
            return;
        }
        int scale;
        index_register(ix, &scale, true);
        if (ix.constant) w.lea(RDX, RDX, (int32_t)ix.constant);
    }
    // The operand at address a (an element's address at index constant)
    // plus the loop terms of ix.
    Mem memory(uintptr_t a, const Index &ix) {
        Mem m{RBX, -1, 0, 0};
        if (!ix.fixed()) m.index = index_register(ix, &m.scale);
        reach(a, &m.base, &m.disp);
        return m;
    }
    void sse_mem(uint8_t prefix, uint8_t op, int x, const Mem &m) {
        if (m.index < 0)
            w.sse_rm(prefix, op, x, m.base, m.disp);
        else
            w.sse_rmx(prefix, op, x, m.base, m.index, m.scale, m.disp);
    }
    // op xmm(x), operand (a single-precision value in memory or the pool,
    // or the register known to hold it). With AVX, + - * / on a value just
    // copied into x read it where it was copied from instead.
    void with_operand(uint8_t prefix, uint8_t op, int x, const Operand &o) {
        const int src = prefix == SS_PREFIX && arithmetic(op) ? take_back_copy(x) : -1;
        if (int r = in_reg(o); r >= 0) {
            if (src < 0) {
                w.sse_rr(prefix, op, x, r);
            } else {
                w.vex_rr(prefix, op, x, src, r == x ? src : r);
            }
            return;
        }
        if (o.kind == Operand::CONSTANT) {
            uses_.push_back({src < 0 ? w.sse_rip(prefix, op, x) : w.vex_rip(prefix, op, x, src), 0, pool_slot(o.bits)});
            return;
        }
        const Mem m = memory(o.address, o.index);
        if (src < 0)
            sse_mem(prefix, op, x, m);
        else if (m.index < 0)
            w.vex_rm(prefix, op, x, src, m.base, m.disp);
        else
            w.vex_rmx(prefix, op, x, src, m.base, m.index, m.scale, m.disp);
    }
    static bool arithmetic(uint8_t op) { return op == ADDS || op == SUBS || op == MULS || op == DIVS; }
    // x = x op b for + - * /: with AVX, on a value just copied into x,
    // from where it was copied.
    void arithmetic_rr(uint8_t op, int x, int b) {
        const int src = take_back_copy(x);
        if (src < 0)
            w.sse_rr(SS_PREFIX, op, x, b);
        else
            w.vex_rr(SS_PREFIX, op, x, src, b == x ? src : b);
    }
    // The register-to-register copy last written (the stack slot x given
    // a value another register holds): its bytes, registers and the sites
    // then; end SIZE_MAX when none may be taken back.
    struct Copy {
        size_t start, end = SIZE_MAX;
        int to, from;
        size_t sites;
    } copy_;
    // The register the copy into x that the code ends with came from,
    // the copy taken back (with AVX, for an operation that reads it there
    // and writes x); -1 when there is none.
    int take_back_copy(int x) {
        if (!native_avx_forms || copy_.end != w.size() || copy_.to != x || copy_.sites != sites.size()) return -1;
        w.bytes.resize(copy_.start);
        copy_.end = SIZE_MAX;
        return copy_.from;
    }
    void compare_operand(int x, const Operand &o, uint8_t predicate) {
        if (const int r = in_reg(o); r >= 0) {
            w.cmpss(x, r, predicate);
            return;
        }
        if (o.kind == Operand::CONSTANT) {
            uses_.push_back({w.cmpss_rip(x, predicate), 1, pool_slot(o.bits)});
            return;
        }
        const Mem m = memory(o.address, o.index);
        if (m.index < 0)
            w.cmpss_m(x, m.base, m.disp, predicate);
        else
            w.cmpss_mx(x, m.base, m.index, m.scale, m.disp, predicate);
    }
    // The pending operand into xmm(x). A value a register is known to
    // hold is taken from that register: the same bits, no load.
    void materialize(int x, Operand &o) {
        if (o.kind == Operand::CONSTANT && o.bits == 0) {
            w.sse_rr(0, XORP, x, x);
        } else if (const int r = in_reg(o); r >= 0) {
            if (x != r) {
                const size_t start = w.size();
                w.sse_rr(0, MOVAP, x, r);
                if (o.kind == Operand::MEMORY) know(o.address, x);
                copy_ = {start, w.size(), x, r, sites.size()};
            }
        } else if (o.kind != Operand::NONE) {
            with_operand(SS_PREFIX, MOVS_LOAD, x, o);
            if (o.kind == Operand::MEMORY && o.index.fixed()) know(o.address, x);
        }
        o.kind = Operand::NONE;
    }
    // A store of xmm(x) at a: x now the one register known to hold it.
    void store(int x, uintptr_t a) {
        int r;
        int32_t d;
        reach(a, &r, &d);
        w.sse_rm(SS_PREFIX, MOVS_STORE, x, r, d);
        for (uint32_t m = known_by_hash_[address_hash(a)]; m; m &= m - 1)
            if (known_.address[__builtin_ctz(m)] == a) drop_known(__builtin_ctz(m));
        know(a, x);
    }
    // a = b op a (single precision), b left as it is.
    void b_first(uint8_t op, int a, int b) {
        if (native_avx_forms) {
            w.vex_rr(SS_PREFIX, op, a, b, a);
            return;
        }
        w.sse_rr(0, MOVAP, TEMP, b);
        w.sse_rr(SS_PREFIX, op, TEMP, a);
        w.sse_rr(0, MOVAP, a, TEMP);
    }
    // a = (a predicate b) ? 1.0f : 0.0f, or with the operands swapped.
    void compare(int a, int b, uint8_t predicate, bool swapped) {
        if (!swapped) {
            w.cmpss(a, b, predicate);
            w.sse_rr(0, ANDP, a, ONE);
            return;
        }
        if (native_avx_forms) {
            w.vcmp(false, a, b, a, predicate);
            w.sse_rr(0, ANDP, a, ONE);
            return;
        }
        w.sse_rr(0, MOVAP, TEMP, b);
        w.cmpss(TEMP, a, predicate);
        w.sse_rr(0, ANDP, TEMP, ONE);
        w.sse_rr(0, MOVAP, a, TEMP);
    }
    // ABS as the interpreter has it, on one lane or four: the sign
    // flipped where the value is below zero, so a zero and a value that is
    // not a number stay as they are. The comparison is quiet, as the
    // interpreter's ucomiss: AVX's quiet "zero greater than x" where the
    // processor has it (x last, the shorter form), else "equal to zero or
    // unordered", then kept as it is.
    void absolute(int x, bool packed) {
        if (native_avx_forms) {
            w.vcmp(packed, TEMP, ZERO, x, CMP_GT_QUIET);
            w.sse_rr(0, ANDP, TEMP, SIGN);
            w.sse_rr(0, XORP, x, TEMP);
            return;
        }
        auto cmp = [&](int reg, int rm, uint8_t predicate) {
            if (packed)
                w.cmpps(reg, rm, predicate);
            else
                w.cmpss(reg, rm, predicate);
        };
        w.sse_rr(0, MOVAP, TEMP, x);
        cmp(TEMP, ZERO, CMP_EQ);
        w.sse_rr(0, MOVAP, TEMP2, x);
        cmp(TEMP2, TEMP2, CMP_UNORD);
        w.sse_rr(0, ORP, TEMP, TEMP2);   // kept as it is
        w.sse_rr(0, ANDNP, TEMP, SIGN);  // the sign bit where it goes
        w.sse_rr(0, ANDNP, TEMP, x);
        w.sse_rr(0, MOVAP, x, TEMP);
    }
    bool binary(int op, int a, int b);
    bool binary_operand(int op, int a, const Operand &o);

public:
    // A call of fn on the top n_args stack values (as floats in xmm0,
    // xmm1; index, when not negative, in rdi), its float result in their
    // place. The destination is stored first, for a fault inside it.
    // index CALL_INDEX_RDX: rdi from rdx, where the caller put it.
    static constexpr intptr_t CALL_INDEX_RDX = -2;
    void call_out(const void *fn, int depth, int n_args, intptr_t index) {
        store_destination();
        const int first = depth - n_args;
        for (int k = 0; k < first; k++) w.sse_rm(SS_PREFIX, MOVS_STORE, k, RSP, 4 * k);
        for (int k = 0; k < n_args; k++)
            if (first + k != k) w.sse_rr(0, MOVAP, k, first + k);
        if (index >= 0) w.mov_imm64(RDI, (uint64_t)index);
        if (index == CALL_INDEX_RDX) w.mov_rr(true, RDI, RDX);
        w.mov_imm64(RAX, (uint64_t)(uintptr_t)fn);
        w.call_rax();
        forget();  // it may store anywhere
        if (first != 0) w.sse_rr(0, MOVAP, first, 0);
        for (int k = 0; k < first; k++) w.sse_rm(SS_PREFIX, MOVS_LOAD, k, RSP, 4 * k);
        constants();
    }
    // A comparison of a and b (b possibly still in memory) and the
    // OP_JUMP_IF_ZERO after it, as one compare and branch: the jumps taken
    // when the comparison is false (one or two, written into jumps). The
    // same comparison instruction kind (comiss for orderings, ucomiss for
    // equality) raises the same exceptions as the interpreter's.
    void compare_branch(int op, int a, int b, Operand &b_operand, std::vector<size_t> &jumps);

private:
    // The block's code (equation() without its choice of jumps), before
    // the map as the equation began.
    bool elements_code(const Code_word *block, int words, const Map_state &before);
    // Whether the jumps inside an equation are written short (an 8-bit
    // offset), and whether one of them did not reach its target.
    bool near_jumps_ = true, too_far_ = false;
    size_t forward_jcc(Cond c) { return near_jumps_ ? w.jcc8(c) : w.jcc(c); }
    size_t forward_jmp() { return near_jumps_ ? w.jmp8() : w.jmp(); }
    // Points the forward jump whose offset lies at 'at' here.
    void land(size_t at) {
        copy_.end = SIZE_MAX;  // the jump lands after it
        if (!near_jumps_) {
            w.patch(at, w.size());
        } else if (w.size() - (at + 1) > 127) {
            too_far_ = true;
        } else {
            w.patch8(at, w.size());
        }
    }
    // The register of the first stack slot (slot0_) of a one-element block's code:
    // xmm0 but where another, the stack still within xmm0..xmm7, leaves more
    // of the registers the block reads, known to hold those values, as they
    // are (then more of those that hold any value). A call out or a
    // reduction takes the stack from xmm0: the code refuses them otherwise,
    // and the block is written again from xmm0.
    int slot0_ = 0;
    // By a hash of the address (address_hash), the values the block of
    // one element reads twice or more (a superset): only those can be read
    // again, so keep_if_read_again looks ahead for no other.
    uint64_t read_twice_ = ~0ull;
    // Also notes read_twice_ for the block.
    int stack_base(const Code_word *block, int words) {
        const bool choose = known_.live && max_depth <= 8;
        int reads[16] = {};  // the values read, by the register known to hold them
        bool any = false;
        intptr_t at = 0;
        uint64_t once = 0, twice = 0;
        read_twice_ = ~0ull;
        for (int k = 1; k < words;) {
            const int len = code_instr_words(block + k);
            if (len <= 0) return 0;
            if (block[k] == OP_INDEX_ADD) {
                at += code_word_int(block[k + 1]);
            } else {
                if (block[k] == OP_PUSH_VAR) {
                    const uintptr_t a = (uintptr_t)(code_word_addr<const float>(block[k + 1]) + at);
                    const uint64_t bit = 1ull << address_hash(a);
                    twice |= once & bit;
                    once |= bit;
                    const int r = choose ? known_reg(a) : -1;
                    if (r >= 0) reads[r]++, any = true;
                }
                at = 0;
            }
            k += len;
        }
        read_twice_ = twice;
        if (!any) return 0;
        // The worth of each register left as it is, and what a stack from b
        // up covers of it (the registers above xmm7 are never covered).
        long worth[8] = {};
        for (int r = 0; r < 8; r++)
            if ((known_.live >> r & 1) && holds(r)) worth[r] = 1;
        for (int r = 0; r < 8; r++) worth[r] += 100L * reads[r];
        long covered = 0;
        for (int r = 0; r < max_depth; r++) covered += worth[r];
        int best = 0;
        long least = covered;
        for (int b = 1; b + max_depth <= 8; b++) {
            covered += worth[b + max_depth - 1] - worth[b - 1];
            if (covered < least) best = b, least = covered;
        }
        return best;
    }
    // A value the code from word from to word stop reads again (at a fixed
    // address) is loaded into its register x, to be taken from there then;
    // else o waits, to be read from memory by the operation that takes it.
    void keep_if_read_again(const Code_word *block, int from, int stop, int x, Operand &o) {
        if (o.kind != Operand::MEMORY || !o.index.fixed() || !(read_twice_ >> address_hash(o.address) & 1) ||
            in_reg(o) >= 0)
            return;
        intptr_t at = 0;
        bool fixed = true;
        for (int k = from; k <= stop;) {
            const int len = code_instr_words(block + k);
            if (len <= 0) return;
            const Code_word op = block[k];
            if (op == OP_INDEX_ADD) {
                at += code_word_int(block[k + 1]);
            } else if (op == OP_INDEX_LOOP || op == OP_INDEX_VLOOP) {
                fixed = false;
            } else {
                if (op == OP_PUSH_VAR && fixed && (uintptr_t)(code_word_addr<const float>(block[k + 1]) + at) == o.address) {
                    materialize(x, o);
                    return;
                }
                at = 0;
                fixed = true;
            }
            k += len;
        }
    }
    // The equation being written: its element loops, then the loops of the
    // reduction being written, as counters 0, 1, ...
    int n_outer_ = 0, n_counters_ = 0;
    // Stack registers the code may use: all but the last while a
    // reduction keeps its running value there.
    int stack_limit_ = STACK_REGS;
    int counts_[MAX_COUNTERS] = {};
    // Writes the code from word i to its end word stop (the main code's,
    // or a reduction's when reduction is set), the stack holding depth
    // values below it.
    bool code(const Code_word *block, int i, int stop, int depth, bool reduction);
    bool reduction(const Code_word *block, int i, int len, int depth);
    // The block's innermost loop four elements at a time, the elements
    // left over one by one after it (the outer loops around both); false,
    // with nothing written, when its code is not plain arithmetic on its
    // elements or the loop has fewer than four.
    bool vector_loop(const Code_word *block, int words);
    // The four-element code from word i to the end word stop.
    bool vector_code(const Code_word *block, int i, int stop);
    // Code written out of the way of the hot path (a block's one-element
    // loop), placed after the list's return: its bytes, its pool uses and
    // sites relative to its start, the hot jumps into it, where it returns
    // to, and the four-element code it resumes (with its trap mark).
    // Code cut out of the writer: its bytes and pool uses (relative to its
    // start).
    struct Moved {
        std::vector<uint8_t> bytes;
        std::vector<Pool_use> uses, uses4;
    };
    Moved cut_from(size_t from);
    // Puts m at offset at, moving the code after it along.
    void insert_code(size_t at, const Moved &m);
    struct Cold {
        Moved code;
        std::vector<Site> sites;
        std::vector<size_t> jumps_in;  // where the offsets of the hot jumps into it lie
        size_t back, group_start, group_end;
        uint8_t *trapped;
    };
    std::vector<Cold> cold_;
    // Moves the code from offset from on into a new piece of cold code.
    void set_aside(size_t from, std::vector<size_t> jumps_in, size_t group_start, size_t group_end,
                   uint8_t *trapped);
    // Writes the cold code here, its jumps and vector regions resolved.
    void place_cold();
    // How an index moves along the innermost loop: not in a way four lanes
    // can read, not at all (one value for the four), or one element a lane.
    enum Lanes { LANES_NONE, LANES_SAME, LANES_NEXT };
    // The term of the index loop instruction at ip (its table and stride)
    // on counter added to reg; false when they cannot be used.
    bool add_term(Index &reg, int counter, const Code_word *ip) const {
        const intptr_t stride = code_word_int(ip[3]);
        const int32_t *table = code_word_addr<const int32_t>(ip[2]);
        if (!table || reg.n == 2 * MAX_COUNTERS || stride < INT32_MIN || stride > INT32_MAX) return false;
        bool identity = true;
        for (int c = 0; c < counts_[counter] && identity; c++) identity = table[c] == c;
        reg.terms[reg.n++] = {COUNTER_REGS[counter], table, (int32_t)stride, identity};
        return true;
    }
    Lanes lanes(const Index &ix) const;
    // Packed constants held in registers through a four-element loop: its
    // constants, loaded before it into the registers above the deepest
    // stack its four-element code keeps (none when it computes a reduction,
    // whose code uses those registers).
    std::vector<std::pair<uint32_t, int>> held_;
    int held(uint32_t bits) const {
        for (const auto &h : held_)
            if (h.first == bits) return h.second;
        return -1;
    }
    // A part of a block's code (its first word and the word after it)
    // that is the same for every element of the innermost loop: one that
    // leaves a value, or a reduction.
    struct Part {
        int first, end;
        bool value;
    };
    // The parts of the code from word i to its end word stop that run once
    // before the four-element loop: the largest parts that leave a value
    // the same for every element and hold an operation (at most registers
    // of them, one register each), and every reduction (all the same for
    // every element) not inside one of those. None when the code reads a
    // reduction's result before it computes it.
    std::vector<Part> invariant_parts(const Code_word *block, int i, int stop, int registers) const;
    // Code moved out of the four-element loop, to run before it.
    std::vector<Moved> before_loop_;
    // Whether the code from word i to word stop selects with a jump.
    static bool selects(const Code_word *block, int i, int stop) {
        for (int k = i; k <= stop && code_instr_words(block + k) > 0; k += code_instr_words(block + k))
            if (block[k] == OP_JUMP_IF_ZERO) return true;
        return false;
    }

public:
    // The marks of the four-element code a trap has sent one element at a
    // time, one byte each, kept with the list (the code reads them).
    std::vector<std::unique_ptr<uint8_t[]>> trap_marks;

private:
    size_t marks_used_ = 0;
    static constexpr size_t MARKS_PER_PIECE = 256;
    uint8_t *new_trap_mark() {
        if (trap_marks.empty() || marks_used_ == MARKS_PER_PIECE) {
            trap_marks.emplace_back(new uint8_t[MARKS_PER_PIECE]());
            marks_used_ = 0;
        }
        return &trap_marks.back()[marks_used_++];
    }
    // Cuts the code from offset from on into before_loop_.
    void move_before_loop(size_t from);
    void hold_constants(const Code_word *block, int words) {
        held_.clear();
        // Each selection keeps two values more on the stack than the code
        // does (its mask, and its first side's value beside the second's).
        int stack_top = max_depth;
        for (int k = 1 + n_outer_; k < words - 1; k += code_instr_words(block + k)) {
            if (code_instr_words(block + k) <= 0 || block[k] == OP_VECTOR) return;
            if (block[k] == OP_JUMP_IF_ZERO) stack_top += 2;
        }
        for (int k = 1 + n_outer_; k < words - 1; k += code_instr_words(block + k)) {
            if (block[k] != OP_PUSH_CONST) continue;
            const uint32_t bits = (uint32_t)block[k + 1];
            const int reg = stack_top + (int)held_.size();
            if (bits == 0 || held(bits) >= 0 || reg >= STACK_REGS) continue;
            uses4_.push_back({w.sse_rip(0, MOVAP, reg), 0, pool4_slot(bits)});
            held_.push_back({bits, reg});
        }
    }
    // The addresses an operand at a with index ix reaches over the block.
    void span(uintptr_t a, const Index &ix, uintptr_t *lo, uintptr_t *hi) const;
    void vector_load(int x, const Operand &o, Lanes l);
    void vector_binary(int op, int a, int b);
    // Counters from 'first' on to zero; the head of each loop, for its tail.
    void loop_heads(int first, int n, size_t *heads) {
        if (n) forget();
        for (int k = 0; k < n; k++) {
            w.zero32(COUNTER_REGS[first + k]);
            heads[k] = w.size();
        }
    }
    void loop_tails(int first, int n, const size_t *heads) {
        for (int k = n - 1; k >= 0; k--) {
            w.inc32(COUNTER_REGS[first + k]);
            w.cmp_imm32(COUNTER_REGS[first + k], counts_[first + k]);
            w.jcc_back(C_B, heads[k]);
        }
    }
};

void List_writer::compare_branch(int op, int a, int b, Operand &b_operand, std::vector<size_t> &jumps) {
    const bool reversed = op == OP_LT || op == OP_LE;  // b > a, b >= a
    const uint8_t kind = (op == OP_EQ || op == OP_NE) ? UCOMIS : COMIS;
    if (reversed) {
        materialize(b, b_operand);
        w.sse_rr(0, kind, b, a);
    } else if (b_operand.kind != Operand::NONE) {
        with_operand(0, kind, a, b_operand);
        b_operand.kind = Operand::NONE;
    } else {
        w.sse_rr(0, kind, a, b);
    }
    switch (op) {
    case OP_GT:
    case OP_LT: jumps.push_back(forward_jcc(C_BE)); break;  // not above, or unordered
    case OP_GE:
    case OP_LE: jumps.push_back(forward_jcc(C_B)); break;   // below, or unordered
    case OP_EQ:
        jumps.push_back(forward_jcc(C_P));
        jumps.push_back(forward_jcc(C_NE));
        break;
    default: {  // OP_NE: false only when equal and ordered
        const size_t unordered = w.jcc8(C_P);
        jumps.push_back(forward_jcc(C_E));
        w.patch8(unordered, w.size());
    }
    }
}

// The interpreter's binary operations (interp_binary and the handlers of
// interp_ops.inc) on a (below) and b (the top), result in a.
bool List_writer::binary(int op, int a, int b) {
    switch (op) {
    case OP_ADD: arithmetic_rr(ADDS, a, b); return true;
    case OP_SUB: arithmetic_rr(SUBS, a, b); return true;
    case OP_MUL: arithmetic_rr(MULS, a, b); return true;
    case OP_DIV: arithmetic_rr(DIVS, a, b); return true;
    // The operations whose first operand is b: with AVX, one instruction
    // that leaves its result in a; else into a copy, then moved.
    case OP_DIV_REV:  // b / a
        b_first(DIVS, a, b);
        return true;
    case OP_MIN:  // a > b ? b : a, which is minss with b first
        b_first(MINS, a, b);
        return true;
    case OP_MAX:  // b > a ? b : a
        b_first(MAXS, a, b);
        return true;
    case OP_EQ: compare(a, b, CMP_EQ, false); return true;
    case OP_NE: compare(a, b, CMP_NEQ, false); return true;
    case OP_LT: compare(a, b, CMP_LT, false); return true;
    case OP_LE: compare(a, b, CMP_LE, false); return true;
    case OP_GT: compare(a, b, CMP_LT, true); return true;  // b < a
    case OP_GE: compare(a, b, CMP_LE, true); return true;  // b <= a
    default: return false;
    }
}

// The same with b still in memory, for the operations that read their
// second operand from there in the same order; false for the others.
bool List_writer::binary_operand(int op, int a, const Operand &b) {
    switch (op) {
    case OP_ADD: with_operand(SS_PREFIX, ADDS, a, b); return true;
    case OP_SUB: with_operand(SS_PREFIX, SUBS, a, b); return true;
    case OP_MUL: with_operand(SS_PREFIX, MULS, a, b); return true;
    case OP_DIV: with_operand(SS_PREFIX, DIVS, a, b); return true;
    case OP_EQ: compare_operand(a, b, CMP_EQ); break;
    case OP_NE: compare_operand(a, b, CMP_NEQ); break;
    case OP_LT: compare_operand(a, b, CMP_LT); break;
    case OP_LE: compare_operand(a, b, CMP_LE); break;
    default: return false;
    }
    w.sse_rr(0, ANDP, a, ONE);
    return true;
}

bool List_writer::equation(const Code_word *block, int words) {
    // With short jumps first; written again with long ones when a jump
    // does not reach.
    const Mark start = mark();
    const Map_state before = map_state();
    near_jumps_ = true;
    too_far_ = false;
    bool written = elements_code(block, words, before);
    if (written && too_far_) {
        rollback(start);
        restore(before);  // the registers are as they were
        near_jumps_ = false;
        written = elements_code(block, words, before);
    }
    near_jumps_ = true;
    return written;
}

bool List_writer::elements_code(const Code_word *block, int words, const Map_state &before) {
    const int n_loops = words >= 1 ? (int)block[0] : -1;
    if (n_loops < 0 || n_loops > MAX_COUNTERS || words < n_loops + 3 || block[words - 1] != OP_END) return false;
    const Mark start = mark();
    n_outer_ = n_counters_ = n_loops;
    bool any = true;
    for (int k = 0; k < n_loops; k++) {
        counts_[k] = (int)(intptr_t)block[1 + k];
        if (counts_[k] <= 0) any = false;
    }
    if (!any) return true;  // an empty range: no element to compute
    if (n_loops == 0 || !vector_loop(block, words)) {
        size_t heads[MAX_COUNTERS];
        loop_heads(0, n_loops, heads);
        if (n_loops == 0) slot0_ = stack_base(block, words);
        bool written = code(block, 1 + n_loops, words - 1, 0, false);
        if (!written && slot0_) {  // a call out or a reduction: the stack from xmm0
            rollback(start);
            restore(before);  // one element: its code began where the equation's did
            slot0_ = 0;
            written = code(block, 1 + n_loops, words - 1, 0, false);
        }
        slot0_ = 0;
        if (!written) {
            rollback(start);
            return false;
        }
        if (native_planted_fault && n_loops > 0) counts_[n_loops - 1]--;
        loop_tails(0, n_loops, heads);
    }
    // What SS holds after the block: the last element's destination.
    if (last_.n_terms) {
        intptr_t at = 0;
        for (int k = 0; k < last_.n_terms; k++) {
            const Index_term &t = site_terms[(size_t)(last_.first_term + k)];
            const int counter = counter_of(t.counter);
            const int c = counts_[counter] - 1;
            at += (intptr_t)(t.identity ? c : t.table[c]) * t.stride;
        }
        last_ = {0, last_.dest + at, (int)(last_.elm + at)};
        stored_ = false;
    }
    return true;
}

bool same_terms(const Index &a, const Index &b) {
    if (a.n != b.n) return false;
    for (int k = 0; k < a.n; k++)
        if (a.terms[k].counter != b.terms[k].counter || a.terms[k].table != b.terms[k].table ||
            a.terms[k].stride != b.terms[k].stride)
            return false;
    return true;
}

// Whether the code from word from to word end calls anything out (true
// too for a word it cannot read).
bool calls_out(const Code_word *block, int from, int end) {
    for (int k = from; k < end;) {
        int n_args;
        if (native_call_for(block[k], &n_args)) return true;
        const int n = code_instr_words(block + k);
        if (n <= 0) return true;
        k += n;
    }
    return false;
}

bool List_writer::vector_loop(const Code_word *block, int words) {
    const int inner = n_outer_ - 1;
    const int limit = counts_[inner] - (native_planted_fault ? 1 : 0);
    const int groups_end = limit / 4 * 4;
    if (groups_end < 4) return false;
    const Mark start = mark();
    const int counter = COUNTER_REGS[inner];
    forget();  // parts of its code move
    hold_constants(block, words);
    size_t heads[MAX_COUNTERS];
    loop_heads(0, inner, heads);
    w.zero32(counter);
    // Jumps into the one-element loop (written below).
    std::vector<size_t> into_cold;
    uint8_t *trapped = nullptr;
    if (selects(block, 1 + n_outer_, words - 1)) {
        // A selection on four elements computes both its sides, and the
        // side an element does not take may trap where the interpreter
        // never computes it: this code runs only while the traps are on
        // (masked, they would leave flags the interpreter does not), and
        // once it has trapped, no more in this run.
        trapped = new_trap_mark();
        w.stmxcsr(RSP, MXCSR_AT);
        w.load32(RAX, RSP, MXCSR_AT);
        w.test_imm32(RAX, (FP_FLAG_INVALID | FP_FLAG_ZERO_DIVIDE | FP_FLAG_OVERFLOW) << 7);
        into_cold.push_back(w.jcc(C_NE));
        w.mov_imm64(RAX, (uint64_t)(uintptr_t)trapped);
        w.cmp8_zero(RAX, 0);
        into_cold.push_back(w.jcc(C_NE));
    }
    const size_t preamble = w.size();
    before_loop_.clear();
    const bool written = vector_code(block, 1 + n_outer_, words - 1);
    held_.clear();
    if (!written) {
        rollback(start);
        n_counters_ = n_outer_;  // a reduction given up leaves its loops counted
        return false;
    }
    // The parts the same for every element, computed once before the loop
    // (inside the four-element code's region: a trap there goes on at the
    // first element, one element at a time).
    size_t group_head = preamble;
    for (const Moved &m : before_loop_) {
        insert_code(group_head, m);
        group_head += m.bytes.size();
    }
    before_loop_.clear();
    w.add_imm8(counter, 4);
    w.cmp_imm32(counter, groups_end);
    w.jcc_back(C_B, group_head);
    const size_t groups_done = w.size();
    // The one-element loop lies out of the way, after the list's return:
    // reached for the elements left over (the four-element loop ends at
    // groups_end) and by a trap in the four-element code; it comes back
    // to the outer loops' tails.
    if (limit > groups_end) into_cold.push_back(w.jmp());
    const size_t cold_start = w.size();
    if (!code(block, 1 + n_outer_, words - 1, 0, false)) {
        rollback(start);
        return false;
    }
    w.inc32(counter);
    w.cmp_imm32(counter, limit);
    w.jcc_back(C_B, cold_start);
    set_aside(cold_start, std::move(into_cold), preamble, groups_done, trapped);
    if (native_planted_fault) counts_[inner]--;
    loop_tails(0, inner, heads);
    vector_blocks++;
    return true;
}

List_writer::Moved List_writer::cut_from(size_t from) {
    Moved m;
    forget();
    m.bytes.assign(w.bytes.begin() + (ptrdiff_t)from, w.bytes.end());
    w.bytes.resize(from);
    const auto take = [from](std::vector<Pool_use> &all, std::vector<Pool_use> &mine) {
        size_t keep = all.size();
        while (keep > 0 && all[keep - 1].at >= from) keep--;
        for (size_t k = keep; k < all.size(); k++) mine.push_back({all[k].at - from, all[k].trailing, all[k].index});
        all.resize(keep);
    };
    take(uses_, m.uses);
    take(uses4_, m.uses4);
    return m;
}

void List_writer::insert_code(size_t at, const Moved &m) {
    // The uses stay in the order of the code (cut_from takes them from the end).
    const auto shift = [&](std::vector<Pool_use> &all, const std::vector<Pool_use> &mine) {
        size_t k = all.size();
        for (; k > 0 && all[k - 1].at >= at; k--) all[k - 1].at += m.bytes.size();
        std::vector<Pool_use> placed;
        for (const Pool_use &u : mine) placed.push_back({u.at + at, u.trailing, u.index});
        all.insert(all.begin() + (ptrdiff_t)k, placed.begin(), placed.end());
    };
    shift(uses_, m.uses);
    shift(uses4_, m.uses4);
    forget();
    w.bytes.insert(w.bytes.begin() + (ptrdiff_t)at, m.bytes.begin(), m.bytes.end());
}

void List_writer::set_aside(size_t from, std::vector<size_t> jumps_in, size_t group_start, size_t group_end,
                            uint8_t *trapped) {
    Cold c;
    c.code = cut_from(from);
    while (!sites.empty() && sites.back().offset >= from) {
        Site s = sites.back();
        s.offset -= from;
        c.sites.insert(c.sites.begin(), s);
        sites.pop_back();
    }
    c.jumps_in = std::move(jumps_in);
    c.trapped = trapped;
    c.back = w.size();
    c.group_start = group_start;
    c.group_end = group_end;
    cold_.push_back(std::move(c));
}

void List_writer::move_before_loop(size_t from) { before_loop_.push_back(cut_from(from)); }

std::vector<List_writer::Part> List_writer::invariant_parts(const Code_word *block, int i, int stop,
                                                           int registers) const {
    // The stack of values, each with the word its code starts at, whether
    // it is the same for every element, and whether any operation made it.
    struct Value {
        int start;
        bool same, made;
    };
    std::vector<Value> stack;
    std::vector<Part> values;
    std::vector<int> reductions;
    const auto keep = [&](const Value &v, int end) {
        if (v.same && v.made) values.push_back({v.start, end, true});
    };
    // A reduction's result read before the block computes it: its elements
    // would read it before and after, so nothing moves.
    uint32_t computed = 0;
    int prefix = -1;     // the first word of the index words before a push
    bool along = false;  // whether those move the index along the innermost loop
    for (int k = i; k <= stop;) {
        const Code_word op = block[k];
        const int len = code_instr_words(block + k);
        if (len <= 0) return {};
        switch (op) {
        case OP_DEST: prefix = -1, along = false; break;
        case OP_INDEX_LOOP:
            if (code_word_int(block[k + 1]) == n_outer_ - 1) along = true;
            if (prefix < 0) prefix = k;
            break;
        case OP_INDEX_ADD:
            if (prefix < 0) prefix = k;
            break;
        case OP_VECTOR:
            reductions.push_back(k);
            computed |= 1u << ((int)block[k + 2] & 31);
            break;
        case OP_PUSH_VAR: {
            const float *at = code_word_addr<const float>(block[k + 1]);
            if (at >= SS.func_results && at < SS.func_results + 32 && !(computed & (1u << (at - SS.func_results))))
                return {};
        }
            // fall through
        case OP_PUSH_CONST:
            stack.push_back({prefix < 0 ? k : prefix, op == OP_PUSH_CONST || !along, false});
            prefix = -1, along = false;
            break;
        case OP_NEG:
        case OP_ABS:
        case OP_NOT:
            if (stack.empty()) return {};
            stack.back().made = true;
            break;
        case OP_JUMP:
        case OP_JUMP_IF_ZERO:
            return {};  // a selection: nothing moves
        case OP_END:
            if (stack.size() == 1) keep(stack[0], k);
            k = stop + 1;
            continue;
        default: {
            if (stack.size() < 2) return {};
            const Value b = stack.back();
            stack.pop_back();
            Value &a = stack.back();
            if (a.same && b.same) {
                a.made = true;
            } else {
                keep(a, b.start);
                keep(b, k);
                a.same = false;
            }
        }
        }
        k += len;
    }
    const auto by_start = [](const Part &a, const Part &b) { return a.first < b.first; };
    std::sort(values.begin(), values.end(), by_start);
    if ((int)values.size() > registers) values.resize((size_t)std::max(registers, 0));
    // Every reduction moves: inside a part, or alone.
    std::vector<Part> parts = values;
    for (int k : reductions)
        if (std::none_of(values.begin(), values.end(), [k](const Part &p) { return p.first <= k && k < p.end; }))
            parts.push_back({k, k + code_instr_words(block + k), false});
    std::sort(parts.begin(), parts.end(), by_start);
    return parts;
}

void List_writer::place_cold() {
    for (const Cold &c : cold_) {
        const size_t at = w.size();
        insert_code(at, c.code);
        for (Site s : c.sites) {
            s.offset += at;
            sites.push_back(s);
        }
        w.patch(w.jmp(), c.back);
        for (size_t j : c.jumps_in) w.patch(j, at);
        regions.push_back({c.group_start, c.group_end, at, c.trapped});
    }
    cold_.clear();
    std::sort(regions.begin(), regions.end(),
              [](const Vector_region &a, const Vector_region &b) { return a.start < b.start; });
}

List_writer::Lanes List_writer::lanes(const Index &ix) const {
    const int inner = COUNTER_REGS[n_outer_ - 1];
    int along = 0;
    bool next = false;
    for (int k = 0; k < ix.n; k++)
        if (ix.terms[k].counter == inner) {
            along++;
            next = ix.terms[k].identity && ix.terms[k].stride == 1;
        }
    return along == 0 ? LANES_SAME : along == 1 && next ? LANES_NEXT : LANES_NONE;
}

void List_writer::span(uintptr_t a, const Index &ix, uintptr_t *lo, uintptr_t *hi) const {
    intptr_t low = 0, high = 0;
    for (int k = 0; k < ix.n; k++) {
        const Index_term &t = ix.terms[k];
        const int counter = counter_of(t.counter);
        intptr_t tl = 0, th = (intptr_t)(counts_[counter] - 1) * t.stride;  // each position in its own place
        if (!t.identity) {
            tl = INTPTR_MAX;
            th = INTPTR_MIN;
            for (int c = 0; c < counts_[counter]; c++) {
                tl = std::min(tl, (intptr_t)t.table[c] * t.stride);
                th = std::max(th, (intptr_t)t.table[c] * t.stride);
            }
        }
        if (tl > th) std::swap(tl, th);
        low += tl;
        high += th;
    }
    *lo = a + (uintptr_t)(low * 4);
    *hi = a + (uintptr_t)(high * 4 + 4);
}

// Four lanes of an operand: a constant from the packed pool, four elements
// in a row, or one value copied into every lane.
void List_writer::vector_load(int x, const Operand &o, Lanes l) {
    if (o.kind == Operand::CONSTANT) {
        if (o.bits == 0)
            w.sse_rr(0, XORP, x, x);
        else if (held(o.bits) >= 0)
            w.sse_rr(0, MOVAP, x, held(o.bits));
        else
            uses4_.push_back({w.sse_rip(0, MOVAP, x), 0, pool4_slot(o.bits)});
        return;
    }
    const Mem m = memory(o.address, o.index);
    if (l == LANES_NEXT) {
        sse_mem(0, MOVS_LOAD, x, m);  // movups
        return;
    }
    sse_mem(SS_PREFIX, MOVS_LOAD, x, m);
    w.shufps(x, x, 0);
}

// binary() on four lanes: the packed form of each instruction, in the same
// order on the same operands.
void List_writer::vector_binary(int op, int a, int b) {
    switch (op) {
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV: w.sse_rr(0, op == OP_ADD ? ADDS : op == OP_SUB ? SUBS : op == OP_MUL ? MULS : DIVS, a, b); return;
    case OP_DIV_REV:
        w.sse_rr(0, MOVAP, TEMP, b);
        w.sse_rr(0, DIVS, TEMP, a);
        w.sse_rr(0, MOVAP, a, TEMP);
        return;
    case OP_MIN:
    case OP_MAX:
        w.sse_rr(0, op == OP_MIN ? MINS : MAXS, b, a);
        w.sse_rr(0, MOVAP, a, b);
        return;
    case OP_GT:
    case OP_GE:  // b < a, b <= a
        w.sse_rr(0, MOVAP, TEMP, b);
        w.cmpps(TEMP, a, op == OP_GT ? CMP_LT : CMP_LE);
        w.sse_rr(0, ANDP, TEMP, ONE);
        w.sse_rr(0, MOVAP, a, TEMP);
        return;
    default:  // OP_EQ, OP_NE, OP_LT, OP_LE
        w.cmpps(a, b, op == OP_EQ ? CMP_EQ : op == OP_NE ? CMP_NEQ : op == OP_LT ? CMP_LT : CMP_LE);
        w.sse_rr(0, ANDP, a, ONE);
    }
}

bool List_writer::vector_code(const Code_word *block, int i, int stop) {
    int depth = 0;
    Index reg, dest_index;
    Operand top;  // the top, when it is not in its register yet
    Lanes top_lanes = LANES_SAME;
    uintptr_t dest = 0;
    bool has_dest = false;
    std::vector<Operand> reads;
    int lazy = -1;  // the stack slot of a constant not loaded yet
    uint32_t lazy_bits = 0;
    // The parts the same for every element, each left in a register of
    // its own above the registers the rest of the code uses (a reduction's
    // code uses those above the stack, and its running value the last).
    bool reduces = false;
    for (int k = i; k <= stop && code_instr_words(block + k) > 0; k += code_instr_words(block + k))
        reduces |= block[k] == OP_VECTOR;
    const int first_free = reduces ? max_depth + vector_depth : max_depth + (int)held_.size();
    const std::vector<Part> parts =
        invariant_parts(block, i, stop, (reduces ? STACK_REGS - 1 : STACK_REGS) - first_free);
    size_t part = 0, part_mark = 0;
    int part_depth = -1, moved = 0;  // part_depth: the depth below the part being written, -1 none
    // The selections open (IF THEN ELSE): each computes both its sides for
    // every lane and keeps, lane by lane, the one the condition takes. The
    // condition's slot holds the lanes' mask, the first side's value goes
    // above it and the second side's above that; the words where the
    // second side starts and where the selection ends.
    struct Selection {
        int slot, second_at, end_at;
        bool in_second;
    };
    std::vector<Selection> selections;
    // The top and a waiting constant into their registers, at a side's
    // end; whether the stack is then as deep as want.
    const auto settle = [&](int want) {
        if (top.kind != Operand::NONE) {
            vector_load(depth - 1, top, top_lanes);
            top.kind = Operand::NONE;
        }
        if (lazy >= 0) {
            vector_load(lazy, Operand::constant(lazy_bits), LANES_SAME);
            lazy = -1;
        }
        return depth == want;
    };
    while (i <= stop) {
        const Code_word op = block[i];
        const int len = code_instr_words(block + i);
        if (len <= 0 || i + len > stop + 1) return false;
        while (!selections.empty() && selections.back().in_second && i == selections.back().end_at) {
            // mask & first | ~mask & second, bit for bit
            const int c = selections.back().slot;
            if (!settle(c + 3)) return false;
            w.sse_rr(0, MOVAP, TEMP, c);
            w.sse_rr(0, ANDP, TEMP, c + 1);
            w.sse_rr(0, ANDNP, c, c + 2);
            w.sse_rr(0, ORP, c, TEMP);
            depth = c + 1;
            selections.pop_back();
        }
        if (part_depth >= 0 && i == parts[part].end) {
            // A reduction moves as it is. A part's value, in the slot above
            // part_depth, moves to its register; the loop copies it from there.
            if (!parts[part].value) {
                move_before_loop(part_mark);
            } else {
                if (top.kind != Operand::NONE || depth != part_depth + 1 || lazy >= part_depth) return false;
                const int r = first_free + moved++;
                w.sse_rr(0, MOVAP, r, part_depth);
                move_before_loop(part_mark);
                w.sse_rr(0, MOVAP, part_depth, r);
            }
            part_depth = -1;
            part++;
        }
        const bool pushes = op == OP_PUSH_CONST || op == OP_PUSH_VAR;
        const bool binary_op = op == OP_ADD || op == OP_SUB || op == OP_MUL || op == OP_DIV || op == OP_DIV_REV ||
                               op == OP_MIN || op == OP_MAX || op == OP_EQ || op == OP_NE || op == OP_LT ||
                               op == OP_LE || op == OP_GT || op == OP_GE;
        if (pushes && depth >= STACK_REGS) return false;
        if (binary_op && depth < 2) return false;
        if (lazy >= 0 && binary_op && lazy == depth - 2) {
            if (op == OP_ADD || op == OP_MUL) {
                // c + x and c * x as x + c and x * c: the same bits, the
                // constant being no NaN (whose payload the first operand
                // would decide).
                if (top.kind != Operand::NONE)
                    vector_load(lazy, top, top_lanes);
                else
                    w.sse_rr(0, MOVAP, lazy, depth - 1);
                if (held(lazy_bits) >= 0)
                    w.sse_rr(0, op == OP_ADD ? ADDS : MULS, lazy, held(lazy_bits));
                else
                    uses4_.push_back({w.sse_rip(0, op == OP_ADD ? ADDS : MULS, lazy), 0, pool4_slot(lazy_bits)});
                top.kind = Operand::NONE;
                lazy = -1;
                depth--;
                i += len;
                continue;
            }
            vector_load(lazy, Operand::constant(lazy_bits), LANES_SAME);
            lazy = -1;
        }
        if (op == OP_VECTOR && lazy >= 0) {
            vector_load(lazy, Operand::constant(lazy_bits), LANES_SAME);
            lazy = -1;
        }
        if (top.kind != Operand::NONE) {
            // A constant below a push waits for the operation that takes
            // it (which may read it from the pool).
            const bool before_push = pushes || op == OP_INDEX_LOOP || op == OP_INDEX_ADD;
            if (before_push && lazy < 0 && top.kind == Operand::CONSTANT && !is_nan_bits(top.bits)) {
                lazy = depth - 1;
                lazy_bits = top.bits;
                top.kind = Operand::NONE;
            }
        }
        if (top.kind != Operand::NONE) {
            // A constant the arithmetic reads from the packed pool, an
            // element through the scratch register, else into its slot.
            const bool arithmetic = op == OP_ADD || op == OP_SUB || op == OP_MUL || op == OP_DIV;
            if (arithmetic && top.kind == Operand::CONSTANT && top.bits != 0) {
                const uint8_t code_op = op == OP_ADD ? ADDS : op == OP_SUB ? SUBS : op == OP_MUL ? MULS : DIVS;
                if (held(top.bits) >= 0)
                    w.sse_rr(0, code_op, depth - 2, held(top.bits));
                else
                    uses4_.push_back({w.sse_rip(0, code_op, depth - 2), 0, pool4_slot(top.bits)});
                top.kind = Operand::NONE;
                depth--;
                i += len;
                continue;
            }
            if (binary_op) {
                vector_load(TEMP, top, top_lanes);
                vector_binary((int)op, depth - 2, TEMP);
                top.kind = Operand::NONE;
                depth--;
                i += len;
                continue;
            }
            vector_load(depth - 1, top, top_lanes);
            top.kind = Operand::NONE;
        }
        if (part_depth < 0 && part < parts.size() && i == parts[part].first) {
            // A constant waiting below the part is loaded here, not before
            // the loop, where the slot would not keep it.
            if (lazy >= 0) {
                vector_load(lazy, Operand::constant(lazy_bits), LANES_SAME);
                lazy = -1;
            }
            part_mark = w.size();
            part_depth = depth;
        }
        const int x = depth - 1;
        switch (op) {
        case OP_DEST: {
            float *base = code_word_addr<float>(block[i + 1]);
            if (has_dest || !base || depth != 0 || lanes(reg) != LANES_NEXT) return false;
            if (reg.constant < INT32_MIN || reg.constant > INT32_MAX) return false;
            dest = (uintptr_t)(base + reg.constant);
            dest_index = reg;
            dest_index.constant = 0;
            has_dest = true;
            reg.clear();
            break;
        }
        case OP_INDEX_ADD: reg.constant += code_word_int(block[i + 1]); break;
        case OP_INDEX_LOOP: {
            const intptr_t loop = code_word_int(block[i + 1]);
            if (loop < 0 || loop >= n_outer_ || !add_term(reg, (int)loop, block + i)) return false;
            break;
        }
        case OP_PUSH_CONST:
            top = Operand::constant((uint32_t)block[i + 1]);
            top_lanes = LANES_SAME;
            depth++;
            break;
        case OP_PUSH_VAR: {
            top = Operand::element(code_word_addr<const float>(block[i + 1]), reg);
            top_lanes = lanes(reg);
            if (top_lanes == LANES_NONE) return false;
            reads.push_back(top);
            depth++;
            reg.clear();
            break;
        }
        case OP_JUMP_IF_ZERO: {
            // A selection: the first side runs on to a jump over the second,
            // which ends where that jump lands.
            if (depth < 1 || !reg.empty()) return false;
            const int second = (int)(code_jump_target(block + i + 1) - block);
            if (second <= i + 4 || second > stop || block[second - 2] != OP_JUMP) return false;
            const int end = (int)(code_jump_target(block + second - 1) - block);
            if (end <= second || end > stop || !settle(depth)) return false;
            // The first side where the condition is not zero (or is no
            // number), as the interpreter takes it: a quiet comparison.
            w.cmpps(depth - 1, ZERO, CMP_NEQ);
            selections.push_back({depth - 1, second, end, false});
            break;
        }
        case OP_JUMP:
            if (selections.empty() || selections.back().in_second || i + 2 != selections.back().second_at ||
                !settle(selections.back().slot + 2))
                return false;
            selections.back().in_second = true;
            break;
        case OP_VECTOR:
            // A reduction the same for every element, computed at the first
            // as in the one-element code; it keeps to the registers above the
            // four-lane values below it, calling nothing out (never inside a
            // selection, whose sides every lane computes).
            if (!selections.empty()) return false;
            if (!reg.empty() || depth >= STACK_REGS - 1 || !vector_same_for_every_element(block, block + i) ||
                calls_out(block, i + 4 + (int)(intptr_t)block[i + 3], i + len - 1) || !reduction(block, i, len, depth))
                return false;
            break;
        case OP_NEG:
            if (depth < 1) return false;
            w.sse_rr(0, XORP, x, SIGN);
            break;
        case OP_ABS:
            if (depth < 1) return false;
            absolute(x, true);
            break;
        case OP_NOT:
            if (depth < 1) return false;
            w.cmpps(x, ZERO, CMP_EQ);
            w.sse_rr(0, ANDP, x, ONE);
            break;
        case OP_END: {
            if (i != stop || !has_dest || depth != 1 || !reg.empty()) return false;
            // No lane may read an element another lane writes; each may
            // read its own.
            uintptr_t lo, hi;
            span(dest, dest_index, &lo, &hi);
            for (const Operand &r : reads) {
                if (r.address == dest && same_terms(r.index, dest_index)) continue;
                uintptr_t read_lo, read_hi;
                span(r.address, r.index, &read_lo, &read_hi);
                if (read_lo < hi && lo < read_hi) return false;
            }
            sse_mem(0, MOVS_STORE, x, memory(dest, dest_index));  // movups
            return true;
        }
        default:
            if (!binary_op) return false;
            vector_binary((int)op, depth - 2, depth - 1);
            depth--;
            break;
        }
        i += len;
    }
    return false;
}

// SUM, PROD, VMIN and VMAX over a range (op 102 at word i, len words with
// its code): the running value a double in the frame, each element's value
// widened and combined as the vector interpreter does, the result narrowed
// into its slot of SS.func_results. One that gives the same value for every
// element of the block is computed at the first element only.
bool List_writer::reduction(const Code_word *block, int i, int len, int depth) {
    const intptr_t kind = (intptr_t)block[i + 1], m = (intptr_t)block[i + 3];
    const int slot = (int)block[i + 2] & 31;
    const int end = i + len - 1;
    if (kind < 0 || kind > 3 || m < 0 || n_counters_ + m > MAX_COUNTERS || len < 5 + m || block[end] != OP_END)
        return false;
    forget();  // its code may be moved before a loop
    bool any = true;
    for (int j = 0; j < m; j++) {
        counts_[n_counters_ + j] = (int)(intptr_t)block[i + 4 + j];
        if (counts_[n_counters_ + j] <= 0) any = false;
    }
    // The running value in the last stack register when the code calls
    // nothing out (a call may change any xmm register), else in the frame.
    bool in_register = !calls_out(block, i + 4 + (int)m, end);
    if (in_register && depth >= STACK_REGS - 1) in_register = false;
    constexpr int ACC = STACK_REGS - 1;
    size_t skip = 0;
    const bool once = n_outer_ > 0 && vector_same_for_every_element(block, block + i);
    if (once) {
        w.zero32(RAX);
        for (int k = 0; k < n_outer_; k++) w.or32_rr(RAX, COUNTER_REGS[k]);  // zero at the first element
        skip = w.jcc(C_NE);
    }
    const double initial = kind == 1 ? 1.0 : kind == 2 ? 3.4028234663852886e38 : kind == 3 ? -3.4028234663852886e38 : 0.0;
    w.mov_imm64(RAX, __builtin_bit_cast(uint64_t, initial));
    if (in_register)
        w.movq_to_xmm(ACC, RAX);
    else
        w.store64(RSP, ACC_AT, RAX);
    if (any) {
        const int first = n_counters_;
        n_counters_ += (int)m;
        size_t heads[MAX_COUNTERS];
        loop_heads(first, (int)m, heads);
        if (in_register) stack_limit_ = ACC;
        const bool written = code(block, i + 4 + (int)m, end, depth, true);
        stack_limit_ = STACK_REGS;
        if (!written) return false;
        // The element's value (the top) into the running value; the
        // widening keeps the register's upper half, which is cleared first
        // so that no element waits for the one before it.
        w.sse_rr(0, XORP, TEMP, TEMP);
        w.sse_rr(SS_PREFIX, CVTS, TEMP, depth);
        if (in_register) {
            if (kind <= 1) {
                w.sse_rr(SD_PREFIX, kind == 0 ? ADDS : MULS, ACC, TEMP);
            } else {  // x < acc ? x : acc, and x > acc ? x : acc (acc kept when unordered)
                w.sse_rr(SD_PREFIX, kind == 2 ? MINS : MAXS, TEMP, ACC);
                w.sse_rr(0, MOVAP, ACC, TEMP);
            }
        } else if (kind <= 1) {
            w.sse_rm(SD_PREFIX, MOVS_LOAD, TEMP2, RSP, ACC_AT);
            w.sse_rr(SD_PREFIX, kind == 0 ? ADDS : MULS, TEMP2, TEMP);
            w.sse_rm(SD_PREFIX, MOVS_STORE, TEMP2, RSP, ACC_AT);
        } else {  // x < acc ? x : acc, and x > acc ? x : acc (acc kept when unordered)
            w.sse_rm(SD_PREFIX, kind == 2 ? MINS : MAXS, TEMP, RSP, ACC_AT);
            w.sse_rm(SD_PREFIX, MOVS_STORE, TEMP, RSP, ACC_AT);
        }
        loop_tails(first, (int)m, heads);
        n_counters_ = first;
    }
    if (in_register)
        w.sse_rr(SD_PREFIX, CVTS, TEMP, ACC);
    else {
        w.sse_rm(SD_PREFIX, MOVS_LOAD, TEMP, RSP, ACC_AT);
        w.sse_rr(SD_PREFIX, CVTS, TEMP, TEMP);
    }
    store(TEMP, (uintptr_t)&SS.func_results[slot]);
    if (once) w.patch(skip, w.size());
    forget();  // reached from the skip too
    return true;
}

bool List_writer::code(const Code_word *block, int i, int stop, int depth, bool in_reduction) {
    const int depth0 = depth;
    const bool elements = n_outer_ > 0;
    // Jumps not yet reached: their target word, where their offset lies,
    // the depth they carry and the registers known where they jump.
    struct Pending {
        int target;
        size_t at;
        int depth;
        Held_values known;
    };
    std::vector<Pending> pending;
    Index reg, dest_index;
    Operand top_operand;  // the top, when it is not in its register yet
    bool has_dest = in_reduction, reachable = true;
    uintptr_t dest = 0;
    while (i <= stop) {
        // Jumps landing here.
        bool landed = false;
        Held_values agreed;
        for (size_t k = 0; k < pending.size();) {
            if (pending[k].target != i) {
                k++;
                continue;
            }
            if (!landed && reachable) {
                materialize(slot0_ + depth - 1, top_operand);
                agreed = held_values();
            }
            if (!landed && !reachable)
                agreed = pending[k].known;
            else
                agree(agreed, pending[k].known);
            land(pending[k].at);
            if (!reachable) depth = pending[k].depth;
            landed = true;
            pending[k] = pending.back();
            pending.pop_back();
        }
        if (landed) {
            if (!reg.empty() && reachable) return false;
            reachable = true;
            know_only(agreed);
        }
        const Code_word op = block[i];
        const int len = code_instr_words(block + i);
        if (len <= 0 || i + len > stop + 1) return false;
        // A comparison whose only use is the jump right after it.
        const bool comparison = op == OP_EQ || op == OP_NE || op == OP_LT || op == OP_LE || op == OP_GT || op == OP_GE;
        if (comparison && depth >= depth0 + 2 && i + len + 2 <= stop && block[i + len] == OP_JUMP_IF_ZERO &&
            std::none_of(pending.begin(), pending.end(), [&](const Pending &p) { return p.target == i + len; })) {
            const int target = (int)(code_jump_target(block + i + len + 1) - block);
            if (target <= i + len || target > stop || !reg.empty()) return false;
            std::vector<size_t> jumps;
            if (!elements && !in_reduction) keep_if_read_again(block, i + len + 2, stop, slot0_ + depth - 1, top_operand);
            compare_branch((int)op, slot0_ + depth - 2, slot0_ + depth - 1, top_operand, jumps);
            depth -= 2;
            for (size_t at : jumps) pending.push_back({target, at, depth, held_values()});
            i += len + 2;
            continue;
        }
        // A push waits for the instruction after it; anything else but a
        // binary operation that reads memory takes the top from its register.
        const bool pushes = op == OP_PUSH_CONST || op == OP_PUSH_VAR || op == OP_PUSH_INDEX;
        if (pushes && slot0_ + depth >= stack_limit_) return false;
        const bool reads_memory = op == OP_ADD || op == OP_SUB || op == OP_MUL || op == OP_DIV || op == OP_EQ ||
                                  op == OP_NE || op == OP_LT || op == OP_LE;  // as binary_operand takes them
        if (reads_memory && !elements && !in_reduction)
            keep_if_read_again(block, i + len, stop, slot0_ + depth - 1, top_operand);
        if (top_operand.kind != Operand::NONE) {
            if (depth >= depth0 + 2 && binary_operand((int)op, slot0_ + depth - 2, top_operand)) {
                top_operand.kind = Operand::NONE;
                depth--;
                i += len;
                continue;
            }
            materialize(slot0_ + depth - 1, top_operand);
        }
        const int top = slot0_ + depth - 1;
        switch (op) {
        case OP_DEST: {
            float *base = code_word_addr<float>(block[i + 1]);
            if (has_dest || !base || depth != depth0) return false;
            const uintptr_t at = (uintptr_t)(base + reg.constant);
            if (!elements) {
                if (!reg.fixed()) return false;
                dest = at;
                sites.push_back({w.size(), (float *)dest, (int)reg.constant});
                last_ = sites.back();
                stored_ = false;
            } else {
                // The element's destination, from the counters where it is
                // needed: before a call out, or by the trap.
                if (reg.constant < INT32_MIN || reg.constant > INT32_MAX) return false;
                dest = at;
                dest_index = reg;
                dest_index.constant = 0;
                sites.push_back({w.size(), (float *)at, (int)reg.constant, (int)site_terms.size(), reg.n});
                for (int k = 0; k < reg.n; k++) site_terms.push_back(reg.terms[k]);
                last_ = sites.back();
                stored_ = false;
            }
            has_dest = true;
            reg.clear();
            break;
        }
        case OP_INDEX_ADD: reg.constant += code_word_int(block[i + 1]); break;
        case OP_INDEX_LOOP:
        case OP_INDEX_VLOOP: {
            const intptr_t loop = code_word_int(block[i + 1]);
            const bool known = op == OP_INDEX_LOOP ? loop >= 0 && loop < n_outer_
                                                   : in_reduction && loop >= 0 && n_outer_ + loop < n_counters_;
            const int counter = op == OP_INDEX_LOOP ? (int)loop : n_outer_ + (int)loop;
            if (!known || !add_term(reg, counter, block + i)) return false;
            break;
        }
        case OP_PUSH_CONST:
            top_operand = Operand::constant((uint32_t)block[i + 1]);
            depth++;
            break;
        case OP_PUSH_INDEX: {
            if (reg.fixed()) {
                const float f = (float)reg.constant;
                top_operand = Operand::constant(__builtin_bit_cast(uint32_t, f));
            } else {
                if (reg.constant < INT32_MIN || reg.constant > INT32_MAX) return false;
                index_value(reg);
                w.cvtsi2ss64(slot0_ + depth, RDX);
            }
            depth++;
            reg.clear();
            break;
        }
        case OP_PUSH_VAR: {
            top_operand.set_element(code_word_addr<const float>(block[i + 1]), reg);
            depth++;
            reg.clear();
            break;
        }
        case OP_VECTOR:
            if (slot0_ || in_reduction || !reg.empty() || !reduction(block, i, len, depth)) return false;
            break;
        case OP_NEG:
            if (depth < depth0 + 1) return false;
            w.sse_rr(0, XORP, top, SIGN);
            break;
        case OP_ABS:
            if (depth < depth0 + 1) return false;
            absolute(top, false);
            break;
        case OP_NOT:
            if (depth < depth0 + 1) return false;
            w.cmpss(top, ZERO, CMP_EQ);
            w.sse_rr(0, ANDP, top, ONE);
            break;
        case OP_JUMP:
        case OP_JUMP_IF_ZERO: {
            const int target = (int)(code_jump_target(block + i + 1) - block);
            if (target <= i || target > stop || !reg.empty()) return false;
            if (op == OP_JUMP) {
                pending.push_back({target, forward_jmp(), depth, held_values()});
                reachable = false;
                break;
            }
            if (depth < depth0 + 1) return false;
            w.sse_rr(0, UCOMIS, top, ZERO);  // a not-a-number top is not zero
            depth--;
            const size_t unordered = w.jcc8(C_P);
            pending.push_back({target, forward_jcc(C_E), depth, held_values()});
            w.patch8(unordered, w.size());
            break;
        }
        case OP_END:
            if (i != stop || !has_dest || depth != depth0 + 1 || !pending.empty() || !reachable) return false;
            if (in_reduction) return true;  // the caller takes the top
            if (elements) {
                sse_mem(SS_PREFIX, MOVS_STORE, top, memory(dest, dest_index));
                forget();  // it may store where a register's value was read
            } else {
                store(top, dest);
            }
            return true;
        default: {
            int n_args = 0;
            if (const void *fn = native_call_for(op, &n_args)) {
                if (depth < depth0 + n_args) return false;
                intptr_t index = -1;
                if (op == OP_TABLE) {
                    Index at = reg;
                    at.constant += code_word_int(block[i + 1]);
                    if (at.fixed()) {
                        index = at.constant;
                    } else {
                        if (at.constant < INT32_MIN || at.constant > INT32_MAX) return false;
                        store_destination();  // before rdx holds the index
                        index_value(at);
                        index = CALL_INDEX_RDX;
                    }
                    reg.clear();
                }
                if (slot0_) return false;  // the stack below the arguments is spilled from xmm0 up
                call_out(fn, depth, n_args, index);
                depth -= n_args - 1;
                break;
            }
            if (depth < depth0 + 2 || !binary((int)op, slot0_ + depth - 2, slot0_ + depth - 1)) return false;
            depth--;
            break;
        }
        }
        i += len;
    }
    return false;
}

}  // namespace

struct Native_list {
    void (*run)() = nullptr;
    void *memory = nullptr;
    size_t mapped = 0;
    std::vector<Site> sites;  // by offset
    std::vector<Index_term> site_terms;
    std::vector<Vector_region> regions;  // by offset
    std::vector<std::unique_ptr<uint8_t[]>> trap_marks;
    Native_list *next_live = nullptr, *previous_live = nullptr;
    // The zero-ended lists of entries the interpreter runs, which the code
    // points at.
    std::vector<std::unique_ptr<uintptr_t *[]>> interpreted;
    Native_list_stats stats{};
};

bool native_code_allowed = true;
bool native_planted_fault = false;
void (*native_code_written)(const uint8_t *bytes, size_t size) = nullptr;
bool native_avx_forms = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

// Every list whose code is mapped, for the floating-point trap.
static Native_list *live_lists = nullptr;

bool native_fault_site(uintptr_t pc, const uint64_t counters[4]) {
    for (const Native_list *n = live_lists; n; n = n->next_live) {
        const uintptr_t start = (uintptr_t)n->memory;
        if (pc < start || pc >= start + n->stats.code_bytes || n->sites.empty()) continue;
        const size_t at = pc - start;
        auto after = std::upper_bound(n->sites.begin(), n->sites.end(), at,
                                      [](size_t a, const Site &s) { return a < s.offset; });
        if (after == n->sites.begin()) return false;
        const Site &site = *(after - 1);
        intptr_t element = 0;
        for (int k = 0; k < site.n_terms; k++) {
            const Index_term &t = n->site_terms[(size_t)(site.first_term + k)];
            const int counter = counter_of(t.counter);
            const intptr_t c = (intptr_t)(uint32_t)counters[counter];
            element += (intptr_t)(t.identity ? c : t.table[c]) * t.stride;
        }
        SS.dest = site.dest + element;
        SS.dest_elm = (int)(site.elm + element);
        return true;
    }
    return false;
}

uintptr_t native_vector_resume(uintptr_t pc) {
    for (const Native_list *n = live_lists; n; n = n->next_live) {
        const uintptr_t start = (uintptr_t)n->memory;
        if (pc < start || pc >= start + n->stats.code_bytes) continue;
        const size_t at = pc - start;
        auto after = std::upper_bound(n->regions.begin(), n->regions.end(), at,
                                      [](size_t a, const Vector_region &r) { return a < r.start; });
        if (after == n->regions.begin()) return 0;
        const Vector_region &r = *(after - 1);
        if (at >= r.end) return 0;
        if (r.trapped) *r.trapped = 1;
        return start + r.resume;
    }
    return 0;
}

bool native_code_enabled() {
#if defined(__x86_64__)
    const char *off = getenv("KESTRO_NO_NATIVE");
    return native_code_allowed && !(off && *off && strcmp(off, "0") != 0);
#else
    return false;
#endif
}

namespace {

// An entry of one element: a run form, or a single block.
bool one_element(const Code_word *entry) { return entry[0] == 0; }

// The entry's equations as native code: each plain block the run form
// stands for, its shape checked again (the whole check was made when the
// block was generated; checking builds make it again), then written; false
// (nothing written) when any of them is refused.
bool write_entry(List_writer &lw, const Code_word *entry, bool loops_only, int *equations) {
    if (loops_only && one_element(entry)) return false;
    const List_writer::Mark mark = lw.mark();
    int made = 0;
    const size_t n = code_unpack_blocks(entry, lw.plain_blocks);
    for (size_t k = 0; k < n; k++) {
        const std::vector<Code_word> &plain = lw.plain_blocks[k];
#ifdef KES_CHECK_INTERNAL_FORMS
        const Code_check c = code_check_block(plain.data(), (int)plain.size(), false);
#else
        const Code_check c = code_check_shape(plain.data(), (int)plain.size(), false);
#endif
        lw.max_depth = c.max_depth;
        lw.vector_depth = c.vector_depth;
        if (!c.ok || c.max_depth > STACK_REGS || !lw.equation(plain.data(), (int)plain.size())) {
            lw.rollback(mark);
            return false;
        }
        made++;
    }
    *equations += made;
    return made > 0;
}

// Mappings of freed lists kept for the next lists: a re-run makes lists of
// the same sizes, mostly of the same code, and writing into pages already
// mapped (or not writing at all) costs far less than mapping fresh ones
// and unmapping old ones. Each spare is read and execute only, as the list
// left it.
struct Spare_code {
    void *memory;
    size_t mapped;
};
constexpr size_t MAX_SPARES = 8;  // as many as a run has section lists
std::mutex spares_mutex;
std::vector<Spare_code> spares;

// A spare for bytes, taken from the spares: one that holds them already
// (a re-run of the same model makes the same code), else the smallest of
// at least size bytes; null memory when none fits. *same tells which.
Spare_code take_spare(const std::vector<uint8_t> &bytes, size_t size, bool *same) {
    std::lock_guard<std::mutex> hold(spares_mutex);
    size_t best = spares.size();
    *same = false;
    for (size_t k = 0; k < spares.size(); k++) {
        if (spares[k].mapped >= size && memcmp(spares[k].memory, bytes.data(), bytes.size()) == 0) {
            best = k;
            *same = true;
            break;
        }
        if (spares[k].mapped >= size && (best == spares.size() || spares[k].mapped < spares[best].mapped)) best = k;
    }
    if (best == spares.size()) return {nullptr, 0};
    const Spare_code s = spares[best];
    spares.erase(spares.begin() + (ptrdiff_t)best);
    return s;
}

// Keeps a list's mapping as a spare; when the spares are full the oldest
// is unmapped (a re-run frees its lists just before it makes them again).
void give_back(void *memory, size_t mapped) {
    Spare_code out{nullptr, 0};
    {
        std::lock_guard<std::mutex> hold(spares_mutex);
        if (spares.size() == MAX_SPARES) {
            out = spares.front();
            spares.erase(spares.begin());
        }
        spares.push_back({memory, mapped});
    }
    if (out.memory) munmap(out.memory, out.mapped);
}

// Executable memory holding bytes: a spare that holds them already as it
// stands (changing a mapping's protection costs more than the rest of a
// small model's set-up), else a spare mapping or a new one, made writable,
// filled, then made read and execute; null when the system refuses a step.
void *map_code(const std::vector<uint8_t> &bytes, size_t *mapped, bool *same) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const size_t needed = (bytes.size() + page - 1) / page * page;
    Spare_code s = take_spare(bytes, needed, same);
    if (*same) {
        *mapped = s.mapped;
        return s.memory;
    }
    if (s.memory && mprotect(s.memory, s.mapped, PROT_READ | PROT_WRITE) != 0) {
        munmap(s.memory, s.mapped);
        s.memory = nullptr;
    }
    if (!s.memory) {
        // Populated at once: faulting each page in as the copy reaches it costs more.
        s.mapped = needed;
        s.memory = mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (s.memory == MAP_FAILED) return nullptr;
    }
    memcpy(s.memory, bytes.data(), bytes.size());
    if (mprotect(s.memory, s.mapped, PROT_READ | PROT_EXEC) != 0) {
        munmap(s.memory, s.mapped);
        return nullptr;
    }
    *mapped = s.mapped;
    return s.memory;
}

// Whether the list holds an entry of several elements; the entries lie
// apart in the pool, so those ahead are asked for early.
bool has_loop_entry(uintptr_t *const *list) {
    constexpr int AHEAD = 16;
    uintptr_t *const *ahead = list;
    for (int k = 0; k < AHEAD && *ahead; k++) ahead++;
    for (uintptr_t *const *p = list; *p; p++) {
        if (*ahead) __builtin_prefetch(*ahead++);
        if (!one_element(*p)) return true;
    }
    return false;
}

}  // namespace

Native_list *native_compile_list(uintptr_t *const *list, bool loops_only) {
    if (!native_code_enabled() || !list || !*list) return nullptr;
    // A list that writes only its loops and has none stays with the
    // interpreter, found without setting up a writer for every entry.
    if (loops_only && !has_loop_entry(list)) return nullptr;
    const auto began = std::chrono::steady_clock::now();
    std::unique_ptr<Native_list> n(new Native_list);
    List_writer lw;
    lw.prologue();
    // Entries waiting for the interpreter, run by one call before the next
    // native entry (or at the end).
    std::vector<uintptr_t *> waiting;
    auto call_waiting = [&] {
        if (waiting.empty()) return;
        std::unique_ptr<uintptr_t *[]> sub(new uintptr_t *[waiting.size() + 1]);
        for (size_t k = 0; k < waiting.size(); k++) sub[k] = waiting[k];
        sub[waiting.size()] = nullptr;
        lw.call_interpreter(sub.get());
        n->interpreted.push_back(std::move(sub));
        n->stats.interpreted_blocks += (int)waiting.size();
        waiting.clear();
    };
    size_t entries = 0;
    while (list[entries]) entries++;
    // Room for about what an entry's code takes, so the code is rarely
    // copied as it grows; a list that writes only its loops leaves most
    // entries to the interpreter and grows as it goes.
    if (!loops_only) lw.w.bytes.reserve(entries * 48 + 4096);
    for (uintptr_t *const *p = list; *p; p++) {
        // The entries lie apart in the pool: the ones ahead are asked for
        // early, so that their words are read by the time they are reached.
        constexpr size_t AHEAD = 16;
        if ((size_t)(p - list) + AHEAD < entries) __builtin_prefetch(p[AHEAD]);
        const List_writer::Mark mark = lw.mark();
        // An entry after ones the interpreter runs moves after their call,
        // which may change any register and value: it is written knowing none.
        if (!waiting.empty()) lw.forget();
        if (!write_entry(lw, *p, loops_only, &n->stats.native_equations)) {
            waiting.push_back(*p);
            continue;
        }
        // The entry's code moves after the call (its jumps are relative to
        // itself, its addresses absolute).
        if (!waiting.empty()) lw.move_after(mark, call_waiting);
    }
    if (n->stats.native_equations == 0) return nullptr;
    call_waiting();
    lw.epilogue();
    if (native_code_written) native_code_written(lw.w.bytes.data(), lw.w.size());
    bool same = false;
    n->memory = map_code(lw.w.bytes, &n->mapped, &same);
    n->stats.code_reused = same;
    if (!n->memory) return nullptr;
    n->stats.code_bytes = lw.w.size();
    n->run = (void (*)())n->memory;
    n->sites = std::move(lw.sites);
    n->site_terms = std::move(lw.site_terms);
    n->regions = std::move(lw.regions);
    n->trap_marks = std::move(lw.trap_marks);
    n->stats.vector_blocks = lw.vector_blocks;
    n->stats.compile_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    n->next_live = live_lists;
    if (live_lists) live_lists->previous_live = n.get();
    live_lists = n.get();
    return n.release();
}

void native_run_list(const Native_list *n) { native_call_list(n->run); }

void native_free_list(Native_list *n) {
    if (!n) return;
    if (n->next_live) n->next_live->previous_live = n->previous_live;
    if (n->previous_live)
        n->previous_live->next_live = n->next_live;
    else if (live_lists == n)
        live_lists = n->next_live;
    if (n->memory) give_back(n->memory, n->mapped);
    delete n;
}

Native_list_stats native_list_stats(const Native_list *n) { return n ? n->stats : Native_list_stats{}; }
