// External-function libraries and the plug-in block: loading with its
// checks, the interpreter's calls through the dispatcher, the call-back
// table a library sees, and the model questions it asks through it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/interp.h"
#include "engine/plugin.h"
#include "include/kestro_plugin.h"
#include "model/analysis/model_query.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "tests/engine/code_asm.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"

namespace {

std::string plugin(const char *name) { return std::string(KES_BUILD_DIR) + "/test_plugins/" + name + ".so"; }

template <class F>
F probe(const char *name) {
    EXPECT_NE(EV.ext_lib, nullptr);
    return EV.ext_lib ? (F)dlsym(EV.ext_lib, name) : nullptr;
}

class External_lib : public Sim_test {
protected:
    void TearDown() override {
        _setup_external_functions(nullptr);
        Sim_test::TearDown();
    }
};

TEST_F(External_lib, GoodLibraryIsBoundAndSeesTheBlock) {
    Message_capture capture;
    _setup_external_functions(plugin("ext_good").c_str());
    ASSERT_NE(EV.ext_lib, nullptr);
    EXPECT_NE(EV.ext_dispatch, nullptr);
    EXPECT_NE(EV.ext_sim_setup, nullptr);
    EXPECT_EQ(EV.ext_funcversion, 3);
    EXPECT_TRUE(capture.numbers().empty());
    EXPECT_EQ(probe<kestro_gv *(*)()>("probe_gv")(), (kestro_gv *)&GV);
    EXPECT_EQ(GV.interface_magic, KESTRO_INTERFACE_MAGIC);
    EXPECT_EQ(GV.interface_guard, KESTRO_INTERFACE_GUARD);
    auto word = probe<void *(*)(int)>("probe_word");
    EXPECT_EQ(word(KESTRO_CB_EMPTY), nullptr);
    EXPECT_EQ(word(64), (void *)&_TABLE);
    EXPECT_EQ(word(KESTRO_CB_GET_VARNAMES), (void *)&kestro_intern_get_varnames);
    EXPECT_EQ(word(KESTRO_CB_CHECK_STATUS), (void *)&e_check_status);
    for (int w = KESTRO_FIRST_CALLBACK; w <= KESTRO_LAST_CALLBACK; w++)
        if (w != KESTRO_CB_EMPTY) {
            EXPECT_NE(word(w), nullptr) << "word " << w;
        }
}

TEST_F(External_lib, LibraryWithoutOptionalEntriesLoads) {
    _setup_external_functions(plugin("ext_plain").c_str());
    ASSERT_NE(EV.ext_lib, nullptr);
    EXPECT_EQ(EV.ext_sim_setup, nullptr);
    EXPECT_EQ(EV.ext_sim_shutdown, nullptr);
    EXPECT_EQ(ext_simulation_setup(1), 1);  // no hook: the run goes on
}

struct Refusal {
    const char *library;
    int message;
};

TEST_F(External_lib, EachFailedCheckIsReportedAndLeavesNoLibrary) {
    const Refusal cases[] = {
        {"ext_missing", 688}, {"ext_version", 696}, {"ext_refuse_gv", 696},
        {"ext_no_definition", 695}, {"ext_no_dispatch", 694},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.library);
        _setup_external_functions(plugin("ext_good").c_str());
        ASSERT_NE(EV.ext_lib, nullptr);
        Message_capture capture;
        _setup_external_functions(plugin(c.library).c_str());
        EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{7, c.message}}));
        EXPECT_EQ(EV.ext_lib, nullptr);
        EXPECT_EQ(EV.ext_dispatch, nullptr);
        EXPECT_EQ(EV.ext_sim_setup, nullptr);
    }
}

// A file that is no library is named as given, in the loader's reason too,
// never by the descriptor it was loaded through.
TEST_F(External_lib, ALibraryThatCannotLoadIsNamedAsGiven) {
    const std::string dir = make_temp_dir("kes_ext_bad");
    ASSERT_FALSE(dir.empty());
    const std::string file = dir + "/notes.so";
    spit(file, "not a library at all");
    Message_capture capture({{688, "%s cannot be loaded: %s"}});
    _setup_external_functions(file.c_str());
    EXPECT_EQ(EV.ext_lib, nullptr);
    ASSERT_EQ(capture.messages().size(), 1u);
    const std::string said = capture.messages()[0].text;
    EXPECT_EQ(said.find(file + " cannot be loaded: " + file + ": "), 0u) << said;
    EXPECT_EQ(said.find("/proc/"), std::string::npos) << said;
    std::filesystem::remove_all(dir);
}

TEST_F(External_lib, VersionRefusalNamesTheVersionFound) {
    Message_capture capture({{696, "expected %d found %d"}});
    _setup_external_functions(plugin("ext_version").c_str());
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_NE(capture.messages()[0].text.find("expected 5860 found 5861"), std::string::npos);
    capture.clear();
    _setup_external_functions(plugin("ext_refuse_gv").c_str());
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_NE(capture.messages()[0].text.find("found -2"), std::string::npos);
}

// The interpreter's external call: arguments from the stack, the result in
// the first argument's place.
TEST_F(External_lib, InterpreterCallsTheDispatcher) {
    _setup_external_functions(plugin("ext_good").c_str());
    ASSERT_NE(EV.ext_dispatch, nullptr);
    float values[4] = {};
    GV.values = values;
    struct Call {
        int number;
        std::vector<float> args;
        float want;
    };
    const Call calls[] = {{1, {2, 3, 4}, 9}, {2, {6, 7}, 42}, {3, {}, 42}};
    for (const Call &c : calls) {
        Code_asm a;
        a.dest(values);
        for (float f : c.args) a.push(f);
        a.op(OP_EXTERNAL).num((intptr_t)c.args.size()).num(c.number).num(0);
        a.push(1).op(OP_ADD).end();  // the result is the stack top afterwards
        values[0] = -1;
        _eval_eq(a.block());
        EXPECT_EQ(values[0], c.want + 1) << "function " << c.number;
        EXPECT_EQ(probe<int (*)()>("probe_last_nargs")(), (int)c.args.size());
    }
    Message_capture capture;
    Code_asm fails;
    fails.dest(values).push(1).op(OP_EXTERNAL).num(1).num(4).num(0).end();
    _eval_eq(fails.block());
    EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{5, 768}}));
    GV.values = nullptr;
}

// A library asks about the model through its call-backs.
TEST_F(External_lib, QueriesAnswerFromTheCurrentModel) {
    ASSERT_TRUE(load(control_text(0, 4, 1, "1") + entry("Stock = INTEG(Flow, 10)", "widgets") +
                     entry("Flow = Rate * Stock", "widgets/Month") + entry("Rate = 0.5", "1/Month") +
                     "Growth Rate Limit = 0.9\n\t~\t1/Month [0,1,0.1]\n\t~\tThe highest rate allowed.\n\t|\n\n"));
    _setup_external_functions(plugin("ext_good").c_str());
    auto names = probe<int (*)(const char *, int, char *, int)>("probe_varnames");
    auto attrib = probe<int (*)(const char *, int, char *, int)>("probe_varattrib");
    auto varoff = probe<int (*)(const char *)>("probe_varoff");
    char buf[256];

    // Constants: names in sorted order, each ended by 0, the list by one more.
    int need = names("*", 5, buf, sizeof buf);
    std::string want = std::string("FINAL TIME") + '\0' + "Growth Rate Limit" + '\0' + "INITIAL TIME" + '\0' +
                       "Rate" + '\0' + "SAVEPER" + '\0' + "TIME STEP" + '\0' + '\0';
    EXPECT_EQ(need, (int)want.size());
    EXPECT_EQ(std::string(buf, (size_t)need), want);
    // A filter, compared without case.
    need = names("rate", 5, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, (size_t)need), std::string("Growth Rate Limit") + '\0' + "Rate" + '\0' + '\0');
    // A short buffer gets whole names only, and the full size back.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(names("", 5, buf, 14), (int)want.size());
    EXPECT_EQ(std::string(buf, 12), std::string("FINAL TIME") + '\0' + '\0');
    EXPECT_EQ(names("*", 5, buf, 1), (int)want.size());
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(names("nothing like it", 5, buf, sizeof buf), 2);

    // Attributes: units, comment, range, unknown names.
    need = attrib("Flow", 1, buf, sizeof buf);
    EXPECT_STREQ(buf, "widgets/Month");
    EXPECT_EQ(need, (int)strlen("widgets/Month") + 2);
    attrib("Growth Rate Limit", 2, buf, sizeof buf);
    EXPECT_STREQ(buf, "The highest rate allowed.");
    attrib("Growth Rate Limit", 12, buf, sizeof buf);
    EXPECT_STREQ(buf, "1");
    EXPECT_EQ(attrib("Rate", 11, buf, sizeof buf), 2);  // no minimum: an empty answer
    EXPECT_EQ(attrib("No Such Name", 1, buf, sizeof buf), -1);
    EXPECT_EQ(attrib("Rate", 40, buf, sizeof buf), 1);
    char small[8];
    EXPECT_EQ(attrib("Growth Rate Limit", 2, small, sizeof small), (int)strlen("The highest rate allowed.") + 2);
    EXPECT_STREQ(small, "The hi");  // cut, then the list's end

    // Offsets are one-based; a constant's value is read through them.
    int off = varoff("Rate");
    ASSERT_GT(off, 0);
    EXPECT_EQ(e_get_varoff("Nothing"), 0);
    float rate = 0;
    GV.sim_phase = 4;
    EXPECT_EQ(e_get_val("Rate", &rate), 1);
    EXPECT_EQ(rate, 0.5f);
    int offsets[2] = {off, 0};
    float got[2];
    EXPECT_EQ(e_get_vecvals(offsets, got, 2), 1);
    EXPECT_EQ(got[0], 0.5f);
    EXPECT_EQ(__builtin_bit_cast(uint32_t, got[1]), NA_BITS);
    GV.sim_phase = 0;
    EXPECT_EQ(kestro_intern_get_info(1, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "Full");
    EXPECT_EQ(kestro_intern_get_info(0, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "5.10a");
    // The loaded runs.
    ASSERT_EQ(run("first"), 1);
    int h = kdf_open(run_path("first").c_str());
    ASSERT_GE(h, 0);
    need = kestro_intern_get_info(7, buf, sizeof buf);
    EXPECT_EQ(need, (int)strlen(buf) + 2);
    EXPECT_NE(std::string(buf).find("first"), std::string::npos) << buf;
    // The same runs by run name: no folder, no ending.
    need = kestro_intern_get_info(10, buf, sizeof buf);
    std::string runs(buf, (size_t)(need > 0 ? need : 0));
    EXPECT_NE(runs.find(std::string("first") + '\0'), std::string::npos) << runs;
    EXPECT_EQ(runs.find('/'), std::string::npos) << runs;
    EXPECT_EQ(runs.find(".kdf"), std::string::npos) << runs;
    kdf_close(h);
    // No custom graph set: "?"; no view: an empty list; no run under way:
    // the run request's texts are empty.
    EXPECT_EQ(kestro_intern_get_info(8, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "?");
    EXPECT_EQ(kestro_intern_get_info(22, buf, sizeof buf), 1);
    EXPECT_EQ(kestro_intern_get_info(12, buf, sizeof buf), 2);
    EXPECT_EQ(kestro_intern_get_info(17, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "0");
    EXPECT_EQ(kestro_intern_get_info(7, buf, sizeof buf), 2);
}

// The library's run hooks: set-up and start, end of the simulation and of
// the run, once each for one ordinary run.
TEST_F(External_lib, RunHooksAreCalledAroundTheRun) {
    ASSERT_TRUE(load(control_text(0, 4, 1, "1") + entry("Stock = INTEG(1, 0)")));
    _setup_external_functions(plugin("ext_good").c_str());
    auto calls = probe<int (*)(int)>("probe_hook_calls");
    ASSERT_EQ(run("hooked"), 1);
    EXPECT_EQ(calls(0), 1);  // simulation_setup(0)
    EXPECT_EQ(calls(1), 1);  // simulation_setup(1)
    EXPECT_EQ(calls(2), 1);  // simulation_shutdown(0)
    EXPECT_EQ(calls(3), 1);  // simulation_shutdown(1)
}

// Equations, causes, uses, subscripts and element names of a name.
TEST_F(External_lib, AttributesDescribeEquationsAndSubscripts) {
    ASSERT_TRUE(load(control_text(0, 4, 1, "1") + "region : north, south\n\t~\t\n\t~\t\n\t|\n\n" +
                     entry("people[region] = 10, 20") + entry("total = SUM(people[region!]) * share") +
                     entry("share = 0.5") + entry("report = total + share")));
    char buf[512];
    auto list = [&](const char *name, int attribute) {
        std::vector<std::string> out;
        int need = kestro_intern_get_varattrib(name, attribute, buf, sizeof buf);
        EXPECT_GT(need, 0) << name << " " << attribute;
        for (const char *p = buf; need > 0 && *p; p += strlen(p) + 1) out.push_back(p);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(list("total", 3), V{"total = SUM(people[region!]) * share"});
    EXPECT_EQ(list("total", 4), (V{"people", "share"}));
    EXPECT_EQ(list("share", 5), (V{"report", "total"}));
    EXPECT_EQ(list("people", 8), V{"region"});
    EXPECT_EQ(list("region", 8), (V{"north", "south"}));
    EXPECT_EQ(list("people", 9), (V{"[north]", "[south]"}));
    EXPECT_EQ(list("people", 10), (V{"people[north]", "people[south]"}));
    EXPECT_EQ(list("north", 10), V{"north"});
    EXPECT_EQ(list("total", 8), V{});  // a scalar: one empty text
    EXPECT_EQ(kestro_intern_get_varattrib("region", 3, buf, sizeof buf), 1);  // variables only
    EXPECT_EQ(kestro_intern_get_varattrib("SUM", 1, buf, sizeof buf), -1);     // no attributes
}

TEST_F(External_lib, NameOfAnOffsetIsCutToTheBuffer) {
    ASSERT_TRUE(load(control_text(0, 4, 1, "1") + entry("Population = 10")));
    int off = e_get_varoff("Population");
    ASSERT_GT(off, 0);
    char buf[4];
    EXPECT_EQ(varname_from_offset(off - 1, buf, sizeof buf), 11);
    EXPECT_STREQ(buf, "Pop");
}

// The external call offered to other plug-ins: the dispatcher's answer, or
// message 1219 when no library computes it.
TEST_F(External_lib, ExternalFunctionCallBack) {
    Message_capture capture;
    float args[3] = {1, 2, 3};
    EXPECT_EQ(e_EXTERNAL_FUNCTION(args, 3, 1), 0.0);
    EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{5, 1219}}));
    _setup_external_functions(plugin("ext_good").c_str());
    capture.clear();
    EXPECT_NE(e_EXTERNAL_FUNCTION(args, 3, 1), 0.0);
    EXPECT_EQ(args[0], 6.0f);
    EXPECT_TRUE(capture.numbers().empty());
}

// Memory for plug-ins: zeroed, from the run's pool (scratch memory while
// no run has one), rows hung where the descriptors say.
TEST_F(External_lib, SimulationMemoryFollowsTheDescriptors) {
    float *scratch = (float *)kestro_alloc_simmem(nullptr, nullptr, 64);  // no run
    ASSERT_NE(scratch, nullptr);
    for (int i = 0; i < 16; i++) EXPECT_EQ(scratch[i], 0.0f);
    GV.run_pool = _blk_start(0);
    void *rows_a[3] = {};
    intptr_t first[6] = {0, 0, 0, (intptr_t)rows_a, 3, 5};  // 3 rows of 5, and one row of 5 at word 2
    void *rows_b[2] = {};
    intptr_t second[5] = {0, 0, (intptr_t)rows_b, 4, 2};    // 2 rows of 4
    float *block = (float *)kestro_alloc_simmem(first, second, 40);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 10; i++) EXPECT_EQ(block[i], 0.0f);
    ASSERT_NE((void *)first[2], nullptr);
    for (void *row : rows_a) {
        ASSERT_NE(row, nullptr);
        for (int i = 0; i < 5; i++) EXPECT_EQ(((float *)row)[i], 0.0f);
        ((float *)row)[4] = 1.0f;  // writable to its end
    }
    for (void *row : rows_b) ASSERT_NE(row, nullptr);
    EXPECT_NE(rows_a[0], rows_a[1]);
    EXPECT_EQ(kestro_alloc_simmem(nullptr, nullptr, 0), nullptr);
    blk_clear(GV.run_pool);
    GV.run_pool = nullptr;
}

// A selection error leaves the evaluation through the floating-point
// recovery point after its message; an action without the bits returns.
// vselect_error under an armed recovery point: true when it left by the jump.
bool selection_jumps(int action, int count) {
    volatile bool jumped = true;
    ERRV.flt_armed = 1;
    if (sigsetjmp(ERRV.flt_jmp, 1) == 0) {
        vselect_error(0, action, count);
        jumped = false;
    }
    ERRV.flt_armed = 0;
    return jumped;
}

TEST_F(External_lib, SelectionErrorLeavesTheEvaluation) {
    Message_capture capture;
    EXPECT_FALSE(selection_jumps(2, 1));  // one match: nothing to report
    EXPECT_TRUE(capture.numbers().empty());
    EXPECT_TRUE(selection_jumps(1, 3));
    EXPECT_TRUE(selection_jumps(2, 3));
    EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{5, 2613}, {5, 2614}}));
}

TEST_F(External_lib, StatusBetweenRunsIsIdle) {
    GV.sim_phase = 0;
    GV.running = 0;
    GV.busy_count = 0;
    GV.game_state = 0;
    EV.work_count = 0;
    EXPECT_EQ(e_check_status(), 6);
    GV.sim_phase = 6;
    EXPECT_EQ(e_check_status(), 1);
    GV.sim_phase = 0;
}

}  // namespace
