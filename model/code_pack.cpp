// The run form of section-list blocks: each fused run is written as its
// packed twin (model/opcodes.h), so a step reads about half the code words
// it would read from the generator's blocks, and one-element blocks can
// follow one another in one block; and the way back, for dumps.
#include <string.h>

#include "model/code_block.h"
#include "runtime/pools.h"

namespace {

// Writes the packed twin of the fused run at ip; returns its words.
int pack_run(const Code_word *ip, Code_word *out) {
    const char *shape = fused_shape(*ip);
    Code_word first = *ip + PACKED_OPCODE_SHIFT;
    int n = 1, at = 0;
    for (const char *c = shape; *c; c++) {
        if (*c == 'c') first |= (Code_word)(uint32_t)ip[at + 1] << 32;
        if (*c == 'd' || *c == 'v') out[n++] = ip[at + 1];
        at += (*c == 'o' || *c == 'e') ? 1 : 2;
    }
    out[0] = first;
    return n;
}

// Appends the plain run a packed word at ip stands for; returns the packed
// words read.
int unpack_run(const Code_word *ip, std::vector<Code_word> &out) {
    const Code_word op = ip[0] & 0xFFFF;
    const char *shape = fused_shape(op);
    const Code_word operation = fused_operation(op);
    int n = 1;
    for (const char *c = shape; *c; c++) {
        out.push_back(shape_opcode(*c, operation));
        if (*c == 'c') out.push_back((Code_word)(uint32_t)(ip[0] >> 32));
        if (*c == 'd' || *c == 'v') out.push_back(ip[n++]);
    }
    return n;
}

bool is_packed(Code_word w) {
    const Code_word op = w & 0xFFFF;
    return op >= (Code_word)PACKED_OPCODE_FIRST && op < (Code_word)PACKED_OPCODE_LIMIT;
}

// True for a packed word whose run takes the place of the end word.
bool ends_element(Code_word w) {
    const char *shape = fused_shape(w & 0xFFFF);
    return shape && strchr(shape, 'e');
}

// Instructions that leave the element or the block other than through its
// end word, or that end the element at a word inside the code: a block
// holding one cannot go on into the next equation.
bool leaves_early(Code_word w) {
    return w == OP_SKIP_ELEMENT || w == OP_PUSH_DATA_VAR || w == OP_TEST_ACTIVE || w == OP_SIMULTANEOUS ||
           w == OP_SOLVE_LOOP || w == OP_RESUME_ELEMENT;
}

}  // namespace

int code_pack_block(const Code_word *block, int whole, Code_word *out, bool *chainable) {
    const int head = 1 + (int)block[0];
    bool chain = block[0] == 0;
    memcpy(out, block, (size_t)head * sizeof(Code_word));
    int i = head, n = head;
    int end_at = -1;  // where a plain end word was copied
    while (i < whole) {
        const Code_word w = block[i];
        if (w >= (Code_word)FUSED_OPCODE_FIRST && w < (Code_word)FUSED_OPCODE_LIMIT) {
            n += pack_run(block + i, out + n);
            i += fused_plain_words(w);
            continue;
        }
        const Opcode_info *info = opcode_info(w);
        const int len = code_instr_words(block + i);
        if (!info || info->layout == OPL_JUMP || info->layout == OPL_VECTOR || len <= 0 || i + len > whole) {
            // Offsets count the words in between: the block stays as it is.
            memcpy(out, block, (size_t)whole * sizeof(Code_word));
            out[whole] = OPP_CHAIN_STOP;
            *chainable = false;
            return whole + 1;
        }
        if (leaves_early(w)) chain = false;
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

std::vector<std::vector<Code_word>> code_unpack_blocks(const Code_word *block) {
    std::vector<std::vector<Code_word>> blocks;
    const int head = 1 + (int)block[0];
    blocks.emplace_back(block, block + head);
    for (const Code_word *ip = block + head;;) {
        std::vector<Code_word> &out = blocks.back();
        const Code_word w = *ip;
        bool element_done;
        if (is_packed(w)) {
            element_done = ends_element(w);
            ip += unpack_run(ip, out);
        } else if (w == OPP_CHAIN_END) {
            out.push_back(OP_END);
            element_done = true;
            ip++;
        } else if (w == OPP_CHAIN_STOP) {
            return blocks;
        } else {
            const int len = code_instr_words(ip);
            const Code_word plain = code_plain_word(w);
            out.push_back(plain);
            for (int k = 1; k < len; k++) out.push_back(ip[k]);
            if (plain == OP_END || plain == OP_RESUME_ELEMENT || len <= 0) return blocks;
            ip += len;
            continue;
        }
        // After a run form's end: the next equation, or the block's stop.
        if (element_done) {
            if (*ip == OPP_CHAIN_STOP || block[0] != 0) return blocks;
            blocks.push_back({0});
        }
    }
}

void code_pack_list(Code_word **list, size_t n, Chunk_pool pool) {
    if (!code_fast_forms) return;
    std::vector<Code_word> packed;  // the run forms, one after another
    std::vector<size_t> starts;     // where each list entry's block starts
    bool chain_open = false;
    for (size_t i = 0; i < n; i++) {
        const size_t at = packed.size();
        const int whole = code_block_words(list[i]);
        packed.resize(at + (size_t)whole + 1);
        bool chainable = false;
        const size_t words = (size_t)code_pack_block(list[i], whole, packed.data() + at, &chainable);
        if (chainable && chain_open) {
            // Joined to the block before: its stop word and this block's
            // loop-count word go.
            memmove(packed.data() + at - 1, packed.data() + at + 1, (words - 1) * sizeof(Code_word));
            packed.resize(at + words - 2);
        } else {
            packed.resize(at + words);
            starts.push_back(at);
        }
        chain_open = chainable;
    }
    const uint64_t bytes = (uint64_t)packed.size() * sizeof(Code_word);
    if (bytes == 0 || bytes > POOL_MAX_REQUEST) return;
    Code_word *arena = (Code_word *)_blk_alloc(pool, (uint32_t)bytes, 1);
    if (!arena) return;
    memcpy(arena, packed.data(), bytes);
    for (size_t k = 0; k < starts.size(); k++) list[k] = arena + starts[k];
    list[starts.size()] = nullptr;
}
