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

#include <string>
#include <vector>

#include "model/code_block.h"

namespace {

// The forms the pass may write, as a tree of their plain instruction
// sequences: walking it along the code finds every form whose shape the
// code spells from an instruction. Register-reading forms are given only
// as the twins of others, and the twins and joins are worked out once.
struct Fuse_choices {
    struct Node {
        std::vector<std::pair<Code_word, int>> next;  // plain opcode, child node
        int form = -1;                                 // the form spelled up to here
    };
    std::vector<Node> nodes = std::vector<Node>(1);  // nodes[0]: the root
    int reading[FUSED_FORM_COUNT];                     // register-reading twin, or -1
    std::vector<int> joined;                           // [first * count + second]: one form for both, or -1

    Fuse_choices() : joined((size_t)FUSED_FORM_COUNT * FUSED_FORM_COUNT, -1) {
        for (int f = 0; f < FUSED_FORM_COUNT; f++) {
            reading[f] = -1;
            if (!(FUSED_FORMS[f].properties & FP_READS_REGISTER)) add(f);
        }
        for (int f = 0; f < FUSED_FORM_COUNT; f++) {
            const Fused_form &a = FUSED_FORMS[f];
            if (!(a.properties & FP_READS_REGISTER)) reading[f] = find(a.shape, a.properties | FP_READS_REGISTER, a.operation);
            for (int g = 0; g < FUSED_FORM_COUNT; g++) {
                const Fused_form &b = FUSED_FORMS[g];
                if (!(a.properties & b.properties & FP_READS_REGISTER) || a.operation[1] || b.operation[1]) continue;
                const std::string shape = std::string(a.shape) + b.shape;
                const uint8_t operation[2] = {a.operation[0], b.operation[0]};
                joined[(size_t)f * FUSED_FORM_COUNT + g] = find(shape.c_str(), b.properties, operation);
            }
        }
    }
    void add(int f) {
        int node = 0, nth = 0;
        for (const char *c = FUSED_FORMS[f].shape; *c; c++) {
            const Code_word op = shape_opcode(*c, FUSED_FORMS[f].operation[0], FUSED_FORMS[f].operation[1],
                                              *c == 'o' ? nth++ : 0);
            int child = step(node, op);
            if (child < 0) {
                child = (int)nodes.size();
                nodes[(size_t)node].next.push_back({op, child});
                nodes.emplace_back();
            }
            node = child;
        }
        nodes[(size_t)node].form = f;
    }
    int step(int node, Code_word op) const {
        for (const auto &e : nodes[(size_t)node].next)
            if (e.first == op) return e.second;
        return -1;
    }
    // The form that does what the shape and operations do, with the given
    // properties, or -1.
    static int find(const char *shape, int properties, const uint8_t operation[2]) {
        for (int f = 0; f < FUSED_FORM_COUNT; f++)
            if (FUSED_FORMS[f].properties == properties && !strcmp(FUSED_FORMS[f].shape, shape) &&
                FUSED_FORMS[f].operation[0] == operation[0] && FUSED_FORMS[f].operation[1] == operation[1])
                return f;
        return -1;
    }
};
const Fuse_choices &fuse_choices() {
    static const Fuse_choices choices;
    return choices;
}

const Fused_form *form_number(int n) { return n < 0 ? nullptr : &FUSED_FORMS[n]; }

// The form for the run that starts at ip: the longest the code spells
// from there, or null. The block was checked: every instruction the walk
// reaches is followed by more code up to the end word, which ends a walk.
const Fused_form *form_at(const Code_word *ip) {
    const Fuse_choices &t = fuse_choices();
    int spelled[8], n = 0;
    for (int node = 0, at = 0; n < 8;) {
        const Code_word w = ip[at];
        node = w < (Code_word)OPCODE_LIMIT ? t.step(node, w) : -1;
        if (node < 0) break;
        if (t.nodes[(size_t)node].form >= 0) spelled[n++] = t.nodes[(size_t)node].form;
        if (w == OP_END) break;
        at += code_op_table[w].words;
    }
    while (n-- > 0) {
        const Fused_form &f = FUSED_FORMS[spelled[n]];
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

// The register-reading twin of a form that takes the top from the stack,
// or null.
const Fused_form *reading_twin(const Fused_form &f) { return form_number(fuse_choices().reading[&f - FUSED_FORMS]); }

// One form for a register-reading run and the run straight after it, also
// reading the register, where a form spells both; null when none does.
const Fused_form *joined(const Fused_form &first, const Fused_form &second) {
    return form_number(fuse_choices().joined[(size_t)(&first - FUSED_FORMS) * FUSED_FORM_COUNT + (size_t)(&second - FUSED_FORMS)]);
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
