// Vector built-ins: element maps, vector lookups in every mode, shifts,
// ranks, sort orders and reorders (the destination being the source or
// the order vector included), their argument errors, and the same
// functions reached through interpreter code.
#include <algorithm>
#include <random>

#include "tests/engine/bi_test_support.h"
#include "tests/engine/code_asm.h"
#include "tests/support/message_capture.h"

namespace {

using Numbers = std::vector<std::pair<int, int>>;
const double NA_MARK = -1e300;  // a table's "expect NA"

class Vectors : public Builtin_test {};

// ------------------------------------------------------------ element map
TEST_F(Vectors, ElementMapRoundsAwayFromZeroAndStaysInsideTheVariable) {
    Message_capture cap;
    Test_var v({5}, {10, 11, 12, 13, 14});
    struct {
        double k, want;
    } cases[] = {{0, 11}, {1.5, 13}, {1.4, 12}, {-0.4, 11}, {-0.6, 10}, {3, 14}, {3.5, NA_MARK}, {-1.6, NA_MARK}};
    for (auto &c : cases) {
        cap.clear();
        double got = VECTOR_ELM_MAP(v.at(1), c.k);
        if (c.want == NA_MARK) {
            EXPECT_TRUE(is_na(got)) << c.k;
            EXPECT_EQ(cap.numbers(), (Numbers{{5, BI_MSG_ELM_MAP}})) << c.k;
        } else {
            EXPECT_EQ(got, c.want) << c.k;
            EXPECT_TRUE(cap.numbers().empty());
        }
    }
    // A position out of range does not end the run.
    EXPECT_FALSE(leaves_run([&] { VECTOR_ELM_MAP(v.at(0), 9); }));
}

// ------------------------------------------------------------ vector lookup
struct Vlookup_case {
    double mode, x, want;
};

TEST_F(Vectors, VectorLookupReadsTheElementsAsACurve) {
    Test_var v({4}, {0, 10, 20, 15});  // x = 0, 1, 2, 3
    const Vlookup_case cases[] = {
        // interpolation, flat beyond the ends
        {0, -1, 0}, {0, 0.5, 5}, {0, 2.5, 17.5}, {0, 3, 15}, {0, 9, 15}, {0.4, 0.5, 5}, {10, 0.5, 5}, {-3, 0.5, 5},
        // area from xmin, then with extended ends
        {1, 0, 0}, {1, -2, 0}, {1, 1, 5}, {1, 1.5, 11.25}, {1, 3, 37.5}, {1, 5, 37.5},
        {7, 4, 50}, {7, -1, 5}, {7, 0, 0}, {7, 3, 37.5}, {7, 1.5, 11.25},
        // steps backward and forward
        {2, 1.5, 10}, {4, 1.5, 20}, {2, -1, 0}, {4, 3, 15}, {2, 1, 10}, {4, 1, 20},
        // linear with extended ends
        {3, -1, -10}, {3, 4, 10}, {3, 0.5, 5},
        // slope, 0 beyond the ends
        {6, 0.5, 10}, {6, 1, 10}, {6, 2, 2.5}, {6, 0, 5}, {6, 3, -2.5}, {6, 3.005, -2.5}, {6, 3.02, 0}, {6, -0.02, 0},
        // slope with extended ends
        {9, 0.2, 10}, {9, 2.6, -5}, {9, 1, 10}, {9, 2, 2.5}, {9, 1.5, 10},
    };
    for (auto &c : cases) EXPECT_NEAR(VECTOR_LOOKUP(v.at(), c.x, 0, 3, c.mode), c.want, 1e-9) << c.mode << " " << c.x;
}

TEST_F(Vectors, VectorLookupInverse) {
    Test_var up({4}, {0, 10, 20, 30}), down({4}, {30, 20, 10, 0}), flat_end({3}, {0, 10, 10});
    const struct {
        Test_var *v;
        double mode, x, want;
    } cases[] = {
        {&up, 5, 10, 1},    {&up, 5, 30, 3},       {&up, 5, 0, 0},       {&up, 5, 25, 2.5},
        {&up, 5, 35, NA_MARK}, {&up, 8, 35, 3.5},  {&up, 8, -5, -0.5},   {&down, 5, 25, 0.5},
        {&down, 8, 40, -1}, {&down, 8, -5, 3.5},   {&down, 5, 0, 3},     {&down, 5, 31, NA_MARK},
        // A flat end segment never reaches beyond it: no extension, no division by zero.
        {&flat_end, 8, 12, NA_MARK},
    };
    for (auto &c : cases) {
        double got = VECTOR_LOOKUP(c.v->at(), c.x, 0, c.v == &flat_end ? 2 : 3, c.mode);
        if (c.want == NA_MARK)
            EXPECT_TRUE(is_na(got)) << c.mode << " " << c.x << " gave " << got;
        else
            EXPECT_NEAR(got, c.want, 1e-9) << c.mode << " " << c.x;
    }
    EXPECT_EQ(v_fpflags() & (FP_FLAG_ZERO_DIVIDE | FP_FLAG_INVALID), 0u);
}

TEST_F(Vectors, BadVectorLookupsStopTheRun) {
    Message_capture cap;
    Test_var v({4}, {0, 1, 2, 3}), one({1}, {5}), two({2}, {1, 2}), scalar({}, {1});
    scalar.shape.n_dims = 0;
    struct {
        Vecarg_record *arg;
        double xmin, xmax, mode;
    } cases[] = {
        {one.at(), 0, 1, 0},   // fewer than two points
        {v.at(), 3, 3, 0},     // an empty x range
        {v.at(), 3, 0, 0},
        {two.at(), 0, 1, 3},   // modes 3 and 9 need three points
        {two.at(), 0, 1, 9},
        {scalar.at(), 0, 1, 0},  // no dimension
    };
    for (auto &c : cases) {
        cap.clear();
        EXPECT_TRUE(leaves_run([&] { VECTOR_LOOKUP(c.arg, 0.5, c.xmin, c.xmax, c.mode); }));
        EXPECT_EQ(cap.numbers(), (Numbers{{5, BI_MSG_VECTOR_LOOKUP}}));
    }
    // A vector argument that starts inside its variable but runs past it.
    Test_var m({2, 3}, {0, 1, 2, 3, 4, 5});
    EXPECT_NEAR(VECTOR_LOOKUP(m.at(3), 1, 0, 2, 0), 4, 1e-9);  // the second row
    cap.clear();
    EXPECT_TRUE(is_na(VECTOR_LOOKUP(m.at(4), 1, 0, 2, 0)));    // no armed run: NA after the report
    EXPECT_EQ(cap.numbers(), (Numbers{{5, BI_MSG_VECTOR_LOOKUP}}));
}

// ------------------------------------------------------------ shift
TEST_F(Vectors, ShiftIfTrueMovesThePipelineDuringTheTimeLoop) {
    Message_capture cap;
    Test_var v({4}, {1, 2, 3, 4});
    EXPECT_EQ(_SHIFT_IF_TRUE(v.at(), 1, 4, 0, 9), 4.0);  // the value shifted out
    EXPECT_EQ(v.values, (std::vector<float>{9, 1, 2, 3}));
    EXPECT_EQ(_SHIFT_IF_TRUE(v.at(), 2, 4, 1, 8), 0.0);  // added onto the last element
    EXPECT_EQ(v.values, (std::vector<float>{8, 9, 1, 2 + 3}));
    EXPECT_EQ(_SHIFT_IF_TRUE(v.at(), 1, 2.6, 0, 7), 1.0);  // three elements
    EXPECT_EQ(v.values, (std::vector<float>{7, 8, 9, 5}));
    // Not in the time loop, or a false condition: nothing moves.
    GV.sim_phase = 4;
    EXPECT_EQ(_SHIFT_IF_TRUE(v.at(), 1, 4, 0, 0), 0.0);
    GV.sim_phase = 6;
    EXPECT_EQ(_SHIFT_IF_TRUE(v.at(), 0, 4, 0, 0), 0.0);
    EXPECT_EQ(v.values, (std::vector<float>{7, 8, 9, 5}));
    EXPECT_EQ(_SHIFT_IF_TRUE(v.at(), 1, 0, 0, 0), 0.0);  // an empty pipeline
    EXPECT_TRUE(cap.numbers().empty());
    // Longer than the variable: message 1127 and the run stops.
    EXPECT_TRUE(leaves_run([&] { _SHIFT_IF_TRUE(v.at(1), 1, 4, 0, 0); }));
    EXPECT_EQ(cap.numbers(), (Numbers{{5, BI_MSG_VECTOR_ARG}}));
    EXPECT_EQ(v.values, (std::vector<float>{7, 8, 9, 5}));
}

TEST_F(Vectors, ValidateVectorArgChecksBothEnds) {
    Message_capture cap;
    Test_var v({6});
    EXPECT_TRUE(validate_vector_arg(v.at(2), 0, 4));
    EXPECT_TRUE(validate_vector_arg(v.at(2), -2, 4));
    EXPECT_TRUE(validate_vector_arg(v.at(2), 4, -2));
    EXPECT_TRUE(cap.numbers().empty());
    EXPECT_FALSE(validate_vector_arg(v.at(2), 0, 5));
    EXPECT_FALSE(validate_vector_arg(v.at(2), -3, 0));
    EXPECT_FALSE(validate_vector_arg(nullptr, 0, 1));
    EXPECT_EQ(cap.numbers(), (Numbers{{5, 1127}, {5, 1127}, {5, 1127}}));
}

// ------------------------------------------------------------ rank and sort order
TEST_F(Vectors, RankAndSortOrder) {
    struct {
        std::vector<float> src;
        double direction;
        std::vector<float> rank, order;
    } cases[] = {
        {{3, 1, 2}, 1, {3, 1, 2}, {1, 2, 0}},
        {{3, 1, 2}, -1, {1, 3, 2}, {0, 2, 1}},
        {{3, 1, 2}, 0, {1, 3, 2}, {0, 2, 1}},
        // Ties follow the passes of the sort, which is not stable.
        {{1, 0, 1, 0, 0, 1}, 1, {5, 2, 4, 1, 3, 6}, {3, 1, 4, 2, 0, 5}},
    };
    for (auto &c : cases) {
        const int n = (int)c.src.size();
        Test_var src({n}, c.src), rank({n}), order({n});
        EXPECT_EQ(_VECTOR_RANK(rank.at(), src.at(), c.direction), c.rank[0]);
        EXPECT_EQ(rank.values, c.rank);
        EXPECT_EQ(_VECTOR_SORT_ORDER(order.at(), src.at(), c.direction), c.order[0]);
        EXPECT_EQ(order.values, c.order);
        // Into the source itself.
        Test_var same({n}, c.src);
        _VECTOR_RANK(same.at(), same.at(), c.direction);
        EXPECT_EQ(same.values, c.rank);
        Test_var same2({n}, c.src);
        _VECTOR_SORT_ORDER(same2.at(), same2.at(), c.direction);
        EXPECT_EQ(same2.values, c.order);
    }
}

TEST_F(Vectors, LargeVectorsRankedInPlace) {
    // More than 64000 elements, ranked into their own storage.
    const int n = 70000;
    std::mt19937 gen(7);
    std::vector<float> data(n);
    for (int i = 0; i < n; i++) data[i] = (float)i * 0.5f;
    std::shuffle(data.begin(), data.end(), gen);
    Test_var v({n}, data), w({n}, data);
    _VECTOR_RANK(v.at(), v.at(), 1);
    for (int i = 0; i < n; i++) ASSERT_EQ(v.values[i], data[i] * 2 + 1) << i;
    _VECTOR_SORT_ORDER(w.at(), w.at(), -1);
    for (int i = 0; i < n; i++) ASSERT_EQ(data[(size_t)w.values[i]], (float)(n - 1 - i) * 0.5f) << i;
}

TEST_F(Vectors, RankArgumentErrorsLeaveTheDestination) {
    Message_capture cap;
    Test_var a({3}, {1, 2, 3}), b({4}, {4, 3, 2, 1}), dest({3}, {7, 7, 7}), scalar({}, {1});
    scalar.shape.n_dims = 0;
    struct {
        Vecarg_record *dest, *src;
        int number;
    } cases[] = {{scalar.at(), a.at(), 1129}, {dest.at(), scalar.at(), 1130}, {dest.at(), b.at(), 1131}};
    for (auto &c : cases) {
        cap.clear();
        EXPECT_TRUE(is_na(_VECTOR_RANK(c.dest, c.src, 1)));
        EXPECT_EQ(cap.numbers(), (Numbers{{5, c.number}}));
    }
    Test_var big({2, 3}, {1, 2, 3, 4, 5, 6});
    cap.clear();
    EXPECT_FALSE(leaves_run([&] { EXPECT_TRUE(is_na(_VECTOR_SORT_ORDER(dest.at(), big.at(4), 1))); }));
    EXPECT_EQ(cap.numbers(), (Numbers{{5, 1132}}));
    EXPECT_EQ(dest.values, (std::vector<float>{7, 7, 7}));
}

// ------------------------------------------------------------ reorder
TEST_F(Vectors, ReorderReadsSafelyAndMayWriteOverItsInputs) {
    Test_var src({3}, {10, 20, 30}), order({3}, {2, 0, 1.4f}), dest({3});
    EXPECT_EQ(_VECTOR_REORDER(dest.at(), src.at(), order.at()), 30.0);
    EXPECT_EQ(dest.values, (std::vector<float>{30, 10, 20}));
    // Into the source, and into the order vector.
    _VECTOR_REORDER(src.at(), src.at(), order.at());
    EXPECT_EQ(src.values, (std::vector<float>{30, 10, 20}));
    Test_var s2({3}, {10, 20, 30});
    _VECTOR_REORDER(order.at(), s2.at(), order.at());
    EXPECT_EQ(order.values, (std::vector<float>{30, 10, 20}));
    // Positions outside the vector read nothing: NA. -0.9 truncates to 0.
    Test_var far({4}, {9, -2, -0.9f, 3.5f}), s4({4}, {1, 2, 3, 4}), d4({4});
    _VECTOR_REORDER(d4.at(), s4.at(), far.at());
    EXPECT_TRUE(is_na(d4.values[0]));
    EXPECT_TRUE(is_na(d4.values[1]));
    EXPECT_EQ(d4.values[2], 1);
    EXPECT_TRUE(is_na(d4.values[3]));
}

TEST_F(Vectors, ReorderArgumentErrors) {
    Message_capture cap;
    Test_var a({3}, {1, 2, 3}), b({4}), d({3}, {7, 7, 7}), scalar({}, {1}), big({2, 3});
    scalar.shape.n_dims = 0;
    struct {
        Vecarg_record *dest, *src, *order;
        int number;
    } cases[] = {{scalar.at(), a.at(), a.at(), 1133}, {d.at(), scalar.at(), a.at(), 1134},
                 {d.at(), a.at(), scalar.at(), 1134}, {d.at(), b.at(), a.at(), 1135},
                 {d.at(), a.at(), big.at(4), 1136}};
    for (auto &c : cases) {
        cap.clear();
        EXPECT_TRUE(is_na(_VECTOR_REORDER(c.dest, c.src, c.order)));
        EXPECT_EQ(cap.numbers(), (Numbers{{5, c.number}}));
    }
    EXPECT_EQ(d.values, (std::vector<float>{7, 7, 7}));
}

// ------------------------------------------------------------ through code
TEST_F(Vectors, InterpreterPassesVectorArgumentsToTheFunctions) {
    // A 2 x 3 source; each row ranked into the same row of the destination.
    Test_var src({2, 3}, {3, 1, 2, 5, 6, 4}), dest({2, 3});
    Vecarg_record recs[2] = {dest.arg, src.arg};
    GV.vecarg_info = recs;
    static const int32_t rows[2] = {0, 1};
    Code_asm a({2});
    a.index_loop(0, rows, 3).dest(dest.values.data());
    a.index_loop(0, rows, 3).op(OP_PUSH_VECARG).num(0).addr(dest.values.data());
    a.index_loop(0, rows, 3).op(OP_PUSH_VECARG).num(1).addr(src.values.data());
    a.push(1).op(OP_VECTOR_RANK).end();
    _eval_eq(a.block());
    // The result of each call (its first element) lands on the row's first.
    EXPECT_EQ(dest.values, (std::vector<float>{3, 1, 2, 2, 3, 1}));
    // An element map inside the same variable.
    Code_asm m;
    m.dest(values).op(OP_PUSH_VECARG).num(1).addr(src.values.data()).push(4).op(OP_VECTOR_ELM_MAP).end();
    _eval_eq(m.block());
    EXPECT_EQ(values[0], 6);
    GV.vecarg_info = nullptr;
}

}  // namespace
