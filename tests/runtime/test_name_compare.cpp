// Names compared without regard to case: the nccompstr family with its
// flags and limits, single-character matches, the order of the sorted
// symbol index, and the in-place text operations.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "runtime/utf8.h"

namespace {

class Name_compare : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = GGV.char_tables;
        GGV.char_tables = Char_tables{};
    }
    void TearDown() override { GGV.char_tables = saved_; }
    Char_tables saved_;
};

int sign(int v) { return (v > 0) - (v < 0); }

enum Cmp { NC, NCN, NU, NUN, NQ, NQN, ICS };

struct Compare_case {
    Cmp fn;
    const char *a;
    const char *b;
    int limit;
    int expected_sign;
};

int call(const Compare_case &c) {
    switch (c.fn) {
    case NC: return str_nc_cmp(c.a, c.b);
    case NCN: return str_nc_cmpn(c.a, c.b, c.limit);
    case NU: return str_nc_nu_cmp(c.a, c.b);
    case NUN: return str_nc_nu_cmpn(c.a, c.b, c.limit);
    case NQ: return str_nc_nq_cmp(c.a, c.b);
    case NQN: return str_nc_nq_cmpn(c.a, c.b, c.limit);
    case ICS: return str_ics_cmp(c.a, c.b);
    }
    return 99;
}

TEST_F(Name_compare, FamilyOfComparisons) {
    const Compare_case cases[] = {
        {NC, "Model", "MODEL", 0, 0},
        {NC, "abc", "abd", 0, -1},
        {NC, "abd", "ABC", 0, 1},
        {NC, "", "", 0, 0},
        {NC, "abc", "abc ", 0, -1},
        {NC, "abc ", "abc", 0, 1},
        {NU, "birth rate", "birth_rate", 0, 0},
        {NC, "birth rate", "birth_rate", 0, -1},
        {NU, "Birth_Rate", "BIRTH RATE", 0, 0},
        {NU, "a_", "a!", 0, -1},      // '_' sorts like a blank (before '!')
        {NC, "a_", "a!", 0, 1},       // without the flag it sorts as itself
        {NU, "a b", "a_c", 0, -1},
        {NQ, "x", "\"x\"", 0, 0},
        {NQ, "x", "'x'", 0, 0},
        {NQ, "\"x\"", "x", 0, 0},
        {NQ, "\"x\"", "\"X\"", 0, 0},
        {NQ, "\"x\"", "'x'", 0, 0},
        {NQ, "x", "\"y\"", 0, -1},
        {NQ, "x", "\"xy\"", 0, -1},
        {NC, "x", "\"x\"", 0, 1},
        {NCN, "abcX", "ABCy", 3, 0},
        {NCN, "abcX", "ABCy", 4, -1},
        {NCN, "abcX", "ABCy", 0, -1},     // 0: no limit
        {NCN, "abcX", "ABCy", -1, -1},
        {NCN, "ab", "abc", 3, -1},        // a ends before the limit
        {NUN, "a b c", "A_B_D", 4, 0},
        {NUN, "a b c", "A_B_D", 5, -1},
        {NQN, "\"abcd\"", "ABCE", 3, 0},
        {NQN, "\"abcd\"", "ABCE", 4, -1},
        {ICS, "\"Birth rate\"", "birth_rate", 0, 0},
        {ICS, "alpha", "Beta", 0, -1},
        // Characters beyond ASCII compare by sort order.
        {NC, "stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", 0, 0},
        {NC, "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", 0, 0},                       // été ÉTÉ
        {NC, "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
         "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", 0, 0},                  // Москва МОСКВА
        {NC, "\xCF\x83\xCF\x82", "\xCE\xA3\xCE\xA3", 0, 0},                          // σς ΣΣ
        {NC, "\xC3\xA9", "f", 0, 1},
        {NC, "f", "\xC3\xA9", 0, -1},
        {NC, "\xEF\xBD\x81", "\xEF\xBC\xA1", 0, 1},   // beyond the tables: no case
        // Invalid and truncated sequences compare by their raw bytes.
        {NC, "a\xFF", "a\xFE", 0, 1},
        {NC, "\xC3", "\xC3", 0, 0},
        {NC, "ab\xC3", "ab\xC3\xA9", 0, -1},
        {NC, "ab\xC3\xA9", "ab\xC3", 0, 1},
        {NC, "\xC3x", "\xC3\xA9", 0, -1},
        {NC, "\xF8\x88\x80\x80\x80", "\xF8\x88\x80\x80\x81", 0, -1},
    };
    for (const Compare_case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b + " fn " + std::to_string(c.fn));
        EXPECT_EQ(sign(call(c)), c.expected_sign);
    }
    EXPECT_EQ(str_nc_cmp("ab", "abc"), -1);
    EXPECT_EQ(str_nc_cmp(nullptr, ""), 0);
}

TEST_F(Name_compare, ResultIsTheDifferenceOfSortOrders) {
    EXPECT_EQ(str_nc_cmp("abc", "abd"), charorder('c', nullptr, nullptr, nullptr) - charorder('d', nullptr, nullptr, nullptr));
    EXPECT_EQ(str_nc_cmp("b", "A"), 1);
    EXPECT_EQ(str_nc_cmp("\xC3\xA9", "E"), 0xC9 - 'E');
}

// The order of the sorted symbol index: case, blank and '_', and enclosing
// quotes make no difference, and the order is consistent both ways.
TEST_F(Name_compare, IcsOrderSortsNames) {
    std::vector<std::string> names = {"Zeta", "\xC3\x89lan", "beta_2", "alpha", "\"gamma\"", "beta 1", "Beta"};
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return str_ics_cmp(a.c_str(), b.c_str()) < 0; });
    const std::vector<std::string> expected = {"alpha", "Beta", "beta 1", "beta_2", "\"gamma\"", "Zeta", "\xC3\x89lan"};
    EXPECT_EQ(names, expected);

    const char *set[] = {"x", "\"x\"", "'x'", "X", "x_y", "X Y", "x y z", "\xC3\xA9", "\xC3\x89", "", "\"\"", "a\xFF"};
    for (const char *a : set)
        for (const char *b : set) {
            SCOPED_TRACE(std::string(a) + " | " + b);
            EXPECT_EQ(sign(str_ics_cmp(a, b)), -sign(str_ics_cmp(b, a)));
        }
}

TEST_F(Name_compare, LoadedSortOrderIsUsed) {
    static uint16_t order[CHAR_TABLE_SIZE];
    const Char_tables *d = char_tables_defaults();
    memcpy(order, d->order, sizeof order);
    order[0xC9] = order[0xE9] = 'E';  // accented e sorts with e
    GGV.char_tables = Char_tables{d->lower, d->upper, d->classes, order};
    EXPECT_EQ(str_nc_cmp("caf\xC3\xA9", "CAFE"), 0);
    EXPECT_EQ(str_nc_cmp("caf\xC3\xA9x", "CAFEx"), 0);
    // Equal order with different lengths: each text steps by its own
    // character, and a shorter text is never read past its end.
    std::vector<char> a = {'E', 0};
    std::vector<char> b = {'\xC3', '\xA9', 0};
    EXPECT_EQ(str_nc_cmp(b.data(), a.data()), 0);
    EXPECT_EQ(str_nc_cmp(a.data(), b.data()), 0);
}

struct Match_case {
    const char *a;
    int ia;
    const char *b;
    int ib;
    int expected;
};

TEST_F(Name_compare, CharacterMatchAndCompare) {
    const Match_case cases[] = {
        {"\xC3\x89", 0, "\xC3\xA9", 0, 2},                 // É matches é
        {"A", 0, "a", 0, 1},
        {"A", 0, "A", 0, 1},
        {"A", 0, "b", 0, 0},
        {"a", 0, "a", 0, 0},                               // a must be given in upper case
        {"X\xC3\x89", 1, "ab\xC3\xA9", 2, 2},
        {"\xCE\xA3", 0, "\xCF\x82", 0, 2},                 // Σ matches final ς
        {"\xEF\xBD\x81", 0, "\xEF\xBD\x81", 0, 3},         // beyond the tables: itself
        {"A", 0, "", 0, 0},                                // b at its end
        {"\xFF", 0, "\xFF", 0, 1},                         // invalid bytes match as bytes
        {"\xC3\x89", 0, "\xC9", 0, 0},                     // a raw byte is no character
    };
    for (const Match_case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(utf8_nccharmatch(c.a, c.ia, c.b, c.ib), c.expected);
    }

    int len = 0;
    EXPECT_EQ(nccharcomp("\xC3\xA9", "\xC3\x89", 0, &len), 0);
    EXPECT_EQ(len, 2);
    EXPECT_LT(nccharcomp("a", "B", 0, &len), 0);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(nccharcomp("x\xC3\xA9", "xe", 1, &len), 0xC9 - 'E');
    EXPECT_EQ(len, 2);
    EXPECT_EQ(nccharcomp("\xFF", "a", 0, &len), 0xFF - 'a');
    EXPECT_EQ(len, 1);
    EXPECT_EQ(nccharcomp("\xC3\xA9", "\xC3", 0, nullptr), 0);  // raw bytes equal
}

struct Text_case {
    const char *in;
    const char *out;
};

TEST_F(Name_compare, CompressWhitespace) {
    const Text_case cases[] = {
        {"  a \t b  ", "a b"},
        {"", ""},
        {"   ", ""},
        {"a\r\n\vb\f", "a b"},
        {"x\xC2\xA0y", "x y"},                 // no-break space is white space
        {"\xC2\xA0 a", "a"},
        {"a  b   c", "a b c"},
        {"a\xFF  b", "a\xFF b"},               // invalid bytes are kept
        {"\xC3", "\xC3"},
        {" \xC3\xA9  \xC3\xA9 ", "\xC3\xA9 \xC3\xA9"},
    };
    for (const Text_case &c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<char> buf(c.in, c.in + strlen(c.in) + 1);
        EXPECT_EQ(compress_whitespace(buf.data()), buf.data());
        EXPECT_STREQ(buf.data(), c.out);
    }
    EXPECT_EQ(compress_whitespace(nullptr), nullptr);
}

TEST_F(Name_compare, InPlaceSwapsAndLineLength) {
    char number[] = "1,234.5";
    EXPECT_STREQ(comma_dot_switch(number), "1.234,5");
    char a[] = "a_b_c";
    EXPECT_STREQ(uts(a), "a b c");
    char b[] = "a b c";
    EXPECT_STREQ(stu(b), "a_b_c");
    char c[] = "a, b,c";
    EXPECT_STREQ(sctu(c), "a__b_c");
    EXPECT_EQ(uts(nullptr), nullptr);

    EXPECT_EQ(strnllen("abc\ndef"), 3);
    EXPECT_EQ(strnllen("abc"), 3);
    EXPECT_EQ(strnllen("\n"), 0);
    EXPECT_EQ(strnllen(""), 0);
    EXPECT_EQ(strnllen(nullptr), 0);
}

}  // namespace
