// The node kinds of equation trees: every kind's number, name and token
// text, in one list that the token table, the tree builders, the printers
// and every tree walker read.
//
// A node kind is a token number: the same numbers code the bytes of an
// equation's lexical form and the kinds of equations (a symbol's type
// follows from the kind of its equations' roots), and they are stored in
// model files, so they can never be renumbered. Several kinds share a
// spelling; kinds spelled "" have no token text of their own.
#pragma once

#include <stdint.h>

// X(number, NAME, token text)
#define KES_NODE_KINDS(X)                               \
    /* operators and punctuation */                     \
    X(1, NK_NOT, ":NOT:")                               \
    X(2, NK_PAREN, "(")                                 \
    X(3, NK_CLOSE_PAREN, ")")                           \
    X(4, NK_NEG, "-")                                   \
    X(35, NK_ADD, "+")                                  \
    X(36, NK_SUB, "-")                                  \
    X(37, NK_MUL, "*")                                  \
    X(38, NK_EQ, "=")                                   \
    X(39, NK_DIV, "/")                                  \
    X(40, NK_POW, "^")                                  \
    X(41, NK_AND, ":AND:")                              \
    X(42, NK_OR, ":OR:")                                \
    X(43, NK_NE, "<>")                                  \
    X(44, NK_LT, "<")                                   \
    X(45, NK_LE, "<=")                                  \
    X(46, NK_GT, ">")                                   \
    X(47, NK_GE, ">=")                                  \
    X(48, NK_COMMA, ",")                                \
    X(49, NK_COMMA2, ",")                               \
    X(50, NK_MAP, "->")                                 \
    X(51, NK_IMPLIES, ":IMPLIES:")                      \
    X(63, NK_COLON, ":")                                \
    X(64, NK_RAW, ":RAW:")                              \
    X(66, NK_ROW, ";")                                  \
    X(68, NK_EXCEPT, ":EXCEPT:")                        \
    X(81, NK_COMMA3, ",")                               \
    X(82, NK_COMMA4, ",")                               \
    X(153, NK_EQUIV, "<->")                             \
    /* equation kinds (roots) */                        \
    X(5, NK_DATA, "")                                   \
    X(6, NK_DATA_CALL, "")                              \
    X(8, NK_LEVEL, "=")                                 \
    X(12, NK_DATA_EQ, ":=")                             \
    X(15, NK_TIME_BASE, "TIME BASE")                    \
    X(17, NK_AUX, "=")                                  \
    X(22, NK_INITIAL, "INITIAL")                        \
    X(23, NK_CONSTANT, "=")                             \
    X(24, NK_CONSTANT_EVAL, "==")                       \
    X(26, NK_LOOKUP, "")                                \
    X(27, NK_IS, ":IS:")                                \
    X(28, NK_TEST_INPUT, ":TEST INPUT:")                \
    X(29, NK_CONDITION, ":THE CONDITION:")              \
    X(31, NK_TABBED_ARRAY, "TABBED ARRAY")              \
    X(52, NK_TIME_TRANSITION, "TIME TRANSITION")        \
    X(53, NK_LOOK_FORWARD, ":LOOK FORWARD:")            \
    X(54, NK_HOLD_BACKWARD, ":HOLD BACKWARD:")          \
    X(55, NK_INTERPOLATE, ":INTERPOLATE:")              \
    X(56, NK_TIME_SHIFT, "TIME SHIFT")                  \
    X(57, NK_CON_LT, "<")                               \
    X(58, NK_CON_LE, "<=")                              \
    X(59, NK_CON_GT, ">")                               \
    X(60, NK_CON_GE, ">=")                              \
    X(61, NK_CON_EQ, "=")                               \
    X(65, NK_VECTOR_ASSIGN, "=")                        \
    X(67, NK_CONST_EQ, "==")                            \
    X(70, NK_GAME, "GAME")                              \
    X(74, NK_REINITIAL, "REINITIAL")                    \
    X(77, NK_A_FUNCTION_OF, "A FUNCTION OF")            \
    X(87, NK_SAMPLED, "=")                              \
    X(132, NK_RANGE, "")                                \
    X(137, NK_MACRO, ":MACRO:")                         \
    X(138, NK_GROUP, "***************")                 \
    X(183, NK_END_OF_MACRO, ":END OF MACRO:")           \
    /* built-in forms */                                \
    X(71, NK_INTEG, "INTEG")                            \
    X(72, NK_LOOKUP_CALL, "")                           \
    X(73, NK_ACTIVE_INITIAL, "ACTIVE INITIAL")          \
    X(78, NK_DELAY_MATERIAL, "DELAY MATERIAL")          \
    X(79, NK_DELAY_INFORMATION, "DELAY INFORMATION")    \
    X(80, NK_DELAY_FIXED, "DELAY FIXED")                \
    X(83, NK_SAMPLE_IF_TRUE, "SAMPLE IF TRUE")          \
    X(84, NK_SINTEG, "SINTEG")                          \
    X(85, NK_SIMULTANEOUS, "SIMULTANEOUS")              \
    X(90, NK_WITH_LOOKUP, "WITH LOOKUP")                \
    X(158, NK_ELMCOUNT, "ELMCOUNT")                     \
    X(180, NK_X_IF_MISSING, "X IF MISSING")             \
    X(181, NK_CUMULATE, "CUMULATE")                     \
    X(182, NK_CUMULATEF, "CUMULATEF")                   \
    X(188, NK_CROSSING, ":CROSSING:")                   \
    X(189, NK_AT_LEAST_ONCE, ":AT LEAST ONCE:")         \
    /* names, calls and values */                       \
    X(75, NK_ELEMENT_SEQUENCE, "")                      \
    X(76, NK_ELEMENT_MAPPING, "")                       \
    X(131, NK_ELEMENT, "")                              \
    X(143, NK_CALL, "")                                 \
    X(144, NK_VCALL, "")                                \
    X(145, NK_TSTEP, "")                                \
    X(146, NK_TCHECK, "")                               \
    X(147, NK_CONSTDEF_CALL, "")                        \
    X(148, NK_DATADEF_CALL, "")                         \
    X(149, NK_NAME, "")                                 \
    X(150, NK_SUBSCRIPTED, "")                          \
    X(151, NK_VSUB, "")                                 \
    X(154, NK_MACRO_LOCAL, "")                          \
    X(155, NK_MACRO_CALL, "")                           \
    X(156, NK_MACRO_LOCAL2, "")                         \
    X(157, NK_OWN_LOOPS, "")                            \
    X(159, NK_DCALL_LEVEL, "")                          \
    X(160, NK_DCALL_AUX, "")                            \
    X(161, NK_LOOKUPDEF_CALL, "")                       \
    X(162, NK_SELECT, "")                               \
    X(163, NK_SUBDEF_CALL, "")                          \
    X(166, NK_NUMBER, "")                               \
    X(167, NK_HOLD_MARK, "")                            \
    X(168, NK_OWN_MARK, "")                             \
    X(169, NK_COMMENT, "")                              \
    X(170, NK_TEXT, "")                                 \
    /* text layout (lexical forms and model text) */    \
    X(135, NK_LEX_SYMBOL, "")                           \
    X(171, NK_BAR, "|")                                 \
    X(172, NK_BANG, "!")                                \
    X(173, NK_LEX_CHAR, "")                             \
    X(174, NK_LINE_BREAK, "\n")                         \
    X(175, NK_TILDE, "~")                               \
    X(176, NK_CLOSE_BRACKET, "]")                       \
    X(177, NK_SUB_COMMA, ",")                           \
    X(178, NK_OPEN_BRACKET, "[")                        \
    X(179, NK_QUESTION, "?")                            \
    X(184, NK_BLANK, " ")                               \
    X(185, NK_LEX_BLANKS, "")                           \
    X(186, NK_TAB, "\t")                                \
    X(187, NK_LEX_TEXT, "")                             \
    X(86, NK_IGNORE, ":IGNORE:")

enum Node_kind : uint16_t {
#define KES_NODE_KIND_ENUM(num, name, text) name = num,
    KES_NODE_KINDS(KES_NODE_KIND_ENUM)
#undef KES_NODE_KIND_ENUM
};

// Kinds from NODE_VALUE_KINDS up hold a value in Eq_node.child (a symbol
// index, float bits, an offset or a count); kinds below it hold the
// distance to the first child.
constexpr uint16_t NODE_VALUE_KINDS = 130;
// The last kind that stands for an operand (a name or a call); the kinds
// above it are numbers, texts, comments and layout.
constexpr uint16_t NODE_LAST_OPERAND_KIND = 164;
