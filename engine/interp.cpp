// The interpreter _eval_eq: one dispatch loop over a code block, run once
// per combination of the block's subscript loops, and run_code_list, which
// runs a section's blocks one after another in that same loop. Dispatch goes through a
// table of handler addresses indexed by opcode (computed goto); every
// handler advances the instruction pointer past its operands.
#include <atomic>
#include <mutex>
#include <type_traits>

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
    // a larger word before it can run. Each entry is its handler's distance
    // from L_unknown, so the entries of unknown numbers are the table's
    // zeros: only the few pages of the opcodes are written, and a start-up
    // does not fault in the whole table.
    constexpr int LABEL_SLOTS = 1 << 16;
    static_assert(INTERNAL_WORD_LIMIT <= LABEL_SLOTS, "label table too small");
    // Filled once, by the first thread that runs code; any other waits.
    static int32_t labels[LABEL_SLOTS];
    static std::atomic<bool> labels_ready{false};
    if (__builtin_expect(!labels_ready.load(std::memory_order_acquire), 0)) {
        static std::mutex labels_lock;
        std::lock_guard<std::mutex> hold(labels_lock);
        if (!labels_ready.load(std::memory_order_relaxed)) {
#define KES_LABEL_AT(label) (int32_t)((const char *)&&label - (const char *)&&L_unknown)
#define KES_SET_LABEL(num, name, layout, taken, left, place) \
    labels[num] = ((place)&IN_MAIN) ? KES_LABEL_AT(L_##name) : 0;
            KES_OPCODES(KES_SET_LABEL)
#undef KES_SET_LABEL
#define KES_SET_FUSED_LABELS(NAME, run, shape, properties, twins, op, op2) \
    labels[OPF_##NAME] = KES_LABEL_AT(L_OPF_##NAME);                       \
    labels[OPP_##NAME] = KES_LABEL_AT(L_OPP_##NAME);                       \
    KES_IF_##twins(labels[OPS_##NAME] = KES_LABEL_AT(L_OPS_##NAME);)
            KES_FUSED_FORMS(KES_SET_FUSED_LABELS)
#undef KES_SET_FUSED_LABELS
            labels[OPP_CHAIN_END] = KES_LABEL_AT(L_OPP_CHAIN_END);
            labels[OPP_CHAIN_STOP] = KES_LABEL_AT(L_OPP_CHAIN_STOP);
            labels[OPP_SET_BASE] = KES_LABEL_AT(L_OPP_SET_BASE);
#undef KES_LABEL_AT
            labels_ready.store(true, std::memory_order_release);
        }
    }

    intptr_t n_loops;  // a full word: one copy serves the tests and the code offset
    int counts[CODE_MAX_LOOPS];
    int counters[CODE_MAX_LOOPS];
    const Code_word *start = nullptr;
    Value_slot stack[VALUE_STACK_SLOTS + 1];  // stack[0] lies below the first value
    Value_slot *sp;
    float acc = 0.0f;  // the top, when a fused run left it there
    char *vbase = nullptr;  // what the offsets of packed forms count from
    intptr_t reg;
    const Code_word *ip;
    // SS, the label table and the handlers' origin through pointers the
    // compiler cannot rebuild from their addresses: each is kept in one
    // place, not made again and copied at every operation or block.
    Module_state *state = &SS;
    __asm__("" : "+r"(state));
    const int32_t *label_at = labels;
    __asm__("" : "+r"(label_at));
    const char *origin = (const char *)&&L_unknown;
    __asm__("" : "+r"(origin));
    // The reductions of the block computed at its first element only.
    constexpr int ONCE_MAX = 8;
    const Code_word *once[ONCE_MAX];
    int n_once = 0;

// acc is read only by a register-reading form, which the code places right
// after a run that kept its value there; no dispatch clears it, which would
// cost an instruction per operation.
#define DISPATCH() goto *(origin + label_at[(uint16_t)*ip])
#define OUTER_COUNTERS counters

    memset(counters, 0, sizeof counters);
    // The blocks lie apart in the pool, and a run's first pass finds them
    // in no cache: each block asks for the one AHEAD places further down the
    // list, its first three lines (where most blocks end), so that its
    // words are read by the time it runs. ahead stops on the list's null
    // end word; a prefetch near null is harmless, so no branch decides.
    constexpr int AHEAD = 8;
    Code_word *const *ahead = rest;
    for (int k = 1; k < AHEAD && *ahead; k++) ahead++;
    // The handler of a block's first word, found while the block before it
    // runs, so that the jump at its start waits for no load when it was
    // guessed wrong (a one-element block's; one with loops finds its own).
    // After the last block, no_block stands in for the next.
    static const Code_word no_block[2] = {0, 0};
    const char *first_handler = origin + label_at[(uint16_t)code[1]];
L_block: {
    const char *later = (const char *)*ahead;
    __builtin_prefetch(later);
    __builtin_prefetch(later + 64);
    __builtin_prefetch(later + 128);
    ahead += *ahead != nullptr;
}
    n_loops = (intptr_t)code[0];
    sp = stack;
    reg = 0;
    {
        const char *here = first_handler;
        const Code_word *following = *rest ? *rest : no_block;
        first_handler = origin + label_at[(uint16_t)following[1]];
        if (__builtin_expect(n_loops == 0, 1)) {  // one element, no counters to set
            ip = code + 1;
            goto *here;
        }
    }
    n_once = 0;
    memset(counters, 0, sizeof counters);
    for (int k = 0; k < (int)n_loops; k++) {
        counts[k] = (int)code[1 + k];
        if (counts[k] <= 0) goto L_block_done;  // an empty range: no element to compute
    }
    ip = start = code + 1 + n_loops;
    DISPATCH();

#include "engine/interp_ops.inc"

L_OP_END:
    if (__builtin_expect(state->dest != nullptr, 1)) memcpy(state->dest, &sp->bits, sizeof(uint32_t));
L_next_element:
    if (__builtin_expect(n_loops != 0, 0)) {
        for (int k = (int)n_loops - 1; k >= 0; k--) {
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
#define CHAIN_NEXT()                               \
    do {                                           \
        if (__builtin_expect(n_loops == 0, 1)) {   \
            sp = stack;                            \
            reg = 0;                               \
            DISPATCH();                            \
        }                                          \
        goto L_next_element;                       \
    } while (0)
L_OPP_CHAIN_END:
    if (__builtin_expect(state->dest != nullptr, 1)) memcpy(state->dest, &sp->bits, sizeof(uint32_t));
    ip += 1;
    CHAIN_NEXT();
L_OPP_CHAIN_STOP:
    goto L_block_done;
L_OPP_SET_BASE:  // keeps acc: it may stand between a run and its _A reader
    vbase = code_word_addr<char>(ip[1]);
    ip += 2;
    DISPATCH();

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
    if (__builtin_expect(n_loops != 0, 0)) {
        // A reduction that is the same for every element: the first
        // element's result stays in its slot for the others.
        bool first = true;
        for (int k = 0; k < (int)n_loops; k++) first = first && counters[k] == 0;
        if (!first) {
            for (int h = 0; h < n_once; h++)
                if (once[h] == ip) {
                    ip += code_instr_words(ip);
                    DISPATCH();
                }
        } else if (n_once < ONCE_MAX && vector_same_for_every_element(code, ip)) {
            once[n_once++] = ip;
        }
    }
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
// One handler per form and twin, made from the form's row: its run kind
// (RUN_<run>), its operations, and where the twin (T: F fused, P long, S
// short) holds the operands. A run that leaves a value on top also keeps
// it in acc; a register-reading form takes the top from acc (the stack
// slot holds the same value). The _END runs store their result as the end
// word does (a float store moves the bits unchanged) and go on with the
// next element.
#define KEEP_TOP(r, len)   \
    do {                   \
        acc = sp->f = (r); \
        ip += (len);       \
        DISPATCH();        \
    } while (0)
#define STORE_END_F(r, len)                                          \
    do {                                                             \
        if (__builtin_expect(state->dest != nullptr, 1)) *state->dest = (r); \
        goto L_next_element;                                         \
    } while (0)
#define STORE_END_P(r, len)                                          \
    do {                                                             \
        if (__builtin_expect(state->dest != nullptr, 1)) *state->dest = (r); \
        ip += (len);                                                 \
        CHAIN_NEXT();                                                \
    } while (0)
#define STORE_END_S STORE_END_P
#define SET_DEST_F(base, element) set_destination(base, element, *state)
#define SET_DEST_P(base, element) set_run_destination(base, element, *state)
#define SET_DEST_S SET_DEST_P
// What the row says, as a constant of the compilation.
#define FORM(form, field) std::integral_constant<int, FUSED_FORMS[form].field>::value
// Operand k of the run, in the order of its shape: the fused form reads
// the plain run's operand words, a packed twin its field at the byte
// offset the row gives.
#define ADDR_F(form, k) code_word_addr<float>(ip[FORM(form, operand_at[k])])
#define CONST_F(form, k) code_word_float(ip[FORM(form, operand_at[k])])
#define WORDS_F(form) FORM(form, plain_words)
#define ADDR_P(form, k) ((float *)(vbase + code_field<int32_t>(ip, FORM(form, packed_at[k]))))
#define CONST_P(form, k) code_field<float>(ip, FORM(form, packed_at[k]))
#define WORDS_P(form) FORM(form, packed_words)
#define ADDR_S(form, k) ((float *)vbase + code_field<int16_t>(ip, FORM(form, short_at[k])))
#define CONST_S(form, k) code_field<float>(ip, FORM(form, short_at[k]))
#define WORDS_S(form) 1
// An operand's value: an address read at the element index when it is the
// run's first, else at 0; a constant as it stands.
#define VALUE(T, form, k)                                                                 \
    ((FORM(form, address_bits) >> (k)) & 1 ? ADDR_##T(form, k)[FORM(form, indexed) == (k) ? reg : 0] \
                                           : CONST_##T(form, k))
// A run with an address has used the element index.
#define USED_INDEX(form)                        \
    do {                                        \
        if (FORM(form, address_bits)) reg = 0;  \
    } while (0)
#define TOP(form) ((FORM(form, properties) & FP_READS_REGISTER) ? acc : sp->f)
#define RUN_PUSH_TWO(T, form, op, op2)                       \
    {                                                        \
        const float a = VALUE(T, form, 0);                   \
        const float b = VALUE(T, form, 1);                   \
        USED_INDEX(form);                                    \
        ++sp;                                                \
        KEEP_TOP(interp_binary<op>(a, b), WORDS_##T(form));  \
    }
#define RUN_ON_TOP(T, form, op, op2)                                \
    {                                                               \
        const float b = VALUE(T, form, 0);                          \
        USED_INDEX(form);                                           \
        KEEP_TOP(interp_binary<op>(TOP(form), b), WORDS_##T(form)); \
    }
#define RUN_ON_TOP_END(T, form, op, op2)                                     \
    {                                                                        \
        const float b = VALUE(T, form, 0);                                   \
        USED_INDEX(form);                                                    \
        STORE_END_##T(interp_binary<op>(TOP(form), b), WORDS_##T(form));     \
    }
#define RUN_ON_STACK_END(T, form, op, op2)                                \
    {                                                                     \
        const float b = TOP(form);                                        \
        STORE_END_##T(interp_binary<op>(sp[-1].f, b), WORDS_##T(form));   \
    }
#define RUN_DEST_PUSH_TWO(T, form, op, op2)                  \
    {                                                        \
        SET_DEST_##T(ADDR_##T(form, 0), reg);                \
        reg = 0;                                             \
        const float a = VALUE(T, form, 1);                   \
        const float b = VALUE(T, form, 2);                   \
        ++sp;                                                \
        KEEP_TOP(interp_binary<op>(a, b), WORDS_##T(form));  \
    }
#define RUN_DEST_PUSH(T, form, op, op2)                 \
    {                                                   \
        SET_DEST_##T(ADDR_##T(form, 0), reg);           \
        reg = 0;                                        \
        ++sp;                                           \
        KEEP_TOP(VALUE(T, form, 1), WORDS_##T(form));   \
    }
// Each step rounded to float, as the two runs it joins round it.
#define RUN_PAIR_END(T, form, op, op2)                                                \
    {                                                                                 \
        const float first = interp_binary<op>(TOP(form), VALUE(T, form, 0));          \
        STORE_END_##T(interp_binary<op2>(first, VALUE(T, form, 1)), WORDS_##T(form)); \
    }
#define FUSED_HANDLERS(NAME, run, shape, properties, twins, op, op2) \
    L_OPF_##NAME : RUN_##run(F, FF_##NAME, op, op2)                  \
    L_OPP_##NAME : RUN_##run(P, FF_##NAME, op, op2)                  \
    KES_IF_##twins(L_OPS_##NAME : RUN_##run(S, FF_##NAME, op, op2))
    KES_FUSED_FORMS(FUSED_HANDLERS)
#undef FUSED_HANDLERS
#undef RUN_PUSH_TWO
#undef RUN_ON_TOP
#undef RUN_ON_TOP_END
#undef RUN_ON_STACK_END
#undef RUN_DEST_PUSH_TWO
#undef RUN_DEST_PUSH
#undef RUN_PAIR_END
#undef TOP
#undef USED_INDEX
#undef VALUE
#undef ADDR_F
#undef CONST_F
#undef WORDS_F
#undef ADDR_P
#undef CONST_P
#undef WORDS_P
#undef ADDR_S
#undef CONST_S
#undef WORDS_S
#undef FORM
#undef SET_DEST_F
#undef SET_DEST_P
#undef SET_DEST_S
#undef STORE_END_F
#undef STORE_END_P
#undef STORE_END_S
#undef KEEP_TOP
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

