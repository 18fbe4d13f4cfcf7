// Delay records: the interpreter's delay opcodes reaching the records (one
// instance per element), record capacities and reuse, the pair-count
// warning and limit, arguments out of range, the hand-over of outputs and
// the stored image of the records.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <vector>

#include "model/codegen/opcodes.h"
#include "tests/engine/code_asm.h"
#include "tests/engine/delay_harness.h"
#include "tests/support/message_capture.h"

namespace {

typedef std::vector<std::pair<int, int>> Numbers;

// ------------------------------------------------------------ interpreter
class Delay_ops : public ::testing::Test {
protected:
    void SetUp() override {
        memset(&interp_builtins, 0, sizeof interp_builtins);
        run.start(0.0, 1.0, 4);
        memset(rates, 0, sizeof rates);
        GV.rates = rates;
        SS.dest = nullptr;
    }
    void TearDown() override {
        GV.rates = nullptr;
        memset(&interp_builtins, 0, sizeof interp_builtins);
    }
    Delay_clock run;
    float rates[64];
};

// A 3-element level x[r] = DELAY FIXED(in[r], 2, init[r]) with delay base 1:
// the initial code makes instances 1..3, the step code advances each, and
// the hand-over gives every element its own delayed input.
TEST_F(Delay_ops, SubscriptedFixedDelayKeepsOneInstancePerElement) {
    const int32_t table[3] = {0, 1, 2};
    float *x = run.values + 20, *in = run.values + 30, *init = run.values + 40;
    for (int i = 0; i < 3; i++) init[i] = 100.0f + i;
    Code_asm initial({3});
    initial.index_loop(0, table, 1).dest(x);
    initial.push(2.0f).index_loop(0, table, 1).var(init);
    initial.op(OP_DELAY_FIXED_PIPELINE).num(1).num(1).addr(x).end();
    _eval_eq(initial.block());
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(x[i], 100.0f + i);
        ASSERT_NE(delay_record(1 + i), nullptr);
        EXPECT_EQ(delay_record(1 + i)->var_offset, 20 + i);
        EXPECT_EQ(delay_record(1 + i)->kind, OP_DELAY_FIXED_PIPELINE);
    }
    EXPECT_EQ(delay_record(0), nullptr);

    float *dx = rates + 5;  // the level's rates
    Code_asm step({3});
    step.index_loop(0, table, 1).dest(dx);
    step.index_loop(0, table, 1).var(in);
    step.op(OP_DELAY_FIXED_PIPELINE).num(1).num(0).addr(dx).end();
    for (int k = 0; k < 6; k++) {
        for (int i = 0; i < 3; i++) in[i] = (float)(10 * k + i);
        _eval_eq(step.block());
        EXPECT_EQ(dx[0], 0.0f);
        run.advance();
        for (int i = 0; i < 3; i++) {
            float want = k + 1 < 2 ? 100.0f + i : (float)(10 * (k - 1) + i);
            EXPECT_EQ(x[i], want) << "element " << i << " TIME " << run.time();
        }
    }
}

// The delay forms of levels: op 26 makes the record with the generic kind,
// op 8 advances it; op 66 makes a limited level's record.
TEST_F(Delay_ops, GenericDelayAndLimitedLevelOps) {
    float *x = run.values + 20, *dx = rates + 7;
    Code_asm initial;
    initial.dest(x).push(1.0f).push(3.0f).push(2.0f);  // DELAY MATERIAL: 1.0, initial 3, c 2
    initial.op(OP_DELAY_INIT).num(DELAY_KIND_MATERIAL).num(2).addr(x).end();
    _eval_eq(initial.block());
    EXPECT_EQ(*x, 3.0f);
    ASSERT_NE(delay_record(2), nullptr);
    EXPECT_EQ(delay_record(2)->kind, DELAY_KIND_MATERIAL);

    Code_asm step;
    step.dest(dx).push(4.0f).push(2.0f).op(OP_DELAY_STORE).num(2).addr(dx).end();
    _eval_eq(step.block());
    run.advance();
    EXPECT_EQ(*x, 3.0f);  // before the first release: the initial output
    _eval_eq(step.block());
    run.advance();
    EXPECT_EQ(*x, 4.0f);  // released as given (kind 2 keeps the value)

    float *y = run.values + 21;
    Code_asm sinteg;
    sinteg.dest(y).push(6.0f).push(0.0f).push(5.0f).push(NA).push(NA).push(0.0f);
    sinteg.op(OP_SINTEG_INIT).num(DELAY_KIND_LIMITED_LEVEL).num(3).addr(y).end();
    _eval_eq(sinteg.block());
    EXPECT_EQ(*y, 6.0f);
    ASSERT_NE(delay_record(3), nullptr);
    EXPECT_EQ(delay_record(3)->kind, DELAY_KIND_LIMITED_LEVEL);
    run.advance();
    EXPECT_EQ(*y, 5.0f);  // above the upper bound
}

// Raw arguments: a profile lookup pushed by address (op 87) reaches the
// profile delay; vector arguments (op 96) reach the depreciation set-up.
TEST_F(Delay_ops, LookupAndVectorArguments) {
    Lookup_set lk;
    lk.add({0, 1}, {1, 1});
    float *y = run.values + 20, *dy = rates + 3;
    Code_asm initial;
    initial.dest(y).push(4.0f).push(0.0f).op(OP_DELAY_PROFILE).num(0).num(1).addr(y).end();
    _eval_eq(initial.block());
    EXPECT_EQ(*y, 4.0f);
    Code_asm step;  // DELAY PROFILE(lookup, input, delay)
    step.dest(dy).op(OP_PUSH_LOOKUP).num(0).push(8.0f).push(0.5f);
    step.op(OP_DELAY_PROFILE).num(0).num(0).addr(dy).end();
    _eval_eq(step.block());
    run.advance();
    // At least two slots: half of the 8 falls due now, with half of the
    // initial output's flow still owed from before the start.
    EXPECT_FLOAT_EQ(*y, 4.0f + 2.0f);

    // Schedule (2, 2) and initial values (6, 0): weights 1/2.
    float sched[2] = {2, 2}, initial_values[2] = {6, 0};
    Shape_record shape;
    memset(&shape, 0, sizeof shape);
    shape.count = 2;
    shape.n_dims = 1;
    shape.dim_counts[0] = 2;
    Vecarg_record recs[2] = {{nullptr, sched, &shape, "s"}, {nullptr, initial_values, &shape, "i"}};
    GV.vecarg_info = recs;
    float *z = run.values + 22;
    Code_asm dep;  // (160, idx, off, a2, a3, 0, a0 raw, a1 raw): period 1, start 0
    dep.dest(z).op(OP_PUSH_VECARG).num(0).addr(sched).op(OP_PUSH_VECARG).num(1).addr(initial_values);
    dep.push(1.0f).push(0.0f).op(OP_DEPRECIATE_BY_PERIOD).num(1).num(1).addr(z).end();
    _eval_eq(dep.block());
    GV.vecarg_info = nullptr;
    ASSERT_NE(delay_record(1), nullptr);
    EXPECT_EQ(delay_record(1)->capacity, 3);
    EXPECT_FLOAT_EQ(*z, 12.0f);  // 6 falling due now with w0 = 1/2: 6 / (1 - 1/2)
    EXPECT_FLOAT_EQ(delay_pairs(delay_record(1))[0].first, 0.5f);
}

TEST_F(Delay_ops, StepWithoutARecordIsAnInternalError) {
    Message_capture cap;
    EXPECT_EQ(STORE_PURE_DELAY(3, 1.0, 0.0, 1.0, 0.0, nullptr), 0.0);
    ASSERT_EQ(cap.messages().size(), 1u);
    EXPECT_EQ(cap.messages()[0].level, 10);
    EXPECT_NE(cap.messages()[0].text.find("SPL1144"), std::string::npos);
}

// ------------------------------------------------------------ records
TEST(DelayRecords, CapacityByKind) {
    struct Case {
        int kind;
        double a, c;
        int capacity;
        float span;
    };
    const Case cases[] = {
        {OP_DELAY_STAGE_135, 1, 4.4, 4, 0},
        {OP_DELAY_STAGE_145, 1, 0, 1, 0},
        {OP_DELAY_BATCH, 5, 0, 1, 5},
        {OP_DISCOUNTED_SUM, 1, 0, 1, 1},
        {OP_DEPRECIATE_BY_LIFE, 10, 3, 4, 9},  // period 3, m = 3: life 9
        {OP_DEPRECIATE_BY_LIFE, 1, 3, 2, 3},   // m = 0: one period
        {OP_DEPRECIATE_BY_LIFE, 2, 0.2, 3, 2}, // the period is at least TIME STEP (1)
        {OP_DELAY_FLOW, 1, 0, 5, 1},
        {OP_DELAY_PIPELINE, 2, 0, 5, 2},
        {99, 2, 0, 5, 2},                      // any other kind: a pipeline
    };
    for (const Case &c : cases) {
        Delay_clock run;
        run.start(0.0, 1.0, 1);
        INIT_PURE_DELAY(c.kind, 0, 10, c.a, 0.0, c.c, nullptr, nullptr);
        DelayRecord *r = delay_record(0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->capacity, c.capacity) << "kind " << c.kind;
        EXPECT_EQ(r->kind, c.kind);
        EXPECT_FLOAT_EQ(r->span, c.span) << "kind " << c.kind;
    }
}

// Setting an instance up again reuses its record, cleared: nothing of the
// earlier state survives; a larger capacity moves it.
TEST(DelayRecords, ReinitialisingClearsTheRecord) {
    Delay_clock run;
    run.start(0.0, 1.0, 2);
    INIT_PURE_DELAY(OP_DELAY_PIPELINE, 0, 10, 1.0, 1.0, 0.0, nullptr, nullptr);
    for (int k = 0; k < 12; k++) STORE_PURE_DELAY(0, k, 0, 50.0, 0, nullptr);
    EXPECT_EQ(delay_record(0)->used, 12);
    INIT_PURE_DELAY(OP_DELAY_PIPELINE, 0, 10, 1.0, 2.0, 0.0, nullptr, nullptr);
    DelayRecord *r = delay_record(0);
    EXPECT_EQ(r->used, 0);
    EXPECT_EQ(r->flags, 0);
    EXPECT_EQ(r->level, 2.0f);
    for (int i = 0; i < r->capacity; i++) EXPECT_EQ(delay_pairs(r)[i].second, 0.0f);
    INIT_PURE_DELAY(OP_DELAY_STAGE_135, 0, 10, 1.0, 2.0, 40.0, nullptr, nullptr);
    EXPECT_EQ(delay_record(0)->capacity, 40);
    EXPECT_EQ(delay_record(0)->used, 40);
}

// An instance number beyond the run's count (code and model header out of
// step) still gets a record of its own.
TEST(DelayRecords, IndexBeyondTheCountGrowsTheTable) {
    Delay_clock run;
    run.start(0.0, 1.0, 1);
    INIT_PURE_DELAY(OP_DELAY_PIPELINE, 0, 10, 1.0, 1.0, 0.0, nullptr, nullptr);
    INIT_PURE_DELAY(OP_DELAY_PIPELINE, 6, 11, 1.0, 2.0, 0.0, nullptr, nullptr);
    EXPECT_EQ(delay_record_count(), 7);
    EXPECT_EQ(delay_record(0)->level, 1.0f);
    EXPECT_EQ(delay_record(6)->level, 2.0f);
    EXPECT_EQ(delay_record(3), nullptr);
}

// More than 5000 pairs warns once (748, level 3); more than 31999 ends the
// run with 747 (level 5) through the floating-point recovery point.
TEST(DelayRecords, PairCountWarningAndLimit) {
    Message_capture cap;
    Delay_clock run;
    run.start(0.0, 1.0, 1);
    INIT_PURE_DELAY(OP_DELAY_PIPELINE, 0, 10, 1.0, 0.0, 0.0, nullptr, nullptr);
    int k = 0;
    for (; k < 5000; k++) STORE_PURE_DELAY(0, k, 0, 1e9, 0, nullptr);
    EXPECT_TRUE(cap.numbers().empty());
    for (; k < 6000; k++) STORE_PURE_DELAY(0, k, 0, 1e9, 0, nullptr);
    EXPECT_EQ(cap.numbers(), (Numbers{{3, DELAY_MSG_MANY_PAIRS}}));
    cap.clear();
    for (; k < DELAY_PAIRS_MAX; k++) STORE_PURE_DELAY(0, k, 0, 1e9, 0, nullptr);
    EXPECT_TRUE(cap.numbers().empty());
    bool abandoned = abandons_run([&] {
        for (int i = 0; i < 10; i++) STORE_PURE_DELAY(0, 1, 0, 1e9, 0, nullptr);
    });
    EXPECT_TRUE(abandoned);
    EXPECT_EQ(cap.numbers(), (Numbers{{5, DELAY_MSG_TOO_MANY_PAIRS}}));
    // Without a recovery point the step is refused: nothing grows past it.
    int used = delay_record(0)->used;
    STORE_PURE_DELAY(0, 1, 0, 1e9, 0, nullptr);
    EXPECT_EQ(delay_record(0)->used, used);
    EXPECT_GT(used, DELAY_PAIRS_MAX);
    EXPECT_LE(used, DELAY_PAIRS_MAX + 5);
    // The values kept are the ones stored, in order.
    EXPECT_EQ(delay_pairs(delay_record(0))[4999].second, 4999.0f);
}

TEST(DelayRecords, TooManyStagesEndTheRun) {
    Message_capture cap;
    Delay_clock run;
    run.start(0.0, 1.0, 1);
    EXPECT_TRUE(abandons_run([] { INIT_PURE_DELAY(OP_DELAY_STAGE_135, 0, 10, 1.0, 0.0, 40000.0, nullptr, nullptr); }));
    EXPECT_EQ(cap.numbers(), (Numbers{{5, DELAY_MSG_TOO_MANY_PAIRS}}));
    EXPECT_EQ(delay_record(0), nullptr);
}

// ------------------------------------------------------------ arguments out of range
TEST(DelayArguments, OutOfRangeEndTheRunWithTheirMessage) {
    Lookup_set lk;
    lk.add({0, 1}, {0, 0});   // no area
    lk.add({0, 1}, {1, -3});  // negative area
    struct Case {
        const char *name;
        int message;
        std::function<void()> call;
    };
    std::vector<float> sched = {1, 1, 1};
    std::vector<float> few = {1, 2, 3, 4};
    Vector_arg outside(sched, 2);           // starts at the last element: 3 do not fit
    Vector_arg schedule(sched);
    Vector_arg short_initial(few, 2, 4);    // claims 4 values, holds 2
    const Case cases[] = {
        {"flat zero profile", DELAY_MSG_PROFILE_AREA,
         [&] { INIT_PURE_DELAY(OP_QUEUE_FIFO, 0, 10, 3.0, 1.0, 0.0, lk.record(0), nullptr); }},
        {"negative profile", DELAY_MSG_PROFILE_AREA,
         [&] {
             INIT_PURE_DELAY(OP_DELAY_PROFILE, 0, 10, 1.0, 0.0, 0.0, nullptr, nullptr);
             STORE_PURE_DELAY(0, 1.0, 0.0, 2.0, 0.0, lk.record(1));
         }},
        {"no profile", DELAY_MSG_PROFILE_AREA,
         [&] { INIT_PURE_DELAY(OP_CONVEYOR, 0, 10, 3.0, 1.0, 0.0, nullptr, nullptr); }},
        {"schedule outside its variable", DELAY_MSG_VECTOR_ARG,
         [&] { INIT_PURE_DELAY(OP_DEPRECIATE_BY_PERIOD, 0, 10, 1.0, 0.0, 0.0, outside.arg(), nullptr); }},
        {"no schedule", DELAY_MSG_VECTOR_ARG,
         [&] { INIT_PURE_DELAY(OP_DEPRECIATE_BY_PERIOD, 0, 10, 1.0, 0.0, 0.0, nullptr, nullptr); }},
        {"discount interval 0", DELAY_MSG_BAD_ARGUMENT,
         [&] { INIT_PURE_DELAY(OP_DISCOUNTED_SUM, 0, 10, 0.0, 0.0, 0.0, nullptr, nullptr); }},
        {"discount rate -100%", DELAY_MSG_BAD_ARGUMENT,
         [&] {
             INIT_PURE_DELAY(OP_DISCOUNTED_SUM, 0, 10, 1.0, 0.0, 0.0, nullptr, nullptr);
             STORE_PURE_DELAY(0, 1.0, -1.0, 0.0, 0.0, nullptr);
         }},
        {"discount rate below -100%", DELAY_MSG_BAD_ARGUMENT,
         [&] {
             INIT_PURE_DELAY(OP_DISCOUNTED_SUM, 0, 10, 1.0, 0.0, 0.0, nullptr, nullptr);
             STORE_PURE_DELAY(0, 1.0, -2.5, 0.0, 0.0, nullptr);
         }},
        {"life without a period", DELAY_MSG_BAD_ARGUMENT,
         [&] {
             GV.time_step = 0.0f;
             INIT_PURE_DELAY(OP_DEPRECIATE_BY_LIFE, 0, 10, 5.0, 1.0, 0.0, nullptr, nullptr);
         }},
    };
    for (const Case &c : cases) {
        for (bool armed : {true, false}) {
            Message_capture cap;
            Delay_clock run;
            run.start(0.0, 1.0, 1);
            if (armed)
                EXPECT_TRUE(abandons_run(c.call)) << c.name;
            else
                c.call();  // no recovery point: the call returns and nothing breaks
            EXPECT_EQ(cap.numbers(), (Numbers{{5, c.message}})) << c.name << (armed ? " armed" : "");
            delay_outputs();
        }
    }
    // Fewer initial values than claimed: message 750, the run goes on with
    // the values there are.
    Message_capture cap;
    Delay_clock run;
    run.start(0.0, 1.0, 1);
    EXPECT_FALSE(abandons_run([&] {
        INIT_PURE_DELAY(OP_DEPRECIATE_BY_PERIOD, 0, 10, 1.0, 0.0, 0.0, schedule.arg(), short_initial.arg());
    }));
    EXPECT_EQ(cap.numbers(), (Numbers{{5, DELAY_MSG_FEW_INITIAL}}));
    EXPECT_FLOAT_EQ(delay_pairs(delay_record(0))[0].second, 3.0f);
    EXPECT_FLOAT_EQ(delay_pairs(delay_record(0))[1].second, 4.0f);
}

// ------------------------------------------------------------ hand-over
TEST(DelayHandOver, OutputsByKind) {
    Lookup_set lk;
    lk.add({0, 1}, {1, 1});
    Delay_clock run;
    run.start(0.0, 0.5, 4);
    INIT_PURE_DELAY(OP_DELAY_FLOW, 0, 10, 1.0, 7.0, 9.0, nullptr, nullptr);       // initial 7, then c = 9
    INIT_PURE_DELAY(OP_DELAY_PIPELINE, 1, 11, 1.0, 7.0, 9.0, nullptr, nullptr);   // keeps its last release
    INIT_PURE_DELAY(OP_DISCOUNTED_SUM, 2, 12, 1.0, 0.0, 0.0, nullptr, nullptr);   // untouched
    INIT_PURE_DELAY(OP_DELAY_PROFILE, 3, 13, 1.0, 7.0, 0.0, nullptr, nullptr);
    run.values[12] = 123.0f;
    STORE_PURE_DELAY(0, 2.0, 0, 1.0, 0, nullptr);
    STORE_PURE_DELAY(1, 2.0, 0, 1.0, 0, nullptr);
    run.advance();
    EXPECT_EQ(run.values[10], 7.0f);
    EXPECT_EQ(run.values[11], 7.0f);
    run.advance();  // TIME 1: both released
    EXPECT_EQ(run.values[10], 2.0f);
    EXPECT_EQ(run.values[11], 2.0f);
    run.advance();  // nothing more: the flow delay gives c, the pipeline holds
    EXPECT_EQ(run.values[10], 9.0f);
    EXPECT_EQ(run.values[11], 2.0f);
    EXPECT_EQ(run.values[12], 123.0f);
    // The profile delay shows its initial output until it starts, then 0
    // whenever nothing falls due.
    EXPECT_EQ(run.values[13], 7.0f);
    STORE_PURE_DELAY(3, 0.0, 0, 0.25, 0, lk.record(0));
    run.advance();
    EXPECT_EQ(run.values[13], 3.5f);  // 0.5 x 7 owed from before the start, as a flow
    run.advance();
    EXPECT_EQ(run.values[13], 0.0f);
    run.advance();
    EXPECT_EQ(run.values[13], 0.0f);
}

// ------------------------------------------------------------ stored images
TEST(DelaySection, InstalledImagesCarryTheRunOn) {
    Lookup_set lk;
    lk.add({0, 1}, {1, 1});
    std::vector<uint8_t> image;
    std::vector<float> outputs;
    {
        Delay_clock run;
        run.start(0.0, 0.5, 4);
        INIT_PURE_DELAY(OP_DELAY_FIXED_PIPELINE, 0, 10, 2.0, 1.0, 0.0, nullptr, nullptr);
        INIT_PURE_DELAY(OP_DELAY_STAGE_145, 2, 11, 1.0, 1.0, 3.0, nullptr, nullptr);
        INIT_PURE_DELAY(OP_CONVEYOR, 3, 12, 3.0, 6.0, 0.0, lk.record(0), nullptr);
        for (int k = 0; k < 5; k++) {
            STORE_PURE_DELAY(0, k, 0, 1, 0, nullptr);
            STORE_PURE_DELAY(2, k, 0, 3, 0, nullptr);
            STORE_PURE_DELAY(3, k, 0, 3, 0, nullptr);
            run.advance();
        }
        // The section as the run writer lays it out: per instance a u16
        // capacity and the record's image.
        for (int i = 0; i < delay_record_count(); i++) {
            DelayRecord *r = delay_record(i);
            uint16_t n = r ? (uint16_t)r->capacity : 0;
            image.insert(image.end(), (uint8_t *)&n, (uint8_t *)&n + 2);
            if (n) image.insert(image.end(), (uint8_t *)r, (uint8_t *)r + delay_image_bytes(n));
        }
        for (int k = 5; k < 10; k++) {
            STORE_PURE_DELAY(0, k, 0, 1, 0, nullptr);
            STORE_PURE_DELAY(2, k, 0, 3, 0, nullptr);
            STORE_PURE_DELAY(3, k, 0, 3, 0, nullptr);
            run.advance();
            for (int i = 10; i < 13; i++) outputs.push_back(run.values[i]);
        }
    }
    // A new run takes the records from the image and carries on alike.
    Delay_clock run;
    run.start(0.0, 0.5, 4);
    for (int k = 0; k < 5; k++) run.advance();
    const uint8_t *p = image.data();
    for (int i = 0; i < 4; i++) {
        uint16_t n;
        memcpy(&n, p, 2);
        p += 2;
        ASSERT_EQ(delay_record_install(i, p, n ? delay_image_bytes(n) : 0, n), 1);
        p += n ? delay_image_bytes(n) : 0;
    }
    EXPECT_EQ(delay_record(1), nullptr);
    std::vector<float> again;
    for (int k = 5; k < 10; k++) {
        STORE_PURE_DELAY(0, k, 0, 1, 0, nullptr);
        STORE_PURE_DELAY(2, k, 0, 3, 0, nullptr);
        STORE_PURE_DELAY(3, k, 0, 3, 0, nullptr);
        run.advance();
        for (int i = 10; i < 13; i++) again.push_back(run.values[i]);
    }
    EXPECT_EQ(again, outputs);
}

TEST(DelaySection, DamagedImagesAreRefused) {
    Delay_clock run;
    run.start(0.0, 1.0, 2);
    INIT_PURE_DELAY(OP_DELAY_STAGE_135, 0, 10, 1.0, 2.0, 3.0, nullptr, nullptr);
    std::vector<uint8_t> good(delay_image_bytes(3));
    memcpy(good.data(), delay_record(0), good.size());
    auto with = [&](auto change) {
        std::vector<uint8_t> img = good;
        DelayRecord head;
        memcpy(&head, img.data(), sizeof head);
        change(head);
        memcpy(img.data(), &head, sizeof head);
        return img;
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> image;
        uint32_t size, n;
        int index;
    };
    const Case cases[] = {
        {"capacity differs from n", with([](DelayRecord &h) { h.capacity = 4; }), (uint32_t)good.size(), 3, 1},
        {"used beyond capacity", with([](DelayRecord &h) { h.used = 9; }), (uint32_t)good.size(), 3, 1},
        {"negative used", with([](DelayRecord &h) { h.used = -1; }), (uint32_t)good.size(), 3, 1},
        {"variable outside the run", with([](DelayRecord &h) { h.var_offset = 1 << 20; }), (uint32_t)good.size(), 3, 1},
        {"negative variable", with([](DelayRecord &h) { h.var_offset = -5; }), (uint32_t)good.size(), 3, 1},
        {"stage delay without stages", with([](DelayRecord &h) { h.used = 0; }), (uint32_t)good.size(), 3, 1},
        {"size not that of n pairs", good, (uint32_t)good.size() - 8, 3, 1},
        {"instance outside the run", good, (uint32_t)good.size(), 3, 2},
        {"negative instance", good, (uint32_t)good.size(), 3, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(delay_record_install(c.index, c.image.data(), c.size, c.n), 0) << c.name;
        EXPECT_EQ(delay_record(1), nullptr) << c.name;
    }
    EXPECT_EQ(delay_record_install(1, good.data(), (uint32_t)good.size(), 3), 1);
    ASSERT_NE(delay_record(1), nullptr);
    EXPECT_EQ(memcmp(delay_record(1), good.data(), good.size()), 0);
    EXPECT_EQ(delay_record_install(1, nullptr, 0, 0), 1);  // n = 0: no record
    EXPECT_EQ(delay_record(1), nullptr);
}

}  // namespace
