// FIND ZERO on simultaneous sets run as solve loops (starting values, fixed
// elements, tolerance and pass limits, failures, a set nested inside
// another's loop, the run's floating-point traps) and INVERT MATRIX (1 x 1,
// general, singular, ill-conditioned, in place, beyond the float range).
#include <math.h>

#include "tests/engine/bi_test_support.h"
#include "tests/engine/code_asm.h"
#include "tests/support/message_capture.h"

namespace {

using Numbers = std::vector<std::pair<int, int>>;

// The five vector arguments of one FIND ZERO over n unknowns.
struct Zero_set {
    Test_var x, scale, err, weight, start;
    explicit Zero_set(int n, std::vector<float> starts)
        : x({n}), scale({n}, std::vector<float>(n, 1.0f)), err({n}), weight({n}, std::vector<float>(n, 1.0f)),
          start({n}, starts) {}
    double solve(double n, double fixed, double tol, double maxits, double reset) {
        return _FIND_ZERO(x.at(), scale.at(), err.at(), weight.at(), start.at(), n, fixed, tol, maxits, reset);
    }
    float *X() { return x.values.data(); }
    float *E() { return err.values.data(); }
};

// A loop list of blocks, zero-ended, in the form SS.curloop_list takes.
struct Loop {
    std::vector<Code_asm> blocks;
    std::vector<Code_word *> list;
    uintptr_t **use() {
        list.clear();
        for (auto &b : blocks) list.push_back((Code_word *)b.block());
        list.push_back(nullptr);
        SS.curloop_list = (uintptr_t **)list.data();
        return SS.curloop_list;
    }
};

class Root_finding : public Builtin_test {
protected:
    float count = 0;
    // A block that counts the loop's runs.
    Code_asm counter() {
        Code_asm c;
        c.dest(&count).var(&count).push(1).op(OP_ADD).end();
        return c;
    }
};

// err0 = x0 + x1 - 3, err1 = x0 x1 - 2: the solutions (1, 2) and (2, 1).
void sum_and_product(Loop &loop, Zero_set &z) {
    Code_asm e0, e1;
    e0.dest(z.E()).var(z.X()).var(z.X() + 1).op(OP_ADD).push(3).op(OP_SUB).end();
    e1.dest(z.E() + 1).var(z.X()).var(z.X() + 1).op(OP_MUL).push(2).op(OP_SUB).end();
    loop.blocks.push_back(std::move(e0));
    loop.blocks.push_back(std::move(e1));
}

TEST_F(Root_finding, SolvesASimultaneousSet) {
    Message_capture cap;
    Zero_set z(2, {0.5f, 2.5f});
    Loop loop;
    sum_and_product(loop, z);
    loop.use();
    double r = z.solve(2, 0, 1e-5, 50, 0);
    EXPECT_TRUE(cap.numbers().empty());
    EXPECT_NEAR(z.X()[0], 1, 1e-4);
    EXPECT_NEAR(z.X()[1], 2, 1e-4);
    EXPECT_EQ(r, z.X()[0]);
    EXPECT_LT(fabs(z.E()[0]), 1e-5);
    EXPECT_LT(fabs(z.E()[1]), 1e-5);
}

TEST_F(Root_finding, StartingValuesAndAPointThatAlreadyFits) {
    Zero_set z(2, {1, 2});
    Loop loop;
    sum_and_product(loop, z);
    loop.blocks.push_back(counter());
    loop.use();
    z.x.values = {7, 7};
    // At the initial time the start values replace whatever a0 holds; a
    // start that already fits returns after the first evaluation.
    z.solve(2, 0, 1e-5, 50, 0);
    EXPECT_EQ(z.x.values, (std::vector<float>{1, 2}));
    EXPECT_EQ(count, 2);
    // Later in the run the previous solution is the start, unless reset;
    // a0 that is NA takes the starts element by element.
    GV.time = 5;
    z.start.values = {2, 1};
    z.solve(2, 0, 1e-5, 50, 0);
    EXPECT_EQ(z.x.values, (std::vector<float>{1, 2}));
    z.solve(2, 0, 1e-5, 50, 1);
    EXPECT_EQ(z.x.values, (std::vector<float>{2, 1}));
    z.x.values = {NA, 1};
    z.solve(2, 0, 1e-5, 50, 0);
    EXPECT_EQ(z.x.values, (std::vector<float>{2, 1}));
}

TEST_F(Root_finding, UnreachableToleranceAndPassLimitFail) {
    Message_capture cap;
    struct {
        double tol, maxits;
        std::vector<float> starts;
        Numbers want;
    } cases[] = {
        {0, 50, {0.5f, 2.5f}, {{5, BI_MSG_ZERO_FAILED}}},
        {(double)NA, 50, {0.5f, 2.5f}, {{5, BI_MSG_ZERO_FAILED}}},
        {1e-5, 0, {0.5f, 2.5f}, {{5, BI_MSG_ZERO_FAILED}}},
        {1e-5, -3, {1, 2}, {}},  // the start fits: no pass needed
    };
    for (auto &c : cases) {
        cap.clear();
        count = 0;
        Zero_set z(2, c.starts);
        Loop loop;
        sum_and_product(loop, z);
        loop.blocks.push_back(counter());
        loop.use();
        EXPECT_FALSE(leaves_run([&] { z.solve(2, 0, c.tol, c.maxits, 0); }));
        EXPECT_EQ(cap.numbers(), c.want) << c.tol << " " << c.maxits;
        EXPECT_LT(count, 50 * 10) << "passes are bounded";
        // The loop's variables hold the values of the point returned.
        EXPECT_FLOAT_EQ(z.E()[0], z.X()[0] + z.X()[1] - 3);
    }
}

TEST_F(Root_finding, FixedElementsAtEitherEnd) {
    // Five elements, the first two fixed: x2..x4 solve x_i = x0 + x1.
    Zero_set a(5, {1, 2, 0, 0, 0});
    Loop la;
    for (int i = 2; i < 5; i++) {
        Code_asm e;
        e.dest(a.E() + i).var(a.X() + i).var(a.X()).var(a.X() + 1).op(OP_ADD).op(OP_SUB).end();
        la.blocks.push_back(std::move(e));
    }
    la.use();
    a.solve(5, -2, 1e-5, 50, 0);
    for (int i = 2; i < 5; i++) EXPECT_NEAR(a.X()[i], 3, 1e-4) << i;
    EXPECT_EQ(a.X()[0], 1);
    EXPECT_EQ(a.X()[1], 2);
    // The last two fixed: x0..x2 solve x_i = x3 x4.
    Zero_set b(5, {0, 0, 0, 2, 5});
    Loop lb;
    for (int i = 0; i < 3; i++) {
        Code_asm e;
        e.dest(b.E() + i).var(b.X() + i).var(b.X() + 3).var(b.X() + 4).op(OP_MUL).op(OP_SUB).end();
        lb.blocks.push_back(std::move(e));
    }
    lb.use();
    b.solve(5, 2, 1e-5, 50, 0);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(b.X()[i], 10, 1e-3) << i;
}

TEST_F(Root_finding, OneUnknownAndNoUnknowns) {
    Message_capture cap;
    Zero_set z(1, {1});
    Loop loop;
    Code_asm e;  // x^2 - 4
    e.dest(z.E()).var(z.X()).var(z.X()).op(OP_MUL).push(4).op(OP_SUB).end();
    loop.blocks.push_back(std::move(e));
    loop.use();
    z.solve(1, 0, 1e-6, 50, 0);
    EXPECT_NEAR(z.X()[0], 2, 1e-5);
    EXPECT_TRUE(cap.numbers().empty());
    // Every element fixed: message 1216, the start values in place.
    Zero_set none(2, {4, 5});
    loop.use();
    EXPECT_EQ(none.solve(2, 2, 1e-6, 50, 0), 4.0);
    EXPECT_EQ(none.x.values, (std::vector<float>{4, 5}));
    EXPECT_EQ(cap.numbers(), (Numbers{{5, BI_MSG_ZERO_NONE}}));
    // Vectors shorter than n stop the run.
    cap.clear();
    EXPECT_TRUE(leaves_run([&] { none.solve(3, 0, 1e-6, 50, 0); }));
    EXPECT_EQ(cap.numbers(), (Numbers{{5, BI_MSG_VECTOR_ARG}}));
}

TEST_F(Root_finding, HugeErrorsDoNotTrapTheSolver) {
    // Weighted errors near 1e30: their squares leave the float range. Under
    // the run's traps that is no floating-point failure of the run: the
    // solver cannot measure its progress and reports that it failed.
    Zero_set z(1, {10});
    z.weight.values = {1e10f};
    Loop loop;
    Code_asm e;  // (x - 2) 1e20
    e.dest(z.E()).var(z.X()).push(2).op(OP_SUB).push(1e20f).op(OP_MUL).end();
    loop.blocks.push_back(std::move(e));
    loop.use();
    Message_capture cap;
    EXPECT_FALSE(leaves_run([&] { z.solve(1, 0, 1e25, 50, 0); }, true));
    EXPECT_EQ(cap.numbers(), (Numbers{{5, BI_MSG_ZERO_FAILED}}));
    EXPECT_TRUE(isfinite(z.X()[0]));
    // Errors whose squares fit converge under the same traps.
    cap.clear();
    Zero_set w(1, {2.5f});
    Loop l2;
    Code_asm e2;  // (x - 2) 1e18
    e2.dest(w.E()).var(w.X()).push(2).op(OP_SUB).push(1e18f).op(OP_MUL).end();
    l2.blocks.push_back(std::move(e2));
    l2.use();
    EXPECT_FALSE(leaves_run([&] { w.solve(1, 0, 1e13, 50, 0); }, true));
    EXPECT_TRUE(cap.numbers().empty());
    EXPECT_NEAR(w.X()[0], 2, 1e-5);
}

TEST_F(Root_finding, AFaultAtTheFirstEvaluationStopsTheRun) {
    Message_capture cap;
    Zero_set z(1, {0});
    Loop loop;
    Code_asm e;  // 1 / x at x = 0
    e.dest(z.E()).push(1).var(z.X()).op(OP_DIV).end();
    loop.blocks.push_back(std::move(e));
    loop.use();
    EXPECT_TRUE(leaves_run([&] { z.solve(1, 0, 1e-6, 50, 0); }, true));
    EXPECT_EQ(cap.numbers(), (Numbers{{5, BI_MSG_ZERO_FAULT}}));
}

TEST_F(Root_finding, NestedSetsThroughTheInterpreter) {
    // Outer: x + y - 6 = 0; inner, inside the outer loop: y - x^2 = 0.
    Zero_set outer(1, {1.5f}), inner(1, {1});
    Vecarg_record recs[10] = {outer.x.arg, outer.scale.arg, outer.err.arg, outer.weight.arg, outer.start.arg,
                              inner.x.arg, inner.scale.arg, inner.err.arg, inner.weight.arg, inner.start.arg};
    GV.vecarg_info = recs;
    auto finder = [](Code_asm &c, Zero_set &z, int slot) {
        c.dest(z.X());
        Test_var *vs[5] = {&z.x, &z.scale, &z.err, &z.weight, &z.start};
        for (int i = 0; i < 5; i++) c.op(OP_PUSH_VECARG).num(slot + i).addr(vs[i]->values.data());
        c.push(1).push(0).push(1e-6f).push(50).push(0).op(OP_FIND_ZERO).end();
    };
    Code_asm inner_find, inner_err, outer_find, outer_err;
    finder(inner_find, inner, 5);
    inner_err.dest(inner.E()).var(inner.X()).var(outer.X()).var(outer.X()).op(OP_MUL).op(OP_SUB).end();
    finder(outer_find, outer, 0);
    outer_err.dest(outer.E()).var(outer.X()).var(inner.X()).op(OP_ADD).push(6).op(OP_SUB).end();
    std::vector<Code_word *> inner_list = {(Code_word *)inner_find.block(), (Code_word *)inner_err.block(), nullptr};
    Code_asm inner_set;
    inner_set.op(OP_SOLVE_LOOP).addr(inner_list.data()).end();
    std::vector<Code_word *> outer_list = {(Code_word *)outer_find.block(), (Code_word *)inner_set.block(),
                                           (Code_word *)outer_err.block(), nullptr};
    Code_asm outer_set;
    outer_set.op(OP_SOLVE_LOOP).addr(outer_list.data()).end();
    Message_capture cap;
    _eval_eq(outer_set.block());
    EXPECT_TRUE(cap.numbers().empty());
    EXPECT_NEAR(outer.X()[0], 2, 1e-4);
    EXPECT_NEAR(inner.X()[0], 4, 1e-3);
    EXPECT_EQ(SS.curloop_list, nullptr);
    GV.vecarg_info = nullptr;
}

// ------------------------------------------------------------ matrix inversion
class Matrices : public Builtin_test {};

// max |A inv - I|
double identity_error(const std::vector<float> &a, const std::vector<float> &inv, int n) {
    double worst = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double s = 0;
            for (int k = 0; k < n; k++) s += (double)a[i * n + k] * inv[k * n + j];
            worst = fmax(worst, fabs(s - (i == j ? 1.0 : 0.0)));
        }
    return worst;
}

TEST_F(Matrices, InvertsGeneralMatrices) {
    Message_capture cap;
    struct {
        int n;
        std::vector<float> a;
        double tol;
    } cases[] = {
        {1, {4}, 1e-7},
        {2, {4, 7, 2, 6}, 1e-6},
        {3, {0, 2, 1, 1, 0, 3, 4, 1, 0}, 1e-6},  // needs pivoting: a zero first pivot
        {4, {1, 1.f / 2, 1.f / 3, 1.f / 4, 1.f / 2, 1.f / 3, 1.f / 4, 1.f / 5, 1.f / 3, 1.f / 4, 1.f / 5, 1.f / 6,
             1.f / 4, 1.f / 5, 1.f / 6, 1.f / 7},
         5e-2},                                  // Hilbert: ill-conditioned
        {2, {1, 1, 1, 1.0000002f}, 1e-1},        // nearly singular in float
    };
    for (auto &c : cases) {
        Test_var in({c.n, c.n}, c.a), out({c.n, c.n});
        double r = _INVERT_MATRIX(out.at(), in.at(), c.n);
        EXPECT_EQ(r, out.values[0]);
        EXPECT_LT(identity_error(c.a, out.values, c.n), c.tol) << "n " << c.n;
    }
    EXPECT_TRUE(cap.numbers().empty());
    Test_var one({1, 1}, {4}), inv({1, 1});
    EXPECT_EQ(_INVERT_MATRIX(inv.at(), one.at(), 1), 0.25);
    Test_var two({2, 2}, {4, 7, 2, 6}), res({2, 2});
    _INVERT_MATRIX(res.at(), two.at(), 2);
    const float want[] = {0.6f, -0.7f, -0.2f, 0.4f};
    for (int i = 0; i < 4; i++) EXPECT_NEAR(res.values[i], want[i], 1e-6);
}

TEST_F(Matrices, SingularMatricesGiveZerosAndAMessage) {
    Message_capture cap;
    const std::vector<float> cases[] = {
        {1, 2, 0, 0},        // a zero row
        {1, 2, 2, 4},        // a zero pivot after elimination
        {0},                 // 1 x 1 zero
        {2e-39f, 0, 0, 1},   // an inverse beyond the float range
    };
    for (auto &a : cases) {
        cap.clear();
        int n = a.size() == 1 ? 1 : 2;
        Test_var in({n, n}, a), out({n, n}, std::vector<float>(n * n, 9.0f));
        // Under the run's traps: the message, not a floating-point failure.
        EXPECT_FALSE(leaves_run([&] { EXPECT_EQ(_INVERT_MATRIX(out.at(), in.at(), n), 0.0); }, true));
        EXPECT_EQ(out.values, std::vector<float>(n * n, 0.0f));
        EXPECT_EQ(cap.numbers(), (Numbers{{5, BI_MSG_SINGULAR}}));
    }
}

TEST_F(Matrices, InPlaceEmptyAndShortArguments) {
    Message_capture cap;
    Test_var m({2, 2}, {4, 7, 2, 6});
    _INVERT_MATRIX(m.at(), m.at(), 2);
    const float want[] = {0.6f, -0.7f, -0.2f, 0.4f};
    for (int i = 0; i < 4; i++) EXPECT_NEAR(m.values[i], want[i], 1e-6);
    Test_var keep({2, 2}, {1, 2, 3, 4});
    EXPECT_EQ(_INVERT_MATRIX(keep.at(), m.at(), 0), 1.0);  // n = 0: nothing changes
    EXPECT_EQ(keep.values, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_TRUE(cap.numbers().empty());
    EXPECT_TRUE(leaves_run([&] { _INVERT_MATRIX(keep.at(), m.at(), 3); }));
    EXPECT_EQ(cap.numbers(), (Numbers{{5, BI_MSG_VECTOR_ARG}}));
}

TEST_F(Matrices, InterpreterPassesTheOrder) {
    Test_var in({2, 2}, {4, 7, 2, 6}), out({2, 2});
    Vecarg_record recs[2] = {out.arg, in.arg};
    GV.vecarg_info = recs;
    Code_asm a;
    a.dest(values).op(OP_PUSH_VECARG).num(0).addr(out.values.data());
    a.op(OP_PUSH_VECARG).num(1).addr(in.values.data()).push(2).op(OP_INVERT_MATRIX).end();
    _eval_eq(a.block());
    EXPECT_NEAR(values[0], 0.6f, 1e-6);
    EXPECT_NEAR(out.values[3], 0.4f, 1e-6);
    GV.vecarg_info = nullptr;
}

}  // namespace
