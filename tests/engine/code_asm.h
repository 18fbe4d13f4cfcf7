// Test support: assembles interpreter code blocks by hand, with labels for
// jump operands, so that tests can run exact opcode sequences.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "model/codegen/code_block.h"

class Code_asm {
public:
    // A block with the given loop counts.
    explicit Code_asm(std::vector<int> loops = {}) {
        words_.push_back((Code_word)loops.size());
        for (int c : loops) words_.push_back((Code_word)c);
    }
    Code_asm &op(int opcode) {
        words_.push_back((Code_word)opcode);
        return *this;
    }
    Code_asm &word(Code_word w) {
        words_.push_back(w);
        return *this;
    }
    Code_asm &num(intptr_t v) { return word((Code_word)v); }
    Code_asm &addr(const void *p) { return word((Code_word)p); }
    Code_asm &push(float f) { return op(OP_PUSH_CONST).word(code_float_word(f)); }
    Code_asm &var(const float *base) { return op(OP_PUSH_VAR).addr(base); }
    Code_asm &dest(float *base) { return op(OP_DEST).addr(base); }
    Code_asm &index_loop(int loop, const int32_t *table, int stride) {
        return op(OP_INDEX_LOOP).num(loop).addr(table).num(stride);
    }
    // A reduction over a range (op 102) of kind, its result into slot, over
    // loops of the given counts; its code follows, ended by end().
    Code_asm &vector(int kind, int slot, std::vector<int> counts) {
        op(OP_VECTOR).num(kind).num(slot).num((intptr_t)counts.size());
        for (int c : counts) num(c);
        return *this;
    }
    Code_asm &vector_loop(int loop, const int32_t *table, int stride) {
        return op(OP_INDEX_VLOOP).num(loop).addr(table).num(stride);
    }
    // A jump opcode whose operand lands on label name.
    Code_asm &jump(int opcode, const std::string &name) {
        op(opcode);
        fixups_[words_.size()] = name;
        return word(0);
    }
    Code_asm &label(const std::string &name) {
        labels_[name] = words_.size();
        return *this;
    }
    Code_asm &end() { return op(OP_END); }
    // The finished words (jump operands resolved).
    std::vector<Code_word> &words() {
        for (auto &f : fixups_) words_[f.first] = (Code_word)(intptr_t)(labels_.at(f.second) - f.first - 1);
        return words_;
    }
    const Code_word *block() { return words().data(); }

private:
    std::vector<Code_word> words_;
    std::map<size_t, std::string> fixups_;
    std::map<std::string, size_t> labels_;
};
