// The interpreter _eval_eq: one dispatch loop over a code block, run once
// per combination of the block's subscript loops, and run_code_list, which
// runs a section's blocks one after another in that same loop. Dispatch goes through a
// table of handler addresses indexed by opcode (computed goto); every
// handler advances the instruction pointer past its operands.
#include <atomic>
#include <mutex>

#include "engine/interp_internal.h"
#include "model/text/eq_output.h"
#include "model/model.h"

Interp_builtins interp_builtins;

// Runs the block code, then each block of the zero-ended list rest in the
// same frame, so a section list pays one call, not one per
// block.
static void eval_blocks(const Code_word *code, Code_word *const *rest) {
    // Indexed by the low 16 bits of the opcode word (a run form's operands
    // lie above them), read as they are: every number outside the opcode
    // ranges leads to L_unknown, and the checker has refused any block with
    // a larger word before it can run.
    constexpr int LABEL_SLOTS = 1 << 16;
    static_assert(RUN_FORM_OPCODE_LIMIT <= LABEL_SLOTS, "label table too small");
    // Filled once, by the first thread that runs code; any other waits.
    static const void *labels[LABEL_SLOTS];
    static std::atomic<bool> labels_ready{false};
    if (__builtin_expect(!labels_ready.load(std::memory_order_acquire), 0)) {
        static std::mutex labels_lock;
        std::lock_guard<std::mutex> hold(labels_lock);
        if (!labels_ready.load(std::memory_order_relaxed)) {
            for (int i = 0; i < LABEL_SLOTS; i++) labels[i] = &&L_unknown;
#define KES_SET_LABEL(num, name, layout, taken, left, place) \
    labels[num] = ((place)&IN_MAIN) ? &&L_##name : &&L_unknown;
            KES_OPCODES(KES_SET_LABEL)
#undef KES_SET_LABEL
#define KES_SET_FUSED_LABEL(num, name, arith, shape) \
    labels[num] = &&L_OPF_##name;                      \
    labels[num + PACKED_OPCODE_SHIFT] = &&L_OPP_##name;       \
    labels[num + SHORT_OPCODE_SHIFT] = &&L_OPS_##name;
            KES_FUSED_OPCODES(KES_SET_FUSED_LABEL)
#undef KES_SET_FUSED_LABEL
            labels[OPP_CHAIN_END] = &&L_OPP_CHAIN_END;
            labels[OPP_CHAIN_STOP] = &&L_OPP_CHAIN_STOP;
            labels[OPP_SET_BASE] = &&L_OPP_SET_BASE;
            labels_ready.store(true, std::memory_order_release);
        }
    }

    int n_loops;
    int counts[CODE_MAX_LOOPS];
    int counters[CODE_MAX_LOOPS];
    const Code_word *start = nullptr;
    Value_slot stack[VALUE_STACK_SLOTS + 1];  // stack[0] lies below the first value
    Value_slot *sp;
    float acc = 0.0f;  // the top, when a fused run left it there
    char *vbase = nullptr;  // what the offsets of packed forms count from
    intptr_t reg;
    const Code_word *ip;

// Only a fused run that keeps its value in acc dispatches with acc live;
// every other dispatch clears it, so no call in a handler has to keep it.
#define DISPATCH_KEEP() goto *labels[(uint16_t)*ip]
#define DISPATCH()    \
    do {              \
        acc = 0.0f;   \
        DISPATCH_KEEP(); \
    } while (0)
#define OUTER_COUNTERS counters

    memset(counters, 0, sizeof counters);
L_block:
    n_loops = (int)code[0];
    sp = stack;
    reg = 0;
    if (__builtin_expect(n_loops == 0, 1)) {  // one element, no counters to set
        ip = code + 1;
        DISPATCH();
    }
    memset(counters, 0, sizeof counters);
    for (int k = 0; k < n_loops; k++) {
        counts[k] = (int)code[1 + k];
        if (counts[k] <= 0) goto L_block_done;  // an empty range: no element to compute
    }
    ip = start = code + 1 + n_loops;
    DISPATCH();

#include "engine/interp_ops.inc"

L_OP_END:
    if (__builtin_expect(SS.dest != nullptr, 1)) memcpy(SS.dest, &sp->bits, sizeof(uint32_t));
L_next_element:
    if (__builtin_expect(n_loops != 0, 0)) {
        for (int k = n_loops - 1; k >= 0; k--) {
            if (++counters[k] < counts[k]) {
                sp = stack;
                ip = start;
                DISPATCH();
            }
            counters[k] = 0;
        }
    }
L_block_done:
    code = *rest++;
    if (code) goto L_block;
    return;

// The end of an equation in a run form (model/codegen/code_block.h): a one-element
// block goes on with the next word, the next equation or the stop word.
// Each end form does this itself, saving a jump per equation.
// The next equation starts with no run before it in its block, so no
// register-reading form: acc need not be cleared.
#define CHAIN_NEXT()                               \
    do {                                           \
        if (__builtin_expect(n_loops == 0, 1)) {   \
            sp = stack;                            \
            reg = 0;                               \
            DISPATCH_KEEP();                       \
        }                                          \
        goto L_next_element;                       \
    } while (0)
L_OPP_CHAIN_END:
    if (__builtin_expect(SS.dest != nullptr, 1)) memcpy(SS.dest, &sp->bits, sizeof(uint32_t));
    ip += 1;
    CHAIN_NEXT();
L_OPP_CHAIN_STOP:
    goto L_block_done;
L_OPP_SET_BASE:  // keeps acc: it may stand between a run and its _A reader
    vbase = code_word_addr<char>(ip[1]);
    ip += 2;
    DISPATCH_KEEP();

L_OP_SKIP_ELEMENT:
    if (code_word_addr<const uint8_t>(ip[1])[reg]) {
        reg = 0;
        goto L_next_element;
    }
    NEXT(2);

L_OP_RESUME_ELEMENT:
    for (int k = 0; k < CODE_MAX_LOOPS; k++) counters[k] = (int)ip[1 + k];
    ip = code_word_addr<const Code_word>(ip[9]) + 1;
    DISPATCH();

L_OP_VECTOR:
    ip = vector_function(ip, counters) + 1;
    DISPATCH();

L_OP_PUSH_DATA_VAR: {
    float *src = code_word_addr<float>(ip[1]) + reg;
    reg = 0;
    float v;
    bool ends = interp_data_reference(src, &v);
    (++sp)->f = v;
    if (ends) goto L_OP_END;  // the element ends with the missing fallback
    NEXT(2);
}

L_OP_SIMULTANEOUS: {
    Code_word *const *list = code_word_addr<Code_word *const>(ip[1]);
    if (!interp_builtins.compare_simult_values) {
        interp_function_missing(OP_SIMULTANEOUS);
        goto L_block_done;
    }
    int pass;
    for (pass = 0; pass < 100; pass++) {
        interp_builtins.compare_simult_values(1);
        run_code_list(list);
        if (interp_builtins.compare_simult_values(0)) break;
    }
    if (pass == 100) interp_builtins.compare_simult_values(-1);
    goto L_block_done;
}

L_OP_SOLVE_LOOP: {
    Code_word **list = code_word_addr<Code_word *>(ip[1]);
    SS.curloop_list = list[0] ? list + 1 : nullptr;
    if (list[0]) _eval_eq(list[0]);
    SS.curloop_list = nullptr;
    goto L_block_done;
}

L_OP_TEST_ACTIVE: {
    uint8_t *flags = interp_test_flags();
    if (sp->f != 0.0f) {
        if (flags && !(flags[SS.dest_elm] & 1)) {
            interp_test_report(757, 0);
            flags[SS.dest_elm] |= 1;
        }
        NEXT(2);  // skip the 0 word
    }
    if (flags && (flags[SS.dest_elm] & 1)) {
        interp_test_report(758, 1);
        flags[SS.dest_elm] &= (uint8_t)~1;
    }
    NEXT(1);  // the 0 word ends the element
}

// Fused runs (model/codegen/opcodes.h): the same float operations in the same
// order as the plain instructions, so results and exceptions are the same.
// A run that leaves a value on top also keeps it in acc; the _A forms take
// the top from acc (the stack slot holds the same value). The _END forms
// store their result as the end word does (a float store moves the bits
// unchanged) and go on with the next element.
#define F_STORE_END(r, len)                                          \
    do {                                                             \
        if (__builtin_expect(SS.dest != nullptr, 1)) *SS.dest = (r); \
        goto L_next_element;                                         \
    } while (0)
#define P_STORE_END(r, len)                                          \
    do {                                                             \
        if (__builtin_expect(SS.dest != nullptr, 1)) *SS.dest = (r); \
        ip += (len);                                                 \
        CHAIN_NEXT();                                                \
    } while (0)
#define KEEP_TOP(r, len)   \
    do {                   \
        acc = sp->f = (r); \
        ip += (len);       \
        DISPATCH_KEEP();   \
    } while (0)
// Operand places of the fused forms (F) and of their long (P) and short
// (S) packed twins: _A/_B/_D addresses (float *), _K the constant, _LEN the
// words. A long twin's operands are 32-bit halves: the high half of its
// first word, then the low and high halves of the next; a short twin's lie
// in its one word from bit 16 on (model/codegen/opcodes.h). Each is read straight
// from the code at its byte offset (P_HALFn, the numbers in S_).
#define F_AT(k) code_word_addr<float>(ip[k])
#define F_SET_DEST set_destination
#define F_VV_A F_AT(1)
#define F_VV_B F_AT(3)
#define F_VV_LEN 5
#define F_VC_A F_AT(1)
#define F_VC_K code_word_float(ip[3])
#define F_VC_LEN 5
#define F_CV_K code_word_float(ip[1])
#define F_CV_B F_AT(3)
#define F_CV_LEN 5
#define F_V_B F_AT(1)
#define F_V_LEN 3
#define F_C_K code_word_float(ip[1])
#define F_C_LEN 3
#define F_DVV_D F_AT(1)
#define F_DVV_A F_AT(3)
#define F_DVV_B F_AT(5)
#define F_DVV_LEN 7
#define F_DV_D F_AT(1)
#define F_DV_A F_AT(3)
#define F_DV_LEN 4
#define F_OP_LEN 2
#define F_CC_K1 code_word_float(ip[1])
#define F_CC_K2 code_word_float(ip[4])
#define F_CC_LEN 7
#define P_SET_DEST set_run_destination
#define P_HALF0 4
#define P_HALF1 8
#define P_HALF2 12
#define P_AT(at) ((float *)(vbase + code_field<int32_t>(ip, at)))
#define P_K(at) code_field<float>(ip, at)
#define P_VV_A P_AT(P_HALF0)
#define P_VV_B P_AT(P_HALF1)
#define P_VV_LEN 2
#define P_VC_A P_AT(P_HALF0)
#define P_VC_K P_K(P_HALF1)
#define P_VC_LEN 2
#define P_CV_K P_K(P_HALF0)
#define P_CV_B P_AT(P_HALF1)
#define P_CV_LEN 2
#define P_V_B P_AT(P_HALF0)
#define P_V_LEN 1
#define P_C_K P_K(P_HALF0)
#define P_C_LEN 1
#define P_DVV_D P_AT(P_HALF0)
#define P_DVV_A P_AT(P_HALF1)
#define P_DVV_B P_AT(P_HALF2)
#define P_DVV_LEN 2
#define P_DV_D P_AT(P_HALF0)
#define P_DV_A P_AT(P_HALF1)
#define P_DV_LEN 2
#define P_OP_LEN 1
#define P_CC_K1 P_K(P_HALF0)
#define P_CC_K2 P_K(P_HALF1)
#define P_CC_LEN 2
#define S_AT(at) ((float *)vbase + code_field<int16_t>(ip, at))
#define S_K(at) code_field<float>(ip, at)
#define S_STORE_END P_STORE_END
#define S_SET_DEST P_SET_DEST
#define S_VV_A S_AT(2)
#define S_VV_B S_AT(4)
#define S_VC_A S_AT(2)
#define S_VC_K S_K(4)
#define S_CV_K S_K(2)
#define S_CV_B S_AT(6)
#define S_V_B S_AT(2)
#define S_C_K S_K(2)
#define S_DVV_D S_AT(2)
#define S_DVV_A S_AT(4)
#define S_DVV_B S_AT(6)
#define S_DV_D S_AT(2)
#define S_DV_A S_AT(4)
#define S_VV_LEN 1
#define S_VC_LEN 1
#define S_CV_LEN 1
#define S_V_LEN 1
#define S_C_LEN 1
#define S_DVV_LEN 1
#define S_DV_LEN 1
#define S_OP_LEN 1
// Pair forms have no address and so no short twin: their short numbers
// read as the long twin.
#define S_CC_K1 P_CC_K1
#define S_CC_K2 P_CC_K2
#define S_CC_LEN P_CC_LEN
// T: the label prefix (OPF, OPP or OPS); L: the operand places (F, P or S).
#define FUSED_RUNS(T, L, NAME, OPER)                               \
    L_##T##_VV_##NAME: {                                           \
        float a = L##_VV_A[reg];                                   \
        reg = 0;                                                   \
        float b = *L##_VV_B;                                       \
        ++sp;                                                      \
        KEEP_TOP(a OPER b, L##_VV_LEN);                            \
    }                                                              \
    L_##T##_VC_##NAME: {                                           \
        float a = L##_VC_A[reg];                                   \
        reg = 0;                                                   \
        ++sp;                                                      \
        KEEP_TOP(a OPER L##_VC_K, L##_VC_LEN);                     \
    }                                                              \
    L_##T##_CV_##NAME: {                                           \
        float b = L##_CV_B[reg];                                   \
        reg = 0;                                                   \
        ++sp;                                                      \
        KEEP_TOP(L##_CV_K OPER b, L##_CV_LEN);                     \
    }                                                              \
    L_##T##_V_##NAME: {                                            \
        float b = L##_V_B[reg];                                    \
        reg = 0;                                                   \
        KEEP_TOP(sp->f OPER b, L##_V_LEN);                         \
    }                                                              \
    L_##T##_V_##NAME##_A: {                                        \
        float b = L##_V_B[reg];                                    \
        reg = 0;                                                   \
        KEEP_TOP(acc OPER b, L##_V_LEN);                           \
    }                                                              \
    L_##T##_C_##NAME:                                              \
        KEEP_TOP(sp->f OPER L##_C_K, L##_C_LEN);                   \
    L_##T##_C_##NAME##_A:                                          \
        KEEP_TOP(acc OPER L##_C_K, L##_C_LEN);                     \
    L_##T##_C_##NAME##_END:                                        \
        L##_STORE_END(sp->f OPER L##_C_K, L##_C_LEN);              \
    L_##T##_C_##NAME##_END_A:                                      \
        L##_STORE_END(acc OPER L##_C_K, L##_C_LEN);                \
    L_##T##_V_##NAME##_END: {                                      \
        float b = L##_V_B[reg];                                    \
        reg = 0;                                                   \
        L##_STORE_END(sp->f OPER b, L##_V_LEN);                    \
    }                                                              \
    L_##T##_V_##NAME##_END_A: {                                    \
        float b = L##_V_B[reg];                                    \
        reg = 0;                                                   \
        L##_STORE_END(acc OPER b, L##_V_LEN);                      \
    }                                                              \
    L_##T##_##NAME##_END: {                                        \
        float b = sp->f;                                           \
        L##_STORE_END(sp[-1].f OPER b, L##_OP_LEN);                \
    }                                                              \
    L_##T##_##NAME##_END_A:                                        \
        L##_STORE_END(sp[-1].f OPER acc, L##_OP_LEN);              \
    L_##T##_DEST_VV_##NAME: {                                      \
        L##_SET_DEST(L##_DVV_D, reg);                              \
        reg = 0;                                                   \
        float a = *L##_DVV_A;                                      \
        float b = *L##_DVV_B;                                      \
        ++sp;                                                      \
        KEEP_TOP(a OPER b, L##_DVV_LEN);                           \
    }
// A pair form: (acc OPER k1) OPER2 k2, each step rounded to float as the
// separate runs round it; FUSED_PAIRS gives the four whose first operation
// is NAME.
#define FUSED_PAIR(T, L, NAME, OPER, NAME2, OPER2)                   \
    L_##T##_CC_##NAME##_##NAME2##_END_A: {                           \
        const float first = acc OPER L##_CC_K1;                      \
        L##_STORE_END(first OPER2 L##_CC_K2, L##_CC_LEN);            \
    }
#define FUSED_PAIRS(T, L, NAME, OPER)          \
    FUSED_PAIR(T, L, NAME, OPER, ADD, +)       \
    FUSED_PAIR(T, L, NAME, OPER, SUB, -)       \
    FUSED_PAIR(T, L, NAME, OPER, MUL, *)       \
    FUSED_PAIR(T, L, NAME, OPER, DIV, /)
#define FUSED_RUN_SET(T, L)                                    \
    FUSED_RUNS(T, L, ADD, +)                                   \
    FUSED_RUNS(T, L, SUB, -)                                   \
    FUSED_RUNS(T, L, MUL, *)                                   \
    FUSED_RUNS(T, L, DIV, /)                                   \
    FUSED_PAIRS(T, L, ADD, +)                                  \
    FUSED_PAIRS(T, L, SUB, -)                                  \
    FUSED_PAIRS(T, L, MUL, *)                                  \
    FUSED_PAIRS(T, L, DIV, /)                                  \
    L_##T##_DEST_V:                                            \
        L##_SET_DEST(L##_DV_D, reg);                           \
        reg = 0;                                               \
        ++sp;                                                  \
        KEEP_TOP(*L##_DV_A, L##_DV_LEN);
FUSED_RUN_SET(OPF, F)
FUSED_RUN_SET(OPP, P)
FUSED_RUN_SET(OPS, S)
#undef FUSED_RUN_SET
#undef F_AT
#undef F_SET_DEST
#undef F_VV_A
#undef F_VV_B
#undef F_VV_LEN
#undef F_VC_A
#undef F_VC_K
#undef F_VC_LEN
#undef F_CV_K
#undef F_CV_B
#undef F_CV_LEN
#undef F_V_B
#undef F_V_LEN
#undef F_C_K
#undef F_C_LEN
#undef F_DVV_D
#undef F_DVV_A
#undef F_DVV_B
#undef F_DVV_LEN
#undef F_DV_D
#undef F_DV_A
#undef F_DV_LEN
#undef F_OP_LEN
#undef F_CC_K1
#undef F_CC_K2
#undef F_CC_LEN
#undef P_SET_DEST
#undef P_HALF0
#undef P_HALF1
#undef P_HALF2
#undef P_AT
#undef P_K
#undef P_VV_A
#undef P_VV_B
#undef P_VV_LEN
#undef P_VC_A
#undef P_VC_K
#undef P_VC_LEN
#undef P_CV_K
#undef P_CV_B
#undef P_CV_LEN
#undef P_V_B
#undef P_V_LEN
#undef P_C_K
#undef P_C_LEN
#undef P_DVV_D
#undef P_DVV_A
#undef P_DVV_B
#undef P_DVV_LEN
#undef P_DV_D
#undef P_DV_A
#undef P_DV_LEN
#undef P_OP_LEN
#undef P_CC_K1
#undef P_CC_K2
#undef P_CC_LEN
#undef S_AT
#undef S_K
#undef S_STORE_END
#undef S_SET_DEST
#undef S_VV_A
#undef S_VV_B
#undef S_VC_A
#undef S_VC_K
#undef S_CV_K
#undef S_CV_B
#undef S_V_B
#undef S_C_K
#undef S_DVV_D
#undef S_DVV_A
#undef S_DVV_B
#undef S_DV_D
#undef S_DV_A
#undef S_VV_LEN
#undef S_VC_LEN
#undef S_CV_LEN
#undef S_V_LEN
#undef S_C_LEN
#undef S_DVV_LEN
#undef S_DV_LEN
#undef S_OP_LEN
#undef S_CC_K1
#undef S_CC_K2
#undef S_CC_LEN
#undef FUSED_RUNS
#undef FUSED_PAIRS
#undef FUSED_PAIR
#undef KEEP_TOP
#undef F_STORE_END
#undef P_STORE_END
#undef CHAIN_NEXT

// Vector-code operations have no place in main code.
L_OP_INDEX_VLOOP:
L_OP_PUSH_DATA_VAR_V:
L_OP_VRESTART:
L_OP_VFILTER:
L_unknown:
    v_error(10, "Unrecognized interpreter command");
    NEXT(1);

#undef OUTER_COUNTERS
#undef DISPATCH
}

void _eval_eq(const Code_word *code) {
    static Code_word *const no_more[1] = {nullptr};
    eval_blocks(code, no_more);
}

void run_code_list(uintptr_t *const *list) {
    if (list && *list) eval_blocks(*list, list + 1);
}

void _in_equation() {
    if (EV.sim_lib_entries[0]) return;
    float *base = SS.computing_rates ? GV.rates : GV.values;
    if (SS.dest && base) GV.cur_var_offset = (int)(SS.dest - base);
}

const char *interp_current_name() {
    _in_equation();
    if (!GV.model || GV.cur_var_offset < 0) return "?";
    const char *name = _off2name((Block_slot)GV.model, (uint32_t)GV.cur_var_offset);
    return name ? name : "?";
}

void interp_external_failed(uint32_t sym) {
    const char *var = interp_current_name();
    const char *fn = GV.model ? _varformat((Block_slot)GV.model, sym, 0) : "?";
    v_error(5, fsid2str(INTERP_MSG_EXTERNAL_FAILED), fn, var);
}

uint8_t *interp_test_flags() {
    if (!SS.test_rec || !interp_builtins.test_flags) return nullptr;
    return interp_builtins.test_flags(SS.test_rec);
}

void interp_test_report(int number, int with_time) {
    if (interp_builtins.test_report)
        interp_builtins.test_report(number, SS.test_sym, SS.dest_elm, with_time,
                                    GV.values ? (double)GV.values[0] : 0.0);
}
