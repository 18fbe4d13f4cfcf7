// The opcode table's data, the length of one instruction, and the checker
// that walks a finished block with the stack effects of the table. The
// generator refuses any block the checker rejects, so the interpreter can
// trust the code it runs: a fixed 99-slot stack never overflows and never
// underflows.
#include <stdio.h>
#include <stdlib.h>

#include "model/codegen/code_block.h"
#include "model/codegen/opcode_args.h"

static int operand_words(Operand_layout layout);

// Stack needs of one instruction: how deep the stack must be before it
// (need) and the change it makes (delta), on its fall-through path.
struct Effect {
    int need;
    int delta;
};

// What the checker needs of one code word, worked out once for every word
// below INTERNAL_WORD_LIMIT: a fused or packed word reads as its plain
// first opcode; any other word, and every word from INTERNAL_WORD_LIMIT
// up, is no opcode.
enum Check_flag : uint8_t {
    CK_END = 1,             // the end word
    CK_FUSED = 2,           // a fused or packed word
    CK_JUMP = 4,            // a jump offset follows
    CK_VECTOR = 8,          // op 102: vector code follows
    CK_OPERAND_EFFECT = 16, // the stack effect depends on an operand
    CK_SET = 32,            // op 89 or 95: returns from the block at once
    CK_STRAIGHT = 64,       // none of the above, valid in main code, and
                            // neither op 178 nor op 88: only its length and
                            // fixed stack effect to check (the straight-code walk)
};

struct alignas(8) Check_row {
    uint8_t op;     // the plain opcode
    uint8_t place;  // Opcode_place bits; 0: no opcode
    uint8_t flags;  // Check_flag bits
    int8_t words;   // words of the instruction (op 102: worked out from its code)
    int8_t need;    // stack effect, unless CK_OPERAND_EFFECT
    int8_t delta;
};

constexpr int CHECK_ROW_LIMIT = INTERNAL_WORD_LIMIT;

// The stack effect of an opcode whose operands do not change it.
static Effect fixed_effect(int op, const Opcode_info &info) {
    switch (op) {
    case OP_AND_SKIP:
    case OP_OR_SKIP: return {1, -1};     // fall-through takes the top
    case OP_SKIP_IF_TINY: return {1, 0}; // fall-through keeps it
    case OP_TEST_ACTIVE: return {1, 0};  // reads the top, keeps it
    case OP_PTEST_CHECK_108:
    case OP_PTEST_CHECK_110:
    case OP_PTEST_CHECK_112:
    case OP_PTEST_CHECK_114:
    case OP_PTEST_CHECK_116:
        // A checking step test also rewrites the compared value below its
        // arguments (NA while it checks nothing): that value must be there.
        return {info.taken + 1, info.left - info.taken};
    default: return {info.taken, info.left - info.taken};
    }
}

struct Opcode_table_builder {
    Opcode_info t[OPCODE_LIMIT];
    Code_op ops[INTERNAL_WORD_LIMIT];  // see code_op_table
    Check_row check[CHECK_ROW_LIMIT + 1];
    Opcode_table_builder() : t(), ops(), check() {
#define KES_OPCODE_ROW(num, name, layout, taken, left, place) \
    t[num] = Opcode_info{#name, layout, (int8_t)(taken), (int8_t)(left), (uint8_t)(place)};
        KES_OPCODES(KES_OPCODE_ROW)
#undef KES_OPCODE_ROW
        for (int w = 0; w < INTERNAL_WORD_LIMIT; w++) {
            // A fused word measures as its plain first instruction; a packed
            // or run-form word is no instruction of a plain walk.
            const Opcode_info *info =
                w < OPCODE_LIMIT || is_fused_word((Code_word)w) ? opcode_info(code_plain_word((Code_word)w), t) : nullptr;
            Code_op &op = ops[w];
            op.words = !info ? 0 : info->layout == OPL_VECTOR ? -1 : (int8_t)(1 + operand_words(info->layout));
            if (w >= OPCODE_LIMIT || !t[w].place) continue;  // a fused word, or none
            if (t[w].layout == OPL_JUMP) op.flags |= COP_JUMP;
            if (w == OP_END || w == OP_SIMULTANEOUS || w == OP_SOLVE_LOOP || w == OP_RESUME_ELEMENT)
                op.flags |= COP_STOP;
            if (w == OP_SKIP_ELEMENT || w == OP_PUSH_DATA_VAR || w == OP_TEST_ACTIVE || w == OP_SIMULTANEOUS ||
                w == OP_SOLVE_LOOP || w == OP_RESUME_ELEMENT)
                op.flags |= COP_LEAVES_EARLY;
        }
        for (int w = 0; w <= CHECK_ROW_LIMIT; w++) {
            const Code_word plain = code_plain_word((Code_word)w);
            const Opcode_info *info = opcode_info(plain, t);
            if (!info) continue;
            Check_row &r = check[w];
            r.op = (uint8_t)plain;
            r.place = info->place;
            if (plain == OP_END) r.flags |= CK_END;
            if (plain != (Code_word)w) r.flags |= CK_FUSED;
            if (info->layout == OPL_JUMP) r.flags |= CK_JUMP;
            if (info->layout == OPL_VECTOR) r.flags |= CK_VECTOR;
            if (plain == OP_EXTERNAL || info->layout == OPL_DELAY) r.flags |= CK_OPERAND_EFFECT;
            if (plain == OP_SIMULTANEOUS || plain == OP_SOLVE_LOOP) r.flags |= CK_SET;
            r.words = info->layout == OPL_VECTOR ? 0 : (int8_t)(1 + operand_words(info->layout));
            const Effect e = fixed_effect((int)plain, *info);
            r.need = (int8_t)e.need;
            r.delta = (int8_t)e.delta;
            if (!r.flags && plain != OP_VRESTART && plain != OP_RESUME_ELEMENT && (r.place & IN_MAIN))
                r.flags = CK_STRAIGHT;
            if (w < OPCODE_LIMIT && !(r.flags & (CK_FUSED | CK_VECTOR | CK_OPERAND_EFFECT | CK_SET)) &&
                plain != OP_RESUME_ELEMENT)
                ops[w].flags |= COP_SHAPE_CHECKED;
        }
    }
    static const Opcode_info *opcode_info(Code_word w, const Opcode_info *rows) {
        return w < (Code_word)OPCODE_LIMIT && rows[w].place ? &rows[w] : nullptr;
    }
};

static const Opcode_table_builder opcode_rows;
const Opcode_info *const opcode_table = opcode_rows.t;
const Code_op *const code_op_table = opcode_rows.ops;

static const Check_row &check_row(Code_word w) {
    return opcode_rows.check[w < (Code_word)CHECK_ROW_LIMIT ? w : (Code_word)CHECK_ROW_LIMIT];
}

static int operand_words(Operand_layout layout) {
    switch (layout) {
    case OPL_NONE: return 0;
    case OPL_FLOAT:
    case OPL_ADDR:
    case OPL_INT:
    case OPL_JUMP: return 1;
    case OPL_VECARG:
    case OPL_COMPARE:
    case OPL_DELAY_S: return 2;
    case OPL_INDEX:
    case OPL_EXTERNAL:
    case OPL_DELAY:
    case OPL_DELAY_K: return 3;
    case OPL_RESUME: return 9;
    case OPL_VECTOR: return -1;
    }
    return -1;
}

// Words of an op 102 instruction, or 0 when its vector code has no end
// within limit words.
static int vector_instr_words(const Code_word *ip, int limit) {
    if (limit < 4) return 0;
    uintptr_t m = ip[3];
    if (m > (uintptr_t)CODE_MAX_LOOPS || (int)(4 + m) >= limit) return 0;
    int i = 4 + (int)m;
    while (i < limit) {
        const Code_word w = ip[i];
        if (w == OP_END) return i + 1;
        // Vector code holds plain opcodes only: a fused word is no opcode here.
        int n = w < (Code_word)OPCODE_LIMIT ? code_op_table[w].words : 0;
        if (n == 0) return 0;
        if (n < 0) {
            n = vector_instr_words(ip + i, limit - i);
            if (!n) return 0;
        }
        i += n;
    }
    return 0;
}

int code_vector_instr_words(const Code_word *ip) { return vector_instr_words(ip, 1 << 30); }

// The stack effect of an instruction whose operands set it: an external
// function's argument count, a delay's initial flag. Its operands are
// within the code.
static Effect operand_effect(const Code_word *ip, int op) {
    if (op == OP_EXTERNAL) {
        intptr_t n = code_word_int(ip[1]);
        if (n < 0 || n > VALUE_STACK_SLOTS) return {1 << 20, 0};
        return {(int)n, 1 - (int)n};
    }
    const int taken = opcode_args(op, ip[2] != 0).taken;
    return {taken, 1 - taken};
}

// A fused word at i stands for the plain run of its shape: every
// instruction of the run is there, inside the code, as the shape spells it
// (the handler reads the run's operands where the shape puts them).
static bool fused_run_matches(const Code_word *base, int i, int limit) {
    if (!is_fused_word(base[i])) return false;  // packed twins: run forms only
    const Fused_form &f = *fused_form(base[i]);
    int at = i, nth = 0;
    for (const char *c = f.shape; *c; c++) {
        if (at >= limit) return false;
        const Code_word want = shape_opcode(*c, f.operation[0], f.operation[1], (*c == 'o') ? nth++ : 0);
        if (code_plain_word(base[at]) != want) return false;
        at += (*c == 'o' || *c == 'e') ? 1 : 2;
    }
    return at <= limit;
}

// Checks code from word start up to and including its end word (the first
// end word reached on the straight path). vector: code inside op 102.
// Depths at jump targets live in depth_at (one entry per word, -1 = none).
// Only this walk's own jumps leave entries within its range (a vector
// block's inner walk clears its own, and no outer jump may land inside
// one), so past the furthest target of this walk every entry is -1.
// The opcodes a raw-word walk has anything to check at: those that push a
// raw word and those that take one (in either of their forms). A block
// whose main code holds none of them needs no such walk.
static const bool *raw_opcodes() {
    static const struct Raw_opcodes {
        bool op[256];
        Raw_opcodes() : op() {
            for (int w = 0; w < OPCODE_LIMIT; w++)
                op[w] = w == OP_PUSH_WORD || w == OP_PUSH_LOOKUP || w == OP_PUSH_TEXT || w == OP_PUSH_VECARG ||
                        opcode_args(w, false).raw != 0 || opcode_args(w, true).raw != 0;
        }
    } table;
    return table.op;
}

// *raw is set when a raw-word opcode is met on the walk.
// depth and max_depth: the stack at start, and the deepest it was before
// (a walk that goes on from where the straight-code walk stopped).
static Code_check check_code(const Code_word *base, int start, int limit, bool vector, bool fused, int *depth_at,
                             int *end_out, bool *raw, int depth = 0, int max_depth = 0) {
    const bool *raw_op = raw_opcodes();
    int vector_depth = 0;
    auto fail = [&](int word, const char *reason) { return Code_check{0, max_depth, vector_depth, word, reason}; };
    const uint8_t place = vector ? IN_VECTOR : IN_MAIN;
    // Internal forms stand only in main code that the peephole pass wrote.
    const uint8_t misplaced = vector || !fused ? CK_FUSED : 0;  // flags that fail at once
    bool reachable = true;
    bool raw_seen = false;  // kept here, not in *raw, so that the loop stores nothing it need not
    int furthest = -1;  // the furthest jump target set by this walk
    int i = start;
    while (i < limit) {
        if (i <= furthest && depth_at[i] >= 0) {
            if (reachable && depth_at[i] != depth) return fail(i, "stack depths differ where paths meet");
            depth = depth_at[i];
            reachable = true;
        }
        const Check_row r = check_row(base[i]);
        raw_seen |= raw_op[r.op];
        if (r.flags & misplaced) return fail(i, vector ? "fused opcode in vector code" : "internal opcode in generated code");
        if ((r.flags & CK_FUSED) && !fused_run_matches(base, i, limit))
            return fail(i, "fused opcode over other instructions");
        if (!reachable) {
            // Words after an unconditional jump that no jump reaches: only
            // a vector selection's restart point may follow; the generator
            // never writes dead code otherwise.
            return fail(i, "code that no path reaches");
        }
        if (r.flags & CK_END) {
            if (depth < 1) return fail(i, "end of element with an empty stack");
            *end_out = i;
            *raw |= raw_seen;
            // Pending jump targets beyond the end would be jumps out of the code.
            return Code_check{1, max_depth, vector_depth, -1, nullptr};
        }
        if (!(r.place & place)) {
            if (!r.place) return fail(i, "word that is no opcode");
            return fail(i, vector ? "opcode not valid in vector code" : "vector-only opcode in main code");
        }
        int len;
        if (r.flags & CK_VECTOR) {
            if (i + 4 > limit) return fail(i, "vector block cut short");
            Code_word kind = base[i + 1], slot = base[i + 2], m = base[i + 3];
            if (kind > 4 || slot > 31 || m > (Code_word)CODE_MAX_LOOPS || i + 4 + (int)m >= limit)
                return fail(i, "bad vector block header");
            len = vector_instr_words(base + i, limit - i);
            if (!len) return fail(i, "vector code without its end word");
            for (int k = i + 1; k < i + len && k <= furthest; k++)
                if (depth_at[k] >= 0) return fail(k, "jump into the middle of an instruction");
            int inner_end = -1;
            Code_check inner = check_code(base, i + 4 + (int)m, i + len, true, false, depth_at, &inner_end, raw);
            if (!inner.ok) return inner;
            if (inner_end != i + len - 1) return fail(inner_end, "vector code ends early");
            // Selection code (kind 4) restarts after op 178; the walk above
            // went straight through, which covers both entries.
            int d = inner.max_depth > inner.vector_depth ? inner.max_depth : inner.vector_depth;
            if (d > vector_depth) vector_depth = d;
            for (int k = i + 1; k < i + len; k++) depth_at[k] = -1;
        } else {
            len = r.words;
            if (i + len > limit) return fail(i, "operands cut short");
        }
        const Effect e = (r.flags & CK_OPERAND_EFFECT) ? operand_effect(base + i, r.op) : Effect{r.need, r.delta};
        if (depth < e.need) return fail(i, "instruction takes more values than the stack holds");
        int after = depth + e.delta;
        if (r.op == OP_VRESTART) after = 0;  // op 178 empties the stack
        if (after > VALUE_STACK_SLOTS || depth > VALUE_STACK_SLOTS)
            return fail(i, "value stack deeper than its 99 slots");
        if (after > max_depth) max_depth = after;
        if (r.flags & CK_JUMP) {
            intptr_t off = code_word_int(base[i + 1]);
            if (off < 0 || i + 2 + off >= limit) return fail(i, "jump outside the code");
            int target = i + 2 + (int)off;
            int at_target;
            switch (r.op) {
            case OP_JUMP: at_target = depth; break;
            case OP_JUMP_IF_ZERO: at_target = depth - 1; break;
            case OP_AND_SKIP:
            case OP_OR_SKIP:
            case OP_ZERO_IF_TINY: at_target = depth; break;
            case OP_SKIP_IF_TINY: at_target = depth - 1; break;
            case OP_VRESTART: at_target = -2; break;  // lands on the vector code's end word
            default: at_target = depth; break;
            }
            if (at_target >= 0) {
                if (depth_at[target] >= 0 && depth_at[target] != at_target)
                    return fail(i, "stack depths differ where paths meet");
                // A jump that lands on an instruction boundary is checked when
                // the walk gets there; one that lands inside an instruction
                // is caught by the end-of-walk test below.
                depth_at[target] = at_target;
                if (target > furthest) furthest = target;
            }
            if (r.op == OP_JUMP) reachable = false;
        }
        if (r.flags & CK_SET) {
            // These return from the block at once; the end word that
            // follows is never reached.
            if (i + 2 < limit && base[i + 2] == OP_END) {
                *end_out = i + 2;
                *raw |= raw_seen;
                return Code_check{1, max_depth, vector_depth, -1, nullptr};
            }
            return fail(i, "set opcode not followed by the end word");
        }
        // Jump targets must fall on instruction boundaries.
        for (int k = i + 1; k < i + len && k <= furthest; k++)
            if (depth_at[k] >= 0) return fail(k, "jump into the middle of an instruction");
        depth = after;
        i += len;
    }
    return fail(limit, "code without its end word");
}

int code_block_words(const Code_word *block) {
    int i = 1 + (int)block[0];
    for (;;) {
        const Code_word w = block[i];
        if (w == OP_END) return i + 1;
        const int len = code_instr_words(block + i);
        if (len <= 0) return i + 1;
        i += len;
        if (w == OP_RESUME_ELEMENT) return i;
    }
}

// Where the straight-code walk stopped: the first instruction it leaves to
// the full walk, the stack before it, the deepest stack before it, and
// whether a raw-word opcode was met.
struct Straight_stop {
    int at, depth, max_depth;
    bool raw;
};

// Most generated blocks are straight code: instructions with a fixed stack
// effect up to the end word. This walk accepts such a block with the result
// the full walk gives it, and leaves every other block, and every fault, to
// the full walk (false), which goes on from *stop: the instructions before
// it, straight code that no jump reaches, were checked as the full walk
// checks them. *raw as for check_code.
static bool check_straight_code(const Code_word *block, int start, int words, Code_check *c, bool *raw,
                                Straight_stop *stop) {
    const bool *raw_op = raw_opcodes();
    int depth = 0, max_depth = 0;
    bool raw_seen = false;
    int i = start;
    while (i < words) {
        const Check_row &r = check_row(block[i]);
        raw_seen |= raw_op[r.op];
        if (r.flags & CK_END) {
            if (depth < 1) break;
            *c = Code_check{1, max_depth, 0, -1, nullptr};
            *raw = raw_seen;
            return true;
        }
        if (!(r.flags & CK_STRAIGHT) || i + r.words > words || depth < r.need) break;
        const int after = depth + r.delta;
        if (after > VALUE_STACK_SLOTS) break;
        depth = after;
        if (depth > max_depth) max_depth = depth;
        i += r.words;
    }
    *stop = Straight_stop{i, depth, max_depth, raw_seen};
    return false;
}

// *raw: whether the main code met a raw-word opcode (false for a block
// refused before its code was walked).
static Code_check check_block_shape(const Code_word *block, int words, bool fused_words, bool *raw) {
    *raw = false;
    Code_check c = {0, 0, 0, -1, "block shorter than its header"};
    if (words < 2) return c;
    Code_word n = block[0];
    if (n > (Code_word)CODE_MAX_LOOPS || (int)(1 + n) >= words) {
        c.reason = "bad loop header";
        c.bad_word = 0;
        return c;
    }
    int start = 1 + (int)n;
    Straight_stop stop;
    if (check_straight_code(block, start, words, &c, raw, &stop)) return c;
    *raw = stop.raw;
    int depth_stack[512];
    int *depth_at = words <= 512 ? depth_stack : new int[words];
    // The full walk reads and sets marks only from where it starts.
    for (int i = stop.at; i < words; i++) depth_at[i] = -1;
    int end = -1;
    c = check_code(block, stop.at, words, false, fused_words, depth_at, &end, raw, stop.depth, stop.max_depth);
    if (depth_at != depth_stack) delete[] depth_at;
    return c;
}

// ------------------------------------------------------------ raw words
// A raw word on the stack (an address pushed by ops 86, 87, 90 and 96) may
// only reach an argument that the called function takes raw, and a value
// never reaches one: a value read as an address, or an address read as a
// value, is a wrong result at best. This walk follows the main code of a
// block that the shape check has accepted, with one bit per stack slot
// (set: raw) along the same paths. Vector code is left to its own blocks;
// fused words hold values only and come from code already checked.
namespace {

struct Slot_kinds {
    int depth = 0;
    uint64_t raw[2] = {0, 0};
    bool is_raw(int slot) const { return (raw[slot >> 6] >> (slot & 63)) & 1; }
    void set(int slot, bool r) {
        const uint64_t bit = (uint64_t)1 << (slot & 63);
        raw[slot >> 6] = r ? raw[slot >> 6] | bit : raw[slot >> 6] & ~bit;
    }
    bool same(const Slot_kinds &o) const {
        if (depth != o.depth) return false;
        for (int k = 0; k < depth; k++)
            if (is_raw(k) != o.is_raw(k)) return false;
        return true;
    }
};

bool pushes_raw(Code_word op) {
    return op == OP_PUSH_WORD || op == OP_PUSH_LOOKUP || op == OP_PUSH_TEXT || op == OP_PUSH_VECARG;
}

}  // namespace

static Code_check check_raw_words(const Code_word *block, int words, Code_check shape) {
    auto fail = [&](int word, const char *reason) { return Code_check{0, shape.max_depth, shape.vector_depth, word, reason}; };
    std::vector<std::pair<int, Slot_kinds>> pending;  // jump targets ahead, with the kinds there
    Slot_kinds k;
    bool reachable = true;
    for (int i = 1 + (int)block[0]; i < words;) {
        for (size_t p = 0; p < pending.size();) {
            if (pending[p].first != i) {
                p++;
                continue;
            }
            if (reachable && !k.same(pending[p].second))
                return fail(i, "an address on one path and a value on another");
            k = pending[p].second;
            reachable = true;
            pending.erase(pending.begin() + (long)p);
        }
        const Check_row &r = check_row(block[i]);
        if (r.flags & CK_FUSED) return shape;
        if ((r.flags & CK_SET) || r.op == OP_RESUME_ELEMENT) return shape;
        const int op = r.op;
        int len = r.words;
        if (r.flags & CK_VECTOR) len = code_vector_instr_words(block + i);
        if (len <= 0 || i + len > words) return shape;  // the shape check has the last word
        const Effect e = (r.flags & CK_OPERAND_EFFECT) ? operand_effect(block + i, op) : Effect{r.need, r.delta};
        if (e.need > k.depth) return shape;
        // What the instruction reads: its arguments, raw where the function
        // takes them raw. An external function gets its arguments as they
        // are, whatever they are.
        if (op != OP_EXTERNAL) {
            const Opcode_args args = opcode_args(op, (r.flags & CK_OPERAND_EFFECT) && block[i + 2] != 0);
            // Slots read below the arguments hold values.
            const uint16_t raw = e.need > args.taken ? (uint16_t)(args.raw << (e.need - args.taken)) : args.raw;
            for (int a = 0; a < e.need; a++) {
                const bool want = (raw >> a) & 1, have = k.is_raw(k.depth - e.need + a);
                if (have && !want) return fail(i, "an address where a value is expected");
                if (want && !have) return fail(i, "a value where an address is expected");
            }
        }
        if (r.flags & CK_END) return shape;
        const int after = k.depth + e.delta;
        if (after < 0 || after > VALUE_STACK_SLOTS) return shape;
        for (int s = k.depth - e.need; s < after; s++)
            if (s >= 0) k.set(s, false);
        if (pushes_raw((Code_word)op)) k.set(after - 1, true);
        if (r.flags & CK_JUMP) {
            // The stack at the target: as before the jump, less the test
            // value for the two jumps that take it.
            Slot_kinds at = k;
            if (op == OP_JUMP_IF_ZERO || op == OP_SKIP_IF_TINY) at.depth = k.depth - 1;
            const int target = i + 2 + (int)code_word_int(block[i + 1]);
            pending.push_back({target, at});
            if (op == OP_JUMP) reachable = false;
        }
        k.depth = after;
        i += len;
    }
    return shape;
}

Code_check code_check_block(const Code_word *block, int words, bool fused_words) {
    bool raw = false;
    const Code_check c = check_block_shape(block, words, fused_words, &raw);
    // With no raw-word opcode in its main code every slot holds a value and
    // no instruction wants an address: the raw-word walk would pass it.
    return c.ok && raw ? check_raw_words(block, words, c) : c;
}

Code_check code_check_shape(const Code_word *block, int words, bool fused_words) {
    bool raw = false;
    return check_block_shape(block, words, fused_words, &raw);
}

void code_internal_fault(const char *what, const Code_word *block) {
    fprintf(stderr, "internal fault: %s at %p does not stand for the checked code\n", what, (const void *)block);
    abort();
}
