// The native code of section lists against the interpreter: every opcode
// family it writes, on ordinary and special values (NA, infinities,
// not-a-number, signed zeros, denormals), gives the interpreter's bits and
// raises the same floating-point exception flags; blocks it does not
// handle run through the interpreter in their place; and whole runs of the
// simulation fixtures, the bundled model and a generated mixed model save
// the same values, results and messages with native code on and off.
#include <math.h>
#include <xmmintrin.h>

#include <new>
#include <sstream>
#include <string>

#include "bench/mixed_model.h"
#include "engine/interp.h"
#include "engine/native_code.h"
#include "model/codegen/code_block.h"
#include "runtime/errors.h"
#include "runtime/fpmask.h"
#include "runtime/recovery.h"
#include "tests/support/message_capture.h"
#include "tests/engine/code_asm.h"
#include "tests/engine/sim_fixture.h"

namespace {

const float SPECIAL[] = {1.5f, -2.0f, 0.0f, -0.0f, 3.0f, NA, __builtin_inff(), -__builtin_inff(),
                         __builtin_nanf(""), 1e-40f, -1e-40f, 1e30f};
constexpr int N_SPECIAL = sizeof SPECIAL / sizeof SPECIAL[0];

// A list of blocks and what running it leaves: the outputs and the
// floating-point exception flags it raised.
struct List_run {
    std::vector<float> out;
    unsigned flags;
};

// Runs the blocks as a list, through the interpreter or as native code
// (which must be made); out has one slot per block.
List_run run_list(std::vector<Code_asm> &blocks, std::vector<float> &out, bool native,
                  Native_list_stats *stats = nullptr) {
    std::vector<uintptr_t *> list;
    for (Code_asm &b : blocks) list.push_back(const_cast<uintptr_t *>(b.block()));
    list.push_back(nullptr);
    for (Code_asm &b : blocks) {
        const Code_check c = code_check_block(b.block(), (int)b.words().size());
        EXPECT_TRUE(c.ok) << c.reason;
    }
    std::fill(out.begin(), out.end(), 7.0f);
    Native_list *n = native ? native_compile_list(list.data()) : nullptr;
    EXPECT_EQ(native, n != nullptr);
    v_fpmask();
    v_fpclear();
    if (n)
        native_run_list(n);
    else
        run_code_list(list.data());
    const unsigned flags = v_fpflags();
    v_fpclear();
    if (stats) *stats = native_list_stats(n);
    native_free_list(n);
    return {out, flags};
}


// Both paths on the same list: same bits, same flags, and every block native.
void expect_same(std::vector<Code_asm> &blocks, std::vector<float> &out) {
    const List_run interp = run_list(blocks, out, false);
    Native_list_stats stats{};
    const List_run native = run_list(blocks, out, true, &stats);
    EXPECT_TRUE(same_bits(interp.out, native.out));
    for (size_t i = 0; i < out.size() && i < 200; i++)
        if (memcmp(&interp.out[i], &native.out[i], 4) != 0)
            ADD_FAILURE() << "block " << i << ": " << interp.out[i] << " against " << native.out[i];
    EXPECT_EQ(interp.flags, native.flags);
    EXPECT_EQ(stats.native_equations, (int)blocks.size());
    EXPECT_EQ(stats.interpreted_blocks, 0);
    // The flags of the whole list hide a block that stops raising one while
    // another raises it: each block is compared on its own as well.
    for (size_t i = 0; i < blocks.size(); i++) {
        std::vector<Code_asm> one{blocks[i]};
        const unsigned a = run_list(one, out, false).flags, b = run_list(one, out, true).flags;
        if (a != b) ADD_FAILURE() << "block " << i << ": flags " << a << " against " << b;
    }
}

TEST(Native_code, BinaryOperationsGiveTheInterpretersBitsAndFlags) {
    // Each operation on every pair, with its operands as two variables, a
    // variable and a constant, and a constant and a variable.
    const int ops[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_DIV_REV, OP_MIN, OP_MAX,
                       OP_EQ,  OP_NE,  OP_LT,  OP_LE,  OP_GT,      OP_GE};
    for (int op : ops) {
        SCOPED_TRACE(op);
        std::vector<float> out(3 * N_SPECIAL * N_SPECIAL);
        std::vector<Code_asm> blocks;
        for (int i = 0; i < N_SPECIAL; i++)
            for (int j = 0; j < N_SPECIAL; j++) {
                float *o = &out[3 * (i * N_SPECIAL + j)];
                Code_asm vv, vc, cv;
                vv.dest(o).var(&SPECIAL[i]).var(&SPECIAL[j]).op(op).end();
                vc.dest(o + 1).var(&SPECIAL[i]).push(SPECIAL[j]).op(op).end();
                cv.dest(o + 2).push(SPECIAL[i]).var(&SPECIAL[j]).op(op).end();
                blocks.push_back(vv);
                blocks.push_back(vc);
                blocks.push_back(cv);
            }
        expect_same(blocks, out);
    }
}

TEST(Native_code, UnaryOperationsConstantsAndIndexesGiveTheInterpretersBits) {
    for (int op : {OP_NEG, OP_ABS, OP_NOT}) {
        SCOPED_TRACE(op);
        std::vector<float> out(N_SPECIAL * 2);
        std::vector<Code_asm> blocks;
        for (int i = 0; i < N_SPECIAL; i++) {
            Code_asm from_var, from_const;
            from_var.dest(&out[2 * i]).var(&SPECIAL[i]).op(op).end();
            from_const.dest(&out[2 * i + 1]).push(SPECIAL[i]).op(op).end();
            blocks.push_back(from_var);
            blocks.push_back(from_const);
        }
        expect_same(blocks, out);
    }
    // The index register: an element chosen by a step, pushed as a number,
    // and a destination past the base.
    std::vector<float> out(3);
    std::vector<Code_asm> blocks(3);
    blocks[0].dest(&out[0]).op(OP_INDEX_ADD).num(4).var(SPECIAL).end();
    blocks[1].op(OP_INDEX_ADD).num(2).dest(&out[0]).op(OP_INDEX_ADD).num(7).op(OP_PUSH_INDEX).end();
    blocks[2].dest(&out[1]).push(0.0f).push(-0.0f).op(OP_ADD).end();
    expect_same(blocks, out);
    EXPECT_EQ(out[2], 7.0f);
}

TEST(Native_code, BranchesTakeThePathTheInterpreterTakes) {
    // IF THEN ELSE(c, a, b) as the generator writes it, and a nested one
    // whose join carries a deeper stack.
    std::vector<float> out(N_SPECIAL * 2);
    std::vector<Code_asm> blocks;
    const float a = 10.0f, b = -20.0f;
    for (int i = 0; i < N_SPECIAL; i++) {
        Code_asm plain;
        plain.dest(&out[2 * i]).var(&SPECIAL[i]).jump(OP_JUMP_IF_ZERO, "else").var(&a).jump(OP_JUMP, "end");
        plain.label("else").var(&b).label("end").end();
        Code_asm nested;
        nested.dest(&out[2 * i + 1]).push(1.0f).var(&SPECIAL[i]).jump(OP_JUMP_IF_ZERO, "else");
        nested.var(&SPECIAL[i]).push(2.0f).op(OP_GT).jump(OP_JUMP_IF_ZERO, "inner").var(&a).jump(OP_JUMP, "end");
        nested.label("inner").var(&b).jump(OP_JUMP, "end").label("else").push(5.0f).label("end").op(OP_ADD).end();
        blocks.push_back(plain);
        blocks.push_back(nested);
    }
    expect_same(blocks, out);
}

TEST(Native_code, AComparisonDecidingAJumpTakesTheInterpretersPathAndFlags) {
    // IF THEN ELSE(x op y, 1, 2) on every pair, y a variable or a constant.
    for (int op : {OP_EQ, OP_NE, OP_LT, OP_LE, OP_GT, OP_GE}) {
        SCOPED_TRACE(op);
        std::vector<float> out(2 * N_SPECIAL * N_SPECIAL);
        std::vector<Code_asm> blocks;
        for (int i = 0; i < N_SPECIAL; i++)
            for (int j = 0; j < N_SPECIAL; j++)
                for (int constant = 0; constant < 2; constant++) {
                    Code_asm c;
                    c.dest(&out[2 * (i * N_SPECIAL + j) + constant]).var(&SPECIAL[i]);
                    if (constant)
                        c.push(SPECIAL[j]);
                    else
                        c.var(&SPECIAL[j]);
                    c.op(op).jump(OP_JUMP_IF_ZERO, "else").push(1.0f).jump(OP_JUMP, "end");
                    c.label("else").push(2.0f).label("end").end();
                    blocks.push_back(c);
                }
        expect_same(blocks, out);
    }
}

// A stand-in lookup: the record's offset in GV.lookups and the input.
double offset_lookup(void *rec, double x) { return (double)((char *)rec - (char *)GV.lookups) + x; }

TEST(Native_code, CallsOutGiveTheInterpretersBitsAndKeepTheStackBelow) {
    // Each function on every value, called with two values below it on
    // the stack, which the end adds in.
    const int unary[] = {OP_SQRT, OP_EXP, OP_LN,   OP_COS,  OP_COSH, OP_SIN,      OP_SINH,    OP_TAN,
                         OP_TANH, OP_ATAN, OP_ACOS, OP_ASIN, OP_INTEGER, OP_GAMMA_LN, OP_TABLE};
    const int binary[] = {OP_POW, OP_POWER, OP_MODULO, OP_QUANTUM, OP_LOG};
    char lookups[64 * 52] = {};
    void *lookups_before = GV.lookups;
    auto table_before = interp_builtins.table;
    GV.lookups = lookups;
    interp_builtins.table = offset_lookup;
    for (int op : unary) {
        SCOPED_TRACE(op);
        std::vector<float> out(N_SPECIAL);
        std::vector<Code_asm> blocks;
        for (int i = 0; i < N_SPECIAL; i++) {
            Code_asm b;
            b.dest(&out[i]).push(0.25f).push(-3.0f).var(&SPECIAL[i]).op(op);
            if (op == OP_TABLE) b.num(i);
            b.op(OP_MUL).op(OP_ADD).end();
            blocks.push_back(b);
        }
        expect_same(blocks, out);
    }
    for (int op : binary) {
        SCOPED_TRACE(op);
        std::vector<float> out(N_SPECIAL * N_SPECIAL);
        std::vector<Code_asm> blocks;
        for (int i = 0; i < N_SPECIAL; i++)
            for (int j = 0; j < N_SPECIAL; j++) {
                Code_asm b;
                b.dest(&out[i * N_SPECIAL + j]).push(2.0f).var(&SPECIAL[i]).var(&SPECIAL[j]).op(op).op(OP_SUB).end();
                blocks.push_back(b);
            }
        expect_same(blocks, out);
    }
    GV.lookups = lookups_before;
    interp_builtins.table = table_before;
}

// A lookup that fails on the record of element 2: a message of the level
// asked for, or an allocation failure.
int Failing_level = 9;
double failing_lookup(void *rec, double x) {
    if ((char *)rec - (char *)GV.lookups == 2 * (intptr_t)LOOKUP_RECORD_BYTES) {
        if (Failing_level == 0) throw std::bad_alloc();
        v_error(Failing_level, "lookup failed");
    }
    return x + 1;
}

TEST(Native_code, AnExceptionInACallOutLeavesAsFromTheInterpreter) {
    // Blocks before the failing lookup, the failing one in a native block
    // and in an interpreted one (a stack deeper than the registers), and
    // blocks after it that must not run.
    char lookups[4 * LOOKUP_RECORD_BYTES] = {};
    void *lookups_before = GV.lookups;
    auto table_before = interp_builtins.table;
    GV.lookups = lookups;
    interp_builtins.table = failing_lookup;
    for (bool interpreted_failure : {false, true})
        for (int level : {9, 8, 0}) {
            SCOPED_TRACE(std::to_string(level) + (interpreted_failure ? " interpreted" : " native"));
            Failing_level = level;
            std::vector<float> out(4);
            std::vector<Code_asm> blocks(4);
            blocks[0].dest(&out[0]).push(1.0f).op(OP_TABLE).num(0).end();
            blocks[1].dest(&out[1]).var(&out[0]).push(2.0f).op(OP_MUL).end();
            blocks[2].dest(&out[2]);
            if (interpreted_failure)
                for (int k = 0; k < 13; k++) blocks[2].push((float)k);
            blocks[2].push(3.0f).op(OP_TABLE).num(2);
            if (interpreted_failure)
                for (int k = 0; k < 13; k++) blocks[2].op(OP_ADD);
            blocks[2].end();
            blocks[3].dest(&out[3]).push(4.0f).op(OP_TABLE).num(1).end();
            std::vector<uintptr_t *> list;
            for (Code_asm &b : blocks) list.push_back(const_cast<uintptr_t *>(b.block()));
            list.push_back(nullptr);
            // What leaves each path: the recovery value, or the exception.
            auto leave = [&](bool native) {
                std::fill(out.begin(), out.end(), 7.0f);
                Native_list *n = native ? native_compile_list(list.data()) : nullptr;
                EXPECT_EQ(native, n != nullptr);
                std::string how = "finished";
                try {
                    int r = run_with_top_recovery([&] {
                        int left = run_with_recover_point([&] {
                            if (n)
                                native_run_list(n);
                            else
                                run_code_list(list.data());
                        });
                        if (left == 8) how = "level 8";
                    });
                    if (r == 9) how = "level 9";
                } catch (const std::bad_alloc &) {
                    how = "bad_alloc";
                }
                native_free_list(n);
                return std::make_pair(how, out);
            };
            Message_capture quiet;
            const auto interp = leave(false);
            const auto native = leave(true);
            EXPECT_EQ(interp.first, level == 9 ? "level 9" : level == 8 ? "level 8" : "bad_alloc");
            EXPECT_EQ(native.first, interp.first);
            EXPECT_TRUE(same_bits(interp.second, native.second));
            EXPECT_EQ(native.second[1], 4.0f);
            EXPECT_EQ(native.second[3], 7.0f);  // never ran
            // A later run of the same native code goes on normally.
            Failing_level = 9;
            interp_builtins.table = offset_lookup;
            EXPECT_EQ(leave(true).first, "finished");
            interp_builtins.table = failing_lookup;
        }
    GV.lookups = lookups_before;
    interp_builtins.table = table_before;
}

TEST(Native_code, BlocksItDoesNotHandleRunThroughTheInterpreterInTheirPlace) {
    // Each refused block sits between native ones, which read what it
    // wrote: an operation the writer does not handle, a stack deeper than
    // its registers, a block with a loop and a destination with no base.
    std::vector<float> out(12);
    const float two = 2.0f;
    std::vector<Code_asm> blocks(9);
    blocks[0].dest(&out[0]).var(&two).push(3.0f).op(OP_MUL).end();
    blocks[1].dest(&out[1]).var(&out[0]).push(1.0f).op(OP_AND).end();
    blocks[2].dest(&out[2]).var(&out[1]).push(1.0f).op(OP_ADD).end();
    blocks[3].dest(&out[3]);
    for (int k = 0; k < 14; k++) blocks[3].push((float)k);
    for (int k = 0; k < 13; k++) blocks[3].op(OP_ADD);
    blocks[3].end();
    blocks[4].dest(&out[4]).var(&out[3]).push(0.5f).op(OP_MUL).end();
    blocks[5] = Code_asm({3});
    blocks[5].dest(&out[5]).op(OP_PUSH_INDEX).end();
    blocks[6].dest(&out[8]).var(&out[6]).var(&out[7]).op(OP_ADD).end();
    blocks[7].dest(nullptr).push(1.0f).end();
    blocks[8].dest(&out[9]).var(&out[8]).var(&out[4]).op(OP_SUB).end();
    const List_run interp = run_list(blocks, out, false);
    Native_list_stats stats{};
    const List_run native = run_list(blocks, out, true, &stats);
    EXPECT_TRUE(same_bits(interp.out, native.out));
    EXPECT_EQ(native.out[2], 7.0f);
    EXPECT_EQ(native.out[4], 45.5f);
    EXPECT_EQ(native.out[9], 7.0f + 7.0f - 45.5f);  // out[6] and out[7] keep the fill
    EXPECT_EQ(stats.native_equations, 5);
    EXPECT_EQ(stats.interpreted_blocks, 4);
}

TEST(Native_code, SwitchedOffItMakesNothing) {
    float out = 0;
    Code_asm b;
    b.dest(&out).push(1.0f).end();
    uintptr_t *list[] = {const_cast<uintptr_t *>(b.block()), nullptr};
    native_code_allowed = false;
    EXPECT_EQ(native_compile_list(list), nullptr);
    native_code_allowed = true;
    setenv("KESTRO_NO_NATIVE", "1", 1);
    EXPECT_EQ(native_compile_list(list), nullptr);
    unsetenv("KESTRO_NO_NATIVE");
    Native_list *n = native_compile_list(list);
    ASSERT_NE(n, nullptr);
    native_run_list(n);
    native_free_list(n);
    EXPECT_EQ(out, 1.0f);
}

// Whole runs with native code on and off.
class Native_runs : public Sim_test {
protected:
    void TearDown() override {
        native_code_allowed = true;
        Sim_test::TearDown();
    }
    // Runs the loaded model both ways under each method; the native
    // equations of the native run's auxiliaries.
    int compare_runs() {
        int native_equations = 0;
        for (int method : {INTEG_EULER, INTEG_RK4_FIXED}) {
            SCOPED_TRACE(method);
            // The failing variable's name and time in the fault's text.
            Message_capture cap({{MSG_FLT_VARIABLE, "#1098 %s %g"}});
            native_code_allowed = true;
            const int fast = run("native", (uint8_t)method);
            native_equations = native_section_stats(3).native_equations + native_section_stats(0).native_equations;
            std::vector<std::pair<int, std::string>> fast_messages;
            for (const Captured_message &m : cap.messages()) fast_messages.push_back({m.level, m.text});
            cap.clear();
            native_code_allowed = false;
            const int plain = run("interpreted", (uint8_t)method);
            EXPECT_EQ(native_section_stats(3).native_equations, 0);
            native_code_allowed = true;
            EXPECT_EQ(fast, plain);
            std::vector<std::pair<int, std::string>> plain_messages;
            for (const Captured_message &m : cap.messages()) plain_messages.push_back({m.level, m.text});
            EXPECT_EQ(fast_messages, plain_messages);
            std::vector<std::vector<float>> a = all_series("native"), b = all_series("interpreted");
            EXPECT_EQ(a.size(), b.size());
            EXPECT_GT(a.size(), 1u);
            for (size_t slot = 0; slot < a.size() && slot < b.size(); slot++)
                EXPECT_TRUE(same_bits(a[slot], b[slot])) << "slot " << slot;
        }
        return native_equations;
    }
};


TEST_F(Native_runs, EveryFixtureSavesTheInterpretersBits) {
    // name, whether its auxiliaries or rates must hold native code
    const std::pair<const char *, bool> fixtures[] = {
        {"native_ops.kmt", true},          {"run_forms.kmt", true},
        {"divide_at_5.kmt", true},         {"builtins_mix.kmt", true},
        {"element_order.kmt", false},      {"growth.kmt", true},
        {"market_match.kmt", false},       {"save_list_model.kmt", false},
        {"self_growth.kmt", false},        {"simultaneous_pair.kmt", false},
        {"delays/financial.kmt", false},   {"delays/fixed_and_stages.kmt", false},
        {"delays/queues_and_profiles.kmt", false}, {"", true}};
    for (const auto &f : fixtures) {
        SCOPED_TRACE(*f.first ? f.first : "kesread.kmt");
        ASSERT_TRUE(load(*f.first ? engine_fixture(f.first) : bundled_model_text()));
        const int made = compare_runs();
        if (f.second) {
            EXPECT_GT(made, 0);
        }
    }
}

TEST_F(Native_runs, AMixedGeneratedModelSavesTheInterpretersBits) {
    using namespace mixed;
    const Model m;
    std::ostringstream t;
    t << "{UTF-8}\n";
    for (int j = 0; j < N_LEVEL; j++)
        t << entry(name(j, false) + " = INTEG(" + rate_expression(m, j, false) + ", " + number(initial_level(j)) + ")");
    for (int i = 0; i < N_AUX; i++) t << entry(name(N_LEVEL + i, false) + " = " + aux_expression(m, i, false));
    t << control_text(0, 8 * DT, DT, "0.03125");
    ASSERT_TRUE(load(t.str()));
    EXPECT_GE(compare_runs(), N_AUX + N_LEVEL);
}

}  // namespace
