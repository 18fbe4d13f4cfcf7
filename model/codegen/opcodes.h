// The interpreter's opcode table: every opcode's number, name, inline
// operands and stack effect, in one list that the code generator, the
// interpreter, the code checker and the code dump all read.
//
// The numbers are stored data (a built-in function's symbol in a model file
// carries its function number, which is the opcode of every built-in that
// compiles to one opcode), so they can never be renumbered.
//
// Operand layouts (the inline words after the opcode):
//   OPL_NONE      nothing
//   OPL_FLOAT     one word: the bits of a 32-bit float
//   OPL_ADDR      one word: an address (pointer-sized)
//   OPL_INT       one word: an integer (count, index, kind)
//   OPL_JUMP      one word: a signed jump offset (target = operand index + 1 + offset)
//   OPL_INDEX     three words: loop number, position table address, stride
//   OPL_VECARG    two words: vector-argument record index, value base
//   OPL_RESUME    nine words: eight loop counter values, resume address
//   OPL_VECTOR    reduction kind, result slot, loop count M, M counts, then
//                 vector code ended by its own 0 word
//   OPL_EXTERNAL  three words: argument count, function number, symbol index
//   OPL_DELAY     three words: delay base, mode, value base (ops 130..162)
//   OPL_DELAY_K   three words: kind, delay base, value base (ops 26, 66)
//   OPL_DELAY_S   two words: delay base, value base (op 8)
//   OPL_COMPARE   two words: node kind, comparison record address (op 105)
//
// Stack effect: values taken and values left. STACK_SPECIAL marks opcodes
// whose effect depends on an operand or on a branch; the code checker
// (code_check.cpp) knows each of them.
#pragma once

#include <stdint.h>

enum Operand_layout : uint8_t {
    OPL_NONE,
    OPL_FLOAT,
    OPL_ADDR,
    OPL_INT,
    OPL_JUMP,
    OPL_INDEX,
    OPL_VECARG,
    OPL_RESUME,
    OPL_VECTOR,
    OPL_EXTERNAL,
    OPL_DELAY,
    OPL_DELAY_K,
    OPL_DELAY_S,
    OPL_COMPARE,
};

constexpr int8_t STACK_SPECIAL = -1;

// Where an opcode may stand: in main code, in vector code, or both.
enum Opcode_place : uint8_t {
    IN_MAIN = 1,
    IN_VECTOR = 2,
    IN_BOTH = 3,
};

// X(number, NAME, operand layout, taken, left, place)
#define KES_OPCODES(X)                                   \
    /* structure, addressing and values */               \
    X(0, OP_END, OPL_NONE, 1, 0, IN_BOTH)                \
    X(3, OP_PUSH_CONST, OPL_FLOAT, 0, 1, IN_BOTH)        \
    X(5, OP_PUSH_INDEX, OPL_NONE, 0, 1, IN_BOTH)         \
    X(86, OP_PUSH_WORD, OPL_ADDR, 0, 1, IN_BOTH)         \
    X(87, OP_PUSH_LOOKUP, OPL_INT, 0, 1, IN_BOTH)        \
    X(90, OP_PUSH_TEXT, OPL_INT, 0, 1, IN_BOTH)          \
    X(91, OP_INDEX_LOOP, OPL_INDEX, 0, 0, IN_BOTH)       \
    X(92, OP_INDEX_ADD, OPL_INT, 0, 0, IN_BOTH)          \
    X(96, OP_PUSH_VECARG, OPL_VECARG, 0, 1, IN_BOTH)     \
    X(97, OP_PUSH_DATA_VAR, OPL_ADDR, 0, 1, IN_BOTH)     \
    X(99, OP_PUSH_VAR, OPL_ADDR, 0, 1, IN_BOTH)          \
    X(100, OP_DEST, OPL_ADDR, 0, 0, IN_BOTH)             \
    X(98, OP_DEST_DATA, OPL_ADDR, 0, 0, IN_BOTH)         \
    X(4, OP_DEST_TEST, OPL_INT, 0, 0, IN_MAIN)           \
    X(181, OP_SKIP_ELEMENT, OPL_ADDR, 0, 0, IN_MAIN)     \
    X(88, OP_RESUME_ELEMENT, OPL_RESUME, 0, 0, IN_BOTH)  \
    X(102, OP_VECTOR, OPL_VECTOR, 0, 0, IN_BOTH)         \
    /* arithmetic */                                     \
    X(48, OP_ADD, OPL_NONE, 2, 1, IN_BOTH)               \
    X(43, OP_SUB, OPL_NONE, 2, 1, IN_BOTH)               \
    X(75, OP_MUL, OPL_NONE, 2, 1, IN_BOTH)               \
    X(17, OP_DIV, OPL_NONE, 2, 1, IN_BOTH)               \
    X(69, OP_DIV_REV, OPL_NONE, 2, 1, IN_BOTH)           \
    X(20, OP_POW, OPL_NONE, 2, 1, IN_BOTH)               \
    X(49, OP_POWER, OPL_NONE, 2, 1, IN_BOTH)             \
    X(80, OP_NEG, OPL_NONE, 1, 1, IN_BOTH)               \
    X(7, OP_ABS, OPL_NONE, 1, 1, IN_BOTH)                \
    X(40, OP_MAX, OPL_NONE, 2, 1, IN_BOTH)               \
    X(42, OP_MIN, OPL_NONE, 2, 1, IN_BOTH)               \
    X(28, OP_INTEGER, OPL_NONE, 1, 1, IN_BOTH)           \
    X(44, OP_MODULO, OPL_NONE, 2, 1, IN_BOTH)            \
    X(51, OP_QUANTUM, OPL_NONE, 2, 1, IN_BOTH)           \
    X(67, OP_SQRT, OPL_NONE, 1, 1, IN_BOTH)              \
    X(19, OP_EXP, OPL_NONE, 1, 1, IN_BOTH)               \
    X(32, OP_LN, OPL_NONE, 1, 1, IN_BOTH)                \
    X(33, OP_LOG, OPL_NONE, 2, 1, IN_BOTH)               \
    X(13, OP_COS, OPL_NONE, 1, 1, IN_BOTH)               \
    X(14, OP_COSH, OPL_NONE, 1, 1, IN_BOTH)              \
    X(64, OP_SIN, OPL_NONE, 1, 1, IN_BOTH)               \
    X(65, OP_SINH, OPL_NONE, 1, 1, IN_BOTH)              \
    X(71, OP_TAN, OPL_NONE, 1, 1, IN_BOTH)               \
    X(72, OP_TANH, OPL_NONE, 1, 1, IN_BOTH)              \
    X(11, OP_ATAN, OPL_NONE, 1, 1, IN_BOTH)              \
    X(123, OP_ACOS, OPL_NONE, 1, 1, IN_BOTH)             \
    X(124, OP_ASIN, OPL_NONE, 1, 1, IN_BOTH)             \
    X(148, OP_GAMMA_LN, OPL_NONE, 1, 1, IN_BOTH)         \
    /* comparison and logic */                           \
    X(18, OP_EQ, OPL_NONE, 2, 1, IN_BOTH)                \
    X(45, OP_NE, OPL_NONE, 2, 1, IN_BOTH)                \
    X(38, OP_LT, OPL_NONE, 2, 1, IN_BOTH)                \
    X(31, OP_LE, OPL_NONE, 2, 1, IN_BOTH)                \
    X(25, OP_GT, OPL_NONE, 2, 1, IN_BOTH)                \
    X(24, OP_GE, OPL_NONE, 2, 1, IN_BOTH)                \
    X(46, OP_NOT, OPL_NONE, 1, 1, IN_BOTH)               \
    X(117, OP_AND, OPL_NONE, 2, 1, IN_MAIN)              \
    X(118, OP_OR, OPL_NONE, 2, 1, IN_MAIN)               \
    /* jumps */                                          \
    X(30, OP_JUMP, OPL_JUMP, 0, 0, IN_BOTH)              \
    X(23, OP_JUMP_IF_ZERO, OPL_JUMP, 1, 0, IN_BOTH)      \
    X(10, OP_AND_SKIP, OPL_JUMP, STACK_SPECIAL, 0, IN_BOTH) \
    X(47, OP_OR_SKIP, OPL_JUMP, STACK_SPECIAL, 0, IN_BOTH)  \
    X(82, OP_SKIP_IF_TINY, OPL_JUMP, STACK_SPECIAL, 0, IN_BOTH) \
    X(84, OP_ZERO_IF_TINY, OPL_JUMP, 1, 1, IN_BOTH)      \
    /* equation-kind operations */                       \
    X(85, OP_KEEP_GAME, OPL_NONE, 1, 1, IN_BOTH)         \
    X(93, OP_KEEP_OVERRIDE, OPL_NONE, 1, 1, IN_BOTH)     \
    X(81, OP_SAMPLE, OPL_NONE, 2, 1, IN_BOTH)            \
    X(73, OP_AT_LEAST_CURRENT, OPL_NONE, 1, 1, IN_MAIN)  \
    X(78, OP_AT_MOST_CURRENT, OPL_NONE, 1, 1, IN_MAIN)   \
    X(74, OP_ABOVE_CURRENT, OPL_NONE, 1, 1, IN_MAIN)     \
    X(79, OP_BELOW_CURRENT, OPL_NONE, 1, 1, IN_MAIN)     \
    /* data-equation operations */                       \
    X(83, OP_SET_FALLBACK, OPL_NONE, 1, 0, IN_BOTH)      \
    X(1, OP_DATA_RESULT, OPL_NONE, 1, 1, IN_BOTH)        \
    X(15, OP_DATA_MODE_A, OPL_NONE, 1, 1, IN_BOTH)       \
    X(16, OP_DATA_MODE_B, OPL_NONE, 1, 1, IN_BOTH)       \
    X(77, OP_DATA_SHIFT, OPL_NONE, 2, 1, IN_BOTH)        \
    /* calls of built-in functions */                    \
    X(70, OP_TABLE, OPL_INT, 1, 1, IN_BOTH)              \
    X(34, OP_LOOKUP_AREA, OPL_NONE, 3, 1, IN_BOTH)       \
    X(35, OP_LOOKUP_BACKWARD, OPL_NONE, 2, 1, IN_BOTH)   \
    X(36, OP_LOOKUP_EXTRAPOLATE, OPL_NONE, 2, 1, IN_BOTH) \
    X(37, OP_LOOKUP_FORWARD, OPL_NONE, 2, 1, IN_BOTH)    \
    X(153, OP_LOOKUP_INVERT, OPL_NONE, 2, 1, IN_BOTH)    \
    X(158, OP_LOOKUP_SLOPE, OPL_NONE, 3, 1, IN_BOTH)     \
    X(41, OP_MESSAGE, OPL_NONE, 2, 1, IN_BOTH)           \
    X(50, OP_PULSE, OPL_NONE, 2, 1, IN_BOTH)             \
    X(147, OP_PULSE_TRAIN, OPL_NONE, 4, 1, IN_BOTH)      \
    X(52, OP_RAMP, OPL_NONE, 3, 1, IN_BOTH)              \
    X(68, OP_STEP, OPL_NONE, 2, 1, IN_BOTH)              \
    X(76, OP_TIME_BASE, OPL_NONE, 2, 1, IN_BOTH)         \
    X(129, OP_GET_DATA_AT_TIME, OPL_NONE, 2, 1, IN_BOTH) \
    X(149, OP_GET_DATA_BETWEEN_TIMES, OPL_NONE, 3, 1, IN_BOTH) \
    X(150, OP_GET_DATA_FIRST_TIME, OPL_NONE, 1, 1, IN_BOTH) \
    X(151, OP_GET_DATA_LAST_TIME, OPL_NONE, 1, 1, IN_BOTH) \
    X(152, OP_GET_DATA_TOTAL_POINTS, OPL_NONE, 1, 1, IN_BOTH) \
    X(163, OP_GET_DATA_ATTRIBUTE_163, OPL_NONE, 3, 1, IN_BOTH) \
    X(164, OP_GET_DATA_ATTRIBUTE_164, OPL_NONE, 3, 1, IN_BOTH) \
    X(165, OP_GET_DATA_ATTRIBUTE_165, OPL_NONE, 3, 1, IN_BOTH) \
    X(166, OP_GET_DATA_ATTRIBUTE_166, OPL_NONE, 3, 1, IN_BOTH) \
    X(180, OP_GET_DATA_ATTRIBUTE_180, OPL_NONE, 3, 1, IN_BOTH) \
    X(182, OP_GET_TIME_VALUE, OPL_NONE, 3, 1, IN_BOTH)   \
    X(137, OP_QUEUE_INFO_137, OPL_NONE, 1, 1, IN_BOTH)   \
    X(140, OP_QUEUE_INFO_140, OPL_NONE, 1, 1, IN_BOTH)   \
    X(141, OP_QUEUE_INFO_141, OPL_NONE, 1, 1, IN_BOTH)   \
    X(139, OP_QUEUE_INFO_139, OPL_NONE, 2, 1, IN_BOTH)   \
    X(142, OP_QUEUE_INFO_142, OPL_NONE, 2, 1, IN_BOTH)   \
    X(144, OP_QUEUE_INFO_144, OPL_NONE, 2, 1, IN_BOTH)   \
    X(138, OP_QUEUE_INFO_138, OPL_NONE, 3, 1, IN_BOTH)   \
    X(143, OP_QUEUE_INFO_143, OPL_NONE, 3, 1, IN_BOTH)   \
    X(53, OP_RANDOM_0_1, OPL_NONE, 0, 1, IN_BOTH)        \
    X(61, OP_RANDOM_UNIFORM, OPL_NONE, 3, 1, IN_BOTH)    \
    X(58, OP_RANDOM_NORMAL, OPL_NONE, 5, 1, IN_BOTH)     \
    X(56, OP_RANDOM_EXPONENTIAL, OPL_NONE, 5, 1, IN_BOTH) \
    X(57, OP_RANDOM_GAMMA, OPL_NONE, 6, 1, IN_BOTH)      \
    X(59, OP_RANDOM_POISSON, OPL_NONE, 6, 1, IN_BOTH)    \
    X(60, OP_RANDOM_TRIANGULAR, OPL_NONE, 6, 1, IN_BOTH) \
    X(62, OP_RANDOM_WEIBULL, OPL_NONE, 6, 1, IN_BOTH)    \
    X(54, OP_RANDOM_BETA, OPL_NONE, 7, 1, IN_BOTH)       \
    X(55, OP_RANDOM_BINOMIAL, OPL_NONE, 7, 1, IN_BOTH)   \
    X(104, OP_RANDOM_NEGATIVE_BINOMIAL, OPL_NONE, 7, 1, IN_BOTH) \
    X(120, OP_RANDOM_LOOKUP, OPL_NONE, 6, 1, IN_BOTH)    \
    X(119, OP_VECTOR_ELM_MAP, OPL_NONE, 2, 1, IN_BOTH)   \
    X(177, OP_VECTOR_LOOKUP, OPL_NONE, 5, 1, IN_BOTH)    \
    X(155, OP_VECTOR_SORT_ORDER, OPL_NONE, 3, 1, IN_MAIN) \
    X(173, OP_VECTOR_RANK, OPL_NONE, 3, 1, IN_MAIN)      \
    X(156, OP_VECTOR_REORDER, OPL_NONE, 3, 1, IN_MAIN)   \
    X(63, OP_SHIFT_IF_TRUE, OPL_NONE, 5, 1, IN_MAIN)     \
    X(169, OP_ALLOCATE_AVAILABLE, OPL_NONE, 4, 1, IN_MAIN) \
    X(122, OP_ALLOCATE_BY_PRIORITY, OPL_NONE, 6, 1, IN_MAIN) \
    X(39, OP_MARKETP, OPL_NONE, 5, 1, IN_MAIN)           \
    X(9, OP_ALLOC_P, OPL_NONE, 4, 1, IN_MAIN)            \
    X(170, OP_FIND_MARKET_PRICE, OPL_NONE, 4, 1, IN_MAIN) \
    X(171, OP_MARKET_DS_1, OPL_NONE, 3, 1, IN_MAIN)      \
    X(172, OP_MARKET_DS_0, OPL_NONE, 3, 1, IN_MAIN)      \
    X(254, OP_MARKET_MATCH, OPL_NONE, 8, 1, IN_MAIN)     \
    X(29, OP_INVERT_MATRIX, OPL_NONE, 3, 1, IN_MAIN)     \
    X(22, OP_FIND_ZERO, OPL_NONE, 10, 1, IN_MAIN)        \
    X(21, OP_EXTERNAL, OPL_EXTERNAL, STACK_SPECIAL, 1, IN_BOTH) \
    /* delay and integration state */                    \
    X(26, OP_DELAY_INIT, OPL_DELAY_K, 3, 1, IN_MAIN)     \
    X(66, OP_SINTEG_INIT, OPL_DELAY_K, 6, 1, IN_MAIN)    \
    X(8, OP_DELAY_STORE, OPL_DELAY_S, 2, 1, IN_MAIN)     \
    X(130, OP_DELAY_FLOW, OPL_DELAY, STACK_SPECIAL, 1, IN_MAIN) \
    X(135, OP_DELAY_STAGE_135, OPL_DELAY, STACK_SPECIAL, 1, IN_MAIN) \
    X(145, OP_DELAY_STAGE_145, OPL_DELAY, STACK_SPECIAL, 1, IN_MAIN) \
    X(131, OP_DELAY_PIPELINE, OPL_DELAY, STACK_SPECIAL, 1, IN_MAIN) \
    X(132, OP_DELAY_FIXED_PIPELINE, OPL_DELAY, STACK_SPECIAL, 1, IN_MAIN) \
    X(133, OP_QUEUE_FIFO, OPL_DELAY, STACK_SPECIAL, 1, IN_MAIN) \
    X(134, OP_QUEUE_ATTRIBUTED, OPL_DELAY, STACK_SPECIAL, 1, IN_MAIN) \
    X(136, OP_DELAY_PROFILE, OPL_DELAY, STACK_SPECIAL, 1, IN_MAIN) \
    X(154, OP_CONVEYOR, OPL_DELAY, STACK_SPECIAL, 1, IN_MAIN) \
    X(157, OP_DELAY_BATCH, OPL_DELAY, STACK_SPECIAL, 1, IN_MAIN) \
    X(159, OP_RATE_OF_RETURN, OPL_DELAY, STACK_SPECIAL, 1, IN_MAIN) \
    X(160, OP_DEPRECIATE_BY_PERIOD, OPL_DELAY, STACK_SPECIAL, 1, IN_MAIN) \
    X(161, OP_DEPRECIATE_BY_LIFE, OPL_DELAY, STACK_SPECIAL, 1, IN_MAIN) \
    X(162, OP_DISCOUNTED_SUM, OPL_DELAY, STACK_SPECIAL, 1, IN_MAIN) \
    /* simultaneous sets */                              \
    X(89, OP_SIMULTANEOUS, OPL_ADDR, 0, 0, IN_MAIN)      \
    X(95, OP_SOLVE_LOOP, OPL_ADDR, 0, 0, IN_MAIN)        \
    /* plausitest operations */                          \
    X(2, OP_CHECK_TRANSITION, OPL_ADDR, 0, 0, IN_MAIN)   \
    X(6, OP_DO_TRANSITION, OPL_ADDR, 0, 0, IN_MAIN)      \
    X(12, OP_TEST_ACTIVE, OPL_INT, 0, 0, IN_MAIN)        \
    X(27, OP_TEST_HOLDS, OPL_NONE, 1, 0, IN_MAIN)        \
    X(103, OP_TEST_ALL, OPL_INT, 1, 1, IN_MAIN)          \
    X(105, OP_TEST_COMPARE, OPL_COMPARE, 2, 1, IN_MAIN)  \
    X(107, OP_PTEST_STEP_107, OPL_ADDR, 5, 1, IN_MAIN)   \
    X(113, OP_PTEST_STEP_113, OPL_ADDR, 5, 1, IN_MAIN)   \
    X(109, OP_PTEST_STEP_109, OPL_ADDR, 4, 1, IN_MAIN)   \
    X(111, OP_PTEST_STEP_111, OPL_ADDR, 4, 1, IN_MAIN)   \
    X(115, OP_PTEST_STEP_115, OPL_ADDR, 4, 1, IN_MAIN)   \
    X(108, OP_PTEST_CHECK_108, OPL_ADDR, 6, 1, IN_MAIN)  \
    X(114, OP_PTEST_CHECK_114, OPL_ADDR, 6, 1, IN_MAIN)  \
    X(110, OP_PTEST_CHECK_110, OPL_ADDR, 5, 1, IN_MAIN)  \
    X(112, OP_PTEST_CHECK_112, OPL_ADDR, 5, 1, IN_MAIN)  \
    X(116, OP_PTEST_CHECK_116, OPL_ADDR, 5, 1, IN_MAIN)  \
    /* vector code only */                               \
    X(94, OP_INDEX_VLOOP, OPL_INDEX, 0, 0, IN_VECTOR)    \
    X(101, OP_PUSH_DATA_VAR_V, OPL_ADDR, 0, 1, IN_VECTOR) \
    X(178, OP_VRESTART, OPL_JUMP, 3, 0, IN_VECTOR)       \
    X(179, OP_VFILTER, OPL_NONE, 1, 1, IN_VECTOR)

enum Opcode : uint8_t {
#define KES_OPCODE_ENUM(num, name, layout, taken, left, place) name = num,
    KES_OPCODES(KES_OPCODE_ENUM)
#undef KES_OPCODE_ENUM
};

// The highest opcode number; words above it are never opcodes.
constexpr int OPCODE_LIMIT = 255;

struct Opcode_info {
    const char *name;       // null: not an opcode
    Operand_layout layout;
    int8_t taken;           // STACK_SPECIAL: depends on operands or branch
    int8_t left;
    uint8_t place;          // Opcode_place bits; 0: not an opcode
};

// Indexed by opcode number 0 .. 254.
extern const Opcode_info *const opcode_table;

inline const Opcode_info *opcode_info(uintptr_t word) {
    return word < (uintptr_t)OPCODE_LIMIT && opcode_table[word].place ? &opcode_table[word] : nullptr;
}

// ------------------------------------------------------------ fused forms
// INTERNAL ONLY. Superinstructions of the main interpreter, numbered from
// 256 up, outside the stored table (0 .. 254): never written to a file,
// never read from one, never placed in vector code. The peephole pass
// (code_fuse_block) rewrites only the opcode word of the first instruction
// of a fusible run; every operand and every later word stays as the
// generator wrote it, so a jump into the run still finds the plain
// instructions and the code keeps its length. The checker and the dump
// read a fused word as its plain first opcode (code_plain_word), so both
// see the unfused code.
//
// One row per form: X(NAME, run, shape, properties, twins, operation,
// second operation). Everything else about the forms (their words, the
// peephole pass's choices, the packer's layout, the checker's and the
// dump's reading, the interpreter's handlers) is worked out from the rows.
//
// shape: the run's plain instructions, d OP_DEST, v OP_PUSH_VAR,
//   c OP_PUSH_CONST, o the operation (a binary operation of the plain
//   code: the four basic ones, MIN and MAX, a comparison; the second o:
//   the second operation), e OP_END. The run's operands (constants and addresses)
//   are taken in the order of the shape; the first address takes the
//   element index register, as its plain instruction does.
// run: what the interpreter's handler does with them (op: the operation,
//   as its plain instruction computes it)
//   PUSH_TWO        push first op second                      (vvo vco cvo)
//   ON_TOP          top = top op operand                      (vo co)
//   ON_TOP_END      store top op operand, element done        (voe coe)
//   ON_STACK_END    store below-top op top, element done      (oe)
//   DEST_PUSH_TWO   set the destination, then as PUSH_TWO     (dvvo)
//   DEST_PUSH       set the destination, push the variable    (dv)
//   PAIR_END        store (top op k1) op2 k2, element done    (cocoe)
//   The _END runs store their result as the end word does (a float store
//   moves the bits unchanged) and go on with the next element.
// properties:
//   FP_KEEPS_TOP       leaves its value on top and also in the register
//   FP_READS_REGISTER  takes the top from the register, not the stack: the
//                      pass gives such a form only to a run that
//                      straight-line code reaches from a FP_KEEPS_TOP run,
//                      with no jump landing between the two
// twins: each form has a long packed twin (OPP_), which only the run copies
//   of section lists hold (code_pack_block); TWIN_SHORT forms, which hold
//   an address and whose operands fit in one word, also have a short one
//   (OPS_). An _END twin takes the place
//   of the end word too. Their addresses count from the base the last
//   OPP_SET_BASE set. The long twin holds each operand as 32 bits (an
//   address as a signed byte offset): the high half of its first word,
//   whose low bits hold the opcode, then the low and high halves of a
//   second word when there are more. The short twin is one word: after the
//   16-bit opcode, each address as a signed 16-bit offset in floats and
//   each constant as its 32 bits; it serves runs whose addresses all lie
//   within 128 KB of the base.
#define KES_FUSED_FORMS(X)                                                                  \
    KES_FUSED_EACH_OPERATION(X, VV, PUSH_TWO, "vvo", FP_KEEPS_TOP, TWIN_SHORT)              \
    KES_FUSED_EACH_OPERATION(X, VC, PUSH_TWO, "vco", FP_KEEPS_TOP, TWIN_SHORT)              \
    KES_FUSED_EACH_OPERATION(X, CV, PUSH_TWO, "cvo", FP_KEEPS_TOP, TWIN_SHORT)              \
    KES_FUSED_EACH_OPERATION(X, V, ON_TOP, "vo", FP_KEEPS_TOP, TWIN_SHORT)                  \
    KES_FUSED_EACH_OPERATION(X, V_A, ON_TOP, "vo", FP_KEEPS_TOP | FP_READS_REGISTER, TWIN_SHORT) \
    KES_FUSED_EACH_OPERATION(X, C, ON_TOP, "co", FP_KEEPS_TOP, TWIN_LONG)                   \
    KES_FUSED_EACH_OPERATION(X, C_A, ON_TOP, "co", FP_KEEPS_TOP | FP_READS_REGISTER, TWIN_LONG) \
    KES_FUSED_EACH_OPERATION(X, V_END, ON_TOP_END, "voe", 0, TWIN_SHORT)                    \
    KES_FUSED_EACH_OPERATION(X, V_END_A, ON_TOP_END, "voe", FP_READS_REGISTER, TWIN_SHORT)  \
    KES_FUSED_EACH_OPERATION(X, C_END, ON_TOP_END, "coe", 0, TWIN_LONG)                     \
    KES_FUSED_EACH_OPERATION(X, C_END_A, ON_TOP_END, "coe", FP_READS_REGISTER, TWIN_LONG)   \
    KES_FUSED_EACH_OPERATION(X, END, ON_STACK_END, "oe", 0, TWIN_LONG)                      \
    KES_FUSED_EACH_OPERATION(X, END_A, ON_STACK_END, "oe", FP_READS_REGISTER, TWIN_LONG)    \
    KES_FUSED_EACH_OPERATION(X, DEST_VV, DEST_PUSH_TWO, "dvvo", FP_KEEPS_TOP, TWIN_SHORT)   \
    KES_FUSED_EACH_OPERATION(X, DEST_VC, DEST_PUSH_TWO, "dvco", FP_KEEPS_TOP, TWIN_LONG)    \
    KES_FUSED_EACH_OPERATION(X, DEST_CV, DEST_PUSH_TWO, "dcvo", FP_KEEPS_TOP, TWIN_LONG)    \
    X(DEST_V, DEST_PUSH, "dv", FP_KEEPS_TOP, TWIN_SHORT, 0, 0)                              \
    KES_FUSED_EACH_COMPARISON(X, VV, PUSH_TWO, "vvo", FP_KEEPS_TOP, TWIN_SHORT)             \
    KES_FUSED_EACH_COMPARISON(X, VC, PUSH_TWO, "vco", FP_KEEPS_TOP, TWIN_SHORT)             \
    KES_FUSED_EACH_COMPARISON(X, CV, PUSH_TWO, "cvo", FP_KEEPS_TOP, TWIN_SHORT)             \
    KES_FUSED_EACH_COMPARISON(X, DEST_VV, DEST_PUSH_TWO, "dvvo", FP_KEEPS_TOP, TWIN_SHORT)  \
    KES_FUSED_PAIRS(X, ADD, OP_ADD)                                                         \
    KES_FUSED_PAIRS(X, SUB, OP_SUB)                                                         \
    KES_FUSED_PAIRS(X, MUL, OP_MUL)                                                         \
    KES_FUSED_PAIRS(X, DIV, OP_DIV)
// One form of a kind, with one operation.
#define KES_FUSED_WITH(X, OPERATION, KIND, run, shape, properties, twins) \
    X(KIND##_##OPERATION, run, shape, properties, twins, OP_##OPERATION, 0)
// A kind of run with each of the four basic operations, MIN and MAX.
#define KES_FUSED_EACH_OPERATION(X, ...)                                    \
    KES_FUSED_WITH(X, ADD, __VA_ARGS__) KES_FUSED_WITH(X, SUB, __VA_ARGS__) \
    KES_FUSED_WITH(X, MUL, __VA_ARGS__) KES_FUSED_WITH(X, DIV, __VA_ARGS__) \
    KES_FUSED_WITH(X, MIN, __VA_ARGS__) KES_FUSED_WITH(X, MAX, __VA_ARGS__)
// A kind of run with each comparison.
#define KES_FUSED_EACH_COMPARISON(X, ...)                                 \
    KES_FUSED_WITH(X, EQ, __VA_ARGS__) KES_FUSED_WITH(X, NE, __VA_ARGS__) \
    KES_FUSED_WITH(X, LT, __VA_ARGS__) KES_FUSED_WITH(X, LE, __VA_ARGS__) \
    KES_FUSED_WITH(X, GT, __VA_ARGS__) KES_FUSED_WITH(X, GE, __VA_ARGS__)
// The pair forms: the register's value, the first operation with one
// constant, the second with another, stored as the end word does (a C_A
// run and a C_END_A run, the second entered straight from the first).
#define KES_FUSED_PAIRS(X, NAME, first)                                                     \
    X(CC_END_A_##NAME##_ADD, PAIR_END, "cocoe", FP_READS_REGISTER, TWIN_LONG, first, OP_ADD) \
    X(CC_END_A_##NAME##_SUB, PAIR_END, "cocoe", FP_READS_REGISTER, TWIN_LONG, first, OP_SUB) \
    X(CC_END_A_##NAME##_MUL, PAIR_END, "cocoe", FP_READS_REGISTER, TWIN_LONG, first, OP_MUL) \
    X(CC_END_A_##NAME##_DIV, PAIR_END, "cocoe", FP_READS_REGISTER, TWIN_LONG, first, OP_DIV)
// KES_IF_<twins>(...): its arguments for a form with a short twin, else nothing.
#define KES_IF_TWIN_SHORT(...) __VA_ARGS__
#define KES_IF_TWIN_LONG(...)

enum Fused_property : uint8_t {
    FP_KEEPS_TOP = 1,
    FP_READS_REGISTER = 2,
};

// The forms, numbered in the order of the table.
enum Fused_form_number : uint8_t {
#define KES_FUSED_FORM_NUMBER(NAME, run, shape, properties, twins, op, op2) FF_##NAME,
    KES_FUSED_FORMS(KES_FUSED_FORM_NUMBER)
#undef KES_FUSED_FORM_NUMBER
    FUSED_FORM_COUNT
};

// The internal words: the fused forms (OPF_), their long twins (OPP_),
// the short twins (OPS_), and three words of the run form only. In a run
// form the equations of consecutive one-element blocks follow one another
// in one block: the end of each (an _END twin, or OPP_CHAIN_END where the
// plain end word stood) goes on with the next word, and OPP_CHAIN_STOP
// ends the block. OPP_SET_BASE (one operand word: the base) sets the base
// the packed twins' addresses count from (model/codegen/code_block.h).
enum Internal_word : uint16_t {
    INTERNAL_WORD_BEFORE = 255,
#define KES_FUSED_WORD(NAME, run, shape, properties, twins, op, op2) OPF_##NAME,
#define KES_PACKED_WORD(NAME, run, shape, properties, twins, op, op2) OPP_##NAME,
#define KES_SHORT_WORD(NAME, run, shape, properties, twins, op, op2) KES_IF_##twins(OPS_##NAME, )
    KES_FUSED_FORMS(KES_FUSED_WORD)
    KES_FUSED_FORMS(KES_PACKED_WORD)
    KES_FUSED_FORMS(KES_SHORT_WORD)
    OPP_CHAIN_END,
    OPP_CHAIN_STOP,
    OPP_SET_BASE,
    INTERNAL_WORD_LIMIT
#undef KES_FUSED_WORD
#undef KES_PACKED_WORD
#undef KES_SHORT_WORD
};
constexpr int INTERNAL_WORD_FIRST = INTERNAL_WORD_BEFORE + 1;
static_assert(INTERNAL_WORD_FIRST > OPCODE_LIMIT, "internal words lie above the stored opcodes");

// What an internal word is.
enum Internal_kind : uint8_t {
    IW_FUSED,   // a fused form, in a block the peephole pass marked
    IW_PACKED,  // a long packed twin, in run forms only
    IW_SHORT,   // a short packed twin, in run forms only
    IW_RUN,     // OPP_CHAIN_END, OPP_CHAIN_STOP or OPP_SET_BASE
};
struct Internal_word_info {
    uint8_t kind;  // Internal_kind
    uint8_t form;  // the form of a twin, else 0
};
inline constexpr Internal_word_info INTERNAL_WORDS[] = {
#define KES_FUSED_INFO(NAME, run, shape, properties, twins, op, op2) {IW_FUSED, FF_##NAME},
#define KES_PACKED_INFO(NAME, run, shape, properties, twins, op, op2) {IW_PACKED, FF_##NAME},
#define KES_SHORT_INFO(NAME, run, shape, properties, twins, op, op2) KES_IF_##twins({IW_SHORT, FF_##NAME}, )
    KES_FUSED_FORMS(KES_FUSED_INFO)
    KES_FUSED_FORMS(KES_PACKED_INFO)
    KES_FUSED_FORMS(KES_SHORT_INFO)
    {IW_RUN, 0},
    {IW_RUN, 0},
    {IW_RUN, 0},
#undef KES_FUSED_INFO
#undef KES_PACKED_INFO
#undef KES_SHORT_INFO
};
static_assert(sizeof INTERNAL_WORDS / sizeof INTERNAL_WORDS[0] == INTERNAL_WORD_LIMIT - INTERNAL_WORD_FIRST,
              "one entry per internal word");

// What an internal word is, or null for any other word.
inline const Internal_word_info *internal_word(uintptr_t w) {
    return w >= (uintptr_t)INTERNAL_WORD_FIRST && w < (uintptr_t)INTERNAL_WORD_LIMIT
               ? &INTERNAL_WORDS[w - INTERNAL_WORD_FIRST]
               : nullptr;
}

// The plain opcode of one letter of a fused shape; for an operation, of
// the nth in the shape.
constexpr uintptr_t shape_opcode(char letter, uintptr_t operation, uintptr_t operation2, int nth = 0) {
    switch (letter) {
    case 'd': return OP_DEST;
    case 'v': return OP_PUSH_VAR;
    case 'c': return OP_PUSH_CONST;
    case 'e': return OP_END;
    default: return nth == 0 ? operation : operation2;
    }
}

constexpr int FUSED_MAX_OPERANDS = 3;

// A form's row worked out once: what the passes and the handlers read.
struct Fused_form {
    const char *shape;
    uint8_t properties;      // Fused_property bits
    uint8_t operation[2];    // the shape's operations (0: none)
    uint8_t first;           // plain opcode of the run's first instruction
    uint8_t plain_words;     // words of the plain run
    uint8_t n_operands;      // operand words, in the order of the shape
    uint8_t operand_at[FUSED_MAX_OPERANDS];  // their positions from the run's first word
    uint8_t address_bits;    // bit k: operand k is an address (d or v)
    uint8_t indexed;         // the operand that takes the element index (the first address)
    uint8_t short_at[FUSED_MAX_OPERANDS];    // their byte offsets in the short twin's word
    uint8_t packed_at[FUSED_MAX_OPERANDS];   // their byte offsets in the long twin
    uint8_t packed_words;    // words of the long twin
    bool ends_element;       // the run holds the end word
    uint16_t fused, packed, short_twin;      // its words (short_twin 0: none)
};

constexpr Fused_form fused_form_of(const char *shape, uint8_t properties, uintptr_t op, uintptr_t op2,
                                   uint16_t fused, uint16_t packed, uint16_t short_twin) {
    Fused_form f{};
    f.shape = shape;
    f.properties = properties;
    f.operation[0] = (uint8_t)op;
    f.operation[1] = (uint8_t)op2;
    f.first = (uint8_t)shape_opcode(shape[0], op, op2);
    f.indexed = 0xFF;
    f.fused = fused;
    f.packed = packed;
    f.short_twin = short_twin;
    int short_bit = 16;
    for (const char *c = shape; *c; c++) {
        if (*c == 'c' || *c == 'd' || *c == 'v') {
            const bool address = *c != 'c';
            if (address) f.address_bits |= (uint8_t)(1 << f.n_operands);
            if (address && f.indexed == 0xFF) f.indexed = f.n_operands;
            f.short_at[f.n_operands] = (uint8_t)(short_bit / 8);
            f.packed_at[f.n_operands] = (uint8_t)(4 * (f.n_operands + 1));
            short_bit += address ? 16 : 32;
            f.operand_at[f.n_operands++] = (uint8_t)(f.plain_words + 1);
        }
        if (*c == 'e') f.ends_element = true;
        f.plain_words += (*c == 'o' || *c == 'e') ? 1 : 2;
    }
    f.packed_words = (uint8_t)((4 * (f.n_operands + 1) + 7) / 8);
    return f;
}

// Indexed by form number; one array in the whole program (the pass finds a
// form's number from its place in it).
inline constexpr Fused_form FUSED_FORMS[] = {
#define KES_FUSED_FORM_ROW(NAME, run, shape, properties, twins, op, op2) \
    fused_form_of(shape, properties, op, op2, OPF_##NAME, OPP_##NAME, KES_IF_##twins(OPS_##NAME) + 0),
    KES_FUSED_FORMS(KES_FUSED_FORM_ROW)
#undef KES_FUSED_FORM_ROW
};

// A form has a short twin only when it holds an address (the packer takes
// the short twin only to shorten addresses) and its operands fit in the
// one word, and every form whose operands fit has one.
constexpr bool fused_forms_consistent() {
    for (const Fused_form &f : FUSED_FORMS) {
        const int last = f.n_operands - 1;
        const bool fits = f.n_operands == 0 || f.short_at[last] + ((f.address_bits >> last) & 1 ? 2 : 4) <= 8;
        if ((f.short_twin != 0) != (f.address_bits != 0 && fits)) return false;
    }
    return true;
}
static_assert(fused_forms_consistent(), "fused forms and their twins agree");

// The form a fused or packed word stands for, or null for any other word.
inline const Fused_form *fused_form(uintptr_t w) {
    const Internal_word_info *i = internal_word(w);
    return i && i->kind != IW_RUN ? &FUSED_FORMS[i->form] : nullptr;
}

// True for a word only the peephole pass writes (a fused form).
inline bool is_fused_word(uintptr_t w) {
    const Internal_word_info *i = internal_word(w);
    return i && i->kind == IW_FUSED;
}

// True for a packed twin (long or short).
inline bool is_packed_word(uintptr_t w) {
    const Internal_word_info *i = internal_word(w);
    return i && (i->kind == IW_PACKED || i->kind == IW_SHORT);
}

// Value-stack slots of the interpreter: generated code never needs more.
constexpr int VALUE_STACK_SLOTS = 99;
