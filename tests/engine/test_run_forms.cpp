// The fused forms and the run form of section lists against the plain code
// the generator writes: every simulation fixture (and the bundled model),
// under Euler and RK4, gives the same saved values, bit for bit, slot by
// slot, with and without them. run_forms.kmt holds the shapes the forms
// are made for: constants after a run, chains of runs, subscripted
// elements, branches with jumps, built-ins between runs.
#include "model/codegen/code_block.h"
#include "engine/native_code.h"
#include "model/codegen/codegen.h"
#include "tests/engine/sim_fixture.h"

namespace {

class Run_forms : public Sim_test {
protected:
    // The fixtures' runs are short: their lists take the run form all the same.
    void SetUp() override {
        Sim_test::SetUp();
        code_min_pack_runs = 0;
    }
    void TearDown() override {
        code_fast_forms = true;
        code_min_pack_runs = min_pack_runs_;
        Sim_test::TearDown();
    }
    const long min_pack_runs_ = code_min_pack_runs;
};

TEST_F(Run_forms, EveryFixtureSavesTheBitsOfThePlainCode) {
    const char *fixtures[] = {"builtins_mix.kmt", "divide_at_5.kmt", "element_order.kmt", "growth.kmt",
                              "market_match.kmt", "save_list_model.kmt", "self_growth.kmt",
                              "simultaneous_pair.kmt", "delays/financial.kmt", "delays/fixed_and_stages.kmt",
                              "delays/queues_and_profiles.kmt", "run_forms.kmt", ""};
    for (const char *name : fixtures) {
        SCOPED_TRACE(*name ? name : "kesread.kmt");
        Message_capture cap;
        ASSERT_TRUE(load(*name ? engine_fixture(name) : bundled_model_text()));
        for (int method : {INTEG_EULER, INTEG_RK4_FIXED}) {
            code_fast_forms = true;
            const int fast = run("fast", (uint8_t)method);
            code_fast_forms = false;
            const int plain = run("plain", (uint8_t)method);
            code_fast_forms = true;
            EXPECT_EQ(fast, plain) << "method " << method;
            std::vector<std::vector<float>> a = all_series("fast"), b = all_series("plain");
            ASSERT_EQ(a.size(), b.size());
            ASSERT_GT(a.size(), 1u);
            for (size_t slot = 0; slot < a.size(); slot++)
                EXPECT_TRUE(same_bits(a[slot], b[slot])) << "slot " << slot << " method " << method;
        }
    }
}

// A run too short to repay the run form keeps its per-step lists as the
// generator wrote them (more entries), with the same bits; a run of at
// least code_min_pack_runs evaluations of each section takes it.
TEST_F(Run_forms, AShortRunKeepsItsListsPlainWithTheSameBits) {
    ASSERT_TRUE(load(engine_fixture("run_forms.kmt")));  // 40 steps: 41 evaluations under Euler
    // The auxiliaries' list entries, counted as the native code leaves them
    // all to the interpreter (a run-form entry holds several blocks).
    const long min_section_runs = native_min_section_runs;
    native_min_section_runs = 1000;
    code_min_pack_runs = 42;
    ASSERT_EQ(run("short"), RUN_DONE);
    const int plain = native_section_stats(3).interpreted_blocks;
    code_min_pack_runs = 41;
    ASSERT_EQ(run("long_enough"), RUN_DONE);
    const int packed = native_section_stats(3).interpreted_blocks;
    native_min_section_runs = min_section_runs;
    EXPECT_GT(packed, 0);
    EXPECT_LT(packed, plain);
    const std::vector<std::vector<float>> a = all_series("short"), b = all_series("long_enough");
    ASSERT_EQ(a.size(), b.size());
    for (size_t slot = 0; slot < a.size(); slot++) EXPECT_TRUE(same_bits(a[slot], b[slot])) << "slot " << slot;
}

}  // namespace
