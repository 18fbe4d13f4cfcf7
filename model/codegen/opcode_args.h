// How the arguments of each opcode reach what it calls: as values (floats,
// widened to doubles for a built-in) or raw (the slot's word unchanged: the
// address of a lookup record, a text, a vector-argument record or a data
// series). The code generator must put a raw word exactly where one is
// expected; the code checker and the function-table tests hold it to this.
#pragma once

#include <stdint.h>

struct Opcode_args {
    int8_t taken;    // values the opcode takes from the stack; -1: set by an operand
    uint16_t raw;    // bit k set: argument a_k (a0 the deepest) is raw
};

// The arguments of op. The delay opcodes (130 .. 162) take other arguments
// in initial code (initial true) than in dynamic code. An opcode that is no
// call takes values only; an unknown opcode gives taken 0.
Opcode_args opcode_args(int op, bool initial);
