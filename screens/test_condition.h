// The comparison of a TEST command, split from its keyword text.
#pragma once

#include <time.h>

enum Test_op { TEST_NONE, TEST_EQ, TEST_LT, TEST_LE, TEST_GT, TEST_GE, TEST_NE };

struct Test_condition {
    int op = TEST_NONE;
    char *left = nullptr;   // trailing blanks removed
    char *right = nullptr;  // leading blanks removed
};

// Cuts condition (in place) at its first =, < or >.
Test_condition parse_test_condition(char *condition);
// 1 holds, 0 not; comparisons with a not-a-number value are false, except
// that they differ.
int compare_test_values(int op, float left, float right);
// *DATE*: the day year.month.day at noon against now, within half a day.
int compare_test_date(int op, int year, int month, int day, time_t now);
