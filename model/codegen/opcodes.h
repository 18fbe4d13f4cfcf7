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

// ------------------------------------------------------------ fused opcodes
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
// Patterns (v: OP_PUSH_VAR, c: OP_PUSH_CONST, op: ADD, SUB, MUL or DIV):
//   VV  v a, v b, op      push a[reg] op b[0]            5 words
//   VC  v a, c k, op      push a[reg] op k               5 words
//   CV  c k, v b, op      push k op b[reg]               5 words
//   V   v b, op           top = top op b[reg]            3 words
//   C   c k, op           top = top op k                 3 words
//   C_END  c k, op, end   store top op k, element done   4 words
//   V_END  v b, op, end   store top op b[reg], done      4 words
//   _END   op, end        store a op b, element done     2 words
//   DEST_VV  dest d, then a VV run                       7 words
//   DEST_V   dest d, v a: push a[reg]                    4 words
//   CC_END_A c k1, op, c k2, op, end: store (register op k1) op k2,
//            element done (a C_A run and a C_END_A run, the second
//            entered straight from the first)          7 words
// The _END forms leave the element as the end word does; DEST_VV sets the
// destination as op 100 does, then runs the VV run.
//
// Every form that leaves a value on top (VV, VC, CV, V, C, DEST_VV,
// DEST_V and the _A forms of V and C) also keeps that value in a register.
// The _A forms read the top from that register instead of the stack; the
// pass gives them only to a run that straight-line code reaches from such
// a form's run, with no jump landing between the two.
//
// Each fused form has two packed twins, which only the run copies of
// section lists hold (code_pack_block); an _END twin takes the place of the
// end word too. Their addresses count from the base the last OPP_SET_BASE
// set. The long twin (OPP_ names, PACKED_OPCODE_SHIFT higher) holds each
// address as a signed 32-bit byte offset and the constant as its 32 bits,
// in the order of the shape: the high half of the first word, whose low
// bits hold the opcode, then the low and high halves of a second word when
// there are more. The short twin (OPS_ names, SHORT_OPCODE_SHIFT higher)
// is always one word: after the 16-bit opcode, in the order of the shape,
// each address as a signed 16-bit offset in floats (16 bits) and the
// constant as its 32 bits; it serves runs whose addresses all lie within
// 128 KB of the base.
//
// The shape spells the run's plain instructions: d OP_DEST, v OP_PUSH_VAR,
// c OP_PUSH_CONST, o the operation, e OP_END.
// X(number, NAME without OPF_, operation, shape)
#define KES_FUSED_OPCODES(X) \
    X(256, VV_ADD, OP_ADD, "vvo")       \
    X(257, VV_SUB, OP_SUB, "vvo")       \
    X(258, VV_MUL, OP_MUL, "vvo")       \
    X(259, VV_DIV, OP_DIV, "vvo")       \
    X(260, VC_ADD, OP_ADD, "vco")       \
    X(261, VC_SUB, OP_SUB, "vco")       \
    X(262, VC_MUL, OP_MUL, "vco")       \
    X(263, VC_DIV, OP_DIV, "vco")       \
    X(264, CV_ADD, OP_ADD, "cvo")       \
    X(265, CV_SUB, OP_SUB, "cvo")       \
    X(266, CV_MUL, OP_MUL, "cvo")       \
    X(267, CV_DIV, OP_DIV, "cvo")       \
    X(268, V_ADD, OP_ADD, "vo")         \
    X(269, V_SUB, OP_SUB, "vo")         \
    X(270, V_MUL, OP_MUL, "vo")         \
    X(271, V_DIV, OP_DIV, "vo")         \
    X(272, C_ADD, OP_ADD, "co")         \
    X(273, C_SUB, OP_SUB, "co")         \
    X(274, C_MUL, OP_MUL, "co")         \
    X(275, C_DIV, OP_DIV, "co")         \
    X(276, C_ADD_END, OP_ADD, "coe")    \
    X(277, C_SUB_END, OP_SUB, "coe")    \
    X(278, C_MUL_END, OP_MUL, "coe")    \
    X(279, C_DIV_END, OP_DIV, "coe")    \
    X(280, V_ADD_END, OP_ADD, "voe")    \
    X(281, V_SUB_END, OP_SUB, "voe")    \
    X(282, V_MUL_END, OP_MUL, "voe")    \
    X(283, V_DIV_END, OP_DIV, "voe")    \
    X(284, ADD_END, OP_ADD, "oe")       \
    X(285, SUB_END, OP_SUB, "oe")       \
    X(286, MUL_END, OP_MUL, "oe")       \
    X(287, DIV_END, OP_DIV, "oe")       \
    X(288, DEST_VV_ADD, OP_ADD, "dvvo") \
    X(289, DEST_VV_SUB, OP_SUB, "dvvo") \
    X(290, DEST_VV_MUL, OP_MUL, "dvvo") \
    X(291, DEST_VV_DIV, OP_DIV, "dvvo") \
    X(292, V_ADD_A, OP_ADD, "vo")       \
    X(293, V_SUB_A, OP_SUB, "vo")       \
    X(294, V_MUL_A, OP_MUL, "vo")       \
    X(295, V_DIV_A, OP_DIV, "vo")       \
    X(296, C_ADD_A, OP_ADD, "co")       \
    X(297, C_SUB_A, OP_SUB, "co")       \
    X(298, C_MUL_A, OP_MUL, "co")       \
    X(299, C_DIV_A, OP_DIV, "co")       \
    X(300, C_ADD_END_A, OP_ADD, "coe")  \
    X(301, C_SUB_END_A, OP_SUB, "coe")  \
    X(302, C_MUL_END_A, OP_MUL, "coe")  \
    X(303, C_DIV_END_A, OP_DIV, "coe")  \
    X(304, V_ADD_END_A, OP_ADD, "voe")  \
    X(305, V_SUB_END_A, OP_SUB, "voe")  \
    X(306, V_MUL_END_A, OP_MUL, "voe")  \
    X(307, V_DIV_END_A, OP_DIV, "voe")  \
    X(308, ADD_END_A, OP_ADD, "oe")     \
    X(309, SUB_END_A, OP_SUB, "oe")     \
    X(310, MUL_END_A, OP_MUL, "oe")     \
    X(311, DIV_END_A, OP_DIV, "oe")     \
    X(312, DEST_V, OP_PUSH_VAR, "dv")  \
    KES_FUSED_PAIRS(X, 313, ADD, OP_ADD) \
    KES_FUSED_PAIRS(X, 317, SUB, OP_SUB) \
    KES_FUSED_PAIRS(X, 321, MUL, OP_MUL) \
    KES_FUSED_PAIRS(X, 325, DIV, OP_DIV)
// The pair forms CC_<first>_<second>_END_A: the register's value, the
// first operation with one constant, the second with another, stored as
// the end word does. Their operation holds the first operation in its low
// byte and the second above it.
#define KES_FUSED_PAIR_OPERATION(first, second) ((first) | (second) << 8)
#define KES_FUSED_PAIRS(X, num, NAME, first)                                             \
    X(num, CC_##NAME##_ADD_END_A, KES_FUSED_PAIR_OPERATION(first, OP_ADD), "cocoe")     \
    X(num + 1, CC_##NAME##_SUB_END_A, KES_FUSED_PAIR_OPERATION(first, OP_SUB), "cocoe") \
    X(num + 2, CC_##NAME##_MUL_END_A, KES_FUSED_PAIR_OPERATION(first, OP_MUL), "cocoe") \
    X(num + 3, CC_##NAME##_DIV_END_A, KES_FUSED_PAIR_OPERATION(first, OP_DIV), "cocoe")

enum Fused_opcode : uint16_t {
#define KES_FUSED_ENUM(num, name, arith, shape) OPF_##name = num, OPP_##name = num + 80, OPS_##name = num + 160,
    KES_FUSED_OPCODES(KES_FUSED_ENUM)
#undef KES_FUSED_ENUM
};

// First fused number and one past the last; the packed twins lie
// PACKED_OPCODE_SHIFT higher.
constexpr int FUSED_OPCODE_FIRST = 256;
constexpr int FUSED_OPCODE_LIMIT = 329;
constexpr int PACKED_OPCODE_SHIFT = 80;
constexpr int PACKED_OPCODE_FIRST = FUSED_OPCODE_FIRST + PACKED_OPCODE_SHIFT;
constexpr int PACKED_OPCODE_LIMIT = FUSED_OPCODE_LIMIT + PACKED_OPCODE_SHIFT;
static_assert(FUSED_OPCODE_LIMIT <= PACKED_OPCODE_FIRST, "packed twins above the fused forms");
static_assert(OPP_VV_ADD == OPF_VV_ADD + PACKED_OPCODE_SHIFT, "packed twins keep their distance");
constexpr int SHORT_OPCODE_SHIFT = 160;
constexpr int SHORT_OPCODE_FIRST = FUSED_OPCODE_FIRST + SHORT_OPCODE_SHIFT;
constexpr int SHORT_OPCODE_LIMIT = FUSED_OPCODE_LIMIT + SHORT_OPCODE_SHIFT;
static_assert(OPS_VV_ADD == OPF_VV_ADD + SHORT_OPCODE_SHIFT, "short twins keep their distance");

// Three more words of the run form only. In a run form the equations of
// consecutive one-element blocks follow one another in one block: the end
// of each (a packed _END form, or OPP_CHAIN_END where the plain end word
// stood) goes on with the next word, and OPP_CHAIN_STOP ends the block.
// The addresses of packed forms are offsets from a base address that
// OPP_SET_BASE (one operand word: the base) sets for the words after it
// (model/codegen/code_block.h).
constexpr int OPP_CHAIN_END = PACKED_OPCODE_LIMIT;
constexpr int OPP_CHAIN_STOP = PACKED_OPCODE_LIMIT + 1;
constexpr int OPP_SET_BASE = PACKED_OPCODE_LIMIT + 2;
static_assert(PACKED_OPCODE_LIMIT + 3 <= SHORT_OPCODE_FIRST, "run-form words below the short twins");
constexpr int RUN_FORM_OPCODE_LIMIT = SHORT_OPCODE_LIMIT;

// The shapes and operations of the fused opcodes, in number order.
#define KES_FUSED_SHAPE_ENTRY(num, name, arith, shape) shape,
#define KES_FUSED_OPERATION_ENTRY(num, name, arith, shape) arith,
constexpr const char *FUSED_SHAPES[] = {KES_FUSED_OPCODES(KES_FUSED_SHAPE_ENTRY)};
constexpr uintptr_t FUSED_OPERATIONS[] = {KES_FUSED_OPCODES(KES_FUSED_OPERATION_ENTRY)};
#undef KES_FUSED_SHAPE_ENTRY
#undef KES_FUSED_OPERATION_ENTRY
static_assert(sizeof FUSED_SHAPES / sizeof FUSED_SHAPES[0] == FUSED_OPCODE_LIMIT - FUSED_OPCODE_FIRST,
              "fused opcodes are numbered without gaps");

// Index of a fused or packed opcode among the fused forms, or -1.
inline int fused_index(uintptr_t w) {
    if (w >= (uintptr_t)SHORT_OPCODE_FIRST && w < (uintptr_t)SHORT_OPCODE_LIMIT) w -= SHORT_OPCODE_SHIFT;
    if (w >= (uintptr_t)PACKED_OPCODE_FIRST && w < (uintptr_t)PACKED_OPCODE_LIMIT) w -= PACKED_OPCODE_SHIFT;
    return w >= (uintptr_t)FUSED_OPCODE_FIRST && w < (uintptr_t)FUSED_OPCODE_LIMIT ? (int)(w - FUSED_OPCODE_FIRST) : -1;
}

// The shape of a fused or packed opcode, or null for any other word.
inline const char *fused_shape(uintptr_t w) {
    const int i = fused_index(w);
    return i < 0 ? nullptr : FUSED_SHAPES[i];
}

// The operation of a fused or packed opcode (OP_PUSH_VAR for DEST_V).
inline uintptr_t fused_operation(uintptr_t w) {
    const int i = fused_index(w);
    return i < 0 ? 0 : FUSED_OPERATIONS[i];
}

// The plain opcode of one letter of a fused shape; for an operation, of
// the nth in the shape (a pair form's second is its operation's high byte).
constexpr uintptr_t shape_opcode(char letter, uintptr_t operation, int nth = 0) {
    switch (letter) {
    case 'd': return OP_DEST;
    case 'v': return OP_PUSH_VAR;
    case 'c': return OP_PUSH_CONST;
    case 'e': return OP_END;
    default: return nth == 0 ? operation & 0xFF : operation >> 8;
    }
}

// A fused form's shape worked out once, so that the peephole pass and the
// packer need not spell it out per run: the plain run's first opcode and
// length, and where its operand words (constant and addresses) stand.
struct Fused_form {
    uint8_t first;          // plain opcode of the run's first instruction
    uint8_t plain_words;    // words of the plain run
    uint8_t n_operands;     // operand words, in the order of the shape
    uint8_t operand_at[3];  // their positions from the run's first word
    uint8_t address_bits;   // bit k: operand k is an address (d or v)
    bool ends_element;      // the run holds the end word
};

constexpr Fused_form fused_form_of(const char *shape, uintptr_t operation) {
    Fused_form f{};
    f.first = (uint8_t)shape_opcode(shape[0], operation);
    for (const char *c = shape; *c; c++) {
        if (*c == 'c' || *c == 'd' || *c == 'v') {
            if (*c != 'c') f.address_bits |= (uint8_t)(1 << f.n_operands);
            f.operand_at[f.n_operands++] = (uint8_t)(f.plain_words + 1);
        }
        if (*c == 'e') f.ends_element = true;
        f.plain_words += (*c == 'o' || *c == 'e') ? 1 : 2;
    }
    return f;
}

#define KES_FUSED_FORM_ENTRY(num, name, arith, shape) fused_form_of(shape, arith),
constexpr Fused_form FUSED_FORMS[] = {KES_FUSED_OPCODES(KES_FUSED_FORM_ENTRY)};
#undef KES_FUSED_FORM_ENTRY
static_assert(FUSED_FORMS[OPF_DEST_VV_ADD - FUSED_OPCODE_FIRST].plain_words == 7, "DEST_VV spans 7 words");
static_assert(FUSED_FORMS[OPF_C_ADD_END - FUSED_OPCODE_FIRST].operand_at[0] == 1, "C_END's constant follows it");

// Value-stack slots of the interpreter: generated code never needs more.
constexpr int VALUE_STACK_SLOTS = 99;
