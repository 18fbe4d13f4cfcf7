// The run form of section-list blocks: each fused run is written as its
// packed twin (model/opcodes.h), so a step reads about half the code words
// it would read from the generator's blocks; and the way back, for dumps.
#include <string.h>

#include "model/code_block.h"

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
bool ends_block(Code_word w) {
    const char *shape = fused_shape(w & 0xFFFF);
    return shape && strchr(shape, 'e');
}

}  // namespace

int code_pack_block(const Code_word *block, Code_word *out) {
    const int whole = code_block_words(block);
    const int head = 1 + (int)block[0];
    memcpy(out, block, (size_t)head * sizeof(Code_word));
    int i = head, n = head;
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
            return whole;
        }
        memcpy(out + n, block + i, (size_t)len * sizeof(Code_word));
        n += len;
        i += len;
    }
    return n;
}

std::vector<Code_word> code_unpack_block(const Code_word *block) {
    const int head = 1 + (int)block[0];
    std::vector<Code_word> out(block, block + head);
    for (const Code_word *ip = block + head;;) {
        const Code_word w = *ip;
        if (is_packed(w)) {
            const bool last = ends_block(w);
            ip += unpack_run(ip, out);
            if (last) return out;
            continue;
        }
        const int len = code_instr_words(ip);
        const Code_word plain = code_plain_word(w);
        out.push_back(plain);
        for (int k = 1; k < len; k++) out.push_back(ip[k]);
        if (plain == OP_END || plain == OP_RESUME_ELEMENT || len <= 0) return out;
        ip += len;
    }
}
