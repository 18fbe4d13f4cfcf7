// The plausitest forms of model text: which comparisons are test
// relations, and the crossing marks that follow a comparison's operator.
#include "model/text/text_tests.h"

uint16_t test_relation_kind(uint16_t comparison) {
    switch (comparison) {
    case 38: return 61;  // "="
    case 44: return 57;  // "<"
    case 45: return 58;  // "<="
    case 46: return 59;  // ">"
    case 47: return 60;  // ">="
    default: return 0;
    }
}

bool Crossing_marks::add(const std::string &word) {
    if (ended) return false;
    if (word == ":CROSSING:") {
        kind = CROSSING_NODE;
        count++;
        return true;
    }
    if (word == ":AT LEAST ONCE:" && kind == 0) {
        kind = AT_LEAST_ONCE_NODE;
        ended = true;
        return true;
    }
    if (word == ":IGNORE:" && kind == CROSSING_NODE) {
        kind = AT_LEAST_ONCE_NODE;
        ended = true;
        return true;
    }
    return false;
}

bool Crossing_marks::finish(std::string *error) {
    if (count > MAX_CROSSINGS) {
        *error = "more than " + std::to_string(MAX_CROSSINGS) + " crossings";
        return false;
    }
    return true;
}
