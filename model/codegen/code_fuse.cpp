// The peephole pass that marks superinstructions in a finished block: a run
// of pushes of a variable or a constant followed by one of the four basic
// operators gets a fused opcode (model/codegen/opcodes.h) in its first word, as do
// an operator right before the end word and a destination right before
// such a run or a single push. Only that word changes, so jumps, lengths,
// the checker and the dump see the same code as before; the interpreter
// runs the run in one step. The same walk gives the register-reading (_A)
// form to each run that straight-line code enters right after a run which
// leaves its value in the register, and joins a constant operation on the
// register and the constant operation ending the element into one pair.
#include "model/codegen/code_block.h"

namespace {

// Index of an operator among ADD, SUB, MUL, DIV, or -1.
int arith_index(Code_word w) { return w < (Code_word)FUSED_OPCODE_LIMIT ? code_op_table[w].arith : -1; }

// The fused opcode for the run that starts at ip (a push of a variable or
// a constant, two words), or 0 when none applies.
Code_word fused_at(const Code_word *ip) {
    const bool var = ip[0] == OP_PUSH_VAR;
    const Code_word next = ip[2];
    int k = arith_index(next);
    if (k >= 0 && ip[3] == OP_END) return (Code_word)((var ? OPF_V_ADD_END : OPF_C_ADD_END) + k);
    if (k >= 0) return (Code_word)((var ? OPF_V_ADD : OPF_C_ADD) + k);
    if (next != OP_PUSH_VAR && next != OP_PUSH_CONST) return 0;
    k = arith_index(ip[4]);
    if (k < 0) return 0;
    if (var) return (Code_word)((next == OP_PUSH_VAR ? OPF_VV_ADD : OPF_VC_ADD) + k);
    if (next == OP_PUSH_VAR) return (Code_word)(OPF_CV_ADD + k);
    return 0;  // two constants: left as they are
}

// True for a run that leaves its value on top and in the register.
bool keeps_top(Code_word w) {
    return (w >= OPF_VV_ADD && w <= OPF_C_DIV) || (w >= OPF_DEST_VV_ADD && w <= OPF_C_DIV_A) || w == OPF_DEST_V;
}

// The register-reading form of a run that takes the top, or 0.
Code_word reading_form(Code_word w) {
    if (w >= OPF_V_ADD && w <= OPF_C_DIV) return w - OPF_V_ADD + OPF_V_ADD_A;
    if (w >= OPF_C_ADD_END && w <= OPF_C_DIV_END) return w - OPF_C_ADD_END + OPF_C_ADD_END_A;
    if (w >= OPF_V_ADD_END && w <= OPF_V_DIV_END) return w - OPF_V_ADD_END + OPF_V_ADD_END_A;
    if (w >= OPF_ADD_END && w <= OPF_DIV_END) return w - OPF_ADD_END + OPF_ADD_END_A;
    return 0;
}

}  // namespace

bool code_fast_forms = true;

void code_fuse_block(Code_word *block) {
    if (!code_fast_forms) return;
    Code_word *const main = block + 1 + block[0];
    // Jumps only go forward, so by the time the walk reaches the word after
    // a run, every jump that could land inside the run or on that word has
    // been seen. Landing points past the first 512 words count as landed.
    constexpr int MAPPED = 512;
    uint64_t landed[MAPPED / 64] = {};
    int furthest_landing = -1;  // no landing point lies past it
    auto lands = [&landed](int p) { return p >= MAPPED || ((landed[p >> 6] >> (p & 63)) & 1); };
    int producer_at = -1, producer_end = -1;  // the last run that keeps its value
    for (int i = 0;;) {
        Code_word *const ip = main + i;
        const Code_word w = *ip;
        // Sets and resume blocks leave the block at once; the end word
        // closes the main code.
        if (w >= (Code_word)FUSED_OPCODE_LIMIT || (code_op_table[w].flags & COP_STOP)) break;
        const int len = code_instr_words(ip);
        if (len <= 0) break;
        if (w == OP_PUSH_VAR || w == OP_PUSH_CONST) {
            if (Code_word f = fused_at(ip)) *ip = f;
        } else if (w == OP_DEST && ip[2] == OP_PUSH_VAR) {
            // The destination and a VV run or a single push right after it.
            const Code_word f = fused_at(ip + 2);
            if (f >= OPF_VV_ADD && f <= OPF_VV_DIV) *ip = (Code_word)(OPF_DEST_VV_ADD + (f - OPF_VV_ADD));
            if (f == 0) *ip = OPF_DEST_V;
        } else if (arith_index(w) >= 0 && ip[1] == OP_END) {
            *ip = (Code_word)(OPF_ADD_END + arith_index(w));
        }
        if (i == producer_end) {
            // Entered straight from a run that keeps its value: the top is
            // read from the register unless a jump lands in between.
            bool jumped_into = i >= MAPPED;
            if (furthest_landing > producer_at)
                for (int p = producer_at + 1; p <= i && !jumped_into; p++) jumped_into = lands(p);
            const Code_word r = reading_form(*ip);
            if (r && !jumped_into) {
                *ip = r;
                // A constant operation on the register right before one
                // that ends the element: a pair form on the first runs
                // both (the second keeps its mark; the pair spans it).
                Code_word &first = main[producer_at];
                if (r >= OPF_C_ADD_END_A && r <= OPF_C_DIV_END_A && first >= OPF_C_ADD_A && first <= OPF_C_DIV_A)
                    first = (Code_word)(OPF_CC_ADD_ADD_END_A + 4 * (first - OPF_C_ADD_A) + (r - OPF_C_ADD_END_A));
            }
        }
        if (keeps_top(*ip)) {
            producer_at = i;
            producer_end = i + fused_plain_words(*ip);
        }
        // Only plain words are rewritten, never a jump, so w tells.
        if (code_op_table[w].flags & COP_JUMP) {
            const long t = code_jump_target(ip + 1) - main;
            if (t > i && t < MAPPED) {
                landed[t >> 6] |= (uint64_t)1 << (t & 63);
                if (t > furthest_landing) furthest_landing = (int)t;
            }
        }
        i += len;  // op 102 counts with its vector code, which stays plain
    }
}
