// The stores of a section list in computing order: each block's elements in
// the interpreter's loop order (the last loop fastest), each element's
// destination found as the interpreter finds it, from the addressing words
// before the block's destination word. A list item may be a run form that
// holds many equations (unpacked into its plain blocks), one element of an
// equation resumed at given loop positions, or a set of simultaneous
// equations whose members are walked as one unit.
#include "engine/section_stores.h"

#include <vector>

#include "model/codegen/codegen.h"
#include "runtime/globals.h"

namespace {

struct Store_walk {
    const Value_store_fn &store;
    bool readable = true;
    int set_depth = 0;        // inside a set of simultaneous equations
    bool set_started = false; // the set's first store was given

    void put(const float *at, bool first) {
        if (!GV.values || at < GV.values || at >= GV.values + SS.n_values) return;
        if (set_depth) {
            first = !set_started;
            set_started = true;
        }
        store((uint32_t)(at - GV.values), first);
    }

    // One element: the destination from the addressing before the block's
    // destination word, with the loop counters given; an excepted element
    // stores nothing. False when the head holds anything else.
    bool element(const Code_word *code, const int counters[CODE_MAX_LOOPS], bool first) {
        intptr_t reg = 0;
        for (const Code_word *ip = code;;) {
            const int words = code_instr_words(ip);
            if (words <= 0) return false;
            switch (code_plain_word(*ip)) {
            case OP_INDEX_LOOP: {
                const intptr_t loop = code_word_int(ip[1]);
                if (loop < 0 || loop >= CODE_MAX_LOOPS) return false;
                reg += (intptr_t)code_word_addr<const int32_t>(ip[2])[counters[loop]] * code_word_int(ip[3]);
                break;
            }
            case OP_INDEX_ADD: reg += code_word_int(ip[1]); break;
            case OP_SKIP_ELEMENT:
                if (code_word_addr<const uint8_t>(ip[1])[reg]) return true;
                break;
            case OP_DEST:
            case OP_DEST_DATA: put(code_word_addr<const float>(ip[1]) + reg, first); return true;
            case OP_DEST_TEST: return true;  // a test's record, no value
            default: return false;
            }
            ip += words;
        }
    }

    // The loops of a vector assignment that the function fills itself: the
    // block counts one element where the left side's range has several.
    void filled_extents(const Code_word *code, const int counts[], int n_loops, int extents[]) {
        for (int k = 0; k < n_loops; k++) extents[k] = counts[k];
        for (const Code_word *ip = code;;) {
            const int words = code_instr_words(ip);
            const Code_word op = code_plain_word(*ip);
            if (words <= 0 || op == OP_DEST || op == OP_DEST_DATA || op == OP_DEST_TEST) return;
            if (op == OP_INDEX_LOOP) {
                const intptr_t loop = code_word_int(ip[1]);
                if (loop >= 0 && loop < n_loops && counts[loop] == 1) {
                    const int filled = sub_table_count(code_word_addr<const void>(ip[2]));
                    if (filled > 1) extents[loop] = filled;
                }
            }
            ip += words;
        }
    }

    // A plain block: every element in loop order.
    void block(const Code_word *b) {
        const int n_loops = (int)b[0];
        if (n_loops < 0 || n_loops > CODE_MAX_LOOPS) {
            readable = false;
            return;
        }
        int counters[CODE_MAX_LOOPS] = {};
        const Code_word *code = code_start(b);
        if (n_loops == 0) {
            const Code_word op = code_plain_word(code[0]);
            if (op == OP_SIMULTANEOUS || op == OP_SOLVE_LOOP) {
                set(code_word_addr<Code_word *const>(code[1]));
                return;
            }
            if (op == OP_RESUME_ELEMENT) {
                for (int k = 0; k < CODE_MAX_LOOPS; k++) counters[k] = (int)code_word_int(code[1 + k]);
                if (!element(code_word_addr<const Code_word>(code[9]) + 1, counters, true)) readable = false;
                return;
            }
            if (!element(code, counters, true)) readable = false;
            return;
        }
        int counts[CODE_MAX_LOOPS], extents[CODE_MAX_LOOPS];
        for (int k = 0; k < n_loops; k++) {
            counts[k] = (int)b[1 + k];
            if (counts[k] <= 0) return;
        }
        filled_extents(code, counts, n_loops, extents);
        for (;;) {
            // An element and the elements its function fills are one unit.
            bool first = true;
            for (int k = 0; k < n_loops; k++)
                if (extents[k] != counts[k] && counters[k] != 0) first = false;
            if (!element(code, counters, first)) {
                readable = false;
                return;
            }
            int k = n_loops - 1;
            for (; k >= 0; k--) {
                if (++counters[k] < extents[k]) break;
                counters[k] = 0;
            }
            if (k < 0) return;
        }
    }

    void set(Code_word *const *members) {
        if (set_depth++ == 0) set_started = false;
        list(members);
        set_depth--;
    }

    void list(Code_word *const *items) {
        std::vector<std::vector<Code_word>> blocks;
        for (Code_word *const *item = items; item && *item; item++) {
            const size_t n = code_unpack_blocks(*item, blocks);
            for (size_t i = 0; i < n; i++) block(blocks[i].data());
        }
    }
};

}  // namespace

bool list_value_stores(Code_word *const *list, const Value_store_fn &store) {
    Store_walk walk{store};
    walk.list(list);
    return walk.readable;
}
