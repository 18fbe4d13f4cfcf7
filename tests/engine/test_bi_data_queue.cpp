// Data-series built-ins (a value at a time, between points, window
// statistics, first and last time, point count), queue measures of FIFO
// and attributed queues, the calendar reading of model time and of the
// clock, and the same functions reached through interpreter code.
#include <math.h>

#include "engine/delays.h"
#include "engine/run_results.h"
#include "tests/engine/bi_test_support.h"
#include "tests/engine/code_asm.h"

namespace {

// Stands in the expectation tables for "the result must be NA". Its magnitude is beyond float
// range, so it can't collide with an expected value held as a float.
const double NA_MARK = -1e300;

// Compares one table entry. An expected NA_MARK is recognised by exact equality and turned into an
// is_na check; other values may differ by 1e-4, which absorbs float rounding. The last argument
// only labels the failure with the time or code of the case.
void expect_value(double got, double want, const char *what, double t = 0) {
    if (want == NA_MARK)
        EXPECT_TRUE(is_na(got)) << what << " at " << t << " gave " << got;
    else
        EXPECT_NEAR(got, want, 1e-4) << what << " at " << t;
}

// A data axis 0..5 and series over it: A at 0, 2, 3, 5; B without points;
// C twice the same value.
class Data_series : public Builtin_test {
protected:
    // The shared time axis: bit i of a series' presence bits stands for axis[i].
    float axis[6] = {0, 1, 2, 3, 4, 5};
    // 0x2D is binary 101101, so bits 0, 2, 3 and 5 are set and A has points at those times. 0x03
    // gives C points at times 0 and 1.
    uint8_t bits_a = 0x2D, bits_b = 0, bits_c = 0x03;
    // Packed: one value per set bit and no gaps, so A reads 10 at 0, 30 at 2, 20 at 3 and 50 at 5.
    float data_a[4] = {10, 30, 20, 50};
    float data_c[2] = {0.3f, 0.3f};
    ExogSeries a{}, b{}, c{};
    Vecarg_record arg_a{}, arg_b{}, arg_c{}, arg_none{};
    void SetUp() override {
        // Must come first: the base clears values, GV.time_list, GV.exog_times and GV.exog_list,
        // which the lines below fill in.
        Builtin_test::SetUp();
        GV.time_list = axis;
        GV.exog_times = 6;
        a.value = values + 10, a.present = &bits_a, a.data = data_a, a.next = &b;
        // B points at A's data although it has no presence bits, so a function that ignored the
        // bits would return A's numbers instead of NA.
        b.value = values + 11, b.present = &bits_b, b.data = data_a, b.next = &c;
        c.value = values + 12, c.present = &bits_c, c.data = data_c, c.next = nullptr;
        GV.exog_list = &a;
        arg_a.start = values + 10;
        arg_b.start = values + 11;
        arg_c.start = values + 12;
        // No series in the list has this value address, so the lookup by address finds nothing.
        arg_none.start = values + 13;
        // TIME STEP 0.5 makes half a step 0.25, the tolerance that the value-at-a-time cases are
        // built around.
        set_time(3, 0.5f);
    }
};

TEST_F(Data_series, ValueAtATimeWithinHalfAStep) {
    // The half step is inclusive: 2.25 still finds the point at 2, while 2.3 does not. Time 1 is
    // on the axis but has no point, so it gives NA. An NA time selects the first point, 10.
    const struct {
        double t, want;
    } cases[] = {{2, 30}, {2.2, 30}, {1.8, 30}, {2.25, 30}, {2.3, NA_MARK}, {1, NA_MARK}, {5, 50}, {(double)NA, 10}};
    for (auto &c : cases) expect_value(_GET_DATA_AT_TIME(&arg_a, c.t), c.want, "at time", c.t);
    EXPECT_TRUE(is_na(_GET_DATA_AT_TIME(&arg_b, 0)));
    EXPECT_TRUE(is_na(_GET_DATA_AT_TIME(&arg_b, (double)NA)));
    EXPECT_TRUE(is_na(_GET_DATA_AT_TIME(&arg_none, 2)));
}

TEST_F(Data_series, ValueBetweenPoints) {
    // Mode 0 interpolates, -1 takes the earlier point and 1 the later; a NaN mode acts as 0. At
    // time 4 the neighbours are 20 at 3 and 50 at 5, giving 35. Times outside the series, such as
    // -3 and 9, take the nearest end value without extrapolation, and an NA time gives the first
    // point.
    const struct {
        double t, mode, want;
    } cases[] = {{1, 0, 20},  {1, -1, 10}, {1, 1, 30},  {1, NAN, 20}, {2, 0, 30},   {2.5, 0, 25},
                 {-3, 0, 10}, {-3, -1, 10}, {9, 0, 50}, {9, 1, 50},   {(double)NA, 0, 10}, {4, 0, 35}};
    for (auto &c : cases) expect_value(_GET_DATA_BETWEEN_TIMES(&arg_a, c.t, c.mode), c.want, "between", c.t);
    EXPECT_TRUE(is_na(_GET_DATA_BETWEEN_TIMES(&arg_b, 1, 0)));
}

TEST_F(Data_series, WindowStatistics) {
    // Population deviation, the mean square less the squared mean: 3900 / 4 - 756.25 = 218.75,
    // whose root is about 14.79.
    const double sd_all = sqrt((100.0 + 900 + 400 + 2500) / 4 - 27.5 * 27.5);
    // Both bounds are inclusive. With an even count the median averages the middle two: 10, 20,
    // 30, 50 gives 25. A single point has a minimum, maximum, mean and median but no deviation.
    const struct {
        double t1, t2;
        double min, max, mean, sd, median;
    } cases[] = {
        {0, 5, 10, 50, 27.5, sd_all, 25},
        {5, 0, 10, 50, 27.5, sd_all, 25},                                  // swapped bounds
        {1.5, 5, 20, 50, 100.0 / 3, sqrt((900.0 + 400 + 2500) / 3 - 10000.0 / 9), 30},  // starts after the first point
        {3, 3, 20, 20, 20, NA_MARK, 20},                                   // one point
        {4, 4, NA_MARK, NA_MARK, NA_MARK, NA_MARK, NA_MARK},               // no point
        {7, 9, NA_MARK, NA_MARK, NA_MARK, NA_MARK, NA_MARK},               // after the last
        {(double)NA, 2, 10, 30, 20, 10, 20},                               // no lower bound
        {(double)NA, (double)NA, 10, 50, 27.5, sd_all, 25},                // none at all
    };
    for (auto &c : cases) {
        expect_value(_GET_DATA_ATTRIBUTE(163, &arg_a, c.t1, c.t2), c.min, "min", c.t1);
        expect_value(_GET_DATA_ATTRIBUTE(164, &arg_a, c.t1, c.t2), c.max, "max", c.t1);
        expect_value(_GET_DATA_ATTRIBUTE(165, &arg_a, c.t1, c.t2), c.mean, "mean", c.t1);
        expect_value(_GET_DATA_ATTRIBUTE(166, &arg_a, c.t1, c.t2), c.sd, "sd", c.t1);
        expect_value(_GET_DATA_ATTRIBUTE(180, &arg_a, c.t1, c.t2), c.median, "median", c.t1);
    }
    // 162 and 167 lie just outside the run of codes 163 to 166 and must give NA even though the
    // window holds points.
    EXPECT_TRUE(is_na(_GET_DATA_ATTRIBUTE(167, &arg_a, 0, 5)));
    EXPECT_TRUE(is_na(_GET_DATA_ATTRIBUTE(162, &arg_a, 0, 5)));
    // Equal values: rounding can leave the variance just below 0; the
    // deviation is 0, not an invalid square root.
    v_fpclear();
    EXPECT_EQ(_GET_DATA_ATTRIBUTE(166, &arg_c, 0, 1), 0.0);
    // The flag is sticky, so this catches an invalid operation anywhere in the call above, even if
    // the result came out as 0.
    EXPECT_EQ(v_fpflags() & FP_FLAG_INVALID, 0u);
}

TEST_F(Data_series, FirstLastAndCount) {
    EXPECT_EQ(_GET_DATA_FIRST_TIME(&arg_a), 0);
    EXPECT_EQ(_GET_DATA_LAST_TIME(&arg_a), 5);
    EXPECT_EQ(_GET_DATA_TOTAL_POINTS(&arg_a), 4);
    EXPECT_TRUE(is_na(_GET_DATA_FIRST_TIME(&arg_b)));
    EXPECT_TRUE(is_na(_GET_DATA_LAST_TIME(&arg_b)));
    // A series without points, or no series at all, has a count of 0, whereas its first and last
    // times are NA.
    EXPECT_EQ(_GET_DATA_TOTAL_POINTS(&arg_b), 0);
    EXPECT_TRUE(is_na(_GET_DATA_FIRST_TIME(&arg_none)));
    EXPECT_EQ(_GET_DATA_TOTAL_POINTS(&arg_none), 0);
}

// ------------------------------------------------------------ queues
// A delay record with its pairs, in one block.
struct Test_queue {
    std::vector<uint8_t> bytes;
    explicit Test_queue(uint16_t kind, int offset, std::vector<Delay_pair> pairs) {
        // Room for the record header and two spare pairs of 8 bytes each, all zeroed. The size
        // must agree with the capacity set below.
        bytes.assign(sizeof(DelayRecord) + 8 * (pairs.size() + 2), 0);
        DelayRecord *r = rec();
        r->kind = kind;
        r->var_offset = offset;
        r->used = (int16_t)pairs.size();
        r->capacity = (int16_t)(pairs.size() + 2);
        for (size_t i = 0; i < pairs.size(); i++) delay_pairs(r)[i] = pairs[i];
    }
    // Points into the vector's storage, so it is valid only while bytes is not resized and the
    // Test_queue lives.
    DelayRecord *rec() { return (DelayRecord *)bytes.data(); }
};

class Queues : public Builtin_test {
protected:
    // Pairs are arrival time and units. At TIME 6 the ages are 5, 4 and 2, and the oldest pair is
    // empty on purpose.
    Test_queue fifo{OP_QUEUE_FIFO, 20, {{1, 0}, {2, 5}, {4, 3}}};
    // Here the pairs are attribute and units, with no arrival time stored.
    Test_queue attributed{OP_QUEUE_ATTRIBUTED, 21, {{7, 0}, {3, 2}, {5, 4}}};
    Test_queue empty{OP_QUEUE_FIFO, 22, {}};
    Test_queue other{OP_DELAY_FLOW, 23, {{1, 1}}};
    Test_queue zero_attr{OP_QUEUE_ATTRIBUTED, 24, {{0, 5}, {2, 1}}};
    void *records[5];
    Vecarg_record args[6];
    void SetUp() override {
        // Runs first because it clears GV.delay_records, its count and the clock, which are set
        // below.
        Builtin_test::SetUp();
        records[0] = fifo.rec(), records[1] = attributed.rec(), records[2] = empty.rec();
        records[3] = other.rec(), records[4] = zero_attr.rec();
        GV.delay_records = records;
        GV.delay_record_count = 5;
        // Argument i starts at offset 20 + i, matching the var_offset of record i. Argument 5, at
        // offset 25, has no record.
        for (int i = 0; i < 6; i++) args[i] = {values + 20 + i, values, nullptr, nullptr};
        set_time(6, 0.5f);
    }
    double info(int q, int code, double a1 = 0, double a2 = 0) { return _QUEUE_GETINFO(&args[q], a1, a2, code); }
};

TEST_F(Queues, FifoMeasures) {
    const double na = (double)NA;
    // Code 138 sums the units whose age lies between the bounds, NA leaving a side open: ages 1 to
    // 4 hold 5 + 3 = 8. Code 139 is the mean age of the first a1 units, or of all 8 when a1 is 0
    // or too large. For 6 units, 5 arrived at 2 and 1 at 4, so the mean arrival is 14 / 6.
    const struct {
        int code;
        double a1, a2, want;
    } cases[] = {
        {137, 0, 0, 4},                                   // oldest non-empty arrival 2
        {138, 1, 4, 8},   {138, na, 3, 3},  {138, 4.5, na, 0}, {138, na, na, 8},
        {139, 6, 0, 6 - 14.0 / 6},                        // the pair that crosses counts in part
        {139, 0, 0, 6 - 22.0 / 8},  {139, 100, 0, 6 - 22.0 / 8},
        {140, 0, 0, NA_MARK}, {150, 0, 0, NA_MARK},       // codes of the attributed queue only, unknown codes
    };
    for (auto &c : cases) expect_value(info(0, c.code, c.a1, c.a2), c.want, "fifo", c.code);
    EXPECT_EQ(info(2, 137), 0.0);  // empty: 0
    EXPECT_EQ(info(2, 139, 5), 0.0);
}

TEST_F(Queues, AttributedMeasures) {
    const double na = (double)NA;
    // The expected ages fit one TIME STEP per place from the end: 1.5, 1 and 0.5. So code 139
    // gives (2 * 1 + 4 * 0.5) / 6. Code 142 is the mean attribute of the first a1 units: for 3, (2
    // * 3 + 1 * 5) / 3. Code 144 counts units until attribute times units reaches a1: for 16, the
    // first 2 units give 6 and the other 10 need 2 units of attribute 5, making 4.
    const struct {
        int code;
        double a1, a2, want;
    } cases[] = {
        {137, 0, 0, 1.5},  {138, 0.6, 1.2, 2}, {138, na, 0.75, 4}, {139, 0, 0, 4.0 / 6},
        {140, 0, 0, 3},    {141, 0, 0, 7},     {142, 3, 0, 11.0 / 3}, {142, 0, 0, 26.0 / 6},
        {143, 4, 8, 4},    {143, na, 4, 2},    {144, 16, 0, 4},    {144, 100, 0, 6},
    };
    for (auto &c : cases) expect_value(info(1, c.code, c.a1, c.a2), c.want, "attributed", c.code);
    // A zero attribute at the crossing adds no units and divides by nothing.
    v_fpclear();
    EXPECT_EQ(info(4, 144, 0), 0.0);
    // The 5 units of attribute 0 add nothing to the total, then half a unit of attribute 2 reaches
    // 1, so 5 + 0.5.
    EXPECT_EQ(info(4, 144, 1), 5.5);
    EXPECT_EQ(v_fpflags() & (FP_FLAG_INVALID | FP_FLAG_ZERO_DIVIDE), 0u);
}

TEST_F(Queues, NoQueueNoValue) {
    EXPECT_TRUE(is_na(info(3, 137)));  // a delay of another kind
    EXPECT_TRUE(is_na(info(5, 137)));  // no record for the variable
    // The records are still in place, so the count alone must stop the search.
    GV.delay_record_count = 0;
    EXPECT_TRUE(is_na(info(0, 137)));
}

// ------------------------------------------------------------ calendar
class Calendar : public Builtin_test {};

TEST_F(Calendar, WallClock) {
    // Code 0 is the plain model time value, which the wall clock does not have.
    EXPECT_TRUE(is_na(_GET_TIME_VALUE(2, 0, 0)));
    double year = _GET_TIME_VALUE(2, 0, 1), month = _GET_TIME_VALUE(2, 0, 3), quarter = _GET_TIME_VALUE(2, 0, 2);
    EXPECT_GE(year, 2000);
    EXPECT_LT(year, 10000);  // four digits
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    // The cast makes the division an integer one: May gives 4 / 3 + 1 = 2.
    EXPECT_EQ(quarter, (int)(month - 1) / 3 + 1);
    // The day number's weekday is the clock's (0 Sunday).
    double days = _GET_TIME_VALUE(2, 0, 6), weekday = _GET_TIME_VALUE(2, 0, 5);
    // For example, day number 730484, 1 January 2000, leaves 6 when divided by 7, a Saturday.
    EXPECT_EQ(fmod(days, 7), weekday);
    double secs = _GET_TIME_VALUE(2, 0, 10);
    EXPECT_GE(secs, 0);
    EXPECT_LT(secs, 500000);
    EXPECT_TRUE(is_na(_GET_TIME_VALUE(2, 0, 11)));
    EXPECT_TRUE(is_na(_GET_TIME_VALUE(2, 0, -1)));
}

struct Fill_seen {
    double value;
    int unit;
};
// Global because the service lambda below captures nothing and can record its arguments only in
// static storage.
Fill_seen fill_seen;

TEST_F(Calendar, ModelTime) {
    set_time(10, 1);
    EXPECT_EQ(_GET_TIME_VALUE(0, 2.5, 0), 12.5);
    EXPECT_TRUE(is_na(_GET_TIME_VALUE(0, 0, 1)));  // no calendar service
    // Supplies the base day and returns the unit, 4, that must reach fill_time_struct unchanged.
    // The next SetUp clears both services.
    builtin_services.model_calendar = [](double *base) {
        *base = 730484;  // 1 January 2000 in days
        return 4;
    };
    builtin_services.fill_time_struct = [](double value, Time_fields *f, int unit) {
        fill_seen = {value, unit};
        f->year = 2000;
        f->quarter = 1;
        f->month = 1;
        f->day = 13;
        f->weekday = 4;
        f->day_number = (int32_t)value;
        f->hour = 12;
        f->minute = 30;
        f->second = 15;
        f->seconds = 15.25;
    };
    EXPECT_EQ(_GET_TIME_VALUE(0, 2.5, 4), 13);
    EXPECT_EQ(fill_seen.value, 730484 + 12.5);
    EXPECT_EQ(fill_seen.unit, 4);
    // Indexed by code 0 to 10. Day number 730496 is 730484 + 12.5 cut to a whole day. The last
    // entry uses the whole second 15, not 15.25, and comes to 399415; the LL suffix keeps the
    // product from overflowing int.
    const double expect[] = {12.5, 2000, 1, 1, 13, 4, 730496, 12, 30, 15.25,
                             (double)((730496LL * 86400 + 12 * 3600 + 30 * 60 + 15) % 500000)};
    for (int k = 0; k <= 10; k++) EXPECT_EQ(_GET_TIME_VALUE(0, 2.5, k), expect[k]) << k;
    EXPECT_EQ(_GET_TIME_VALUE(1.4, 2.5, 1), 2000);  // up to 1.5 the source is model time
}

// ------------------------------------------------------------ through code
TEST_F(Queues, InterpreterPassesDataAndQueueArguments) {
    // One record serves all three blocks: the address operand after the record index selects the
    // element, so values + 30 later reaches the series although the record was copied from a queue
    // argument.
    Vecarg_record recs[1] = {args[0]};
    GV.vecarg_info = recs;
    Code_asm q;
    q.dest(values).op(OP_PUSH_VECARG).num(0).addr(values + 20).op(OP_QUEUE_INFO_137).end();
    _eval_eq(q.block());
    EXPECT_EQ(values[0], 4);
    Code_asm q3;
    q3.dest(values + 1).op(OP_PUSH_VECARG).num(0).addr(values + 20).push(1).push(4).op(OP_QUEUE_INFO_138).end();
    _eval_eq(q3.block());
    EXPECT_EQ(values[1], 8);
    // A data series through the same record kind.
    float axis[2] = {0, 1}, data[2] = {3, 5};
    uint8_t bits = 3;
    ExogSeries s{};
    s.value = values + 30, s.present = &bits, s.data = data;
    GV.exog_list = &s;
    GV.time_list = axis;
    GV.exog_times = 2;
    Code_asm d;
    d.dest(values + 2).op(OP_PUSH_VECARG).num(0).addr(values + 30).push(0).push(1).op(OP_GET_DATA_ATTRIBUTE_165).end();
    _eval_eq(d.block());
    EXPECT_EQ(values[2], 4);
    // The record array is local to this test and neither SetUp nor TearDown resets this pointer,
    // so it would dangle in later tests.
    GV.vecarg_info = nullptr;
}

}  // namespace
