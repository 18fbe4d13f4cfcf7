// The vector sub-interpreter: runs the code embedded in an op 102
// instruction once per combination of the vector loops and reduces the
// values (sum, product, minimum, maximum, or a selection) into the
// equation's result slot SS.func_results[slot].
#include <float.h>

#include "engine/interp_internal.h"

static constexpr double VEC_FLT_MAX = 3.4028234663852886e38;

// The instruction holds the kind, the result slot in the low five bits of its third word, the loop
// count m, then m counts and the element code. Returns the address of the instruction's end word,
// not the one after it, so the nested call below adds 1.
const Code_word *vector_function(const Code_word *code, int *outer) {
    static const void *labels[OPCODE_LIMIT];
    static bool labels_ready = false;
    if (__builtin_expect(!labels_ready, 0)) {
        // Label addresses exist only inside this function, so the table is filled here on the
        // first call; an op without the IN_VECTOR mark leads to L_unknown.
        for (int i = 0; i < OPCODE_LIMIT; i++) labels[i] = &&L_unknown;
#define KES_SET_LABEL(num, name, layout, taken, left, place) \
    labels[num] = ((place)&IN_VECTOR) ? &&L_##name : &&L_unknown;
        KES_OPCODES(KES_SET_LABEL)
#undef KES_SET_LABEL
        labels_ready = true;
    }

    const int kind = (int)code[1];
    const int slot = (int)code[2] & 31;
    const int m = (int)code[3];
    int counts[CODE_MAX_LOOPS];
    int vcount[CODE_MAX_LOOPS] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < m; k++) counts[k] = (int)code[4 + k];
    const Code_word *elem_start = code + 4 + m;
    const Code_word *end_word = nullptr;  // the vector code's end word, once reached

    // Each reduction starts from the value that leaves its first operand unchanged, and a
    // reduction with no elements returns it: 0 for a sum, 1 for a product.
    double acc = kind == 1 ? 1.0 : kind == 2 ? VEC_FLT_MAX : kind == 3 ? -VEC_FLT_MAX : 0.0;
    int selected = 0;
    int action = 0, error_flags = 0;
    float default_value = 0.0f;
    bool na_mark = false;
    // One count of zero leaves no combinations at all, while m = 0 still evaluates the code once.
    bool any_element = true;
    for (int k = 0; k < m; k++)
        if (counts[k] <= 0) any_element = false;

    // Pushes increment sp first, so stack[0] stays unused and needs the extra slot.
    Value_slot stack[VALUE_STACK_SLOTS + 1];
    Value_slot *sp = stack;
    intptr_t reg = 0;
    const Code_word *ip = elem_start;

#define DISPATCH()                                                   \
    do {                                                             \
        Code_word w_ = *ip;                                          \
        goto *(w_ < (Code_word)OPCODE_LIMIT ? labels[w_] : &&L_unknown); \
    } while (0)
#define OUTER_COUNTERS outer

    if (!any_element) goto L_finish;

L_element:
    na_mark = false;
    sp = stack;
    ip = elem_start;
    DISPATCH();

#include "engine/interp_ops.inc"

L_OP_END:
    end_word = ip;
L_element_value:
    if (na_mark) {
        // One missing element makes the whole result NA, and the remaining elements are not
        // evaluated.
        SS.func_results[slot] = NA;
        return end_word ? end_word : code + code_instr_words(code) - 1;
    }
    {
        double x = (double)sp->f;
        switch (kind) {
        case 0: acc += x; break;
        case 1: acc *= x; break;
        case 2:
            if (acc > x) acc = x;
            break;
        case 3:
            if (x > acc) acc = x;
            break;
        default: {
            // VFILTER leaves its non-zero value on the stack, so a value pushed above it is
            // weighted by it: 2 under 3 contributes 6.
            double p = (double)(sp->f * sp[-1].f);
            switch (action) {
            case 1: acc *= p; break;
            case 2:
                if (acc > p) acc = p;
                break;
            case 3:
                if (p > acc) acc = p;
                break;
            default: acc += p; break;
            }
            break;
        }
        }
    }
L_element_done:
    // Counts up with the last loop fastest: counts 2 and 3 give (0,0), (0,1), (0,2), (1,0) and so
    // on until every counter wraps.
    for (int k = m - 1; k >= 0; k--) {
        if (++vcount[k] < counts[k]) goto L_element;
        vcount[k] = 0;
    }
L_finish:
    // No element may have reached the end word, as when a count is zero, so it is found from the
    // instruction's length.
    if (!end_word) end_word = code + code_instr_words(code) - 1;
    if (kind == 4) {
        if (selected == 0) {
            if (error_flags & 1) {
                if (interp_builtins.vselect_error)
                    interp_builtins.vselect_error(action, error_flags, 0);
                else
                    interp_function_missing(OP_VECTOR);
            }
            acc = (double)default_value;
        } else {
            if (selected > 1 && (error_flags & 2)) {
                if (interp_builtins.vselect_error)
                    interp_builtins.vselect_error(action, error_flags, selected);
                else
                    interp_function_missing(OP_VECTOR);
            }
            // Action 4 accumulates as a sum and becomes a mean here: 6 over 3 selected elements
            // gives 2.
            if (action == 4) acc /= (double)selected;
        }
    }
    SS.func_results[slot] = (float)acc;
    return end_word;

L_OP_INDEX_VLOOP:
    // Adds to reg, because several index instructions together build one offset, counted in
    // floats; the read that uses it sets reg back to 0.
    reg += (intptr_t)code_word_addr<const int32_t>(ip[2])[vcount[ip[1]]] * code_word_int(ip[3]);
    NEXT(4);

L_OP_RESUME_ELEMENT:
    for (int k = 0; k < CODE_MAX_LOOPS; k++) outer[k] = (int)ip[1 + k];
    NEXT(10);

L_OP_VECTOR:
    ip = vector_function(ip, outer) + 1;
    DISPATCH();

L_OP_PUSH_DATA_VAR: {
    float *src = code_word_addr<float>(ip[1]) + reg;
    reg = 0;
    float v;
    bool ends = interp_data_reference(src, &v);
    (++sp)->f = v;
    // This jump bypasses L_OP_END, so end_word may still be null afterwards.
    if (ends) goto L_element_value;  // the element ends with the missing fallback
    NEXT(2);
}

L_OP_PUSH_DATA_VAR_V: {
    GV.data_eq_state++;
    float v = code_word_addr<const float>(ip[1])[reg];
    reg = 0;
    if (interp_is_na(v)) {
        v = SS.fallback;
        if (interp_is_na(v)) {
            // The 1 is only a placeholder that lets the element run on; na_mark decides the
            // result, unless VFILTER drops the element first.
            v = 1.0f;
            na_mark = true;
        }
    } else {
        GV.data_eq_hits++;
    }
    (++sp)->f = v;
    NEXT(2);
}

L_OP_VRESTART: {
    // Default value, action and error flags of a selection.
    Value_slot *a = sp - 2;
    default_value = a[0].f;
    action = builtin_int_arg((double)a[1].f);
    error_flags = builtin_int_arg((double)a[2].f);
    acc = action == 1 ? 1.0 : action == 2 ? VEC_FLT_MAX : action == 3 ? -VEC_FLT_MAX : 0.0;
    // Setting the end word and the new element start here makes this prefix run once: later
    // elements begin after it, and the end is known even if all are filtered out.
    end_word = code_jump_target(ip + 1);
    elem_start = ip + 2;
    sp = stack;
    NEXT(2);
}

L_OP_VFILTER:
    if (sp->f == 0.0f) {
        --sp;
        goto L_element_done;
    }
    // Counts elements, not weights; the final step uses it for the default value, the error
    // reports and the mean.
    selected++;
    NEXT(1);

// Main-code operations have no place in vector code.
L_OP_SKIP_ELEMENT:
L_OP_SIMULTANEOUS:
L_OP_SOLVE_LOOP:
L_OP_TEST_ACTIVE:
L_unknown:
    v_error(10, "Unrecognized interpreter command in vector");
    NEXT(1);

#undef OUTER_COUNTERS
#undef DISPATCH
}
