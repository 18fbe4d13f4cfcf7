// The peephole pass that marks superinstructions in a finished block. At
// each instruction it takes the longest fused form (model/codegen/opcodes.h) whose
// shape the plain code spells from there; a form that starts with the
// destination only where it spans the whole run that would otherwise be
// marked after it. Only the first word of the run changes, so jumps,
// lengths, the checker and the dump see the same code as before; the
// interpreter runs the run in one step. The same walk gives the
// register-reading twin of a form to each run that straight-line code
// enters right after a run which leaves its value in the register, and
// joins two such runs into one form where a form spells both.

#include <map>
#include <string>
#include <vector>

#include "model/codegen/code_block.h"

namespace {

// The forms the pass may write, as a tree of their plain instruction
// sequences: walking it along the code finds every form whose shape the
// code spells from an instruction. Register-reading forms are given only
// as the twins of others, and the twins and joins are worked out once.
struct Fuse_choices {
    // The tree steps on the class of a plain opcode (0: one no shape holds).
    uint8_t class_of[OPCODE_LIMIT] = {};
    int classes = 1;
    std::vector<int16_t> next;    // [node * classes + class]: child node, or -1
    std::vector<int16_t> spelled; // [node]: the form spelled up to the node, or -1
    std::vector<uint8_t> leaf;    // [node]: no longer shape goes on from the node
    // The walk's table: [node * classes + class] the child's node in the low
    // 16 bits, with STEP_SPELLS and the form it spells in bits 16..24 when
    // the child ends a shape, and STEP_LEAF when no longer shape goes on
    // from it; -1 for no child. class_words: the words of an instruction of
    // the class.
    static constexpr int32_t STEP_SPELLS = 1 << 25, STEP_LEAF = 1 << 26;
    std::vector<int32_t> steps;
    uint8_t class_words[OPCODE_LIMIT] = {};
    int16_t reading[FUSED_FORM_COUNT];  // register-reading twin, or -1
    std::vector<int16_t> joined;  // [first * count + second]: one form for both, or -1

    Fuse_choices() : joined((size_t)FUSED_FORM_COUNT * FUSED_FORM_COUNT, -1) {
        // Every form by what it does, to find twins and joins.
        std::map<std::string, int> by_kind;
        for (int f = 0; f < FUSED_FORM_COUNT; f++) {
            const Fused_form &a = FUSED_FORMS[f];
            by_kind[kind_key(a.shape, a.properties, a.operation[0], a.operation[1])] = f;
            for (const char *c = a.shape; *c; c++) class_for(shape_opcode(*c, a.operation[0], a.operation[1], 0));
            if (a.operation[1]) class_for(a.operation[1]);
        }
        auto find = [&by_kind](const std::string &key) {
            const auto it = by_kind.find(key);
            return (int16_t)(it == by_kind.end() ? -1 : it->second);
        };
        new_node();  // the root
        for (int f = 0; f < FUSED_FORM_COUNT; f++) {
            const Fused_form &a = FUSED_FORMS[f];
            reading[f] = -1;
            if (a.properties & FP_READS_REGISTER) continue;
            add(f);
            reading[f] = find(kind_key(a.shape, a.properties | FP_READS_REGISTER, a.operation[0], a.operation[1]));
        }
        static_assert(FUSED_FORM_COUNT < 512, "a form's number fits its field of a step");
        steps.assign(next.size(), -1);
        for (size_t k = 0; k < next.size(); k++) {
            const int child = next[k];
            if (child < 0) continue;
            steps[k] = child | (spelled[(size_t)child] >= 0 ? STEP_SPELLS | spelled[(size_t)child] << 16 : 0) |
                       (leaf[(size_t)child] ? STEP_LEAF : 0);
        }
        for (int op = 0; op < OPCODE_LIMIT; op++)
            if (class_of[op]) class_words[class_of[op]] = (uint8_t)code_op_table[op].words;
        for (int f = 0; f < FUSED_FORM_COUNT; f++) {
            const Fused_form &a = FUSED_FORMS[f];
            if (!(a.properties & FP_READS_REGISTER) || a.operation[1]) continue;
            for (int g = 0; g < FUSED_FORM_COUNT; g++) {
                const Fused_form &b = FUSED_FORMS[g];
                if (!(b.properties & FP_READS_REGISTER) || b.operation[1]) continue;
                joined[(size_t)f * FUSED_FORM_COUNT + g] =
                    find(kind_key((std::string(a.shape) + b.shape).c_str(), b.properties, a.operation[0], b.operation[0]));
            }
        }
    }
    static std::string kind_key(const char *shape, int properties, int operation, int operation2) {
        return std::string(shape) + "/" + std::to_string(properties) + "/" + std::to_string(operation) + "/" +
               std::to_string(operation2);
    }
    void class_for(uintptr_t op) {
        if (!class_of[op]) class_of[op] = (uint8_t)classes++;
    }
    int new_node() {
        next.resize(next.size() + (size_t)classes, -1);
        spelled.push_back(-1);
        leaf.push_back(1);
        return (int)spelled.size() - 1;
    }
    void add(int f) {
        int node = 0, nth = 0;
        for (const char *c = FUSED_FORMS[f].shape; *c; c++) {
            const uintptr_t op = shape_opcode(*c, FUSED_FORMS[f].operation[0], FUSED_FORMS[f].operation[1],
                                              *c == 'o' ? nth++ : 0);
            int16_t &child = next[(size_t)node * classes + class_of[op]];
            leaf[(size_t)node] = 0;
            if (child < 0) {
                const int made = new_node();  // may move next: index it again
                next[(size_t)node * classes + class_of[op]] = (int16_t)made;
                node = made;
            } else {
                node = child;
            }
        }
        spelled[(size_t)node] = (int16_t)f;
    }
};
const Fuse_choices &fuse_choices() {
    static const Fuse_choices choices;
    return choices;
}

const Fused_form *form_number(int n) { return n < 0 ? nullptr : &FUSED_FORMS[n]; }

// The forms the code spells from ip, shortest first, into spelled (room
// for 8, more than any shape has letters); returns their count. The block
// was checked: every instruction the walk reaches is followed by more code
// up to the end word, which ends a walk.
inline int forms_spelled(const Fuse_choices &t, const Code_word *ip, int16_t *spelled) {
    const int32_t *const steps = t.steps.data();
    const int classes = t.classes;
    int n = 0;
    for (int node = 0, at = 0; n < 8;) {
        // Class 0 (no shape holds the opcode) has no child anywhere.
        const Code_word w = ip[at];
        const int cls = w < (Code_word)OPCODE_LIMIT ? t.class_of[w] : 0;
        const int32_t step = steps[node * classes + cls];
        if (step < 0) break;
        node = step & 0xFFFF;
        if (step & Fuse_choices::STEP_SPELLS) spelled[n++] = (int16_t)((step >> 16) & 0x1FF);
        if (step & Fuse_choices::STEP_LEAF) break;  // the end word, or the end of the longest shape here
        at += t.class_words[cls];
    }
    return n;
}

// The form for the run that starts at ip: the longest the code spells
// from there, or null. *known_ip and *known_form keep the longest form
// found after a destination, for the walk's next instruction.
inline const Fused_form *form_at(const Fuse_choices &t, const Code_word *ip, const Code_word **known_ip,
                                 const Fused_form **known_form) {
    if (ip == *known_ip) return *known_form;  // no shape has a destination after its first letter
    int16_t spelled[8];
    int n = forms_spelled(t, ip, spelled);
    while (n-- > 0) {
        const Fused_form &f = FUSED_FORMS[spelled[n]];
        if (f.shape[0] == 'd') {
            // The destination joins the run after it only when the form
            // covers all of that run's own form (the longest there: no
            // form after the destination starts with one).
            const int tail = f.operand_at[0] + 1;
            int16_t after[8];
            const int m = forms_spelled(t, ip + tail, after);
            *known_ip = ip + tail;
            *known_form = m > 0 ? &FUSED_FORMS[after[m - 1]] : nullptr;
            if (*known_form && (*known_form)->plain_words > f.plain_words - tail) continue;
        }
        return &f;
    }
    return nullptr;
}

}  // namespace

bool code_fast_forms = true;

void code_fuse_block(Code_word *block) {
    if (!code_fast_forms) return;
    const Fuse_choices &t = fuse_choices();
    Code_word *const main = block + 1 + block[0];
    // Jumps only go forward, so by the time the walk reaches the word after
    // a run, every jump that could land inside the run or on that word has
    // been seen. Landing points past the first 512 words count as landed.
    constexpr int MAPPED = 512;
    uint64_t landed[MAPPED / 64] = {};
    int furthest_landing = -1;  // no landing point lies past it
    auto lands = [&landed](int p) { return p >= MAPPED || ((landed[p >> 6] >> (p & 63)) & 1); };
    int producer_at = -1, producer_end = -1;  // the last run that keeps its value
    const Code_word *known_ip = nullptr;
    const Fused_form *known_form = nullptr;
    for (int i = 0;;) {
        Code_word *const ip = main + i;
        const Code_word w = *ip;
        // Sets and resume blocks leave the block at once; the end word
        // closes the main code.
        if (w >= (Code_word)OPCODE_LIMIT || (code_op_table[w].flags & COP_STOP)) break;
        const int len = code_instr_words(ip);
        if (len <= 0) break;
        const Fused_form *form = form_at(t, ip, &known_ip, &known_form);
        if (form) *ip = form->fused;
        if (form && i == producer_end) {
            // Entered straight from a run that keeps its value: the top is
            // read from the register unless a jump lands in between.
            bool jumped_into = i >= MAPPED;
            if (furthest_landing > producer_at)
                for (int p = producer_at + 1; p <= i && !jumped_into; p++) jumped_into = lands(p);
            const Fused_form *reading = jumped_into ? nullptr : form_number(t.reading[form - FUSED_FORMS]);
            if (reading) {
                form = reading;
                *ip = form->fused;
                // The run before may join this one in one form (which spans
                // this one; this one keeps its mark for a jump onto it).
                Code_word &first = main[producer_at];
                const Fused_form *before = fused_form(first);
                const size_t pair_at = (size_t)(before - FUSED_FORMS) * FUSED_FORM_COUNT + (size_t)(form - FUSED_FORMS);
                if (const Fused_form *pair = form_number(t.joined[pair_at])) first = pair->fused;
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
