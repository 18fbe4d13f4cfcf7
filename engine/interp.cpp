// The interpreter _eval_eq: one dispatch loop over a code block, run once
// per combination of the block's subscript loops. Dispatch goes through a
// table of handler addresses indexed by opcode (computed goto); every
// handler advances the instruction pointer past its operands.
#include "engine/interp_internal.h"
#include "model/eq_output.h"
#include "model/model.h"

Interp_builtins interp_builtins;

void _eval_eq(const Code_word *code) {
    static const void *labels[OPCODE_LIMIT];
    static bool labels_ready = false;
    if (__builtin_expect(!labels_ready, 0)) {
        for (int i = 0; i < OPCODE_LIMIT; i++) labels[i] = &&L_unknown;
#define KES_SET_LABEL(num, name, layout, taken, left, place) \
    labels[num] = ((place)&IN_MAIN) ? &&L_##name : &&L_unknown;
        KES_OPCODES(KES_SET_LABEL)
#undef KES_SET_LABEL
        labels_ready = true;
    }

    const int n_loops = (int)code[0];
    int counts[CODE_MAX_LOOPS];
    int counters[CODE_MAX_LOOPS] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < n_loops; k++) {
        counts[k] = (int)code[1 + k];
        if (counts[k] <= 0) return;  // an empty range: no element to compute
    }
    const Code_word *const start = code + 1 + n_loops;
    Value_slot stack[VALUE_STACK_SLOTS + 1];  // stack[0] lies below the first value
    Value_slot *sp = stack;
    intptr_t reg = 0;
    const Code_word *ip = start;

#define DISPATCH()                                                   \
    do {                                                             \
        Code_word w_ = *ip;                                          \
        goto *(w_ < (Code_word)OPCODE_LIMIT ? labels[w_] : &&L_unknown); \
    } while (0)
#define OUTER_COUNTERS counters

    DISPATCH();

#include "engine/interp_ops.inc"

L_OP_END:
    if (__builtin_expect(SS.dest != nullptr, 1)) memcpy(SS.dest, &sp->bits, sizeof(uint32_t));
L_next_element:
    for (int k = n_loops - 1; k >= 0; k--) {
        if (++counters[k] < counts[k]) {
            sp = stack;
            ip = start;
            DISPATCH();
        }
        counters[k] = 0;
    }
    return;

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
    GV.data_eq_state++;
    float *src = code_word_addr<float>(ip[1]) + reg;
    reg = 0;
    float v = *src;
    if (interp_is_na(v) && GV.exog_list) {
        if (GV.exog_flag) {
            if (interp_builtins.check_time_shift_usage)
                interp_builtins.check_time_shift_usage(SS.dest, src);
            else
                interp_function_missing(OP_PUSH_DATA_VAR);
        }
        v = SS.fallback;
        if (interp_is_na(v)) {
            // The element ends here and stores NA.
            (++sp)->f = v;
            goto L_OP_END;
        }
    } else {
        GV.data_eq_hits++;
    }
    (++sp)->f = v;
    NEXT(2);
}

L_OP_SIMULTANEOUS: {
    Code_word *const *list = code_word_addr<Code_word *const>(ip[1]);
    if (!interp_builtins.compare_simult_values) {
        interp_function_missing(OP_SIMULTANEOUS);
        return;
    }
    int pass;
    for (pass = 0; pass < 100; pass++) {
        interp_builtins.compare_simult_values(1);
        for (Code_word *const *b = list; *b; b++) _eval_eq(*b);
        if (interp_builtins.compare_simult_values(0)) break;
    }
    if (pass == 100) interp_builtins.compare_simult_values(-1);
    return;
}

L_OP_SOLVE_LOOP: {
    Code_word **list = code_word_addr<Code_word *>(ip[1]);
    SS.curloop_list = list[0] ? list + 1 : nullptr;
    if (list[0]) _eval_eq(list[0]);
    SS.curloop_list = nullptr;
    return;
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
