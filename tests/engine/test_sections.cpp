// Section execution: the section functions run their lists (or a bound
// library's entry), rates are computed with SS.computing_rates set, and the
// current-loop runner keeps its caller's floating-point recovery point.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "engine/interp.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "tests/engine/code_asm.h"
#include "tests/support/message_capture.h"

namespace {

// Sets the interpreter's global state to empty before each test: no section lists, library
// entries, built-ins or current loop. The tests put pointers to their own locals into these
// globals, so TearDown clears the lists and value pointers before that storage is gone.
class Sections : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        memset(&interp_builtins, 0, sizeof interp_builtins);
        memset(values, 0, sizeof values);
        GV.values = values;
        // The rates take the upper half of the array, so rate 3 is values[35].
        GV.rates = values + 32;
        for (auto &l : GV.section_code) l = nullptr;
        for (auto &e : EV.sim_lib_entries) e = nullptr;
        SS.curloop_list = nullptr;
        ERRV.flt_armed = 0;
    }
    void TearDown() override {
        for (auto &l : GV.section_code) l = nullptr;
        for (auto &e : EV.sim_lib_entries) e = nullptr;
        GV.values = GV.rates = nullptr;
        memset(&interp_builtins, 0, sizeof interp_builtins);
    }
    float values[64];
};

// Globals, because the lambdas that write them have no captures.
int g_entry_calls;
int g_rates_flag;

TEST_F(Sections, ListsRunInOrderAndLibraryEntriesReplaceThem) {
    Code_asm first, second;
    first.dest(values + 1).push(2).end();
    // Depends on the first block: 2 * 3 gives 6, while the reverse order would give 0 from the
    // cleared values[1].
    second.dest(values + 2).var(values + 1).push(3).op(OP_MUL).end();
    // A section list ends with a null pointer.
    std::vector<Code_word *> aux = {(Code_word *)first.block(), (Code_word *)second.block(), nullptr};
    std::vector<Code_word *> empty = {nullptr};
    GV.section_code[3] = aux.data();
    GV.section_code[4] = empty.data();
    _comp_aux();
    EXPECT_EQ(values[2], 6);
    _comp_init();  // an empty list does nothing
    _comp_tstep();  // an absent list does nothing

    g_entry_calls = 0;
    // The plus sign turns the lambda into a plain function pointer, which can be cast. The entry
    // has the same index as the list it replaces.
    EV.sim_lib_entries[3] = (void *)+[]() {
        g_entry_calls++;
        return 0;
    };
    // Cleared so that a list run beside the library entry would show as 6 again.
    values[2] = 0;
    _comp_aux();
    EXPECT_EQ(g_entry_calls, 1);
    EXPECT_EQ(values[2], 0);
}

TEST_F(Sections, RatesRunWithTheRateFlagAndTheOverrideStep) {
    // This built-in is called from inside the rate's equation, the only moment when the flag can
    // be seen set; it is back to 0 once _comp_rate returns.
    interp_builtins.step = [](double, double) {
        g_rates_flag = SS.computing_rates;
        _in_equation();
        return 1.0;
    };
    Code_asm rate;
    rate.dest(GV.rates + 3).push(0).push(0).op(OP_STEP).end();
    std::vector<Code_word *> list = {(Code_word *)rate.block(), nullptr};
    GV.section_code[0] = list.data();
    static int overrides;
    overrides = 0;
    rate_override_hook = [] { overrides++; };
    GV.override_mode = 0;
    _comp_rate();
    EXPECT_EQ(g_rates_flag, 1);
    // Counted from GV.values it would be 35.
    EXPECT_EQ(GV.cur_var_offset, 3);  // measured from the rates
    EXPECT_EQ(SS.computing_rates, 0);
    EXPECT_EQ(overrides, 0);
    GV.override_mode = 1;
    _comp_rate();
    EXPECT_EQ(overrides, 1);
    GV.override_mode = 0;
    // The fixture does not reset the hook, so the test must.
    rate_override_hook = nullptr;
}

TEST_F(Sections, CurrentLoopRunnerKeepsTheCallersRecoveryPoint) {
    sigjmp_buf before;
    // A known byte pattern, never jumped to, makes any change to the recovery point visible.
    memset(&ERRV.flt_jmp, 0x5A, sizeof(sigjmp_buf));
    memcpy(&before, &ERRV.flt_jmp, sizeof before);
    EXPECT_EQ(kestro_execute_curloop(), 0);
    EXPECT_EQ(memcmp(&before, &ERRV.flt_jmp, sizeof before), 0);

    Code_asm member;
    member.dest(values + 4).push(8).end();
    std::vector<Code_word *> list = {(Code_word *)member.block(), nullptr};
    SS.curloop_list = list.data();
    EXPECT_EQ(kestro_execute_curloop(), 1);
    EXPECT_EQ(values[4], 8);

    // A failure inside (a missing built-in while a run is armed) comes back
    // as -1, and the caller's point is intact afterwards.
    Message_capture cap;
    Code_asm bad;
    bad.dest(values + 5).push(1).push(2).op(OP_PULSE).end();
    std::vector<Code_word *> bad_list = {(Code_word *)bad.block(), nullptr};
    SS.curloop_list = bad_list.data();
    ERRV.flt_armed = 1;
    // The same pattern again, so the copy in before still serves. The runner has to set a point of
    // its own, since a jump to these bytes could not return.
    memset(&ERRV.flt_jmp, 0x5A, sizeof(sigjmp_buf));
    EXPECT_EQ(kestro_execute_curloop(), -1);
    EXPECT_EQ(memcmp(&before, &ERRV.flt_jmp, sizeof before), 0);
    EXPECT_EQ(ERRV.flt_armed, 1);
    ERRV.flt_armed = 0;
    SS.curloop_list = nullptr;
}

}  // namespace
