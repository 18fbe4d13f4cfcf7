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
#include "bench/subscripted_model.h"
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

float bits(uint32_t u) { return __builtin_bit_cast(float, u); }
uint32_t bits_of(float f) { return __builtin_bit_cast(uint32_t, f); }

// A list of blocks and what running it leaves: the outputs and the
// floating-point exception flags it raised.
struct List_run {
    std::vector<float> out;
    unsigned flags;
};

// Runs the blocks as a list, through the interpreter or as native code
// (which must be made); out has one slot per block.
// With traps, invalid operation, division by zero and overflow trap as in
// a run (the blocks must raise none of them).
List_run run_list(std::vector<Code_asm> &blocks, std::vector<float> &out, bool native,
                  Native_list_stats *stats = nullptr, bool traps = false) {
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
    if (traps) v_fpunmask();
    if (n)
        native_run_list(n);
    else
        run_code_list(list.data());
    const unsigned flags = v_fpflags();
    v_fpmask();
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
    int shown = 0;
    for (size_t i = 0; i < out.size() && shown < 10; i++)
        if (memcmp(&interp.out[i], &native.out[i], 4) != 0) {
            ADD_FAILURE() << "output " << i << ": " << interp.out[i] << " against " << native.out[i];
            shown++;
        }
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

// Runs check with the AVX forms (where the processor has them), then with
// the plain SSE ones.
template <class Check>
void in_each_native_form(Check check) {
    const bool had_avx = native_avx_forms;
    for (bool avx : {true, false}) {
        if (avx && !had_avx) continue;
        SCOPED_TRACE(avx ? "AVX" : "SSE");
        native_avx_forms = avx;
        check();
    }
    native_avx_forms = had_avx;
}

TEST(Native_code, BinaryOperationsGiveTheInterpretersBitsAndFlags) {
    // Each operation on every pair, with its operands as two variables, a
    // variable and a constant, and a constant and a variable.
    const int ops[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_DIV_REV, OP_MIN, OP_MAX,
                       OP_EQ,  OP_NE,  OP_LT,  OP_LE,  OP_GT,      OP_GE};
    in_each_native_form([&] {
        for (int op : ops) {
            SCOPED_TRACE(op);
            std::vector<float> out(3 * N_SPECIAL * N_SPECIAL + 2 * N_SPECIAL);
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
            for (int i = 0; i < N_SPECIAL; i++) {  // with 1, which the code keeps in a register
                blocks.emplace_back();
                blocks.back().dest(&out[(size_t)(3 * N_SPECIAL * N_SPECIAL + 2 * i)]).var(&SPECIAL[i]).push(1.0f).op(op).end();
                blocks.emplace_back();
                blocks.back().dest(&out[(size_t)(3 * N_SPECIAL * N_SPECIAL + 2 * i + 1)]).push(1.0f).var(&SPECIAL[i]).op(op).end();
            }
            expect_same(blocks, out);
        }
    });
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

TEST(Native_code, AValueReadRightAfterItIsStoredKeepsItsBits) {
    // Chains of one-element equations, each reading what the one before
    // it stored (first, as the second operand, once negated), beside ones
    // that read a neighbouring value or the value stored two before; and
    // IF THEN ELSE(x > y, (x - y) * 0.5, y * 3) whose sides read again
    // what the comparison read, on every pair of special values.
    std::vector<float> out(6 * N_SPECIAL + N_SPECIAL * N_SPECIAL);
    std::vector<Code_asm> blocks;
    for (int i = 0; i < N_SPECIAL; i++) {
        float *o = &out[6 * (size_t)i];
        blocks.emplace_back();
        blocks.back().dest(o).var(&SPECIAL[i]).push(0.5f).op(OP_MUL).end();
        blocks.emplace_back();
        blocks.back().dest(o + 1).var(o).var(&SPECIAL[(i + 1) % N_SPECIAL]).op(OP_SUB).end();
        blocks.emplace_back();
        blocks.back().dest(o + 2).push(3.0f).var(o + 1).op(OP_DIV).end();
        blocks.emplace_back();
        blocks.back().dest(o + 3).var(o + 2).op(OP_NEG).end();
        blocks.emplace_back();
        blocks.back().dest(o + 4).var(o + 2).var(o + 3).op(OP_SUB).end();
        blocks.emplace_back();
        blocks.back().dest(o + 5).var(o + 3).var(o + 4).op(OP_MAX).end();
    }
    for (int i = 0; i < N_SPECIAL; i++)
        for (int j = 0; j < N_SPECIAL; j++) {
            const float *x = &SPECIAL[i], *y = &SPECIAL[j];
            blocks.emplace_back();
            blocks.back().dest(&out[6 * N_SPECIAL + (size_t)(i * N_SPECIAL + j)]).var(x).var(y).op(OP_GT)
                .jump(OP_JUMP_IF_ZERO, "else").var(x).var(y).op(OP_SUB).push(0.5f).op(OP_MUL).jump(OP_JUMP, "end")
                .label("else").var(y).push(3.0f).op(OP_MUL).label("end").end();
        }
    expect_same(blocks, out);
}

TEST(Native_code, BranchesTakeThePathTheInterpreterTakes) {
    // IF THEN ELSE(c, a, b) as the generator writes it, and a nested one
    // whose join carries a deeper stack.
    std::vector<float> out(N_SPECIAL * 4);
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
    // IF THEN ELSE(s, a + b + ..., b) with 40 terms, a first side too long
    // for a short jump over it, and with 12.
    for (int terms : {40, 12})
        for (int i = 0; i < N_SPECIAL; i++) {
            Code_asm c;
            c.dest(&out[(size_t)((terms == 40 ? 2 : 3) * N_SPECIAL + i)]).var(&SPECIAL[i]).jump(OP_JUMP_IF_ZERO, "else");
            c.var(&a);
            for (int k = 1; k < terms; k++) c.var(k % 2 ? &b : &SPECIAL[(i + k) % N_SPECIAL]).op(OP_ADD);
            c.jump(OP_JUMP, "end").label("else").var(&b).label("end").end();
            blocks.push_back(c);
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
    // its registers, a block with more loops than it keeps counters for and
    // a destination with no base.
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
    blocks[5] = Code_asm({1, 1, 1, 1, 3});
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

TEST(Native_code, MemoryOfFreedListsServesLaterListsOfAnySize) {
    // Lists of several sizes made and freed in turn, each with constants
    // of its own, while one list stays made: every list runs its own code,
    // never what a freed list left in memory it now has.
    std::vector<float> kept_out(2);
    std::vector<Code_asm> kept(2);
    kept[0].dest(&kept_out[0]).push(-1.0f).end();
    kept[1].dest(&kept_out[1]).push(-2.0f).end();
    std::vector<uintptr_t *> kept_list{const_cast<uintptr_t *>(kept[0].block()),
                                       const_cast<uintptr_t *>(kept[1].block()), nullptr};
    Native_list *k = native_compile_list(kept_list.data());
    ASSERT_NE(k, nullptr);
    for (int round = 0; round < 3; round++)
        for (size_t size : {(size_t)1, (size_t)1500, (size_t)20, (size_t)300}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << size << " blocks");
            std::vector<float> out(size);
            std::vector<Code_asm> blocks(size);
            for (size_t i = 0; i < size; i++) blocks[i].dest(&out[i]).push((float)(round * 10000 + (int)i)).end();
            Native_list_stats stats{};
            const List_run native = run_list(blocks, out, true, &stats);
            EXPECT_EQ(stats.native_equations, (int)size);
            for (size_t i = 0; i < size; i++)
                if (native.out[i] != (float)(round * 10000 + (int)i)) {
                    ADD_FAILURE() << "block " << i << " gave " << native.out[i];
                    break;
                }
        }
    native_run_list(k);
    native_free_list(k);
    EXPECT_EQ(kept_out, (std::vector<float>{-1.0f, -2.0f}));
}

TEST(Native_code, AListMadeAgainTakesTheCodeAFreedListLeftOnlyWhereItIsTheSame) {
    // A list made, freed and made again: the same code is taken as it
    // stands; a constant or an output changed gives code of its own.
    std::vector<float> out(3), other(3);
    auto blocks_of = [&](float c, std::vector<float> &to) {
        std::vector<Code_asm> b(3);
        for (int i = 0; i < 3; i++) b[i].dest(&to[i]).push(c + (float)i).end();
        return b;
    };
    struct Case {
        const char *what;
        float constant;
        bool to_other;
        bool reused;
    } const cases[] = {
        {"the same list", 5.0f, false, true},
        {"another constant", 6.0f, false, false},
        {"another output", 5.0f, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Code_asm> first = blocks_of(5.0f, out);
        Native_list_stats stats{};
        run_list(first, out, true, &stats);
        std::vector<float> &to = c.to_other ? other : out;
        std::vector<Code_asm> again = blocks_of(c.constant, to);
        const List_run r = run_list(again, to, true, &stats);
        EXPECT_EQ(stats.code_reused, c.reused);
        EXPECT_EQ(r.out, (std::vector<float>{c.constant, c.constant + 1, c.constant + 2}));
    }
}

// Position tables: each position in its own place, and a subrange's
// positions in another order.
const int32_t IDENTITY[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                              16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
const int32_t SHUFFLED[4] = {5, 2, 9, 0};

// The special values, twice over in an order of their own: 24 values.
std::vector<float> special_grid() {
    std::vector<float> g;
    for (int k = 0; k < 2 * N_SPECIAL; k++) g.push_back(SPECIAL[(k * 5 + 3) % N_SPECIAL]);
    return g;
}

TEST(Native_code, BlocksOfElementsGiveTheInterpretersBitsAndFlags) {
    // x over 12 elements, y over 12 x 2 (the second half of the grid
    // reversed against the first), the destinations in out.
    const std::vector<float> g = special_grid();
    const float *x = g.data();
    std::vector<float> y(g.rbegin(), g.rend());
    char lookups[16 * LOOKUP_RECORD_BYTES] = {};
    void *lookups_before = GV.lookups;
    auto table_before = interp_builtins.table;
    GV.lookups = lookups;
    interp_builtins.table = offset_lookup;
    std::vector<float> out(160);
    float *o = out.data();
    std::vector<Code_asm> b;
    auto block = [&](std::vector<int> loops) -> Code_asm & {
        b.emplace_back(loops);
        return b.back();
    };
    // x[i] * 2, each operation with a value of the element
    for (int op : {OP_MUL, OP_ADD, OP_DIV, OP_MIN, OP_GE})
        block({12}).index_loop(0, IDENTITY, 1).dest(o + 12 * ((int)b.size() - 1)).index_loop(0, IDENTITY, 1).var(x)
            .index_loop(0, IDENTITY, 2).op(OP_INDEX_ADD).num(1).var(y.data()).op(op).end();
    // two loops: m[i, j] = x[i] - y[i, j], destinations by stride
    block({12, 2}).index_loop(0, IDENTITY, 2).index_loop(1, IDENTITY, 1).dest(o + 60).index_loop(0, IDENTITY, 1)
        .var(x).index_loop(0, IDENTITY, 2).index_loop(1, IDENTITY, 1).var(y.data()).op(OP_SUB).end();
    // a subrange in another order, past an offset, and a stride of 3
    block({4}).index_loop(0, IDENTITY, 1).dest(o + 84).op(OP_INDEX_ADD).num(1).index_loop(0, SHUFFLED, 1).var(x)
        .index_loop(0, IDENTITY, 3).var(y.data()).op(OP_DIV).end();
    // the element's index as a number, and a lookup by element
    block({12}).index_loop(0, IDENTITY, 1).dest(o + 88).op(OP_INDEX_ADD).num(3).index_loop(0, IDENTITY, 1)
        .op(OP_PUSH_INDEX).index_loop(0, IDENTITY, 1).var(x).index_loop(0, IDENTITY, 1).op(OP_TABLE).num(2)
        .op(OP_ADD).end();
    // IF THEN ELSE(x[i] > y[i], x[i] - y[i], y[i] * 0.5) per element
    Code_asm &branch = block({12});
    branch.index_loop(0, IDENTITY, 1).dest(o + 100).index_loop(0, IDENTITY, 1).var(x).index_loop(0, IDENTITY, 1)
        .var(y.data()).op(OP_GT).jump(OP_JUMP_IF_ZERO, "else").index_loop(0, IDENTITY, 1).var(x)
        .index_loop(0, IDENTITY, 1).var(y.data()).op(OP_SUB).jump(OP_JUMP, "end").label("else")
        .index_loop(0, IDENTITY, 1).var(y.data()).push(0.5f).op(OP_MUL).label("end").end();
    // three loops, one of a single element
    block({2, 1, 3}).index_loop(0, IDENTITY, 3).index_loop(2, IDENTITY, 1).dest(o + 112)
        .index_loop(0, IDENTITY, 6).index_loop(1, IDENTITY, 3).index_loop(2, IDENTITY, 1).var(y.data())
        .op(OP_NEG).end();
    // an empty range: nothing written
    block({0}).index_loop(0, IDENTITY, 1).dest(o + 120).push(1.0f).end();
    expect_same(b, out);
    run_list(b, out, true);
    EXPECT_EQ(out[120], 7.0f);
    EXPECT_EQ(out[88 + 5], 5.0f + 3.0f + (float)(5 * LOOKUP_RECORD_BYTES + 2 * LOOKUP_RECORD_BYTES) + x[5]);
    GV.lookups = lookups_before;
    interp_builtins.table = table_before;
}

TEST(Native_code, ReductionsOverRangesGiveTheVectorInterpretersBitsAndFlags) {
    // SUM, PROD, VMIN and VMAX of every pair of special values, of the
    // whole grid, of an expression over two loops, and of an empty range;
    // each inside an expression with a value below it on the stack.
    const std::vector<float> g = special_grid();
    std::vector<float> pairs;
    for (int i = 0; i < N_SPECIAL; i++)
        for (int j = 0; j < N_SPECIAL; j++) {
            pairs.push_back(SPECIAL[i]);
            pairs.push_back(SPECIAL[j]);
        }
    for (int kind = 0; kind < 4; kind++) {
        SCOPED_TRACE(kind);
        std::vector<float> out(N_SPECIAL * N_SPECIAL + 3);
        std::vector<Code_asm> b;
        for (int k = 0; k < N_SPECIAL * N_SPECIAL; k++) {
            b.emplace_back();
            b.back().dest(&out[k]).push(0.25f).vector(kind, 3, {2}).vector_loop(0, IDENTITY, 1)
                .var(&pairs[2 * k]).end().var(&SS.func_results[3]).op(OP_ADD).end();
        }
        const size_t last = (size_t)N_SPECIAL * N_SPECIAL;
        b.emplace_back();
        b.back().dest(&out[last]).vector(kind, 0, {24}).vector_loop(0, IDENTITY, 1).var(g.data()).end()
            .var(&SS.func_results[0]).end();
        b.emplace_back();
        b.back().dest(&out[last + 1]).vector(kind, 1, {4, 3}).vector_loop(0, SHUFFLED, 2).vector_loop(1, IDENTITY, 1)
            .var(g.data()).push(1.5f).op(OP_MUL).push(-1.0f).op(OP_ADD).end().var(&SS.func_results[1]).end();
        b.emplace_back();
        b.back().dest(&out[last + 2]).vector(kind, 2, {0}).vector_loop(0, IDENTITY, 1).var(g.data()).end()
            .var(&SS.func_results[2]).end();
        expect_same(b, out);
    }
}

// A lookup that counts its calls: a reduction computed once per evaluation
// calls it once per element of its range.
int Lookup_calls = 0;
double counting_lookup(void *, double x) {
    Lookup_calls++;
    return x * 2;
}

TEST(Native_code, AReductionTheSameForEveryElementIsComputedOncePerEvaluation) {
    // Blocks of 5 elements: out[i] = x[i] + SUM(LOOKUP(g[j!])) over 6
    // elements, the sum reading no element of the block (once), reading
    // the block's element (every element), reading what the block writes
    // (every element), or sharing its result slot with another
    // reduction of the block (every element).
    const std::vector<float> g = special_grid();
    std::vector<float> finite(g.begin(), g.end());
    for (float &f : finite)
        if (!__builtin_isfinite(f) || f == NA) f = 1.25f;
    char lookups[2 * LOOKUP_RECORD_BYTES] = {};
    void *lookups_before = GV.lookups;
    auto table_before = interp_builtins.table;
    GV.lookups = lookups;
    interp_builtins.table = counting_lookup;
    struct Case {
        const char *what;
        int calls_per_evaluation;
    };
    const Case cases[] = {{"no element of the block", 6},
                          {"the block's element", 30},
                          {"what the block writes", 30},
                          {"a slot shared with another reduction", 30 + 5}};
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; c++) {
        SCOPED_TRACE(cases[c].what);
        // Six: the reduction over what the block writes reads six elements.
        std::vector<float> out(6);
        std::vector<Code_asm> b(1, Code_asm({5}));
        Code_asm &a = b[0];
        a.index_loop(0, IDENTITY, 1).dest(out.data()).index_loop(0, IDENTITY, 1).var(finite.data());
        a.vector(0, 4, {6});
        if (c == 1) a.index_loop(0, IDENTITY, 1);
        a.vector_loop(0, IDENTITY, 1).var(c == 2 ? out.data() : finite.data() + 6).op(OP_TABLE).num(0).end();
        a.var(&SS.func_results[4]).op(OP_ADD);
        if (c == 3)
            a.vector(0, 4, {1}).vector_loop(0, IDENTITY, 1).var(finite.data()).op(OP_TABLE).num(0).end()
                .var(&SS.func_results[4]).op(OP_ADD);
        a.end();
        for (bool native : {false, true}) {
            SCOPED_TRACE(native ? "native" : "interpreted");
            Lookup_calls = 0;
            run_list(b, out, native);
            EXPECT_EQ(Lookup_calls, cases[c].calls_per_evaluation);
        }
        expect_same(b, out);
    }
    GV.lookups = lookups_before;
    interp_builtins.table = table_before;
}

// Each position in its own place, for ranges of up to 200 elements.
const int32_t *identity_table() {
    static int32_t table[200];
    for (int k = 0; k < 200; k++) table[k] = k;
    return table;
}

TEST(Native_code, ElementLoopsFourAtATimeGiveTheInterpretersBitsAndFlagsAtEveryCount) {
    // Counts around whole groups of four (none, one, two or three left
    // over); every operation the four-element code writes, on elements of
    // the special values, with constants, with one value read for every
    // element, and inside an outer loop.
    const int32_t *id = identity_table();
    std::vector<float> x(3 * 65), y(3 * 65);
    for (size_t e = 0; e < x.size(); e++) {
        x[e] = SPECIAL[e % N_SPECIAL];
        y[e] = SPECIAL[(e * 5 + 3) % N_SPECIAL];
    }
    const int ops[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_DIV_REV, OP_MIN, OP_MAX,
                       OP_EQ,  OP_NE,  OP_LT,  OP_LE,  OP_GT,      OP_GE};
    for (int count : {4, 5, 6, 7, 8, 63, 64, 65}) {
        SCOPED_TRACE(count);
        std::vector<float> out(47 * 3 * 65);
        std::vector<Code_asm> b;
        auto next_out = [&] { return out.data() + 3 * 65 * (int)b.size(); };
        for (int op : ops) {
            float *o = next_out();
            b.emplace_back(std::vector<int>{count});
            b.back().index_loop(0, id, 1).dest(o).index_loop(0, id, 1).var(x.data()).index_loop(0, id, 1)
                .var(y.data()).op(op).end();
            o = next_out();
            b.emplace_back(std::vector<int>{count});  // a constant, then an element past an offset
            b.back().index_loop(0, id, 1).dest(o).push(SPECIAL[op % N_SPECIAL]).op(OP_INDEX_ADD).num(3)
                .index_loop(0, id, 1).var(y.data()).op(op).end();
            o = next_out();
            b.emplace_back(std::vector<int>{count});  // one value for every element, then a constant
            b.back().index_loop(0, id, 1).dest(o).op(OP_INDEX_ADD).num(op % 7).var(x.data())
                .index_loop(0, id, 1).var(y.data()).op(op).push(1.5f).op(OP_MUL).end();
        }
        for (int op : {OP_NEG, OP_ABS, OP_NOT}) {
            float *o = next_out();
            b.emplace_back(std::vector<int>{count});
            b.back().index_loop(0, id, 1).dest(o).index_loop(0, id, 1).var(y.data()).op(op).end();
        }
        {  // x + c1 * (x + c2 * (x + c3 * (x + c4 * x))): a deep stack beside the constants
            float *o = next_out();
            b.emplace_back(std::vector<int>{count});
            b.back().index_loop(0, id, 1).dest(o).index_loop(0, id, 1).var(x.data());
            for (float c : {0.75f, -3.0f, 1e30f, 0.5f}) b.back().push(c).index_loop(0, id, 1).var(x.data());
            for (int k = 0; k < 4; k++) b.back().op(OP_MUL).op(OP_ADD);
            b.back().end();
        }
        // x[i] * 0.5 + SUM(f[j!]), y[i] - PROD(f[j!]) over 9 finite values, and
        // x[i] + VMIN(y[j!]) over 12 special ones, each reduction the same for
        // every element
        std::vector<float> f(9);
        for (int e = 0; e < 9; e++) f[(size_t)e] = 0.25f * (float)(e % 7) - 1.25f;
        for (int kind : {0, 1, 2}) {
            float *o = next_out();
            b.emplace_back(std::vector<int>{count});
            b.back().index_loop(0, id, 1).dest(o).index_loop(0, id, 1).var(kind == 1 ? y.data() : x.data());
            if (kind == 0) b.back().push(0.5f).op(OP_MUL);
            b.back().vector(kind, 4, {kind == 2 ? 12 : 9}).vector_loop(0, id, 1).var(kind == 2 ? y.data() : f.data())
                .end().var(&SS.func_results[4]).op(kind == 1 ? OP_SUB : OP_ADD).end();
        }
        // m[i, j] = (x[i] - y[i, j]) / x[j] over 3 x count, destinations by stride
        float *o = next_out();
        b.emplace_back(std::vector<int>{3, count});
        b.back().index_loop(0, id, count).index_loop(1, id, 1).dest(o).index_loop(0, id, 1).var(x.data())
            .index_loop(0, id, count).index_loop(1, id, 1).var(y.data()).op(OP_SUB).index_loop(1, id, 1)
            .var(x.data()).op(OP_DIV).end();
        expect_same(b, out);
        Native_list_stats stats{};
        run_list(b, out, true, &stats);
        EXPECT_EQ(stats.vector_blocks, (int)b.size());
    }
}

// A stand-in lookup giving its input, that leaves every xmm register
// but the result's written over, as a called function may.
double clobbering_lookup(void *, double x) {
    __asm__ volatile("pcmpeqd %%xmm1, %%xmm1\n\tpcmpeqd %%xmm2, %%xmm2\n\tpcmpeqd %%xmm3, %%xmm3\n\t"
                     "pcmpeqd %%xmm4, %%xmm4\n\tpcmpeqd %%xmm5, %%xmm5\n\tpcmpeqd %%xmm6, %%xmm6\n\t"
                     "pcmpeqd %%xmm7, %%xmm7\n\tpcmpeqd %%xmm8, %%xmm8" ::
                         : "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8");
    return x;
}

TEST(Native_code, ARegisterKnownToHoldAValueIsTakenOnlyWhileItStillHoldsIt) {
    // Chains of one-element equations whose values stay in registers from
    // one equation to the next, each followed by what must make the code
    // read the value again: the register written over, the value stored
    // again from another register, a jump landing reached with the register
    // written on one way only, a call out, and a block of elements storing
    // over it after reading it. On special values, against the interpreter.
    const int32_t *id = identity_table();
    char lookups[LOOKUP_RECORD_BYTES] = {};
    void *lookups_before = GV.lookups;
    auto table_before = interp_builtins.table;
    GV.lookups = lookups;
    interp_builtins.table = clobbering_lookup;
    in_each_native_form([&] {
        constexpr int PER = 16;
        std::vector<float> out(PER * (size_t)N_SPECIAL);
        std::vector<Code_asm> b;
        auto eq = [&](float *dest) -> Code_asm & {
            b.emplace_back();
            return b.back().dest(dest);
        };
        for (int i = 0; i < N_SPECIAL; i++) {
            float *o = &out[(size_t)(PER * i)], *p = o, *q = o + 1;
            const float *x = &SPECIAL[i], *y = &SPECIAL[(i + 3) % N_SPECIAL], *c = &SPECIAL[(i + 5) % N_SPECIAL];
            auto keep_p = [&](float *dest) { eq(dest).var(x).var(q).var(p).op(OP_MUL).var(p).op(OP_MUL).op(OP_ADD).end(); };
            eq(p).var(x).end();                                                  // p in a register
            eq(q).var(y).push(0.5f).op(OP_MUL).end();
            eq(o + 2).var(p).push(2.0f).op(OP_MUL).var(p).op(OP_ADD).end();      // written over
            keep_p(o + 3);                                                       // p kept above the result
            eq(p).var(o + 3).var(q).op(OP_SUB).end();                            // stored again from another
            eq(o + 4).var(y).var(q).var(p).op(OP_MUL).op(OP_ADD).end();
            keep_p(o + 5);
            Code_asm &deep = eq(o + 6).var(c).jump(OP_JUMP_IF_ZERO, "else");    // one way writes every register
            for (int k = 0; k < 8; k++) deep.var(x);
            for (int k = 0; k < 7; k++) deep.op(OP_ADD);
            deep.jump(OP_JUMP, "end").label("else").var(q).label("end").end();
            eq(o + 7).var(p).var(q).op(OP_ADD).end();
            keep_p(o + 8);
            eq(o + 9).var(q).op(OP_TABLE).num(0).end();                         // a call out
            eq(o + 10).var(p).var(q).op(OP_SUB).end();
            b.emplace_back(std::vector<int>{3});  // MAX(q, p) into o[2], q, then p, p kept in a register
            b.back().index_loop(0, id, -1).dest(o + 2).var(q).var(p).op(OP_MAX).end();
            eq(o + 11).var(p).var(q).op(OP_SUB).end();
            eq(q).var(y).end();  // a jump landing right after q is taken from its register
            eq(o + 12).var(c).jump(OP_JUMP_IF_ZERO, "else").var(p).jump(OP_JUMP, "end").label("else").var(q)
                .label("end").push(2.0f).op(OP_ADD).end();
        }
        expect_same(b, out);
    });
    GV.lookups = lookups_before;
    interp_builtins.table = table_before;
}

TEST(Native_code, AbsoluteValuesKeepZerosAndNotANumberAsTheInterpreterDoes) {
    // ABS flips the sign only of a value below zero: -0 and a not-a-number
    // of either sign (quiet or signalling) stay as they are, bits and flags,
    // one element at a time and four at a time, in the AVX form and the
    // plain SSE one.
    const std::vector<float> values = {0.0f, -0.0f, bits(0x7FC00000u), bits(0xFFC00000u), bits(0x7FA00001u),
                                       bits(0xFFA00001u), __builtin_inff(), -__builtin_inff(), 1e-40f, -1e-40f,
                                       bits(0x00000001u), bits(0x80000001u), 1.17549435e-38f, -1.17549435e-38f,
                                       3.4028235e38f, -3.4028235e38f, 1.5f, -2.0f, NA};
    const int n = (int)values.size();
    const int32_t *id = identity_table();
    in_each_native_form([&] {
        std::vector<float> out(3 * (size_t)n);
        std::vector<Code_asm> b;
        for (int i = 0; i < n; i++) {  // one element: read, and as a constant
            b.emplace_back();
            b.back().dest(&out[(size_t)i]).var(&values[(size_t)i]).op(OP_ABS).end();
            b.emplace_back();
            b.back().dest(&out[(size_t)(n + i)]).push(values[(size_t)i]).op(OP_ABS).end();
        }
        b.emplace_back(std::vector<int>{n});  // four at a time, the rest one by one
        b.back().index_loop(0, id, 1).dest(&out[2 * (size_t)n]).index_loop(0, id, 1).var(values.data())
            .op(OP_ABS).end();
        expect_same(b, out);
        Native_list_stats stats{};
        run_list(b, out, true, &stats);
        EXPECT_EQ(stats.vector_blocks, 1);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(bits_of(out[(size_t)(k * n + 1)]), 0x80000000u);   // -0
            EXPECT_EQ(bits_of(out[(size_t)(k * n + 3)]), 0xFFC00000u);   // a negative not-a-number
            EXPECT_EQ(bits_of(out[(size_t)(k * n + 11)]), 0x00000001u);  // the least denormal
            EXPECT_EQ(out[(size_t)(k * n + 7)], __builtin_inff());
            EXPECT_EQ(out[(size_t)(k * n + 17)], 2.0f);
        }
    });
}

TEST(Native_code, TwoNotANumbersGiveTheFirstOperandsOneAsTheInterpreterDoes) {
    // + - * / MIN MAX on every pair of not-a-numbers of either sign and of
    // different payloads (quiet and signalling), beside an ordinary value:
    // the result is the first operand's not-a-number (quieted) wherever
    // the operation gives one, in the interpreter, one element at a time
    // and four at a time, whichever way the compiler would order the
    // operands of + and *.
    const std::vector<float> nans = {bits(0x7FC00000u), bits(0xFFC00000u), bits(0x7FC00123u), bits(0xFFC45678u),
                                     bits(0x7FA00001u), bits(0xFF800002u), 1.5f};
    const int n = (int)nans.size();
    std::vector<float> a, b;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            a.push_back(nans[(size_t)i]);
            b.push_back(nans[(size_t)j]);
        }
    const int pairs = (int)a.size();
    const int32_t *id = identity_table();
    in_each_native_form([&] {
        for (int op : {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MIN, OP_MAX}) {
            SCOPED_TRACE(op);
            std::vector<float> out(4 * (size_t)pairs);
            std::vector<Code_asm> blocks;
            for (int k = 0; k < pairs; k++) {  // one element: two reads, a read and a constant
                blocks.emplace_back();
                blocks.back().dest(&out[(size_t)k]).var(&a[(size_t)k]).var(&b[(size_t)k]).op(op).end();
                blocks.emplace_back();
                blocks.back().dest(&out[(size_t)(pairs + k)]).var(&a[(size_t)k]).push(b[(size_t)k]).op(op).end();
            }
            for (int half : {2, 3}) {  // four at a time: the elements of both, and the first read once more
                blocks.emplace_back(std::vector<int>{pairs});
                blocks.back().index_loop(0, id, 1).dest(&out[(size_t)(half * pairs)]).index_loop(0, id, 1).var(a.data())
                    .index_loop(0, id, 1).var(b.data()).op(op);
                if (half == 3) blocks.back().index_loop(0, id, 1).var(a.data()).op(op);
                blocks.back().end();
            }
            const List_run interp = run_list(blocks, out, false);
            for (int k = 0; k < pairs; k++) {
                const uint32_t x = bits_of(a[(size_t)k]), y = bits_of(b[(size_t)k]);
                const bool x_nan = (x & 0x7FFFFFFFu) > 0x7F800000u, y_nan = (y & 0x7FFFFFFFu) > 0x7F800000u;
                if (!x_nan || !y_nan || op == OP_MIN || op == OP_MAX) continue;
                SCOPED_TRACE(k);
                EXPECT_EQ(bits_of(interp.out[(size_t)k]), x | 0x00400000u);
                EXPECT_EQ(bits_of(interp.out[(size_t)(2 * pairs + k)]), x | 0x00400000u);
            }
            expect_same(blocks, out);
            Native_list_stats stats{};
            run_list(blocks, out, true, &stats);
            EXPECT_EQ(stats.vector_blocks, 2);
        }
    });
}

TEST(Native_code, PartsTheSameForEveryElementGiveTheInterpretersBitsAndFlags) {
    // Parts of an element's expression that are the same for every element
    // (x[2] op c, a whole expression, a sum over a range divided and
    // scaled, a reduction's result read apart from its reduction, x[i] * 2
    // under a loop over j) on the special values, at counts around groups
    // of four.
    const int32_t *id = identity_table();
    std::vector<float> x(3 * 65), y(3 * 65), f(9);
    for (size_t e = 0; e < x.size(); e++) {
        x[e] = SPECIAL[(e * 7 + 1) % N_SPECIAL];
        y[e] = SPECIAL[(e * 5 + 3) % N_SPECIAL];
    }
    for (int e = 0; e < 9; e++) f[(size_t)e] = 0.5f * (float)(e % 4) - 0.75f;
    const int ops[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_DIV_REV, OP_MIN, OP_MAX,
                       OP_EQ,  OP_NE,  OP_LT,  OP_LE,  OP_GT,      OP_GE};
    for (int count : {4, 7, 64, 65}) {
        SCOPED_TRACE(count);
        std::vector<float> out(30 * 3 * 65);
        std::vector<Code_asm> b;
        auto next_out = [&] { return out.data() + 3 * 65 * ((int)b.size() - 1); };  // the newest block's
        for (int op : ops)
            for (int at : {2, 5}) {  // x[i] + (x[at] op c), at 2 a number, at 5 NA
                b.emplace_back(std::vector<int>{count});
                b.back().index_loop(0, id, 1).dest(next_out()).index_loop(0, id, 1).var(x.data())
                    .op(OP_INDEX_ADD).num(at).var(x.data()).push(SPECIAL[(op + at) % N_SPECIAL]).op(op)
                    .op(OP_ADD).end();
            }
        b.emplace_back(std::vector<int>{count});  // x[3] * 2.5 - x[0], for every element
        b.back().index_loop(0, id, 1).dest(next_out()).op(OP_INDEX_ADD).num(3).var(x.data()).push(2.5f).op(OP_MUL)
            .var(x.data()).op(OP_SUB).end();
        b.emplace_back(std::vector<int>{count});  // y[i] * (SUM(f[j!]) / 9 * 0.5)
        b.back().index_loop(0, id, 1).dest(next_out()).index_loop(0, id, 1).var(y.data())
            .vector(0, 5, {9}).vector_loop(0, id, 1).var(f.data()).end().var(&SS.func_results[5]).push(9.0f)
            .op(OP_DIV).push(0.5f).op(OP_MUL).op(OP_MUL).end();
        b.emplace_back(std::vector<int>{count});  // PROD(f[j!]) into the sum's slot, then x[i] + it * 2
        b.back().index_loop(0, id, 1).dest(next_out()).vector(1, 5, {9}).vector_loop(0, id, 1).var(f.data())
            .end().index_loop(0, id, 1).var(x.data()).var(&SS.func_results[5]).push(2.0f).op(OP_MUL).op(OP_ADD)
            .end();
        b.emplace_back(std::vector<int>{3, count});  // m[i, j] = x[i] * 2 + y[i, j]
        b.back().index_loop(0, id, count).index_loop(1, id, 1).dest(next_out()).index_loop(0, id, 1)
            .var(x.data()).push(2.0f).op(OP_MUL).index_loop(0, id, count).index_loop(1, id, 1).var(y.data())
            .op(OP_ADD).end();
        expect_same(b, out);
        Native_list_stats stats{};
        run_list(b, out, true, &stats);
        EXPECT_EQ(stats.vector_blocks, (int)b.size());
    }
}

TEST(Native_code, ElementLoopsFourAtATimeOnlyWhereEachLaneReadsWhatItMay) {
    // Blocks left to the one-element loop, computed as the interpreter
    // computes them: one reading the element its previous element wrote
    // (a running value), one reading every second element, one reading
    // the elements in another order.
    const int32_t *id = identity_table();
    const int32_t reversed[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    std::vector<float> x(16);
    for (size_t e = 0; e < x.size(); e++) x[e] = SPECIAL[(e * 5 + 3) % N_SPECIAL] + 1.0f;
    std::vector<float> out(3 * 16);
    float *o = out.data();
    std::vector<Code_asm> b(3, Code_asm({8}));
    b[0].op(OP_INDEX_ADD).num(1).index_loop(0, id, 1).dest(o).index_loop(0, id, 1).var(o).push(3.0f)
        .op(OP_MUL).end();
    b[1].index_loop(0, id, 1).dest(o + 16).index_loop(0, id, 2).var(x.data()).op(OP_NEG).end();
    b[2].index_loop(0, id, 1).dest(o + 32).index_loop(0, reversed, 1).var(x.data()).op(OP_NEG).end();
    // The running value must go through the block one element at a time.
    const List_run interp = run_list(b, out, false);
    Native_list_stats stats{};
    const List_run native = run_list(b, out, true, &stats);
    EXPECT_TRUE(same_bits(interp.out, native.out));
    EXPECT_EQ(interp.flags, native.flags);
    EXPECT_EQ(stats.native_equations, 3);
    EXPECT_EQ(stats.vector_blocks, 0);
}

TEST(Native_code, SelectionsFourAtATimeGiveTheInterpretersBits) {
    // IF THEN ELSE per element, both sides computed four elements at a
    // time and each lane keeping its own: on the special values as
    // conditions (zero, minus zero, NA, not-a-number, infinities,
    // denormals), a comparison as condition, a selection inside each side
    // of another, and one beside a constant the loop keeps in a register.
    // Traps are on, as in a run (with them off the one-element loop runs);
    // no operation here traps.
    const int32_t *id = identity_table();
    std::vector<float> x(65), y(65);
    for (size_t e = 0; e < x.size(); e++) {
        x[e] = SPECIAL[e % N_SPECIAL];
        y[e] = SPECIAL[(e * 5 + 3) % N_SPECIAL];
        if (__builtin_isnan(y[e])) y[e] = -3.5f;  // compared below: not-a-number would trap
    }
    for (int count : {4, 7, 65}) {
        SCOPED_TRACE(count);
        std::vector<float> out(4 * 65);
        std::vector<Code_asm> b(4, Code_asm({count}));
        // IF THEN ELSE(x[i], y[i] * 0.5, y[i] + 1)
        b[0].index_loop(0, id, 1).dest(out.data()).index_loop(0, id, 1).var(x.data()).jump(OP_JUMP_IF_ZERO, "else")
            .index_loop(0, id, 1).var(y.data()).push(0.5f).op(OP_MUL).jump(OP_JUMP, "end").label("else")
            .index_loop(0, id, 1).var(y.data()).push(1.0f).op(OP_ADD).label("end").end();
        // IF THEN ELSE(y[i] > 1.5, y[i] * 2, -y[i])
        b[1].index_loop(0, id, 1).dest(out.data() + 65).index_loop(0, id, 1).var(y.data()).push(1.5f).op(OP_GT)
            .jump(OP_JUMP_IF_ZERO, "else").index_loop(0, id, 1).var(y.data()).push(2.0f).op(OP_MUL)
            .jump(OP_JUMP, "end").label("else").index_loop(0, id, 1).var(y.data()).op(OP_NEG).label("end").end();
        // 3 * IF THEN ELSE(x[i], IF THEN ELSE(y[i] <= 0, 4, y[i]), IF THEN ELSE(y[i], 5, 6))
        b[2].index_loop(0, id, 1).dest(out.data() + 130).push(3.0f).index_loop(0, id, 1).var(x.data())
            .jump(OP_JUMP_IF_ZERO, "else").index_loop(0, id, 1).var(y.data()).push(0.0f).op(OP_LE)
            .jump(OP_JUMP_IF_ZERO, "inner").push(4.0f).jump(OP_JUMP, "then").label("inner").index_loop(0, id, 1)
            .var(y.data()).label("then").jump(OP_JUMP, "end").label("else").index_loop(0, id, 1).var(y.data())
            .jump(OP_JUMP_IF_ZERO, "six").push(5.0f).jump(OP_JUMP, "end").label("six").push(6.0f).label("end")
            .op(OP_MUL).end();
        // y[i] * 0.25 + IF THEN ELSE(x[i], 0.25, y[i])
        b[3].index_loop(0, id, 1).dest(out.data() + 195).index_loop(0, id, 1).var(y.data()).push(0.25f).op(OP_MUL)
            .index_loop(0, id, 1).var(x.data()).jump(OP_JUMP_IF_ZERO, "else").push(0.25f).jump(OP_JUMP, "end")
            .label("else").index_loop(0, id, 1).var(y.data()).label("end").op(OP_ADD).end();
        const List_run interp = run_list(b, out, false, nullptr, true);
        Native_list_stats stats{};
        const List_run native = run_list(b, out, true, &stats, true);
        for (size_t i = 0; i < out.size(); i++)
            if (memcmp(&interp.out[i], &native.out[i], 4) != 0) {
                ADD_FAILURE() << "output " << i << ": " << interp.out[i] << " against " << native.out[i];
                break;
            }
        EXPECT_EQ(native.out[1], y[1] * 0.5f);  // x[1] not a number: the first side
        EXPECT_EQ(native.out[2], y[2] + 1.0f);  // x[2] zero: the second
        EXPECT_EQ(stats.vector_blocks, 4);
        // With traps off, the same blocks run one element at a time, with
        // the interpreter's flags too.
        expect_same(b, out);
    }
}

TEST(Native_code, AWrongBlockOfElementsIsCaught) {
    // A planted fault (each element loop stops one element short) must
    // show as a difference from the interpreter.
    const std::vector<float> g = special_grid();
    std::vector<float> out(12);
    std::vector<Code_asm> b(1, Code_asm({12}));
    b[0].index_loop(0, IDENTITY, 1).dest(out.data()).index_loop(0, IDENTITY, 1).var(g.data()).push(3.0f)
        .op(OP_ADD).end();
    native_planted_fault = true;
    const List_run interp = run_list(b, out, false);
    const List_run native = run_list(b, out, true);
    native_planted_fault = false;
    EXPECT_FALSE(same_bits(interp.out, native.out));
    EXPECT_EQ(native.out[11], 7.0f);  // the element left out keeps the fill
    EXPECT_TRUE(same_bits(interp.out, run_list(b, out, true).out));
}

// Whole runs with native code on and off.
class Native_runs : public Sim_test {
protected:
    // The short runs below compare native code with the interpreter: every
    // block is made native however few steps a run has.
    void SetUp() override {
        Sim_test::SetUp();
        native_min_section_runs = 0;
    }
    void TearDown() override {
        native_code_allowed = true;
        native_min_section_runs = min_section_runs_;
        Sim_test::TearDown();
    }
    const long min_section_runs_ = native_min_section_runs;
    // The native equations of the native run's initial values, and its
    // messages (under the last method).
    int native_initial = 0;
    // The blocks of the native run's auxiliaries computed four elements at a time.
    int vector_aux = 0;
    // Whether the native run's Euler step was native code four slots at a time.
    bool vector_euler = false;
    std::vector<std::pair<int, std::string>> messages;
    // Runs x[r] = x_text over r : (e1-e<count>), k[r] 2 at element failing
    // and 5 elsewhere, from TIME 0 to 4, both ways (compare_runs), its
    // auxiliary four elements at a time; the native run's messages, one a line.
    std::string run_four_at_a_time(int count, int failing, const std::string &x_text) {
        std::string k;
        for (int e = 1; e <= count; e++) k += (e > 1 ? ", " : "") + std::string(e == failing ? "2" : "5");
        EXPECT_TRUE(load("{UTF-8}\n" + entry("r : (e1-e" + std::to_string(count) + ")") + entry("k[r] = " + k) +
                         entry("x[r] = " + x_text) + entry("Stock[r] = INTEG(x[r], 0)") +
                         control_text(0, 4, 1, "1")));
        EXPECT_GT(compare_runs(), 0);
        EXPECT_GT(vector_aux, 0);
        std::string all;
        for (const auto &m : messages) all += m.second + "\n";
        return all;
    }
    // Runs the loaded model both ways under each method; the native
    // equations of the native run's auxiliaries and rates.
    int compare_runs() {
        int native_equations = 0;
        for (int method : {INTEG_EULER, INTEG_RK4_FIXED}) {
            SCOPED_TRACE(method);
            // The failing variable's (or level's) name and time in the fault's text.
            Message_capture cap({{MSG_FLT_VARIABLE, "#1098 %s %g"}, {MSG_FLT_INTEGRATION, "#1097 %s %g"}});
            native_code_allowed = true;
            const int fast = run("native", (uint8_t)method);
            native_equations = native_section_stats(3).native_equations + native_section_stats(0).native_equations;
            native_initial = native_section_stats(4).native_equations;
            vector_aux = native_section_stats(3).vector_blocks;
            if (method == INTEG_EULER) vector_euler = native_euler_stats().vector_blocks == 1;
            std::vector<std::pair<int, std::string>> fast_messages;
            for (const Captured_message &m : cap.messages()) fast_messages.push_back({m.level, m.text});
            messages = fast_messages;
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

// A run too short to repay making the code of its one-element blocks
// leaves them to the interpreter; its blocks of elements are still made
// native, and a longer run, or one whose method evaluates each step four
// times, makes every block native. The values are the same bits.
TEST_F(Native_runs, AShortRunLeavesItsOneElementBlocksToTheInterpreter) {
    native_min_section_runs = min_section_runs_;
    struct Case {
        float final_time;
        uint8_t method;
        bool one_element_native;
    } cases[] = {{10, INTEG_EULER, false}, {100, INTEG_EULER, true}, {10, INTEG_RK4_FIXED, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.final_time) + " method " + std::to_string(c.method));
        ASSERT_TRUE(load("{UTF-8}\n" + entry("r : r1, r2, r3, r4, r5") + entry("a = SIN(TIME) * 2") +
                         entry("b = a + LN(2 + TIME)") + entry("e[r] = b * 0.5 + a") + entry("Stock = INTEG(b, 0)") +
                         control_text(0, c.final_time, 1, "1")));
        ASSERT_EQ(run("native", c.method), RUN_DONE);
        const Native_list_stats aux = native_section_stats(3);
        EXPECT_EQ(aux.native_equations > 1, c.one_element_native) << aux.native_equations;
        EXPECT_GE(aux.native_equations, 1);  // e[r], a block of elements
        native_code_allowed = false;
        ASSERT_EQ(run("interpreted", c.method), RUN_DONE);
        native_code_allowed = true;
        std::vector<std::vector<float>> a = all_series("native"), b = all_series("interpreted");
        ASSERT_EQ(a.size(), b.size());
        for (size_t slot = 0; slot < a.size(); slot++) EXPECT_TRUE(same_bits(a[slot], b[slot])) << "slot " << slot;
    }
}

TEST_F(Native_runs, AFaultInAnElementNamesThatElementAsTheInterpreterDoes) {
    // 1 / (TIME - k[r]) divides by zero at TIME 2 in element r2 only, in a
    // block of three elements and in one of two loops, before and after
    // a call out.
    ASSERT_TRUE(load("{UTF-8}\n" + entry("r : r1, r2, r3") + entry("s : s1, s2") + entry("k[r] = 5, 2, 7") +
                     entry("x[r] = 1 / (TIME - k[r])") + entry("y[s, r] = LN(2 + TIME) + 1 / (TIME - k[r])") +
                     entry("Stock[r] = INTEG(x[r] + y[s1, r], 0)") + control_text(0, 4, 1, "1")));
    EXPECT_GT(compare_runs(), 0);
    std::string all;
    for (const auto &m : messages) all += m.second + "\n";
    EXPECT_NE(all.find("#1098 x[r2] "), std::string::npos) << all;
}

TEST_F(Native_runs, AFaultInFourElementCodeNamesTheExactElementAsTheInterpreterDoes) {
    // 1 / (TIME - k[r]) divides by zero at TIME 2 in one element only: the
    // first, inside a group of four, the last of the groups, and among the
    // elements left over after them. The elements before it keep the
    // values computed at TIME 2, as the interpreter keeps them.
    // Last, the division inside a sum the same for every element, which
    // the four-element code computes at the first element, and a division
    // the same for every element, which it computes before its loop.
    const struct {
        int count, failing;
        const char *x, *named;
    } cases[] = {{63, 1, "1 / (TIME - k[r])", nullptr},   {64, 42, "1 / (TIME - k[r])", nullptr},
                 {64, 64, "1 / (TIME - k[r])", nullptr},  {65, 43, "1 / (TIME - k[r])", nullptr},
                 {65, 65, "1 / (TIME - k[r])", nullptr},  {7, 6, "1 / (TIME - k[r])", nullptr},
                 {65, 30, "TIME * k[r] + SUM(1 / (TIME - k[r!]))", "e1"},
                 {65, 0, "k[r] + 3 / (TIME - 2) * 0.5", "e1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " elements, e" + std::to_string(c.failing) + ", " + c.x);
        const std::string all = run_four_at_a_time(c.count, c.failing, c.x);
        const std::string named = c.named ? c.named : "e" + std::to_string(c.failing);
        EXPECT_NE(all.find("#1098 x[" + named + "] "), std::string::npos) << all;
    }
}

TEST_F(Native_runs, ASelectionsSideNotTakenThatTrapsLeavesNoMessage) {
    // IF THEN ELSE over 65 elements whose side that e42 does not take
    // divides by zero at TIME 2 (four-element code computes both sides):
    // no message, the interpreter's values, and the rest of the run one
    // element at a time. Where e42 takes the dividing side, the message
    // names e42, as the interpreter's does; the same inside a selection
    // within a selection.
    const struct {
        const char *x;
        bool named;
    } cases[] = {{"IF THEN ELSE(k[r] > 3, 1 / (TIME - k[r]), k[r] * 2)", false},
                 {"IF THEN ELSE(k[r] < 3, k[r] * 2, 1 / (TIME - k[r]))", false},
                 {"IF THEN ELSE(k[r] > 3, k[r] * 2, 1 / (TIME - k[r]))", true},
                 {"IF THEN ELSE(k[r] < 3, IF THEN ELSE(TIME > 9, 1 / (TIME - k[r]), 0.25), k[r] - TIME)", false},
                 {"IF THEN ELSE(k[r] > 3, TIME * 0.5, IF THEN ELSE(TIME > 1, 1 / (TIME - k[r]), k[r] + 1))", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        const std::string all = run_four_at_a_time(65, 42, c.x);
        EXPECT_EQ(all.find("#1098 x[e42] ") != std::string::npos, c.named) << all;
    }
}

TEST_F(Native_runs, AnOverflowInTheEulerStepStopsAtTheSlotTheCompiledLoopStopsAt) {
    // Stock[e42] overflows in the step to TIME 1 (its value and its rate
    // near the largest float): the slots before it in its group of four are
    // stepped, those after it are not, and the message names it.
    std::string rate;
    for (int e = 1; e <= 64; e++) rate += (e > 1 ? ", " : "") + std::string(e == 42 ? "3e+38" : "1");
    ASSERT_TRUE(load("{UTF-8}\n" + entry("r : (e1-e64)") + entry("g[r] = " + rate) +
                     entry("Stock[r] = INTEG(g[r], g[r])") + entry("Flow[r] = Stock[r] * 0.5") +
                     control_text(0, 4, 1, "1")));
    EXPECT_GT(compare_runs(), 0);
    EXPECT_TRUE(vector_euler);
    std::string all;
    for (const auto &m : messages) all += m.second + "\n";
    EXPECT_NE(all.find("#1097 Stock[e42] "), std::string::npos) << all;
}

TEST_F(Native_runs, SubscriptedGeneratedModelsSaveTheInterpretersBits) {
    // Every equation over a range of 7 elements, with and without sums over
    // the range; saved at every step.
    for (bool sums : {false, true}) {
        SCOPED_TRACE(sums ? "with sums" : "element-wise");
        std::string text = subscripted::model_text(subscripted::Model(7, sums), 8);
        const std::string every_step = "SAVEPER = FINAL TIME";
        text.replace(text.find(every_step), every_step.size(), "SAVEPER = TIME STEP");
        ASSERT_TRUE(load(text));
        EXPECT_GE(compare_runs(), subscripted::N_AUX + subscripted::N_LEVEL);
        // The initial values are native code too, and so is the Euler step.
        EXPECT_GE(native_initial, subscripted::N_AUX + subscripted::N_LEVEL);
        EXPECT_TRUE(vector_euler);
    }
    // The same comparison catches a wrong block of elements in a whole run.
    native_planted_fault = true;
    const int faulty_result = run("faulty");
    native_planted_fault = false;
    native_code_allowed = false;
    EXPECT_EQ(run("interpreted"), faulty_result);
    const std::vector<std::vector<float>> faulty = all_series("faulty"), plain = all_series("interpreted");
    ASSERT_EQ(faulty.size(), plain.size());
    size_t differing = 0;
    for (size_t slot = 0; slot < faulty.size(); slot++) differing += !same_bits(faulty[slot], plain[slot]);
    EXPECT_GT(differing, 0u);
}

}  // namespace
