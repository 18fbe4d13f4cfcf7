// Interpreter code blocks: the layout of the code that the generator writes
// and the interpreter runs, the records the section lists hold, and the
// helpers that walk code one instruction at a time.
//
// Word width. A code block is an array of pointer-sized words (Code_word,
// uintptr_t). Every word that holds an address (a value base, a position
// table, a flag array, a string, a record, a list of blocks) holds the full
// native pointer, so the interpreter never looks anything up at run time.
// The other words hold small integers; a signed operand (a jump offset, an
// index step) is stored as its two's-complement word; a float constant holds
// its 32 bits in the low half of the word. Code lives only in memory (the run
// pool), so the wider words change nothing stored.
//
// Layout of a block (words):
//   0          n_loops N, 0 .. 8
//   1 .. N     element count of each loop
//   N+1 ..     opcodes with their inline operands (model/codegen/opcodes.h), ended by 0
//
// An Element_code runs one element of an equation (11 words: 0, 88, eight
// loop positions, the address of word N of the equation's block). A
// Simultaneous_block runs a set of equations (4 words: 0, 89 or 95, the
// address of a zero-ended array of blocks, 0).
//
// Equation records keep a 32-bit code word (Eq_record.code): it holds the
// 1-based index of the equation's entry in the run's equation-code table
// (eq_code_of), never an address.
#pragma once

#include <vector>

#include <stdint.h>
#include <string.h>

#include "model/codegen/opcodes.h"

struct Chunk_pool_header;

typedef uintptr_t Code_word;

constexpr int CODE_MAX_LOOPS = 8;

inline uintptr_t code_float_word(float f) { return (uintptr_t)__builtin_bit_cast(uint32_t, f); }
inline float code_word_float(Code_word w) { return __builtin_bit_cast(float, (uint32_t)w); }
inline Code_word code_int_word(intptr_t v) { return (Code_word)v; }
inline intptr_t code_word_int(Code_word w) { return (intptr_t)w; }
inline Code_word code_addr_word(const void *p) { return (Code_word)p; }
template <class T>
inline T *code_word_addr(Code_word w) {
    return (T *)w;
}

// The first code word of a block (after the loop header).
inline const Code_word *code_start(const Code_word *block) { return block + 1 + block[0]; }

// The code of one equation record: one block, or a pair (per-step code and
// initial code) for levels and for ACTIVE INITIAL, SIMULTANEOUS, SAMPLE IF
// TRUE and kind-160 right sides.
struct Eq_code_pair {
    Code_word *code;      // the block, or the per-step block of a pair
    Code_word *initial;   // the initial block of a pair, else null
    int pair;             // 1 when the record's code is a pair
};

constexpr int ELEMENT_CODE_WORDS = 11;
constexpr int SIMULTANEOUS_BLOCK_WORDS = 4;

// The plain opcode a code word stands for: a fused or packed form's first
// instruction (model/codegen/opcodes.h), else the word itself.
inline Code_word code_plain_word(Code_word w) {
    const Fused_form *f = fused_form(w);
    return f ? f->first : w;
}

// Words of the plain run a fused or packed opcode stands for; 0 for any
// other word.
inline int fused_plain_words(Code_word w) {
    const Fused_form *f = fused_form(w);
    return f ? f->plain_words : 0;
}

// Fused forms and run forms are made unless a test turns them off, to
// compare a run with the one the plain code gives.
extern bool code_fast_forms;

// The peephole pass over a checked block's main code (never its vector
// code): marks each fusible run with its fused opcode in place. The block
// keeps its length, operands and jump offsets.
void code_fuse_block(Code_word *block);

// What the passes over finished code (the peephole pass, the packer, the
// walks that measure code) read of each word below INTERNAL_WORD_LIMIT, so
// that one look-up answers for an instruction. The flags tell what the
// word itself is: a fused word has none, a packed or run-form word is no
// instruction (0 words).
enum Code_op_flag : uint8_t {
    COP_JUMP = 1,          // a jump offset follows
    COP_STOP = 2,          // the main code's walk stops: end word, set, resume
    COP_LEAVES_EARLY = 4,  // leaves the element or the block other than
                           // through its end word, or ends the element inside the code
    COP_SHAPE_CHECKED = 8, // the checker reads nothing of it but its opcode
                           // and, for a jump, its offset (no vector code, no
                           // operand that sets its stack effect, no set)
};
struct alignas(2) Code_op {
    int8_t words;   // words of the instruction, opcode included (a fused word:
                    // its plain first instruction's); 0: no opcode; -1: op 102,
                    // whose vector code counts as part of it
    uint8_t flags;  // Code_op_flag bits
};
extern const Code_op *const code_op_table;
// Words of an op 102 instruction with its vector code.
int code_vector_instr_words(const Code_word *ip);

// Number of words of the instruction at ip, opcode included; 0 for a word
// that is no opcode. Vector code inside op 102 counts as part of it.
inline int code_instr_words(const Code_word *ip) {
    const Code_word w = *ip;
    if (w >= (Code_word)INTERNAL_WORD_LIMIT) return 0;
    const int n = code_op_table[w].words;
    return n >= 0 ? n : code_vector_instr_words(ip);
}

// Words of a checked block: its header, its main code up to and with the
// end word (or up to a resume instruction, which leaves the block).
int code_block_words(const Code_word *block);

// The run form of a checked, fused block for a section list: each fused
// run becomes its packed twin, other instructions are copied as they are,
// and OPP_CHAIN_STOP follows. A packed twin's addresses are offsets from
// the base in force: *base on entry (0: none), replaced through an
// OPP_SET_BASE where it does not reach; *base is the one in force at the
// end. A block with jumps or vector code is copied whole (their offsets
// count words), as is one with a run whose addresses lie too far apart for
// any one base. chainable tells whether the block is one element whose
// code always runs to its end word, which then goes on (OPP_CHAIN_END):
// such blocks may follow one another in one run-form block. whole is
// code_block_words(block); out has room for whole + 1 words; returns the
// words written, never more.
int code_pack_block(const Code_word *block, int whole, Code_word *out, bool *chainable, Code_word *base);

// Puts the n blocks of a zero-ended section list into their run form, one
// after another in the order they run, in one piece of pool: a step reads
// its code as one short stream, and one-element blocks that allow it share
// one block, so a step goes from one equation to the next without going
// back to the list (the list gets shorter). Nothing writes into code after
// generation and jumps inside a block are relative, so a copy runs as its
// original does; the originals stay for the records that point at them. A
// list too large for one piece keeps its originals.
void code_pack_list(Code_word **list, size_t n, Chunk_pool_header *pool);

// The plain blocks a run-form block stands for, one per equation it holds
// (fused words come back as their plain opcodes); a block that is no run
// form comes back as it is, up to its end.
std::vector<std::vector<Code_word>> code_unpack_blocks(const Code_word *block);
// The same into the first n (returned) vectors of blocks, whose storage is
// kept from one call to the next (for callers that unpack many blocks).
size_t code_unpack_blocks(const Code_word *block, std::vector<std::vector<Code_word>> &blocks);

// Target of the jump whose operand is at operand.
inline const Code_word *code_jump_target(const Code_word *operand) {
    return operand + 1 + code_word_int(*operand);
}

// Result of checking a block's code.
struct Code_check {
    int ok;               // 1: well formed and within the value stack
    int max_depth;        // deepest value stack the code needs (main code)
    int vector_depth;     // deepest stack of any vector code inside it
    int bad_word;         // index of the offending word when not ok, else -1
    const char *reason;   // what is wrong when not ok
};

// Walks the code of a block (from its first code word to its end word) with
// the stack effects of the opcode table, following the jumps: every word is
// an opcode or an operand, jumps land on instructions ahead of them with the
// same depth on every path, no instruction takes more than the stack holds,
// and the depth never passes VALUE_STACK_SLOTS. words bounds the block.
// Generated code holds plain opcodes only: any internal form (a fused or
// packed word) is refused unless fused_words allows the peephole pass's
// fused words, each over the plain run its shape spells.
Code_check code_check_block(const Code_word *block, int words, bool fused_words = false);
// Checks generated code as code_check_block does and, when it passes,
// copies it into take(words) (*out; null when refused) and runs the
// peephole pass on the copy as code_fuse_block does. Code of a shape met
// before, whose instructions are all COP_SHAPE_CHECKED and whose end word
// is its last, takes the verdict and the pass's words kept for the shape:
// the checker would read the same opcodes and offsets at the same places.
Code_check code_check_and_fuse(const Code_word *block, int words, Code_word *(*take)(size_t words), Code_word **out);
// The first part of code_check_block alone (the words, the jumps and the
// stack depths, not which slots hold addresses): enough for code made from
// blocks that passed code_check_block when they were generated.
Code_check code_check_shape(const Code_word *block, int words, bool fused_words = false);

// An internal form that a checking build found unsound: reports the block
// and ends the process (a fault of the passes, never of a model).
[[noreturn]] void code_internal_fault(const char *what, const Code_word *block);
