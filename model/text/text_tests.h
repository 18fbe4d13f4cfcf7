// The plausitest forms of model text: test inputs (name :TEST INPUT: a
// relation that drives a variable, its value possibly phased in by TIME
// TRANSITION) and constraints (name :THE CONDITION: tests :IMPLIES: a
// consequence whose comparisons may be crossing or at-least-once tests).
#pragma once

#include <stdint.h>

#include <string>

// Node kinds of the plausitest forms.
enum : uint16_t {
    TEST_INPUT_HEAD = 28, CONDITION_HEAD = 29, IMPLIES_NODE = 51, TRANSITION_NODE = 52,
    TRANSITION_HOLD = 167, TRANSITION_OWN = 168, CROSSING_NODE = 188, AT_LEAST_ONCE_NODE = 189,
};

// The test relation (57..61) that a comparison (38, 44..47) is in a test
// input or a condition; 0 for a comparison that is no test relation.
uint16_t test_relation_kind(uint16_t comparison);

// The marks written after a comparison's operator in a consequence:
// ":CROSSING:" n times (kind 188, count n), ":AT LEAST ONCE:" alone (kind
// 189, count 0), or n ":CROSSING:" then ":IGNORE:" (kind 189, count n).
struct Crossing_marks {
    uint16_t kind = 0;   // 0: none written
    uint32_t count = 0;
    // Takes one colon word; false when it does not continue the marks
    // (the marks end before it).
    bool add(const std::string &word);
    // False with *error when the marks are not a form the writer writes.
    bool finish(std::string *error);
    bool ended = false;  // ":AT LEAST ONCE:" or ":IGNORE:" ends them
};
// The most crossings one test counts.
constexpr uint32_t MAX_CROSSINGS = 1000;
