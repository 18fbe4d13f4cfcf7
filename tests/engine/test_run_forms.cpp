// The fused forms and the run form of section lists against the plain code
// the generator writes: every simulation fixture (and the bundled model),
// under Euler and RK4, gives the same saved values, bit for bit, slot by
// slot, with and without them. run_forms.kmt holds the shapes the forms
// are made for: constants after a run, chains of runs, subscripted
// elements, branches with jumps, built-ins between runs.
#include <fstream>
#include <sstream>

#include "model/codegen/code_block.h"
#include "tests/engine/sim_fixture.h"

namespace {

class Run_forms : public Sim_test {
protected:
    void TearDown() override {
        code_fast_forms = true;
        Sim_test::TearDown();
    }

    // Every slot's saved series of a run, in slot order.
    std::vector<std::vector<float>> all_series(const std::string &run) {
        std::vector<std::vector<float>> out;
        int h = kdf_open(run_path(run).c_str());
        EXPECT_GE(h, 0) << run;
        if (h < 0) return out;
        const Model_header *hd = model_header(st_);
        const uint32_t slots = hd->n_level_slots + hd->n_other_slots;
        const int capacity = time_cnt(h) > 0 ? time_cnt(h) : 1;
        for (uint32_t slot = 0; slot < slots; slot++) {
            std::vector<float> v((size_t)capacity);
            int got = var_off_vals(h, slot, v.data(), capacity);
            v.resize(got > 0 ? (size_t)got : 0);
            out.push_back(v);
        }
        kdf_close(h);
        return out;
    }
};

std::string bundled_model() {
    std::ifstream in(std::string(KES_TEST_DATA) + "/../../models/kesread.kmt", std::ios::binary);
    EXPECT_TRUE(in.good());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

TEST_F(Run_forms, EveryFixtureSavesTheBitsOfThePlainCode) {
    const char *fixtures[] = {"builtins_mix.kmt", "divide_at_5.kmt", "element_order.kmt", "growth.kmt",
                              "market_match.kmt", "save_list_model.kmt", "self_growth.kmt",
                              "simultaneous_pair.kmt", "delays/financial.kmt", "delays/fixed_and_stages.kmt",
                              "delays/queues_and_profiles.kmt", "run_forms.kmt", ""};
    for (const char *name : fixtures) {
        SCOPED_TRACE(*name ? name : "kesread.kmt");
        Message_capture cap;
        ASSERT_TRUE(load(*name ? engine_fixture(name) : bundled_model()));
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
