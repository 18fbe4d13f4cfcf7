// The run form of section-list blocks: each fused run is written as its
// packed twin (model/codegen/opcodes.h), its addresses as offsets from a base, so
// a step reads about half the code words it would read from the
// generator's blocks, and one-element blocks can follow one another in
// one block; and the way back, for dumps.
#include <string.h>

#include <memory>

#include "model/codegen/code_block.h"
#include "runtime/pools.h"

namespace {

// The operands of a fused run in the order of its shape: its constant's
// word and its addresses.
struct Run_operands {
    Code_word word[3];
    int n;
    unsigned address_bits;  // bit k: word k is an address
    bool address(int k) const { return (address_bits >> k) & 1; }
};

Run_operands run_operands(const Code_word *ip) {
    const Fused_form &f = *fused_form(*ip);
    Run_operands r;
    r.n = f.n_operands;
    r.address_bits = f.address_bits;
    for (int k = 0; k < r.n; k++) r.word[k] = ip[f.operand_at[k]];
    return r;
}

bool within_reach(Code_word target, Code_word base) {
    const intptr_t d = (intptr_t)(target - base);
    return base != 0 && d >= INT32_MIN && d <= INT32_MAX;
}

// The short twin's reach: a signed 16-bit count of floats.
bool within_short_reach(Code_word target, Code_word base) {
    const intptr_t d = (intptr_t)(target - base);
    return base != 0 && (d & 3) == 0 && d >= INT16_MIN * 4 && d <= INT16_MAX * 4;
}

bool reaches_all(const Run_operands &r, Code_word base, bool (*reach)(Code_word, Code_word)) {
    for (int k = 0; k < r.n; k++)
        if (r.address(k) && !reach(r.word[k], base)) return false;
    return true;
}

// A base from which every address of the run lies within 32-bit reach: the
// current one when it serves, else one of the run's own addresses, the
// last first (a destination, which comes first, may lie in the rates while
// most runs read the values); 0 when none serves (addresses more than 2 GB
// apart).
Code_word base_for(const Run_operands &r, Code_word current) {
    if (reaches_all(r, current, within_reach)) return current;
    for (int k = r.n; k-- > 0;)
        if (r.address(k) && reaches_all(r, r.word[k], within_reach)) return r.word[k];
    return 0;
}

// The 32-bit field at a byte offset of a packed form.
uint32_t packed_field(const Code_word *ip, int at) {
    uint32_t v;
    memcpy(&v, (const char *)ip + at, sizeof v);
    return v;
}

// Writes the packed twin of the fused run at ip, after an OPP_SET_BASE
// when the base in force (*base, 0 for none) does not reach its addresses:
// the short twin when they all lie within its reach, else the long one;
// returns the words written, or 0 when no base reaches them all.
int pack_run(const Code_word *ip, Code_word *out, Code_word *base) {
    const Fused_form &f = *fused_form(*ip);
    const Run_operands r = run_operands(ip);
    int n = 0;
    if (r.address_bits) {
        const Code_word b = base_for(r, *base);
        if (!b) return 0;
        if (b != *base) {
            out[n++] = OPP_SET_BASE;
            out[n++] = b;
            *base = b;
        }
        if (f.short_twin && reaches_all(r, b, within_short_reach)) {
            Code_word w = f.short_twin;
            for (int k = 0; k < r.n; k++) {
                const Code_word field = r.address(k) ? (Code_word)(uint16_t)((intptr_t)(r.word[k] - b) / 4)
                                                     : (Code_word)(uint32_t)r.word[k];
                w |= field << (8 * f.short_at[k]);
            }
            out[n] = w;
            return n + 1;
        }
    }
    out[n] = f.packed;
    if (f.packed_words > 1) out[n + 1] = 0;
    for (int k = 0; k < r.n; k++) {
        const uint32_t field = r.address(k) ? (uint32_t)(r.word[k] - *base) : (uint32_t)r.word[k];
        memcpy((char *)(out + n) + f.packed_at[k], &field, sizeof field);
    }
    return n + f.packed_words;
}

// Appends the plain run the packed form at ip stands for (addresses from
// base); returns the packed words read.
int unpack_run(const Code_word *ip, Code_word base, std::vector<Code_word> &out) {
    const Code_word op = ip[0] & 0xFFFF;
    const bool short_form = internal_word(op)->kind == IW_SHORT;
    const Fused_form &f = *fused_form(op);
    int k = 0, nth = 0;
    for (const char *c = f.shape; *c; c++) {
        out.push_back(shape_opcode(*c, f.operation[0], f.operation[1], *c == 'o' ? nth++ : 0));
        if (*c == 'c' || *c == 'd' || *c == 'v') {
            const int bit = 8 * f.short_at[k];
            Code_word word;
            if (*c == 'c')
                word = short_form ? (uint32_t)(ip[0] >> bit) : packed_field(ip, f.packed_at[k]);
            else
                word = base + (Code_word)(short_form ? (intptr_t)(int16_t)(uint16_t)(ip[0] >> bit) * 4
                                                     : (intptr_t)(int32_t)packed_field(ip, f.packed_at[k]));
            out.push_back(word);
            k++;
        }
    }
    return short_form ? 1 : f.packed_words;
}

// True for a packed word whose run takes the place of the end word.
bool ends_element(Code_word w) {
    const Fused_form *f = fused_form(w & 0xFFFF);
    return f && f->ends_element;
}

}  // namespace

int code_pack_block(const Code_word *block, int whole, Code_word *out, bool *chainable, Code_word *base) {
    // Offsets count the words in between, and a run whose addresses no one
    // base reaches has no packed form: such a block stays as it is.
    const Code_word base_before = *base;
    auto copy_whole = [&] {
        *base = base_before;
        memcpy(out, block, (size_t)whole * sizeof(Code_word));
        out[whole] = OPP_CHAIN_STOP;
        *chainable = false;
        return whole + 1;
    };
    const int head = 1 + (int)block[0];
    bool chain = block[0] == 0;
    memcpy(out, block, (size_t)head * sizeof(Code_word));
    int i = head, n = head;
    int end_at = -1;  // where a plain end word was copied
    while (i < whole) {
        const Code_word w = block[i];
        if (is_fused_word(w)) {
            // The checker reads a fused word as its first instruction alone,
            // so a run that does not fit the block is kept as it stands.
            const int plain_words = fused_form(w)->plain_words;
            if (i + plain_words > whole) return copy_whole();
            const int words = pack_run(block + i, out + n, base);
            if (!words) return copy_whole();
            n += words;
            i += plain_words;
            continue;
        }
        // A word that is no plain opcode, a jump, or op 102 (length -1 in
        // the table) keeps the block whole.
        if (w >= (Code_word)OPCODE_LIMIT) return copy_whole();
        const Code_op op = code_op_table[w];
        const int len = op.words;
        if (len <= 0 || (op.flags & COP_JUMP) || i + len > whole) return copy_whole();
        if (op.flags & COP_LEAVES_EARLY) chain = false;  // cannot go on into the next equation
        if (w == OP_END) end_at = n;
        memcpy(out + n, block + i, (size_t)len * sizeof(Code_word));
        n += len;
        i += len;
    }
    if (chain && end_at == n - 1) out[end_at] = OPP_CHAIN_END;
    out[n++] = OPP_CHAIN_STOP;
    *chainable = chain;
    return n;
}

size_t code_unpack_blocks(const Code_word *block, std::vector<std::vector<Code_word>> &blocks) {
    size_t n = 0;
    // The next block to fill, its storage kept from an earlier call.
    auto next_block = [&blocks, &n]() -> std::vector<Code_word> & {
        if (n == blocks.size()) blocks.emplace_back();
        std::vector<Code_word> &b = blocks[n++];
        b.clear();
        return b;
    };
    const int head = 1 + (int)block[0];
    next_block().assign(block, block + head);
    Code_word base = 0;
    for (const Code_word *ip = block + head;;) {
        std::vector<Code_word> &out = blocks[n - 1];
        const Code_word w = *ip;
        bool element_done;
        if (w == OPP_SET_BASE) {
            base = ip[1];
            ip += 2;
            continue;
        }
        if (is_packed_word(w & 0xFFFF)) {
            element_done = ends_element(w);
            ip += unpack_run(ip, base, out);
        } else if (w == OPP_CHAIN_END) {
            out.push_back(OP_END);
            element_done = true;
            ip++;
        } else if (w == OPP_CHAIN_STOP) {
            return n;
        } else {
            const int len = code_instr_words(ip);
            const Code_word plain = code_plain_word(w);
            out.push_back(plain);
            for (int k = 1; k < len; k++) out.push_back(ip[k]);
            if (plain == OP_END || plain == OP_RESUME_ELEMENT || len <= 0) return n;
            ip += len;
            continue;
        }
        // After a run form's end: the next equation, or the block's stop.
        if (element_done) {
            if (*ip == OPP_CHAIN_STOP || block[0] != 0) return n;
            next_block().push_back(0);
        }
    }
}

std::vector<std::vector<Code_word>> code_unpack_blocks(const Code_word *block) {
    std::vector<std::vector<Code_word>> blocks;
    blocks.resize(code_unpack_blocks(block, blocks));
    return blocks;
}

void code_pack_list(Code_word **list, size_t n, Chunk_pool pool) {
    if (!code_fast_forms) return;
    // Each block's words; a block's run form is never longer than the block
    // and its stop word, so their sum bounds the run forms.
    std::vector<int> whole(n);
    size_t room = 1;
    for (size_t i = 0; i < n; i++) {
        whole[i] = code_block_words(list[i]);
        room += (size_t)whole[i] + 1;
    }
    // The run forms, one after another, in the first used words of packed.
    std::unique_ptr<Code_word[]> packed(new Code_word[room]);
    size_t used = 0;
    std::vector<size_t> starts;     // where each list entry's block starts
    bool chain_open = false;
    Code_word chain_base = 0;  // the base in force at the end of the open chain
    for (size_t i = 0; i < n; i++) {
        const size_t at = used;
        bool chainable = false;
        // A block joined to the chain finds the chain's base in force; any
        // other block starts with none (its elements may start anew).
        Code_word base = chain_open ? chain_base : 0;
        size_t words = (size_t)code_pack_block(list[i], whole[i], packed.get() + at, &chainable, &base);
        if (chain_open && !chainable && chain_base) {
            base = 0;
            words = (size_t)code_pack_block(list[i], whole[i], packed.get() + at, &chainable, &base);
        }
        chain_base = base;
        if (chainable && chain_open) {
            // Joined to the block before: its stop word and this block's
            // loop-count word go.
            memmove(packed.get() + at - 1, packed.get() + at + 1, (words - 1) * sizeof(Code_word));
            used = at + words - 2;
        } else {
            used = at + words;
            starts.push_back(at);
        }
        chain_open = chainable;
    }
    const uint64_t bytes = (uint64_t)used * sizeof(Code_word);
    if (bytes == 0 || bytes > POOL_MAX_REQUEST) return;
    Code_word *arena = (Code_word *)_blk_alloc(pool, (uint32_t)bytes, 1);
    if (!arena) return;
    memcpy(arena, packed.get(), bytes);
#ifdef KES_CHECK_INTERNAL_FORMS
    // Checking builds prove that the run forms stand for exactly the
    // checked blocks they replace, in the same order.
    std::vector<std::vector<Code_word>> before, after;
    for (size_t i = 0; i < n; i++)
        for (auto &b : code_unpack_blocks(list[i])) before.push_back(b);
    for (size_t k = 0; k < starts.size(); k++)
        for (auto &b : code_unpack_blocks(arena + starts[k])) after.push_back(b);
    if (before != after) code_internal_fault("run form", arena);
#endif
    for (size_t k = 0; k < starts.size(); k++) list[k] = arena + starts[k];
    list[starts.size()] = nullptr;
}
