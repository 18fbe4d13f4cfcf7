// The peephole pass that marks superinstructions in a finished block. At
// each instruction it takes the longest fused form (model/codegen/opcodes.h) whose
// shape the plain code spells from there; a form that starts with the
// destination only where it spans the whole run that would otherwise be
// marked after it. Only the first word of the run changes, so jumps,
// lengths, the checker and the dump see the same code as before; the
// interpreter runs the run in one step. The same walk gives the
// register-reading twin of a form to each run that straight-line code
// enters right after a run which leaves its value in the register, and
// joins two such runs into one form where a form spells both. What the
// pass wrote for a block is kept by the shape of its instructions and
// written again into the next block of that shape.

#include <string.h>

#include <algorithm>
#include <vector>

#include "model/codegen/code_block.h"

namespace {

// The look-up below sees an instruction and the three after it: shapes the
// pass looks for have at most three letters after a destination and at
// most three without one, and a destination only as their first letter.
constexpr bool shapes_fit_the_look_up() {
    for (const Fused_form &f : FUSED_FORMS) {
        if (f.properties & FP_READS_REGISTER) continue;
        int letters = 0;
        for (const char *c = f.shape; *c; c++, letters++)
            if (*c == 'd' && c != f.shape) return false;
        if (letters > (f.shape[0] == 'd' ? 4 : 3)) return false;
    }
    return true;
}
static_assert(shapes_fit_the_look_up(), "every shape the pass looks for fits its look-up");

// The forms the pass may write, as a tree of their plain instruction
// sequences, from which the form for an instruction is worked out once
// for every sequence of instruction classes a shape can start: the pass
// then finds it with one look-up on the classes of the instruction and
// the three after it. Register-reading forms are given only as the twins
// of others; the twins and joins are worked out once too.
struct Fuse_choices {
    // The tree steps on the class of a plain opcode (0: one no shape holds).
    uint8_t class_of[OPCODE_LIMIT] = {};
    int classes = 1;
    uint8_t class_words[OPCODE_LIMIT] = {};  // [class]: words of its instructions
    uint8_t goes_on[OPCODE_LIMIT] = {};      // [class]: a shape may go on after it
    int dest_class = 0;
    std::vector<int16_t> next;     // [node * classes + class]: child node, or -1
    std::vector<int16_t> spelled;  // [node]: the form spelled up to the node, or -1
    std::vector<int16_t> longest;  // [node]: the longest form spelled on the way to it, or -1
    std::vector<uint8_t> leaf;     // [node]: no longer shape goes on from the node
    int16_t shorter[FUSED_FORM_COUNT];  // the next shorter form spelled on its way, or -1
    int16_t reading[FUSED_FORM_COUNT];  // register-reading twin, or -1
    std::vector<int16_t> joined;  // [first * count + second]: one form for both, or -1
    // [(c0 * classes + c1) * classes + c2]: the form for an instruction of
    // class c0 followed by ones of c1 and c2, or -1; after_dest the same
    // for a destination followed by c0, c1, c2.
    std::vector<int16_t> form_for, after_dest;

    Fuse_choices() : joined((size_t)FUSED_FORM_COUNT * FUSED_FORM_COUNT, -1) {
        for (int f = 0; f < FUSED_FORM_COUNT; f++) {
            const Fused_form &a = FUSED_FORMS[f];
            for (const char *c = a.shape; *c; c++) class_for(shape_opcode(*c, a.operation[0], a.operation[1], 0));
            if (a.operation[1]) class_for(a.operation[1]);
        }
        for (int op = 0; op < OPCODE_LIMIT; op++)
            if (class_of[op]) {
                class_words[class_of[op]] = (uint8_t)code_op_table[op].words;
                goes_on[class_of[op]] = !(code_op_table[op].flags & COP_STOP);
            }
        dest_class = class_of[OP_DEST];
        new_node();  // the root
        for (int f = 0; f < FUSED_FORM_COUNT; f++) {
            const Fused_form &a = FUSED_FORMS[f];
            reading[f] = shorter[f] = -1;
            if (a.properties & FP_READS_REGISTER) continue;
            add(f);
            reading[f] = find(a.shape, a.properties | FP_READS_REGISTER, a.operation[0], a.operation[1]);
        }
        // A child is made after its parent, so going through the nodes in
        // order sees each parent's longest form before its children.
        longest.assign(spelled.size(), -1);
        for (size_t node = 0; node < spelled.size(); node++)
            for (int cls = 1; cls < classes; cls++) {
                const int child = next[node * (size_t)classes + (size_t)cls];
                if (child < 0) continue;
                const int16_t form = spelled[(size_t)child];
                longest[(size_t)child] = form >= 0 ? form : longest[node];
                if (form >= 0) shorter[form] = longest[node];
            }
        const size_t k = (size_t)classes;
        form_for.assign(k * k * k, -1);
        after_dest.assign(k * k * k, -1);
        for (size_t c0 = 1; c0 < k; c0++)
            for (size_t c1 = 0; c1 < k && next[c0] >= 0; c1++)
                for (size_t c2 = 0; c2 < k; c2++) {
                    const uint8_t run[4] = {(uint8_t)c0, (uint8_t)c1, (uint8_t)c2, 0};
                    form_for[(c0 * k + c1) * k + c2] = longest_spelled(run);
                }
        for (size_t c0 = 1; c0 < k; c0++)
            for (size_t c1 = 0; c1 < k; c1++)
                for (size_t c2 = 0; c2 < k; c2++) {
                    const uint8_t run[4] = {(uint8_t)dest_class, (uint8_t)c0, (uint8_t)c1, (uint8_t)c2};
                    after_dest[(c0 * k + c1) * k + c2] = with_destination(run);
                }
        // Two register-reading runs of one operation each are joined by
        // the form whose shape is theirs one after the other, which reads
        // as the second does and does the first's operation, then the
        // second's; of two alike, the later.
        auto joinable = [](const Fused_form &a) { return (a.properties & FP_READS_REGISTER) && !a.operation[1]; };
        for (int p = 0; p < FUSED_FORM_COUNT; p++) {
            const Fused_form &pair = FUSED_FORMS[p];
            for (int f = 0; f < FUSED_FORM_COUNT; f++) {
                const Fused_form &a = FUSED_FORMS[f];
                const size_t first_length = strlen(a.shape);
                if (!joinable(a) || a.operation[0] != pair.operation[0] || strncmp(pair.shape, a.shape, first_length))
                    continue;
                for (int g = 0; g < FUSED_FORM_COUNT; g++) {
                    const Fused_form &b = FUSED_FORMS[g];
                    if (joinable(b) && b.properties == pair.properties && b.operation[0] == pair.operation[1] &&
                        strcmp(pair.shape + first_length, b.shape) == 0)
                        joined[(size_t)f * FUSED_FORM_COUNT + g] = (int16_t)p;
                }
            }
        }
    }
    // The longest form the classes spell from their first, or -1. A class
    // after one no shape goes on from is never read.
    int16_t longest_spelled(const uint8_t run[4]) const {
        int node = 0;
        for (int i = 0; i < 4; i++) {
            const int child = next[(size_t)node * classes + run[i]];
            if (child < 0) break;
            node = child;
            if (leaf[(size_t)node]) break;
        }
        return longest[(size_t)node];
    }
    // The form for a destination followed by run[1..3]: a form that starts
    // with the destination is taken only when it covers all of the form
    // of the instruction after the destination (the longest there: no form
    // after a destination starts with one).
    int16_t with_destination(const uint8_t run[4]) const {
        const int16_t after = form_for[((size_t)run[1] * classes + run[2]) * classes + run[3]];
        const int tail = class_words[dest_class];
        int16_t n = longest_spelled(run);
        while (n >= 0 && after >= 0 && FUSED_FORMS[after].plain_words > FUSED_FORMS[n].plain_words - tail)
            n = shorter[n];
        return n;
    }
    // The form that does what the shape, properties and operations say,
    // or -1; of two alike, the later.
    static int16_t find(const char *shape, int properties, int operation, int operation2) {
        int16_t found = -1;
        for (int f = 0; f < FUSED_FORM_COUNT; f++) {
            const Fused_form &a = FUSED_FORMS[f];
            if (a.properties == properties && a.operation[0] == operation && a.operation[1] == operation2 &&
                strcmp(a.shape, shape) == 0)
                found = (int16_t)f;
        }
        return found;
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

// The classes of the instruction the pass is at and of the three after
// it, moved on one instruction at a time so that each instruction's class
// is read once. After a class no shape goes on from, the classes are 0
// and no word is read: the block was checked, so every instruction of a
// class that goes on is followed by more code.
struct Lookahead {
    int c0 = 0, c1 = 0, c2 = 0, c3 = 0;  // the classes
    int at1 = -1, at2 = -1, at3 = -1;    // positions of the three after, -1 where not read

    // The class and position of the instruction after one of class c at p.
    void read_after(const Fuse_choices &t, const Code_word *main, int c, int p, int *next, int *at) const {
        if (!t.goes_on[c] || p < 0) {
            *next = 0;
            *at = -1;
            return;
        }
        *at = p + t.class_words[c];
        const Code_word w = main[*at];
        *next = w < (Code_word)OPCODE_LIMIT ? t.class_of[w] : 0;
    }
    // Moves to the instruction at i, whose first word is w.
    void move_to(const Fuse_choices &t, const Code_word *main, int i, Code_word w) {
        if (at1 == i) {
            c0 = c1, c1 = c2, c2 = c3;
            at1 = at2, at2 = at3;
        } else {
            c0 = t.class_of[w];
            read_after(t, main, c0, i, &c1, &at1);
            read_after(t, main, c1, at1, &c2, &at2);
        }
        read_after(t, main, c2, at2, &c3, &at3);
    }
    // The form for the run that starts at the instruction, or -1.
    int form(const Fuse_choices &t) const {
        const size_t k = (size_t)t.classes;
        return c0 == t.dest_class ? t.after_dest[((size_t)c1 * k + (size_t)c2) * k + (size_t)c3]
                                  : t.form_for[((size_t)c0 * k + (size_t)c1) * k + (size_t)c2];
    }
};

// The pass itself over the main code of a block.
void fuse_block_walk(Code_word *main) {
    const Fuse_choices &t = fuse_choices();
    // Jumps only go forward, so by the time the walk reaches the word after
    // a run, every jump that could land inside the run or on that word has
    // been seen. Landing points past the first 512 words count as landed.
    constexpr int MAPPED = 512;
    uint64_t landed[MAPPED / 64] = {};
    int furthest_landing = -1;  // no landing point lies past it
    auto lands = [&landed](int p) { return p >= MAPPED || ((landed[p >> 6] >> (p & 63)) & 1); };
    int producer_at = -1, producer_end = -1;  // the last run that keeps its value
    Lookahead ahead;
    for (int i = 0;;) {
        Code_word *const ip = main + i;
        const Code_word w = *ip;
        // Sets and resume blocks leave the block at once; the end word
        // closes the main code.
        if (w >= (Code_word)OPCODE_LIMIT || (code_op_table[w].flags & COP_STOP)) break;
        const int len = code_instr_words(ip);
        if (len <= 0) break;
        ahead.move_to(t, main, i, w);
        const Fused_form *form = form_number(ahead.form(t));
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

// What the pass writes depends only on a block's instructions: their
// opcodes, where their jumps land and how long their vector code is, never
// on their other operands (addresses, constants). A model repeats a few
// such shapes of code many times, so the words the pass wrote for a shape
// are kept and written again wherever the shape comes back.
class Fuse_memo {
public:
    // Writes the kept words of the block's shape into it; false when the
    // shape is not kept, after noting it for keep().
    bool apply(Code_word *main) {
        noted_ = false;
        if (!make_key<false>(main, 0)) return false;
        const Slot *slot = find();
        if (slot) write(*slot, main);
        return slot != nullptr;
    }
    // For generated code of words words from main on, not yet checked: the
    // checker's kept verdict on its shape (its deepest stack), or -1. The
    // shape is noted for keep() unless the key cannot stand for the check
    // (*shaped false: an instruction the checker reads more of, an end word
    // short of the last word, a long block).
    int kept_depth(const Code_word *main, int words, bool *shaped) {
        noted_ = false;
        at_ = nullptr;
        *shaped = make_key<true>(main, words);
        if (!*shaped) return -1;
        at_ = find();
        return at_ ? at_->max_depth : -1;
    }
    // Writes the kept words of the shape kept_depth() found into the
    // block (false when it found none), noting its verdict when it had none.
    bool apply_found(Code_word *main, int max_depth) {
        if (!at_) return false;
        at_->max_depth = max_depth;
        write(*at_, main);
        return true;
    }
    // Keeps the words the pass wrote into the block apply() or kept_depth()
    // noted: those at its instructions' first words that differ from the
    // key's; max_depth the checker's verdict, -1 when not known. A full
    // memo starts afresh, so that it serves the code made now (a program
    // that opens one model after another).
    void keep(const Code_word *main, int max_depth = -1) {
        if (!noted_) return;
        noted_ = false;
        if (kept_ == MAX_KEPT) {
            std::fill(slots_, slots_ + SLOTS, Slot());
            store_.clear();
            kept_ = 0;
            free_ = (size_t)hash_ & (SLOTS - 1);
        }
        Slot &slot = slots_[free_];
        slot.hash = hash_;
        slot.max_depth = max_depth;
        slot.key_at = (uint32_t)store_.size();
        store_.insert(store_.end(), key_, key_ + key_length_);
        slot.writes_at = (uint32_t)store_.size();
        slot.writes = 0;
        uint32_t at = 0;
        for (size_t j = 0; j < key_length_ && key_[j] != (uint32_t)OPCODE_LIMIT; j++) {
            const Code_word w = key_[j];
            if (main[at] != w) {
                store_.push_back(at);
                store_.push_back((uint32_t)main[at]);
                slot.writes++;
            }
            const Code_op op = code_op_table[w];
            if ((op.flags & COP_STOP) || op.words == 0) break;
            at += op.words > 0 ? (uint32_t)op.words : key_[++j];
            if (op.flags & COP_JUMP) j++;
        }
        slot.key_length = (uint32_t)key_length_;
        kept_++;
    }

private:
    static constexpr size_t MAX_KEY = 192;
    static constexpr size_t SLOTS = 512;  // a power of two
    static constexpr size_t MAX_KEPT = SLOTS / 2;
    struct Slot {
        uint64_t hash = 0;
        uint32_t key_at = 0, key_length = 0;  // key_length 0: a free slot
        uint32_t writes_at = 0, writes = 0;    // pairs of position and word
        int max_depth = -1;                    // the checker's verdict, -1: none kept
    };
    // The key into key_: each instruction's opcode, with its vector code's
    // length after op 102 and its offset after a jump; any word from
    // OPCODE_LIMIT up ends the pass alike. Checked code (unchecked false)
    // is read as the pass reads it (a checked block's jumps land inside
    // it, ahead of the jump); unchecked code of words words gives a key
    // only when every instruction is COP_SHAPE_CHECKED and lies within
    // the words, every offset is below words and the end word is the last
    // word. Counted in locals, which the stores into the key cannot change.
    template <bool unchecked>
    bool make_key(const Code_word *main, int words) {
        uint32_t *const key = key_;
        size_t n = 0;
        uint64_t hash = 1469598103934665603ull;
        for (int i = 0;;) {
            if (n + 3 > MAX_KEY) return false;  // a long block is fused afresh
            if (unchecked && i >= words) return false;
            const Code_word w = main[i];
            const uint32_t word = w < (Code_word)OPCODE_LIMIT ? (uint32_t)w : (uint32_t)OPCODE_LIMIT;
            if (unchecked && (word == OPCODE_LIMIT || !(code_op_table[w].flags & COP_SHAPE_CHECKED))) return false;
            key[n++] = word;
            hash = (hash ^ word) * 1099511628211ull;
            if (word == OPCODE_LIMIT) break;
            const Code_op op = code_op_table[w];
            if (op.flags & COP_STOP) {
                if (unchecked && i + 1 != words) return false;
                break;
            }
            const int len = op.words >= 0 ? op.words : code_vector_instr_words(main + i);
            if (len <= 0) break;
            if (unchecked && i + len > words) return false;
            if (op.words < 0) {
                key[n++] = (uint32_t)len;
                hash = (hash ^ key[n - 1]) * 1099511628211ull;
            }
            if (op.flags & COP_JUMP) {
                if (unchecked && main[i + 1] >= (Code_word)words) return false;
                key[n++] = (uint32_t)main[i + 1];
                hash = (hash ^ key[n - 1]) * 1099511628211ull;
            }
            i += len;
        }
        key_length_ = n;
        hash_ = hash;
        return true;
    }
    // The slot of the key made last, or null after noting the free slot
    // its shape goes into.
    Slot *find() {
        for (size_t s = (size_t)hash_ & (SLOTS - 1);; s = (s + 1) & (SLOTS - 1)) {
            Slot &slot = slots_[s];
            if (!slot.key_length) {
                free_ = s;
                noted_ = true;
                return nullptr;
            }
            if (slot.hash == hash_ && slot.key_length == key_length_ &&
                std::equal(key_, key_ + key_length_, store_.data() + slot.key_at))
                return &slot;
        }
    }
    void write(const Slot &slot, Code_word *main) const {
        const uint32_t *write = store_.data() + slot.writes_at;
        for (uint32_t k = 0; k < slot.writes; k++, write += 2) main[write[0]] = write[1];
    }

    Slot slots_[SLOTS];
    std::vector<uint32_t> store_;  // the kept keys and writes
    size_t kept_ = 0;
    // The block apply() or kept_depth() noted: its key, and the free slot
    // its shape goes into; the slot kept_depth() found.
    uint32_t key_[MAX_KEY] = {};
    size_t key_length_ = 0;
    uint64_t hash_ = 0;
    size_t free_ = 0;
    bool noted_ = false;
    Slot *at_ = nullptr;
};
Fuse_memo fuse_memo;

}  // namespace

bool code_fast_forms = true;

void code_fuse_block(Code_word *block) {
    if (!code_fast_forms) return;
    Code_word *const main = block + 1 + block[0];
    if (fuse_memo.apply(main)) return;
    fuse_block_walk(main);
    fuse_memo.keep(main);
}

Code_check code_check_and_fuse(const Code_word *block, int words, Code_word *(*take)(size_t words), Code_word **out) {
    *out = nullptr;
    // The loop header and the words before the code are checked as the
    // checker checks them before the key reads the code.
    const bool header_ok = words >= 2 && block[0] <= (Code_word)CODE_MAX_LOOPS && (int)(1 + block[0]) < words;
    const int start = header_ok ? 1 + (int)block[0] : 0;
    bool shaped = false;
    const int depth = header_ok && code_fast_forms ? fuse_memo.kept_depth(block + start, words - start, &shaped) : -1;
    const Code_check c = depth >= 0 ? Code_check{1, depth, 0, -1, nullptr} : code_check_block(block, words);
    if (!c.ok) return c;
    Code_word *copy = take((size_t)words);
    memcpy(copy, block, (size_t)words * sizeof(Code_word));
    *out = copy;
    if (!shaped) {
        code_fuse_block(copy);
        return c;
    }
    Code_word *const main = copy + start;
    if (fuse_memo.apply_found(main, c.max_depth)) return c;
    fuse_block_walk(main);
    fuse_memo.keep(main, c.max_depth);
    return c;
}
