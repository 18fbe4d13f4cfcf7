// Lookups (plain with its segment cache and range warnings, extrapolated,
// forward, backward, inverted, area, slope), the time shapes near their
// switch times, MESSAGE, the arithmetic functions and integer arguments at
// their edges, and the same functions reached through interpreter code.
#include <float.h>
#include <math.h>

#include <string>

#include "model/analysis/analysis.h"
#include "runtime/handle_ids.h"
#include "tests/engine/bi_test_support.h"
#include "tests/engine/code_asm.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"

namespace {

using Numbers = std::vector<std::pair<int, int>>;

// A shown message's text without the end mark that reports add.
std::string shown(const Captured_message &m) {
    std::string t = m.text;
    const std::string mark = ".    ";
    if (t.size() >= mark.size() && t.compare(t.size() - mark.size(), mark.size(), mark) == 0)
        t.resize(t.size() - mark.size());
    return t;
}

// A lookup over its own points, its cache set as a run starts.
struct Test_lookup {
    std::vector<float> data;
    Lookup_record rec;
    Test_lookup(std::vector<float> x, std::vector<float> y) {
        data = x;
        data.insert(data.end(), y.begin(), y.end());
        memset(&rec, 0, sizeof rec);
        rec.x_index = 0;
        rec.y_index = (int32_t)x.size();
        rec.n_points = (int32_t)x.size();
        reset();
    }
    void reset() {
        const float *X = data.data(), *Y = data.data() + rec.n_points;
        rec.seg = 0;
        rec.seg_x0 = X[0];
        rec.seg_x1 = X[1];
        rec.seg_dx = X[1] - X[0] == 0 ? 4096.0f : X[1] - X[0];
        rec.seg_y = Y[0];
        rec.seg_dy = Y[1] - Y[0];
    }
    void *use() {
        GV.lookup_data = data.data();
        return &rec;
    }
};

// The curve with flat ends, evaluated plainly: the oracle for areas.
double flat_curve(const std::vector<float> &X, const std::vector<float> &Y, double x) {
    if (x <= X[0]) return Y[0];
    if (x >= X.back()) return Y.back();
    for (size_t i = 1; i < X.size(); i++)
        if (x <= X[i]) return Y[i - 1] + (Y[i] - Y[i - 1]) * (x - X[i - 1]) / (X[i] - X[i - 1]);
    return Y.back();
}
// Exact area of a piecewise-linear function between its breakpoints.
double oracle_area(const std::vector<float> &X, const std::vector<float> &Y, double a, double b) {
    if (a >= b) return 0;
    std::vector<double> cuts = {a};
    for (float x : X)
        if (x > a && x < b) cuts.push_back(x);
    cuts.push_back(b);
    double sum = 0;
    for (size_t i = 1; i < cuts.size(); i++)
        sum += 0.5 * (flat_curve(X, Y, cuts[i - 1]) + flat_curve(X, Y, cuts[i])) * (cuts[i] - cuts[i - 1]);
    return sum;
}

class Lookups : public Builtin_test {};

// ------------------------------------------------------------ plain lookup
TEST_F(Lookups, TableInterpolatesWithFlatEndsFromAnyCachedSegment) {
    EV.quiet_level = 1;
    Test_lookup t({0, 1, 2, 4}, {0, 10, 5, 5});
    void *r = t.use();
    // A walk forward, beyond, back below and inside again: every answer
    // must not depend on where the cache was left.
    const double xs[] = {0.5, 1, 1.5, 3, 4, 10, 0.25, -1, 0, 2, 1.75, 3.9, 0.1};
    const double want[] = {5, 10, 7.5, 5, 5, 5, 2.5, 0, 0, 5, 6.25, 5, 1};
    for (size_t i = 0; i < sizeof xs / sizeof xs[0]; i++) EXPECT_NEAR(_TABLE(r, xs[i]), want[i], 1e-6) << xs[i];
    // The end states as the plug-in interface sees them.
    _TABLE(r, 99);
    EXPECT_EQ(t.rec.seg, 3);
    EXPECT_EQ(t.rec.seg_x1, FLT_MAX);
    EXPECT_EQ(t.rec.seg_dx, 4096.0f);
    _TABLE(r, -99);
    EXPECT_EQ(t.rec.seg, -1);
    EXPECT_EQ(t.rec.seg_x0, -FLT_MAX);
    EXPECT_EQ(t.rec.seg_x1, 0.0f);
    // A zero-width first segment at run start is never divided by.
    Test_lookup z({1, 1, 3}, {2, 4, 8});
    r = z.use();
    EXPECT_EQ(_TABLE(r, 1), 2.0);
    EXPECT_EQ(_TABLE(r, 2), 6.0);
    EXPECT_EQ(_TABLE(r, 1), 4.0);  // coming from above, x at the step takes the upper point
    EXPECT_EQ(v_fpflags() & (FP_FLAG_ZERO_DIVIDE | FP_FLAG_INVALID), 0u);
}

// A model with the lookup "effect" and the variable "y" that uses it, and
// the run state for evaluating y's element.
struct Warning_model {
    Model_builder b;
    uint8_t flags[2] = {0, 0};
    uint8_t exceptions[8] = {};
    Warning_model(float *values) {
        b.symbol("effect", SYM_LOOKUP).lookup({0, 1, 2}, {0, 1, 4});
        b.symbol("y", SYM_AUX).value_off(3);
        b.symbol("z", SYM_AUX).value_off(4);
        b.finish();
        Block_slot st = b.table();
        Model_header *hd = model_header(st);
        GV.model = st;
        GV.lookups = st_words(hd->lookups);
        GV.lookup_data = (float *)*st_block(hd->lookup_data);
        Lookup_record *rec = (Lookup_record *)GV.lookups;
        rec->first_user.warn_flags = handle_id_put(flags);
        rec->first_user.first_offset = 3;
        rec->first_user.count = 1;
        rec->first_user.next = 0;
        GV.message_exceptions = exceptions;
        SS.dest = values + 3;  // computing y
    }
    ~Warning_model() {
        Lookup_record *rec = (Lookup_record *)GV.lookups;
        handle_id_drop(rec->first_user.warn_flags);
        GV.model = nullptr;
        GV.lookups = nullptr;
        GV.lookup_data = nullptr;
        GV.message_exceptions = nullptr;
    }
    Lookup_record *rec() { return (Lookup_record *)GV.lookups; }
};

TEST_F(Lookups, RangeWarningsReportEachCrossingOnce) {
    Message_capture cap({{1126, "#1126 %g|%s|%s|%s"}, {1124, "below"}, {1125, "above"}});
    Warning_model m(values);
    set_time(7, 1);
    const double xs[] = {-1, -2, 0.5, 3, 5, 1, 1.5};
    for (double x : xs) _TABLE(m.rec(), x);
    std::vector<std::string> texts;
    for (auto &msg : cap.messages()) {
        EXPECT_EQ(msg.level, 3);
        texts.push_back(shown(msg));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"#1126 7|below|effect|y", "#1126 7|In|effect|y",
                                               "#1126 7|above|effect|y", "#1126 7|In|effect|y"}));
    // Quiet runs and live re-runs report nothing.
    cap.clear();
    EV.quiet_level = 1;
    _TABLE(m.rec(), -5);
    EV.quiet_level = 0;
    GV.running = 2;
    _TABLE(m.rec(), -5);
    GV.running = 0;
    EXPECT_TRUE(cap.numbers().empty());
}

TEST_F(Lookups, MessageExceptionsSilenceOneDirectionAndItsReturn) {
    Message_capture cap;
    Warning_model m(values);
    m.exceptions[3] = MSGX_LOOKUP_BELOW;
    for (double x : {-1.0, 1.0, 5.0, 1.0}) _TABLE(m.rec(), x);
    // Below and its "In" are silenced; above and its "In" are reported.
    EXPECT_EQ(cap.numbers(), (Numbers{{3, 1126}, {3, 1126}}));
    EXPECT_EQ(m.flags[0], LOOKUP_WARN_INSIDE);
}

TEST_F(Lookups, UncoveredElementsAndForeignRecordsAreInternalErrors) {
    Message_capture cap;
    Warning_model m(values);
    SS.dest = values + 4;  // z is not on the user chain
    _TABLE(m.rec(), -1);
    EXPECT_EQ(cap.numbers(), (Numbers{{10, 1123}}));
    // A record that belongs to no lookup symbol.
    cap.clear();
    SS.dest = values + 3;
    // Record 5 of a table whose model has only record 0.
    std::vector<Lookup_record> table(6, *m.rec());
    void *saved = GV.lookups;
    GV.lookups = table.data();
    _TABLE(&table[5], -1);
    GV.lookups = saved;
    auto msgs = cap.messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].level, 10);
    EXPECT_EQ(shown(msgs[0]), "Lookup not found for message reporting");
}

// ------------------------------------------------------------ other forms
TEST_F(Lookups, ExtrapolateExtendsTheEndSegments) {
    EV.quiet_level = 1;
    Test_lookup t({0, 1, 2}, {1, 3, 4});
    void *r = t.use();
    EXPECT_DOUBLE_EQ(_LOOKUP_EXTRAPOLATE(r, -2), -3);
    EXPECT_DOUBLE_EQ(_LOOKUP_EXTRAPOLATE(r, 5), 7);
    EXPECT_DOUBLE_EQ(_LOOKUP_EXTRAPOLATE(r, 0.5), 2);
    // A zero-width end segment has no slope: the end stays flat.
    Test_lookup z({0, 1, 1}, {1, 3, 9});
    r = z.use();
    EXPECT_DOUBLE_EQ(_LOOKUP_EXTRAPOLATE(r, 4), 9);
    EXPECT_EQ(v_fpflags() & (FP_FLAG_ZERO_DIVIDE | FP_FLAG_INVALID), 0u);
}

TEST_F(Lookups, ForwardAndBackwardSteps) {
    Test_lookup t({0, 1, 2, 3}, {10, 11, 12, 13});
    void *r = t.use();
    struct {
        double x, forward, backward;
    } cases[] = {{-1, 10, 10}, {0, 10, 10}, {0.5, 11, 10}, {1, 11, 11}, {1.5, 12, 11},
                 {2, 12, 12},  {3, 13, 13}, {9, 13, 13}};
    for (auto &c : cases) {
        EXPECT_EQ(_LOOKUP_FORWARD(r, c.x), c.forward) << c.x;
        EXPECT_EQ(_LOOKUP_BACKWARD(r, c.x), c.backward) << c.x;
    }
}

TEST_F(Lookups, InvertFindsTheFirstCrossingAndNothingOutside) {
    Test_lookup t({0, 1, 2, 3, 4}, {0, 10, 10, 0, 5});
    void *r = t.use();
    EXPECT_DOUBLE_EQ(_LOOKUP_INVERT(r, 5), 0.5);   // reached three times: the smallest x
    EXPECT_DOUBLE_EQ(_LOOKUP_INVERT(r, 10), 1);    // rising onto the flat top
    EXPECT_DOUBLE_EQ(_LOOKUP_INVERT(r, 0), 0);
    EXPECT_TRUE(is_na(_LOOKUP_INVERT(r, 11)));
    EXPECT_TRUE(is_na(_LOOKUP_INVERT(r, -1)));
    Test_lookup f({0, 2}, {8, 4});
    EXPECT_DOUBLE_EQ(_LOOKUP_INVERT(f.use(), 5), 1.5);  // falling
    Test_lookup flat({0, 1, 2}, {3, 3, 3});
    EXPECT_DOUBLE_EQ(_LOOKUP_INVERT(flat.use(), 3), 0);
}

TEST_F(Lookups, AreaMatchesTheExactIntegralWithFlatEnds) {
    const std::vector<float> X = {0, 1, 3, 4}, Y = {2, 4, 0, 1};
    Test_lookup t(X, Y);
    void *r = t.use();
    const double pairs[][2] = {{0, 4},     {-2, 6},  {0.5, 0.75}, {1.5, 2.5}, {-3, -1}, {5, 7},
                               {-1, 0.5},  {3.5, 9}, {1, 3},      {0.2, 3.7}, {2, 2},   {3, 1}};
    for (auto &p : pairs)
        EXPECT_NEAR(_LOOKUP_AREA(r, p[0], p[1]), oracle_area(X, Y, p[0], p[1]), 1e-5) << p[0] << " " << p[1];
}

TEST_F(Lookups, SlopeAtPointsEndsAndBetween) {
    Test_lookup t({0, 1, 3, 3, 4}, {0, 2, 6, 9, 9});
    void *r = t.use();
    struct {
        double x, mode, want;  // want NA: -1e33
    } cases[] = {
        {0, 0, 1},      {0, 1, 2},   {0, -1, NA}, {-1, 0, 0},  {-1, 1, 2},    // first point
        {0.5, 0, 2},    {1, 0, 2},   {2, 5, 2},                              // inside, mode ignored
        {3, 0, NA},                                                          // a vertical step
        {4, 0, 0},      {5, 0, 0},   {5, 1, 0},   {4, -1, NA},               // last point, beyond
    };
    for (auto &c : cases) {
        double got = _LOOKUP_SLOPE(r, c.x, c.mode);
        if (c.want == (double)NA)
            EXPECT_TRUE(is_na(got)) << c.x << " mode " << c.mode << " gave " << got;
        else
            EXPECT_NEAR(got, c.want, 1e-6) << c.x << " mode " << c.mode;
    }
    Test_lookup s({0, 2, 4}, {0, 4, 4});
    r = s.use();
    EXPECT_NEAR(_LOOKUP_SLOPE(r, 4, 0), 0.0, 1e-9);      // half of a flat last segment
    EXPECT_NEAR(_LOOKUP_SLOPE(r, 2, 0), 1.0, 1e-6);      // mean of 2 and 0
    EXPECT_NEAR(_LOOKUP_SLOPE(r, 4, 1), 0.0, 1e-9);
    Test_lookup v({0, 1, 1}, {0, 1, 5});  // a vertical last segment
    r = v.use();
    EXPECT_TRUE(is_na(_LOOKUP_SLOPE(r, 1, 0)));
    EXPECT_TRUE(is_na(_LOOKUP_SLOPE(r, 2, 1)));
    EXPECT_EQ(v_fpflags() & (FP_FLAG_ZERO_DIVIDE | FP_FLAG_INVALID), 0u);
}

// ------------------------------------------------------------ time shapes
class Time_shapes : public Builtin_test {};

struct Shape_case {
    float time, dt;
    double want;
};

TEST_F(Time_shapes, StepAndRampSwitchAtTheHalfStep) {
    const Shape_case step[] = {{9.75f, 0.5f, 0}, {9.5f, 0.5f, 0}, {10, 0.5f, 5}, {9.999999f, 0.1f, 5}};
    for (auto &c : step) {
        set_time(c.time, c.dt);
        EXPECT_EQ(_STEP(5, 10), c.want) << c.time;
    }
    const Shape_case ramp[] = {{4.5f, 0.5f, 0}, {5, 0.5f, 0}, {7, 0.5f, 4}, {9.75f, 0.5f, 10}, {12, 0.5f, 10}};
    for (auto &c : ramp) {
        set_time(c.time, c.dt);
        EXPECT_DOUBLE_EQ(_RAMP(2, 5, 10), c.want) << c.time;
    }
    set_time(20, 1);
    EXPECT_DOUBLE_EQ(_RAMP(2, 5, 3), 30);  // an end before the start means no end
    EXPECT_DOUBLE_EQ(_TIME_BASE(100, 0.5), 110);
}

TEST_F(Time_shapes, PulseEdgesAndTheOneStepPulse) {
    const Shape_case pulse[] = {{4.75f, 0.5f, 0}, {5, 0.5f, 1}, {6.5f, 0.5f, 1}, {6.75f, 0.5f, 0}};
    for (auto &c : pulse) {
        set_time(c.time, c.dt);
        EXPECT_EQ(_PULSE(5, 2), c.want) << c.time;
    }
    const Shape_case one_step[] = {{4.5f, 0.5f, 0}, {5, 0.5f, 1}, {5.5f, 0.5f, 0}};
    for (auto &c : one_step) {
        set_time(c.time, c.dt);
        EXPECT_EQ(_PULSE(5, 0), c.want) << c.time;
    }
}

TEST_F(Time_shapes, PulseTrainRepeatsUntilItsEnd) {
    const Shape_case train[] = {{-0.5f, 0.5f, 0}, {0, 0.5f, 1},  {0.5f, 0.5f, 1}, {1, 0.5f, 0},
                                {4.5f, 0.5f, 0},  {5, 0.5f, 1},  {20, 0.5f, 1},  {20.5f, 0.5f, 0}};
    for (auto &c : train) {
        set_time(c.time, c.dt);
        EXPECT_EQ(_PULSE_TRAIN(0, 1, 5, 20), c.want) << c.time;
    }
    // An interval not above TIME STEP is constantly on between start and end.
    for (float t : {3.0f, 7.5f, 10.0f}) {
        set_time(t, 1);
        EXPECT_EQ(_PULSE_TRAIN(2, 0, 1, 10), 1.0) << t;
    }
    set_time(11, 1);
    EXPECT_EQ(_PULSE_TRAIN(2, 0, 1, 10), 0.0);
    // A width of 0 is one TIME STEP; the pulse includes tph = s + width.
    set_time(5.5f, 1);
    EXPECT_EQ(_PULSE_TRAIN(0, 0, 5, 100), 1.0);
    set_time(6, 1);
    EXPECT_EQ(_PULSE_TRAIN(0, 0, 5, 100), 0.0);
    // A train that started long before: the interval count passes the
    // 32-bit range without an invalid operation (which would end the run).
    v_fpclear();
    set_time(0, 1);
    EXPECT_EQ(_PULSE_TRAIN(-1e10, 0.5, 2, 100), 1.0);
    EXPECT_EQ(v_fpflags() & FP_FLAG_INVALID, 0u);
}

// ------------------------------------------------------------ MESSAGE
TEST_F(Time_shapes, MessageLevelsPhasesAndScreens) {
    Message_capture cap;
    char text[] = "stock %s is low";
    GV.sim_phase = 6;
    EXPECT_EQ(_MESSAGE(text, 0), 0.0);
    EXPECT_TRUE(cap.messages().empty());
    struct {
        double kind;
        int level;
    } kinds[] = {{1, 3}, {2, 6}, {3, 7}};
    for (auto &k : kinds) {
        cap.clear();
        EXPECT_EQ(_MESSAGE(text, k.kind), 1.0);
        auto msgs = cap.messages();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].level, k.level);
        EXPECT_EQ(shown(msgs[0]), "stock %s is low");  // shown as written, never a format
    }
    // Start-up and integration sub-steps repeat equations: nothing shown.
    cap.clear();
    for (int phase : {5, 7}) {
        GV.sim_phase = phase;
        EXPECT_EQ(_MESSAGE(text, 1), 0.0);
    }
    EXPECT_TRUE(cap.messages().empty());
    GV.sim_phase = 6;
    // An application screen that takes the text, and the expansion of
    // variable references.
    EV.app_mode = 1;
    builtin_services.custom_callback = [](const char *, double) { return 1; };
    EXPECT_EQ(_MESSAGE(text, 0), 1.0);
    EXPECT_TRUE(cap.messages().empty());
    builtin_services.custom_callback = [](const char *, double) { return 0; };
    builtin_services.expand_formed_vars = [](const char *) { return "stock 3 is low"; };
    EXPECT_EQ(_MESSAGE(text, 1), 1.0);
    ASSERT_EQ(cap.messages().size(), 1u);
    EXPECT_EQ(shown(cap.messages()[0]), "stock 3 is low");
    // Level 8 leaves through the armed recoverable point.
    EXPECT_EQ(run_with_recover_point([&] { _MESSAGE(text, 4); }), 8);
}

// ------------------------------------------------------------ arithmetic
TEST_F(Time_shapes, ArithmeticFunctionsAtTheirEdges) {
    struct {
        double (*f)(double, double);
        double a, b, want;
    } cases[] = {
        {QUANTUM, 7.9, 2, 6},   {QUANTUM, -7.9, 2, -6}, {QUANTUM, 5, 0, 5},       {QUANTUM, 5, -2, 5},
        {QUANTUM, 5e9, 1, 5e9}, {QUANTUM, 6, 3, 6},     {MODULO, -7, 3, -1},      {MODULO, 7, 3, 1},
        {MODULO, 7, 0, 7},      {MODULO, 7, 5e-7, 7},   {MODULO, 7.5, 2.5, 0},    {POWER, 2, -2, 0.25},
        {POWER, 0, 0, 1},       {POWER, -2, 3, -8},     {POWER, 0, 0.5, 0},       {POWER, 4, 0.5, 2},
        {POWER, 2, 100, 1.2676506002282294e30},         {POWER, 1, -2147483648.0, 1},
    };
    for (auto &c : cases) {
        v_fpclear();
        EXPECT_NEAR(c.f(c.a, c.b), c.want, fabs(c.want) * 1e-12) << c.a << " " << c.b;
        EXPECT_EQ(v_fpflags() & FP_FLAG_INVALID, 0u) << c.a << " " << c.b;
    }
}

TEST_F(Time_shapes, IntegerArgumentsRoundHalfUpAndRefuseTheOutOfRange) {
    struct {
        double x;
        int want;
        bool invalid;
    } cases[] = {{2.4, 2, false},         {2.5, 3, false},         {-0.4, 0, false},
                 {-0.6, 0, false},        {-1.6, -1, false},       {2147483646.9, 2147483647, false},
                 {2147483647.6, INT32_MIN, true}, {-2147483648.4, -2147483647, false},
                 {(double)NA, INT32_MIN, true},   {NAN, INT32_MIN, true}};
    for (auto &c : cases) {
        v_fpclear();
        EXPECT_EQ(builtin_int_arg(c.x), c.want) << c.x;
        EXPECT_EQ((v_fpflags() & FP_FLAG_INVALID) != 0, c.invalid) << c.x;
    }
}

// ------------------------------------------------------------ through code
TEST_F(Lookups, InterpreterReachesLookupAndTimeFunctions) {
    EV.quiet_level = 1;
    // Two lookup records side by side, the second chosen by the index register.
    std::vector<float> data = {0, 1, 0, 10, 0, 1, 0, 100};
    Lookup_record recs[2];
    memset(recs, 0, sizeof recs);
    for (int i = 0; i < 2; i++) {
        recs[i].x_index = 4 * i;
        recs[i].y_index = 4 * i + 2;
        recs[i].n_points = 2;
        recs[i].seg_x0 = 0;
        recs[i].seg_x1 = 1;
        recs[i].seg_dx = 1;
        recs[i].seg_dy = data[4 * i + 3];
    }
    GV.lookups = recs;
    GV.lookup_data = data.data();
    Code_asm a;
    a.dest(values).push(0.25f).op(OP_INDEX_ADD).num(1).op(OP_TABLE).num(0).end();
    _eval_eq(a.block());
    EXPECT_FLOAT_EQ(values[0], 25);
    Code_asm area;
    area.dest(values + 1).op(OP_PUSH_LOOKUP).num(0).push(0).push(2).op(OP_LOOKUP_AREA).end();
    _eval_eq(area.block());
    EXPECT_FLOAT_EQ(values[1], 15);  // 5 under the segment, 10 under the flat end
    set_time(5, 1);
    Code_asm train;
    train.dest(values + 2).push(0).push(1).push(5).push(20).op(OP_PULSE_TRAIN).end();
    _eval_eq(train.block());
    EXPECT_EQ(values[2], 1);
    GV.lookups = nullptr;
}

}  // namespace
