// The section lists that _create_instr orders through the analysis's
// ordering: elements of one variable that use other elements of it are
// ordered element by element (and run to the right values), a true loop
// between elements is reported with its number, and a SIMULTANEOUS pair is
// one block of the auxiliary section that converges in a run. Where the
// driver reuses the analysis's walks, it lays the sections as its own walk
// would.
#include <math.h>

#include <regex>

#include "engine/engine.h"
#include "engine/interp.h"
#include "model/analysis/analysis_internal.h"
#include "model/codegen/codegen.h"
#include "runtime/pools.h"
#include "tests/engine/sim_fixture.h"

namespace {

using Msgs = std::vector<std::pair<int, int>>;

class Element_order : public Sim_test {
protected:
    void TearDown() override {
        GV.values = GV.rates = nullptr;
        new_run_pool(false);
        eq_code_reset();
        Sim_test::TearDown();
    }

    // Drops the run pool; a fresh one when make. The equation-code table
    // that lived in it is left for the code generation to forget.
    static void new_run_pool(bool make) {
        if (GV.run_pool) blk_clear(GV.run_pool);
        GV.run_pool = make ? _blk_start(64000) : nullptr;
    }

    // Reads and analyses model text without requiring a clean analysis
    // (the model read before is freed).
    void read_only(const std::string &text) {
        if (st_) _free_st(st_);
        st_ = nullptr;
        Model_text_error error{};
        st_ = read_model_text(text.data(), text.size(), "m.kmt", &error);
        ASSERT_NE(st_, nullptr) << "line " << error.line << " " << error.message;
        GV.model = st_;
        _analyze_eq(st_, 1, 1);
    }

    // Runs the driver on the current model with arrays of its own; the
    // messages it raised.
    Msgs create(Message_capture &cap) {
        Model_header *hd = model_header(st_);
        uint32_t n = hd->n_level_slots + hd->n_other_slots;
        values_.assign(n + 1, 0.0f);
        rates_.assign(n + 1, 0.0f);
        GV.values = values_.data();
        GV.rates = rates_.data();
        new_run_pool(true);
        cap.clear();
        _create_instr(st_, 0);
        return cap.numbers();
    }

    // The items of a section list.
    // The plain blocks of a list, one per equation (a run-form entry can
    // hold several).
    static std::vector<std::vector<Code_word>> list_items(Code_word *const *list) {
        std::vector<std::vector<Code_word>> out;
        for (; list && *list; list++)
            for (auto &b : code_unpack_blocks(*list)) out.push_back(b);
        return out;
    }

    // Every section list of the current model as text, after the messages
    // the driver raised.
    std::string sections(Message_capture &cap) {
        std::string out;
        for (int i = 0; i < 8; i++) GV.section_code[i] = nullptr;
        GV.exog_var_list = nullptr;
        for (const auto &m : create(cap)) out += "message " + std::to_string(m.first) + ":" + std::to_string(m.second) + "\n";
        out += "data\n" + code_dump_list(st_, GV.exog_var_list);
        for (int i = 0; i < 8; i++) out += "section " + std::to_string(i) + "\n" + code_dump_list(st_, GV.section_code[i]);
        // A generation numbers its vector arguments on from the last one's.
        return std::regex_replace(out, std::regex("VECARG slot [0-9]+"), "VECARG slot");
    }

    std::vector<float> values_, rates_;
};

TEST_F(Element_order, ElementsThatUseOtherElementsRunInTheirOrder) {
    // x[r1] = y + 1, y = x[r2], x[r2] = x[r3] * 2, x[r3] = Time: a loop of
    // symbols (x, y, x), none of elements.
    ASSERT_TRUE(load(engine_fixture("element_order.kmt")));
    ASSERT_EQ(run("elements"), RUN_DONE);
    EXPECT_EQ(series("elements", "x[r3]"), (std::vector<float>{0, 1, 2, 3}));
    EXPECT_EQ(series("elements", "x[r2]"), (std::vector<float>{0, 2, 4, 6}));
    EXPECT_EQ(series("elements", "y"), (std::vector<float>{0, 2, 4, 6}));
    EXPECT_EQ(series("elements", "x[r1]"), (std::vector<float>{1, 3, 5, 7}));
    // Level integrates x[r1] = 2 Time + 1: Time squared at whole steps.
    EXPECT_EQ(series("elements", "Level"), (std::vector<float>{0, 1, 4, 9}));

    // The auxiliary section: one item per element of x and one for y, each
    // after what it uses, y not repeated.
    Message_capture cap;
    EXPECT_EQ(create(cap), Msgs{});
    std::vector<std::vector<Code_word>> aux = list_items(GV.section_code[3]);
    ASSERT_EQ(aux.size(), 4u);
    for (const auto &item : aux) EXPECT_EQ(item[1], (Code_word)OP_RESUME_ELEMENT);
}

TEST_F(Element_order, ATrueLoopOfElementsIsReportedByTheDriverAsByTheAnalysis) {
    // x[r1] = y + 1 and y = x[r1]: the loop remains element by element.
    Message_capture cap;
    read_only(engine_fixture("element_loop.kmt"));
    Msgs analysed = cap.numbers();
    ASSERT_FALSE(analysed.empty());
    EXPECT_EQ(analysed[0], (std::pair<int, int>{5, 546}));
    // The driver needs a model that compiles: forget the analysis errors.
    for (auto &c : GV.msg_count) c = 0;
    Msgs created = create(cap);
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created[0], (std::pair<int, int>{5, 546}));
    EXPECT_EQ(created, analysed);
    for (const auto &m : created) EXPECT_TRUE(m == (std::pair<int, int>{5, 546}) || m.first == 1) << m.second;
    // The run refuses the model.
    EXPECT_NE(run("loop"), RUN_DONE);
}

TEST_F(Element_order, ASimultaneousPairIsOneBlockAndConverges) {
    ASSERT_TRUE(load(engine_fixture("simultaneous_pair.kmt")));
    model_header(st_)->init_all_aux = 0;  // the initial section holds only what is needed
    Message_capture cap;
    EXPECT_EQ(create(cap), Msgs{});
    std::vector<std::vector<Code_word>> aux = list_items(GV.section_code[3]);
    ASSERT_EQ(aux.size(), 2u);  // the set, then b
    EXPECT_EQ(aux[0][1], (Code_word)OP_SIMULTANEOUS);
    std::vector<std::vector<Code_word>> members = list_items(code_word_addr<Code_word *const>(aux[0][2]));
    EXPECT_EQ(members.size(), 2u);
    EXPECT_NE(aux[1][1], (Code_word)OP_SIMULTANEOUS);
    // No level uses the set, yet its members' initial values are in the
    // initial section: the first iteration starts from them.
    EXPECT_EQ(list_items(GV.section_code[4]).size(), 2u);

    cap.clear();
    ASSERT_EQ(run("set"), RUN_DONE);
    for (const auto &m : cap.numbers()) EXPECT_NE(m.second, (int)MSG_SIMULT_NO_CONVERGE) << m.first;
    std::vector<float> a1 = series("set", "a1"), a2 = series("set", "a2"), b = series("set", "b");
    ASSERT_EQ(a1.size(), 4u);
    ASSERT_EQ(b.size(), 4u);
    // The set has converged at every save time, the initial one included,
    // and b is computed after it.
    for (size_t i = 0; i < a1.size(); i++) {
        EXPECT_EQ(b[i], a1[i] + 1) << i;
        EXPECT_NEAR(a1[i], 2.0f, 0.01f) << i;
        EXPECT_NEAR(a2[i], 2.0f, 0.01f) << i;
    }
}

TEST_F(Element_order, AGenerationInANewRunPoolStartsAFreshCodeTable) {
    // The first generation's code table lives in a pool that create() then
    // frees; the second generation must not write into it.
    ASSERT_TRUE(load(engine_fixture("simultaneous_pair.kmt")));
    model_header(st_)->init_all_aux = 0;
    Message_capture cap;
    ASSERT_EQ(create(cap), Msgs{});
    const uint32_t entries = GV.eq_code_count;
    ASSERT_GT(entries, 0u);
    ASSERT_EQ(create(cap), Msgs{});
    EXPECT_EQ(GV.eq_code_count, entries);
    std::vector<std::vector<Code_word>> aux = list_items(GV.section_code[3]);
    ASSERT_EQ(aux.size(), 2u);
    EXPECT_EQ(aux[0][1], (Code_word)OP_SIMULTANEOUS);
    EXPECT_EQ(list_items(code_word_addr<Code_word *const>(aux[0][2])).size(), 2u);
    EXPECT_EQ(list_items(GV.section_code[4]).size(), 2u);
}

TEST_F(Element_order, TheSectionsAreLaidAsTheDriversOwnWalkLaysThemWhereItReusesTheAnalysis) {
    // The same model generated right after its analysis (which kept its
    // walks) and again with the kept walks forgotten (every walk searched
    // anew) gives the same lists.
    auto model = [](std::vector<std::string> equations) {
        std::string t = "{UTF-8}\n";
        for (const auto &e : equations) t += e + "\n\t~\t\n\t~\t\n\t|\n\n";
        return t + "INITIAL TIME = 0\n\t~\t\n\t~\t\n\t|\n\nFINAL TIME = 3\n\t~\t\n\t~\t\n\t|\n\n";
    };
    const std::string step = "TIME STEP = 1", saveper = "SAVEPER = TIME STEP";
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"chain", model({"a = b + c", "b = c * 2", "c = Time", "s = INTEG(a, b)", step, saveper})},
        // TIME STEP an auxiliary: its own section is walked first, so the
        // auxiliaries' walk starts from other marks than the analysis's.
        {"time step auxiliary", model({"s = INTEG(1, 1)", "a = b + 1", "b = s * 0 + 1", "TIME STEP = b", saveper})},
        // Elements that differ, one a data equation: the analysis orders
        // the initial values with x marked done by the data equations, the
        // driver (which clears the marks after them) with x still to do.
        {"data element", model({"r : a1, a2", "k = 3", "x[a1] := k * 2", "x[a2] = Time", "s = INTEG(1, x[a2])", step,
                                saveper})},
        {"element order", engine_fixture("element_order.kmt")},
        {"simultaneous pair", engine_fixture("simultaneous_pair.kmt")},
        {"delays", engine_fixture("delays/fixed_and_stages.kmt")},
        {"builtins", engine_fixture("builtins_mix.kmt")},
        {"data equations", engine_fixture("../../model/fixtures/functions.kmt")},
        {"modeller forms", engine_fixture("../../model/fixtures/modeller_forms.kmt")},
        {"subscripts", engine_fixture("../../model/fixtures/subscripts.kmt")},
        {"time base", engine_fixture("../../model/fixtures/analysis/time_base_auxiliary.kmt")},
        {"bundled", bundled_model_text()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        Message_capture cap;
        std::string text = c.second;
        if (text.find("INITIAL TIME") == std::string::npos)
            text += "INITIAL TIME = 0\n\t~\t\n\t~\t\n\t|\n\nFINAL TIME = 3\n\t~\t\n\t~\t\n\t|\n\n" + step + "\n\t~\t\n\t~\t\n\t|\n\n";
        read_only(text);
        for (auto &n : GV.msg_count) n = 0;
        const std::string reused = sections(cap);
        forget_part_references();
        EXPECT_EQ(sections(cap), reused);
        EXPECT_EQ(reused.find("message 5:"), std::string::npos) << reused;  // the model compiles
        EXPECT_NE(reused.find("section 4\nitem 1:"), std::string::npos) << reused;
        if (std::string(c.first) == "time step auxiliary") {
            EXPECT_NE(reused.find("section 2\nitem 1:"), std::string::npos) << reused;
        }
    }

    // Another model analysed since, with the same symbols in the same
    // places and the same roots but other dependencies: its walks are not
    // this model's.
    Message_capture cap;
    const std::string first = model({"a = b + 1", "b = Time", "c = a", step, saveper});
    read_only(first);
    const std::string own = sections(cap);
    Block_slot kept = st_;
    st_ = nullptr;  // kept alive beside the other model
    read_only(model({"a = Time", "b = c + 1", "c = Time * 2", step, saveper}));
    Block_slot other = st_;
    st_ = kept;
    GV.model = st_;
    EXPECT_EQ(sections(cap), own);
    _free_st(other);
}

}  // namespace
