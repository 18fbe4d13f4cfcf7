// The peephole pass that marks superinstructions in a finished block: a run
// of pushes of a variable or a constant followed by one of the four basic
// operators gets a fused opcode (model/opcodes.h) in its first word, as do
// an operator right before the end word and a destination right before
// such a run. Only
// that word changes, so jumps, lengths, the checker and the dump see the
// same code as before; the interpreter runs the run in one step.
#include "model/code_block.h"

namespace {

// Index of an operator among ADD, SUB, MUL, DIV, or -1.
int arith_index(Code_word w) {
    switch (w) {
    case OP_ADD: return 0;
    case OP_SUB: return 1;
    case OP_MUL: return 2;
    case OP_DIV: return 3;
    default: return -1;
    }
}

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

}  // namespace

void code_fuse_block(Code_word *block) {
    Code_word *ip = block + 1 + block[0];
    for (;;) {
        const Code_word w = *ip;
        // Sets and resume blocks leave the block at once; the end word
        // closes the main code.
        if (w == OP_END || w == OP_SIMULTANEOUS || w == OP_SOLVE_LOOP || w == OP_RESUME_ELEMENT) return;
        const int len = code_instr_words(ip);
        if (len <= 0) return;
        if (w == OP_PUSH_VAR || w == OP_PUSH_CONST) {
            if (Code_word f = fused_at(ip)) *ip = f;
        } else if (w == OP_DEST && ip[2] == OP_PUSH_VAR) {
            // The destination and a VV run right after it.
            const Code_word f = fused_at(ip + 2);
            if (f >= OPF_VV_ADD && f <= OPF_VV_DIV) *ip = (Code_word)(OPF_DEST_VV_ADD + (f - OPF_VV_ADD));
        } else if (arith_index(w) >= 0 && ip[1] == OP_END) {
            *ip = (Code_word)(OPF_ADD_END + arith_index(w));
        }
        ip += len;  // op 102 counts with its vector code, which stays plain
    }
}
