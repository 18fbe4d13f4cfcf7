// The peephole pass that marks superinstructions in a finished block. At
// each instruction it takes the longest fused form (model/opcodes.h) whose
// shape the plain code spells from there; a form that starts with the
// destination only where it spans the whole run that would otherwise be
// marked after it. Only the first word of the run changes, so jumps,
// lengths, the checker and the dump see the same code as before; the
// interpreter runs the run in one step. The same walk gives the
// register-reading twin of a form to each run that straight-line code
// enters right after a run which leaves its value in the register, and
// joins two such runs into one form where a form spells both.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/code_block.h"

namespace {

// The forms the pass may write at an instruction, by the plain opcode they
// start with, longest first; register-reading forms are given only as the
// twins of others.
struct Fuse_choices {
    std::vector<uint8_t> starting_with[OPCODE_LIMIT];
    Fuse_choices() {
        for (int f = 0; f < FUSED_FORM_COUNT; f++)
            if (!(FUSED_FORMS[f].properties & FP_READS_REGISTER)) starting_with[FUSED_FORMS[f].first].push_back((uint8_t)f);
        for (auto &forms : starting_with)
            std::stable_sort(forms.begin(), forms.end(), [](uint8_t a, uint8_t b) {
                return FUSED_FORMS[a].plain_words > FUSED_FORMS[b].plain_words;
            });
    }
};
const Fuse_choices &fuse_choices() {
    static const Fuse_choices choices;
    return choices;
}

// True when the plain code at ip spells the form's shape. The block was
// checked: every instruction the walk reaches is followed by more code up
// to the end word, which only the shape's last letter may be.
bool spells(const Code_word *ip, const Fused_form &f) {
    int at = 0, nth = 0;
    for (const char *c = f.shape; *c; c++) {
        if (ip[at] != shape_opcode(*c, f.operation[0], f.operation[1], *c == 'o' ? nth++ : 0)) return false;
        at += (*c == 'o' || *c == 'e') ? 1 : 2;
    }
    return true;
}

// The form for the run that starts at ip, or null when none applies.
const Fused_form *form_at(const Code_word *ip) {
    if (*ip >= (Code_word)OPCODE_LIMIT) return nullptr;
    for (uint8_t n : fuse_choices().starting_with[*ip]) {
        const Fused_form &f = FUSED_FORMS[n];
        if (!spells(ip, f)) continue;
        if (f.shape[0] == 'd') {
            // The destination joins the run after it only when the form
            // covers all of that run's own form.
            const Fused_form *after = form_at(ip + f.operand_at[0] + 1);
            if (after && after->plain_words > f.plain_words - (f.operand_at[0] + 1)) continue;
        }
        return &f;
    }
    return nullptr;
}

// The form that does what the given shape and operations do, with the
// given properties, or null.
const Fused_form *find_form(const char *shape, uint8_t properties, const uint8_t operation[2]) {
    for (const Fused_form &f : FUSED_FORMS)
        if (f.properties == properties && !strcmp(f.shape, shape) && f.operation[0] == operation[0] &&
            f.operation[1] == operation[1])
            return &f;
    return nullptr;
}

// The register-reading twin of a form that takes the top from the stack,
// or null.
const Fused_form *reading_twin(const Fused_form &f) {
    if (f.properties & FP_READS_REGISTER) return nullptr;
    return find_form(f.shape, f.properties | FP_READS_REGISTER, f.operation);
}

// One form for a register-reading run and the run straight after it, also
// reading the register, where a form spells both; null when none does.
const Fused_form *joined(const Fused_form &first, const Fused_form &second) {
    if (!(first.properties & second.properties & FP_READS_REGISTER) || first.operation[1] || second.operation[1])
        return nullptr;
    const std::string shape = std::string(first.shape) + second.shape;
    const uint8_t operation[2] = {first.operation[0], second.operation[0]};
    return find_form(shape.c_str(), second.properties, operation);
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
        if (w >= (Code_word)OPCODE_LIMIT || (code_op_table[w].flags & COP_STOP)) break;
        const int len = code_instr_words(ip);
        if (len <= 0) break;
        const Fused_form *form = form_at(ip);
        if (form) *ip = form->fused;
        if (form && i == producer_end) {
            // Entered straight from a run that keeps its value: the top is
            // read from the register unless a jump lands in between.
            bool jumped_into = i >= MAPPED;
            if (furthest_landing > producer_at)
                for (int p = producer_at + 1; p <= i && !jumped_into; p++) jumped_into = lands(p);
            const Fused_form *reading = jumped_into ? nullptr : reading_twin(*form);
            if (reading) {
                form = reading;
                *ip = form->fused;
                // The run before may join this one in one form (which spans
                // this one; this one keeps its mark for a jump onto it).
                Code_word &first = main[producer_at];
                if (const Fused_form *pair = joined(*fused_form(first), *form)) first = pair->fused;
            }
        }
        if (form && (form->properties & FP_KEEPS_TOP)) {
            producer_at = i;
            producer_end = i + form->plain_words;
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
