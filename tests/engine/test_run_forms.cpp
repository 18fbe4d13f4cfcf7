// The fused forms and the run form of section lists against the plain code
// the generator writes: every simulation fixture (and the bundled model),
// under Euler and RK4, gives the same saved values, bit for bit, slot by
// slot, with and without them. run_forms.kmt holds the shapes the forms
// are made for: constants after a run, chains of runs, subscripted
// elements, branches with jumps, built-ins between runs.
#include "model/codegen/code_block.h"
#include "tests/engine/sim_fixture.h"

namespace {

class Run_forms : public Sim_test {
protected:
    void TearDown() override {
        code_fast_forms = true;
        Sim_test::TearDown();
    }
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

}  // namespace
