// The opcode table's data, the length of one instruction, and the checker
// that walks a finished block with the stack effects of the table. The
// generator refuses any block the checker rejects, so the interpreter can
// trust the code it runs: a fixed 99-slot stack never overflows and never
// underflows.
#include "model/code_block.h"

static int operand_words(Operand_layout layout);

struct Opcode_table_builder {
    Opcode_info t[OPCODE_LIMIT];
    int8_t words[FUSED_OPCODE_LIMIT];  // see instr_words_table
    Opcode_table_builder() : t(), words() {
#define KES_OPCODE_ROW(num, name, layout, taken, left, place) \
    t[num] = Opcode_info{#name, layout, (int8_t)(taken), (int8_t)(left), (uint8_t)(place)};
        KES_OPCODES(KES_OPCODE_ROW)
#undef KES_OPCODE_ROW
        for (int w = 0; w < FUSED_OPCODE_LIMIT; w++) {
            const Opcode_info *info = opcode_info(code_plain_word((Code_word)w), t);
            words[w] = !info ? 0 : info->layout == OPL_VECTOR ? -1 : (int8_t)(1 + operand_words(info->layout));
        }
    }
    static const Opcode_info *opcode_info(Code_word w, const Opcode_info *rows) {
        return w < (Code_word)OPCODE_LIMIT && rows[w].place ? &rows[w] : nullptr;
    }
};

static const Opcode_table_builder opcode_rows;
const Opcode_info *const opcode_table = opcode_rows.t;
const int8_t *const instr_words_table = opcode_rows.words;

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
        if (ip[i] == OP_END) return i + 1;
        const Opcode_info *info = opcode_info(ip[i]);
        if (!info) return 0;
        int n;
        if (info->layout == OPL_VECTOR) {
            n = vector_instr_words(ip + i, limit - i);
            if (!n) return 0;
        } else {
            n = 1 + operand_words(info->layout);
        }
        i += n;
    }
    return 0;
}

int code_vector_instr_words(const Code_word *ip) { return vector_instr_words(ip, 1 << 30); }

// Stack needs of one instruction: how deep the stack must be before it
// (need) and the change it makes (delta), on its fall-through path.
struct Effect {
    int need;
    int delta;
};

static Effect instr_effect(const Code_word *ip) {
    int op = (int)code_plain_word(*ip);
    const Opcode_info *info = opcode_info((Code_word)op);
    switch (op) {
    case OP_AND_SKIP:
    case OP_OR_SKIP: return {1, -1};     // fall-through takes the top
    case OP_SKIP_IF_TINY: return {1, 0}; // fall-through keeps it
    case OP_TEST_ACTIVE: return {1, 0};  // reads the top, keeps it
    case OP_EXTERNAL: {
        intptr_t n = code_word_int(ip[1]);
        if (n < 0 || n > VALUE_STACK_SLOTS) return {1 << 20, 0};
        return {(int)n, 1 - (int)n};
    }
    default: break;
    }
    if (info->layout == OPL_DELAY) {
        bool initial = ip[2] != 0;
        int taken = 0;
        switch (op) {
        case OP_DELAY_FLOW:
        case OP_DELAY_STAGE_135:
        case OP_DELAY_STAGE_145: taken = 2; break;
        case OP_DELAY_PIPELINE: taken = initial ? 1 : 2; break;
        case OP_DELAY_FIXED_PIPELINE: taken = initial ? 2 : 1; break;
        case OP_QUEUE_FIFO: taken = initial ? 3 : 2; break;
        case OP_QUEUE_ATTRIBUTED: taken = initial ? 5 : 4; break;
        case OP_DELAY_PROFILE: taken = initial ? 2 : 3; break;
        case OP_CONVEYOR:
        case OP_DELAY_BATCH: taken = 3; break;
        case OP_RATE_OF_RETURN: taken = initial ? 3 : 1; break;
        case OP_DEPRECIATE_BY_PERIOD: taken = initial ? 4 : 1; break;
        case OP_DEPRECIATE_BY_LIFE: taken = initial ? 3 : 1; break;
        case OP_DISCOUNTED_SUM: taken = initial ? 3 : 2; break;
        default: taken = 1; break;
        }
        return {taken, 1 - taken};
    }
    return {info->taken, info->left - info->taken};
}

static Code_check check_fail(Code_check c, int word, const char *reason) {
    c.ok = 0;
    c.bad_word = word;
    c.reason = reason;
    return c;
}

// Checks code from word start up to and including its end word (the first
// end word reached on the straight path). vector: code inside op 102.
// Depths at jump targets live in depth_at (one entry per word, -1 = none).
static Code_check check_code(const Code_word *base, int start, int limit, bool vector, int *depth_at,
                             int *end_out) {
    Code_check c = {1, 0, 0, -1, nullptr};
    int depth = 0;
    bool reachable = true;
    int i = start;
    while (i < limit) {
        if (depth_at[i] >= 0) {
            if (reachable && depth_at[i] != depth) return check_fail(c, i, "stack depths differ where paths meet");
            depth = depth_at[i];
            reachable = true;
        }
        Code_word w = code_plain_word(base[i]);
        if (vector && w != base[i]) return check_fail(c, i, "fused opcode in vector code");
        if (!reachable) {
            // Words after an unconditional jump that no jump reaches: only
            // a vector selection's restart point may follow; the generator
            // never writes dead code otherwise.
            return check_fail(c, i, "code that no path reaches");
        }
        if (w == OP_END) {
            if (depth < 1) return check_fail(c, i, "end of element with an empty stack");
            *end_out = i;
            // Pending jump targets beyond the end would be jumps out of the code.
            return c;
        }
        const Opcode_info *info = opcode_info(w);
        if (!info) return check_fail(c, i, "word that is no opcode");
        if (vector ? !(info->place & IN_VECTOR) : !(info->place & IN_MAIN))
            return check_fail(c, i, vector ? "opcode not valid in vector code" : "vector-only opcode in main code");
        int len;
        if (info->layout == OPL_VECTOR) {
            if (i + 4 > limit) return check_fail(c, i, "vector block cut short");
            Code_word kind = base[i + 1], slot = base[i + 2], m = base[i + 3];
            if (kind > 4 || slot > 31 || m > (Code_word)CODE_MAX_LOOPS || i + 4 + (int)m >= limit)
                return check_fail(c, i, "bad vector block header");
            len = vector_instr_words(base + i, limit - i);
            if (!len) return check_fail(c, i, "vector code without its end word");
            for (int k = i + 1; k < i + len; k++)
                if (depth_at[k] >= 0) return check_fail(c, k, "jump into the middle of an instruction");
            int inner_end = -1;
            Code_check inner = check_code(base, i + 4 + (int)m, i + len, true, depth_at, &inner_end);
            if (!inner.ok) return inner;
            if (inner_end != i + len - 1) return check_fail(c, inner_end, "vector code ends early");
            // Selection code (kind 4) restarts after op 178; the walk above
            // went straight through, which covers both entries.
            int d = inner.max_depth > inner.vector_depth ? inner.max_depth : inner.vector_depth;
            if (d > c.vector_depth) c.vector_depth = d;
            for (int k = i + 1; k < i + len; k++) depth_at[k] = -1;
        } else {
            len = 1 + operand_words(info->layout);
            if (i + len > limit) return check_fail(c, i, "operands cut short");
        }
        Effect e = instr_effect(base + i);
        if (depth < e.need) return check_fail(c, i, "instruction takes more values than the stack holds");
        int after = depth + e.delta;
        if (w == OP_VRESTART) after = 0;  // op 178 empties the stack
        if (after > VALUE_STACK_SLOTS || depth > VALUE_STACK_SLOTS)
            return check_fail(c, i, "value stack deeper than its 99 slots");
        if (after > c.max_depth) c.max_depth = after;
        if (info->layout == OPL_JUMP) {
            intptr_t off = code_word_int(base[i + 1]);
            if (off < 0 || i + 2 + off >= limit) return check_fail(c, i, "jump outside the code");
            int target = i + 2 + (int)off;
            int at_target;
            switch (w) {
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
                    return check_fail(c, i, "stack depths differ where paths meet");
                // A jump that lands on an instruction boundary is checked when
                // the walk gets there; one that lands inside an instruction
                // is caught by the end-of-walk test below.
                depth_at[target] = at_target;
            }
            if (w == OP_JUMP) reachable = false;
        }
        if (w == OP_SIMULTANEOUS || w == OP_SOLVE_LOOP) {
            // These return from the block at once; the end word that
            // follows is never reached.
            if (i + 2 < limit && base[i + 2] == OP_END) {
                *end_out = i + 2;
                return c;
            }
            return check_fail(c, i, "set opcode not followed by the end word");
        }
        // Jump targets must fall on instruction boundaries.
        for (int k = i + 1; k < i + len; k++)
            if (depth_at[k] >= 0) return check_fail(c, k, "jump into the middle of an instruction");
        depth = after;
        i += len;
    }
    return check_fail(c, limit, "code without its end word");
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

Code_check code_check_block(const Code_word *block, int words) {
    Code_check c = {0, 0, 0, -1, "block shorter than its header"};
    if (words < 2) return c;
    Code_word n = block[0];
    if (n > (Code_word)CODE_MAX_LOOPS || (int)(1 + n) >= words) {
        c.reason = "bad loop header";
        c.bad_word = 0;
        return c;
    }
    int start = 1 + (int)n;
    int depth_stack[512];
    int *depth_at = words <= 512 ? depth_stack : new int[words];
    for (int i = 0; i < words; i++) depth_at[i] = -1;
    int end = -1;
    c = check_code(block, start, words, false, depth_at, &end);
    if (depth_at != depth_stack) delete[] depth_at;
    return c;
}
