// Whether a reduction over a range (op 102) inside a block of several
// elements gives the same value for every element, so that it need be
// computed at the first element only: its code reads no counter of the
// block's loops, the block holds nothing but plain arithmetic, reads and
// reductions (no call that could run other code or change state), no
// other reduction of the block writes its result slot, and no value it
// reads lies where the block writes. The interpreter and the native code
// both decide by this one test.
#include <vector>

#include "engine/interp_internal.h"
#include "engine/native_calls.h"

namespace {

// The lowest and highest index an index register reaches over the loops.
struct Index_range {
    intptr_t lo = 0, hi = 0;
    void add(intptr_t c) {
        lo += c;
        hi += c;
    }
    // table[counter] * stride for every counter below count.
    bool add_loop(const Code_word *ip, int count) {
        const int32_t *table = code_word_addr<const int32_t>(ip[2]);
        const intptr_t stride = code_word_int(ip[3]);
        if (!table || count <= 0) return false;
        intptr_t tlo = table[0], thi = table[0];
        for (int c = 1; c < count; c++) {
            tlo = table[c] < tlo ? table[c] : tlo;
            thi = table[c] > thi ? table[c] : thi;
        }
        lo += stride >= 0 ? tlo * stride : thi * stride;
        hi += stride >= 0 ? thi * stride : tlo * stride;
        return true;
    }
};

// Addresses [first, last] of floats.
struct Span {
    uintptr_t first, last;
};
Span span_of(Code_word base, const Index_range &r) {
    const uintptr_t b = (uintptr_t)base;
    return {b + (uintptr_t)(r.lo * 4), b + (uintptr_t)(r.hi * 4) + 3};
}

// Plain operations with no effect but their result.
bool plain_operation(Code_word op) {
    switch (op) {
    case OP_PUSH_CONST:
    case OP_PUSH_VAR:
    case OP_PUSH_INDEX:
    case OP_INDEX_ADD:
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_DIV_REV:
    case OP_MIN:
    case OP_MAX:
    case OP_EQ:
    case OP_NE:
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
    case OP_NEG:
    case OP_ABS:
    case OP_NOT:
    case OP_JUMP:
    case OP_JUMP_IF_ZERO: return true;
    default: {
        int n_args;
        return native_call_for(op, &n_args) != nullptr;  // mathematical functions and lookups
    }
    }
}

// Walks the code of a reduction (op 102 at vec): every instruction plain;
// reads_element is set when it reads a counter of the block's loops, and
// the spans of the values it reads are added to reads.
bool walk_reduction(const Code_word *vec, int n_outer, const int *outer_counts, bool *reads_element,
                    std::vector<Span> *reads) {
    const intptr_t m = (intptr_t)vec[3];
    const int words = code_instr_words(vec);
    if (m < 0 || m > CODE_MAX_LOOPS || words < 5 + m) return false;
    const Code_word *ip = vec + 4 + m, *end = vec + words - 1;
    Index_range r;
    while (ip < end) {
        const Code_word op = *ip;
        const int n = code_instr_words(ip);
        if (n <= 0 || ip + n > end) return false;
        if (op == OP_INDEX_VLOOP) {
            const intptr_t loop = code_word_int(ip[1]);
            if (loop < 0 || loop >= m || !r.add_loop(ip, (int)(intptr_t)vec[4 + loop])) return false;
        } else if (op == OP_INDEX_LOOP) {
            const intptr_t loop = code_word_int(ip[1]);
            if (loop < 0 || loop >= n_outer || !r.add_loop(ip, outer_counts[loop])) return false;
            *reads_element = true;
        } else if (op == OP_INDEX_ADD) {
            r.add(code_word_int(ip[1]));
        } else if (!plain_operation(op)) {
            return false;
        } else {
            if (op == OP_PUSH_VAR) reads->push_back(span_of(ip[1], r));
            if (op != OP_JUMP && op != OP_JUMP_IF_ZERO) r = Index_range();
        }
        ip += n;
    }
    return *end == OP_END;
}

}  // namespace

bool vector_same_for_every_element(const Code_word *block, const Code_word *vec) {
    const intptr_t n_loops = (intptr_t)block[0];
    if (n_loops <= 0 || n_loops > CODE_MAX_LOOPS || vec[0] != OP_VECTOR || (intptr_t)vec[1] < 0 ||
        (intptr_t)vec[1] > 3)
        return false;
    int counts[CODE_MAX_LOOPS];
    for (int k = 0; k < n_loops; k++) counts[k] = (int)(intptr_t)block[1 + k];
    std::vector<Span> reads, writes, ignored;
    bool found = false;
    Index_range r;
    for (const Code_word *ip = code_start(block);;) {
        const Code_word op = code_plain_word(*ip);  // a fused word: its run's first instruction
        const int n = code_instr_words(ip);
        if (n <= 0) return false;
        if (op == OP_END) break;
        if (op == OP_INDEX_LOOP) {
            const intptr_t loop = code_word_int(ip[1]);
            if (loop < 0 || loop >= n_loops || !r.add_loop(ip, counts[loop])) return false;
        } else if (op == OP_INDEX_ADD) {
            r.add(code_word_int(ip[1]));
        } else if (op == OP_DEST) {
            writes.push_back(span_of(ip[1], r));
            r = Index_range();
        } else if (op == OP_VECTOR) {
            bool element = false;
            if (ip == vec) {
                found = true;
                if (!walk_reduction(ip, (int)n_loops, counts, &element, &reads) || element) return false;
            } else {
                if (((int)ip[2] & 31) == ((int)vec[2] & 31)) return false;  // its result goes where ours waits
                if (!walk_reduction(ip, (int)n_loops, counts, &element, &ignored)) return false;
            }
        } else if (!plain_operation(op)) {
            return false;
        } else if (op != OP_JUMP && op != OP_JUMP_IF_ZERO) {
            r = Index_range();
        }
        ip += n;
    }
    if (!found) return false;
    for (const Span &a : reads)
        for (const Span &b : writes)
            if (a.first <= b.last && b.first <= a.last) return false;
    return true;
}
