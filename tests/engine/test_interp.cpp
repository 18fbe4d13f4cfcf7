// The interpreter run on hand-assembled blocks, opcode group by opcode
// group: values and addressing, arithmetic, comparison and logic, jumps,
// loops and exceptions, equation-kind and data-equation operations,
// built-in calls and their arguments, vector code, simultaneous sets and
// external functions.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "engine/interp.h"
#include "model/codegen/codegen.h"
#include "runtime/fpmask.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "tests/engine/code_asm.h"
#include "tests/support/message_capture.h"

namespace {

const float QNAN = std::numeric_limits<float>::quiet_NaN();

uint32_t bits(float f) { return __builtin_bit_cast(uint32_t, f); }

// A fused form with each of the four basic operations (in the order ADD,
// SUB, MUL, DIV), and with these, MIN and MAX.
using Four = std::array<Code_word, 4>;
#define FOUR(KIND) (Four{OPF_##KIND##_ADD, OPF_##KIND##_SUB, OPF_##KIND##_MUL, OPF_##KIND##_DIV})
using Six = std::array<Code_word, 6>;
#define SIX(KIND) \
    (Six{OPF_##KIND##_ADD, OPF_##KIND##_SUB, OPF_##KIND##_MUL, OPF_##KIND##_DIV, OPF_##KIND##_MIN, OPF_##KIND##_MAX})

// The same result: the same bits, or both not a number. Which of two
// not-a-numbers an operation passes on is the compiler's choice of operand
// order, in plain code too.
bool same_result(float got, uint32_t want) {
    return bits(got) == want || (std::isnan(got) && std::isnan(__builtin_bit_cast(float, want)));
}

class Interp : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        memset(&interp_builtins, 0, sizeof interp_builtins);
        memset(values, 0, sizeof values);
        GV.values = values;
        GV.rates = nullptr;
        GV.exog_list = nullptr;
        GV.exog_flag = 0;
        GV.game_state = 0;
        GV.override_mode = 0;
        GV.override_flags = nullptr;
        GV.model = nullptr;
        EV.ext_dispatch = nullptr;
        SS.dest = nullptr;
        ERRV.flt_armed = 0;
    }
    void TearDown() override {
        GV.values = nullptr;
        memset(&interp_builtins, 0, sizeof interp_builtins);
    }
    // Runs code that stores into values[0] and returns the stored float.
    float run(Code_asm &a) {
        _eval_eq(a.block());
        return values[0];
    }
    float values[64];
};

// ------------------------------------------------------------ arithmetic
struct Binary_case {
    int op;
    float a, b, want;
};

TEST_F(Interp, BinaryArithmeticAndComparison) {
    const Binary_case cases[] = {
        {OP_ADD, 2, 3, 5},          {OP_SUB, 2, 3, -1},        {OP_MUL, 2, 3, 6},
        {OP_DIV, 1, 4, 0.25f},      {OP_DIV_REV, 4, 2, 0.5f},  {OP_POW, 2, -2, 0.25f},
        {OP_POWER, 0, 0, 1},        {OP_POW, 2, 0.5f, sqrtf(2.0f)}, {OP_MAX, 1, 2, 2},
        {OP_MAX, 2, 1, 2},          {OP_MIN, 1, 2, 1},         {OP_MIN, 2, 1, 1},
        {OP_MODULO, -7, 3, -1},     {OP_MODULO, 7, 0, 7},      {OP_QUANTUM, 7.9f, 2, 6},
        {OP_QUANTUM, -7.9f, 2, -6}, {OP_QUANTUM, 5, 0, 5},     {OP_LOG, 8, 2, 3},
        {OP_EQ, 2, 2, 1},           {OP_EQ, 2, 3, 0},          {OP_NE, 2, 3, 1},
        {OP_NE, 2, 2, 0},           {OP_LT, 1, 2, 1},          {OP_LT, 2, 2, 0},
        {OP_LE, 2, 2, 1},           {OP_GT, 3, 2, 1},          {OP_GT, 2, 2, 0},
        {OP_GE, 2, 2, 1},           {OP_GE, 1, 2, 0},          {OP_AND, 5, 3, 5},
        {OP_AND, 5, 0, 0},          {OP_AND, 0, 3, 0},         {OP_OR, 0, 3, 1},
        {OP_OR, 2, 0, 1},           {OP_OR, 0, 0, 0},
        // NA is an ordinary float: the largest negative value around.
        {OP_MAX, NA, 1, 1},         {OP_MIN, NA, 1, NA},       {OP_EQ, NA, NA, 1},
        {OP_LT, NA, -1e30f, 1},     {OP_ADD, NA, 1, NA},
    };
    for (const Binary_case &c : cases) {
        Code_asm a;
        a.dest(values).push(c.a).push(c.b).op(c.op).end();
        EXPECT_FLOAT_EQ(run(a), c.want) << "op " << c.op << " (" << c.a << ", " << c.b << ")";
    }
}

TEST_F(Interp, NotANumberInComparisons) {
    // Quiet comparisons only: the relational ones would raise the invalid
    // operation on a not-a-number, which is a run failure of its own.
    struct {
        int op;
        float want;
    } cases[] = {{OP_EQ, 0}, {OP_NE, 1}, {OP_OR, 1}};
    for (auto &c : cases) {
        Code_asm a;
        a.dest(values).push(QNAN).push(1).op(c.op).end();
        EXPECT_EQ(run(a), c.want) << "op " << c.op;
    }
}

TEST_F(Interp, ModuloAndPowerTakeValuesBeyondThe32BitRange) {
    // No invalid operation (which would end a run) for quotients and
    // exponents past the 32-bit integers, NA included.
    const Binary_case cases[] = {
        {OP_MODULO, 1e10f, 3, 1},    {OP_MODULO, -1e10f, 3, -1}, {OP_MODULO, 7, NA, 7},
        {OP_MODULO, 7.5f, 2.5f, 0},  {OP_POWER, 1, 1e10f, 1},     {OP_POW, 1, -1e10f, 1},
        {OP_POWER, -1, 1e10f, 1},    {OP_POWER, 2, NA, 0},        {OP_POW, 1, NA, 1},
        {OP_POWER, 0.5f, 1e10f, 0},  {OP_POWER, -2, 3, -8},       {OP_POW, 2, 100, 1.2676506e30f},
    };
    for (const Binary_case &c : cases) {
        Code_asm a;
        a.dest(values).push(c.a).push(c.b).op(c.op).end();
        v_fpclear();
        EXPECT_EQ(run(a), c.want) << "op " << c.op << " (" << c.a << ", " << c.b << ")";
        EXPECT_EQ(v_fpflags() & (FP_FLAG_INVALID | FP_FLAG_ZERO_DIVIDE | FP_FLAG_OVERFLOW), 0u)
            << "op " << c.op << " (" << c.a << ", " << c.b << ")";
    }
    // In doubles: a large quotient, and an exponent whose result is finite
    // although one more squaring of the base would overflow.
    v_fpclear();
    EXPECT_EQ(MODULO(1e12, 7), 1.0);
    EXPECT_NEAR(POWER(1.5, 1500), pow(1.5, 1500), pow(1.5, 1500) * 1e-12);
    EXPECT_EQ(v_fpflags() & (FP_FLAG_INVALID | FP_FLAG_OVERFLOW), 0u);
    // An infinite exponent ends (it once halved for ever).
    const double inf = __builtin_inf();
    EXPECT_EQ(POWER(2.0, inf), inf);
    EXPECT_EQ(POWER(0.5, inf), 0.0);
    EXPECT_EQ(POWER(2.0, -inf), 0.0);
    v_fpclear();
}

// ------------------------------------------------------------ fused runs
// The generator's peephole pass marks pushes followed by an operator; the
// marked code must give the same bits as the plain code, NA and
// not-a-number included, and a jump into a marked run must still run the
// plain instructions it lands on.
TEST_F(Interp, FusedRunsGiveTheBitsOfThePlainCode) {
    const float operands[] = {3.0f, -0.1f, 0.0f, NA, QNAN, 1e30f, 7.25f};
    const int ops[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MIN, OP_MAX, OP_EQ, OP_NE, OP_LT, OP_LE, OP_GT, OP_GE};
    float *const x = values + 8;  // near the destination: the run form takes the short twins
    v_fpmask();
    for (float p : operands)
        for (float q : operands)
            for (int op : ops) {
                x[0] = p;
                x[1] = q;
                // v v op, v c op, c v op, then v op and c op on that top
                std::vector<Code_asm> shapes(3);
                shapes[0].dest(values).var(x).var(x + 1).op(op).var(x + 1).op(op).end();
                shapes[1].dest(values).var(x).push(q).op(op).push(p).op(op).end();
                shapes[2].dest(values).push(p).var(x + 1).op(op).end();
                for (size_t k = 0; k < shapes.size(); k++) {
                    std::vector<Code_word> plain = shapes[k].words();
                    std::vector<Code_word> fused = plain;
                    ASSERT_TRUE(code_check_block(fused.data(), (int)fused.size()).ok);
                    code_fuse_block(fused.data());
                    EXPECT_NE(plain, fused) << "shape " << k;
                    EXPECT_TRUE(code_check_block(fused.data(), (int)fused.size(), true).ok);
                    EXPECT_EQ(code_dump(nullptr, fused.data()), code_dump(nullptr, plain.data()));
                    _eval_eq(plain.data());
                    uint32_t want = bits(values[0]);
                    values[0] = 0;
                    _eval_eq(fused.data());
                    EXPECT_EQ(bits(values[0]), want) << "shape " << k << " op " << op << " " << p << ", " << q;
                    // And so does the run form, which stands for the plain code.
                    std::vector<Code_word> packed(fused.size() + 1);
                    bool chainable = false;
                    Code_word base = 0;
                    packed.resize((size_t)code_pack_block(fused.data(), code_block_words(fused.data()), packed.data(),
                                                          &chainable, &base));
                    EXPECT_LT(packed.size(), fused.size()) << "shape " << k;
                    EXPECT_EQ(code_unpack_blocks(packed.data()), std::vector<std::vector<Code_word>>{plain});
                    values[0] = 0;
                    _eval_eq(packed.data());
                    EXPECT_EQ(bits(values[0]), want) << "run form, shape " << k << " op " << op;
                }
            }
}

TEST_F(Interp, ALongBlockIsMarkedToItsEnd) {
    // More instructions than the pass keeps on its stack, and more words
    // than it maps for jumps: the runs far along are marked too (past the
    // mapped words, without reading the register), and the block gives the
    // plain code's bits.
    float *const x = values + 8;
    x[0] = 1.5f;
    x[1] = 0.25f;
    Code_asm a;
    a.dest(values).var(x);
    for (int k = 0; k < 200; k++) a.var(x + 1).op(k % 2 ? OP_SUB : OP_ADD);
    a.push(3).op(OP_MUL).end();
    std::vector<Code_word> plain = a.words(), fused = plain;
    ASSERT_GT(plain.size(), 512u);
    ASSERT_TRUE(code_check_block(fused.data(), (int)fused.size()).ok);
    code_fuse_block(fused.data());
    EXPECT_TRUE(code_check_block(fused.data(), (int)fused.size(), true).ok);
    EXPECT_EQ(fused[fused.size() - 4], (Code_word)OPF_C_END_MUL);
    EXPECT_EQ(fused[fused.size() - 7], (Code_word)OPF_V_SUB);
    _eval_eq(plain.data());
    const uint32_t want = bits(values[0]);
    values[0] = 0;
    _eval_eq(fused.data());
    EXPECT_EQ(bits(values[0]), want);
    EXPECT_EQ(values[0], 4.5f);  // 1.5, then 100 times + 0.25 - 0.25, then * 3
}

TEST_F(Interp, FusedRunsKeepTheirExceptions) {
    // 1 / 0 in a fused run raises the same division-by-zero flag.
    float x[2] = {1.0f, 0.0f};
    Code_asm a;
    a.dest(values).var(x).var(x + 1).op(OP_DIV).end();
    std::vector<Code_word> fused = a.words();
    code_fuse_block(fused.data());
    EXPECT_NE(fused, a.words());
    v_fpmask();
    v_fpclear();
    _eval_eq(fused.data());
    EXPECT_EQ(values[0], INFINITY);
    EXPECT_NE(v_fpflags() & FP_FLAG_ZERO_DIVIDE, 0u);
}

TEST_F(Interp, JumpIntoAFusedRunRunsThePlainTail) {
    // IF THEN ELSE(c, x, y) * 2 + x: the else branch's push and the shared
    // tail form one fusible run, which the then branch jumps into.
    float x[2] = {5.0f, 7.0f};
    for (float cond : {0.0f, 1.0f}) {
        Code_asm a;
        a.dest(values).push(cond).jump(OP_JUMP_IF_ZERO, "else").var(x).jump(OP_JUMP, "tail");
        a.label("else").var(x + 1).label("tail").push(2).op(OP_MUL).var(x).op(OP_ADD).end();
        std::vector<Code_word> fused = a.words();
        ASSERT_TRUE(code_check_block(fused.data(), (int)fused.size()).ok);
        code_fuse_block(fused.data());
        EXPECT_NE(fused, a.words());
        EXPECT_TRUE(code_check_block(fused.data(), (int)fused.size(), true).ok);
        _eval_eq(fused.data());
        EXPECT_EQ(values[0], cond != 0.0f ? 15.0f : 19.0f);
    }
}

TEST_F(Interp, AJumpLandingAfterARunKeepsTheNextRunOnTheStack) {
    // a * 2 when c, else a; then + 3. The add's run follows the multiply's
    // run in straight-line code, but the skip lands on it, so it must take
    // the top from the stack: from the register it would see no a.
    float a[1] = {5.0f};
    for (float cond : {0.0f, 1.0f}) {
        Code_asm b;
        b.dest(values).var(a).push(cond).jump(OP_JUMP_IF_ZERO, "join").push(2).op(OP_MUL);
        b.label("join").push(3).op(OP_ADD).end();
        std::vector<Code_word> fused = b.words();
        ASSERT_TRUE(code_check_block(fused.data(), (int)fused.size()).ok);
        code_fuse_block(fused.data());
        EXPECT_NE(std::find(fused.begin(), fused.end(), (Code_word)OPF_C_MUL), fused.end());
        EXPECT_NE(std::find(fused.begin(), fused.end(), (Code_word)OPF_C_END_ADD), fused.end());
        EXPECT_EQ(std::find(fused.begin(), fused.end(), (Code_word)OPF_C_END_A_ADD), fused.end());
        _eval_eq(fused.data());
        EXPECT_EQ(values[0], cond != 0.0f ? 13.0f : 8.0f);
        // Jump offsets count words: the run form keeps such a block whole.
        std::vector<Code_word> packed(fused.size() + 1);
        bool chainable = true;
        Code_word base = 0;
        packed.resize((size_t)code_pack_block(fused.data(), code_block_words(fused.data()), packed.data(), &chainable, &base));
        EXPECT_FALSE(chainable);
        fused.push_back(OPP_CHAIN_STOP);
        EXPECT_EQ(packed, fused);
    }
}

TEST_F(Interp, RunFormKeepsWholeAFusedWordWhoseRunPassesTheBlockEnd) {
    // The checker refuses a VV word followed by the end word (its run is
    // not there); the packer, given one all the same, must not read past
    // the block. The words after the block hold what such a run would read
    // (a second address 160 KB away, which needs the long twin after a
    // set-base word): the run form must keep the block as it stands and
    // write no more than whole + 1 words.
    std::vector<float> far(40001);
    std::vector<Code_word> words = {0, OPF_VV_ADD, code_addr_word(&far[0]), OP_END, code_addr_word(&far[40000]), OP_ADD};
    EXPECT_FALSE(code_check_block(words.data(), 4, true).ok);
    const int whole = code_block_words(words.data());
    ASSERT_EQ(whole, 4);
    std::vector<Code_word> packed((size_t)whole + 1);
    bool chainable = true;
    Code_word base = 0;
    const int n = code_pack_block(words.data(), whole, packed.data(), &chainable, &base);
    ASSERT_LE(n, whole + 1);
    packed.resize((size_t)n);
    EXPECT_FALSE(chainable);
    EXPECT_EQ(packed, (std::vector<Code_word>{0, OPF_VV_ADD, code_addr_word(&far[0]), OP_END, OPP_CHAIN_STOP}));
}

TEST_F(Interp, FusedEndAndDestinationFormsGiveTheBitsOfThePlainCode) {
    // An operator right before the end word stores at once, a destination
    // right before a v v op run or a single push sets it in the same step,
    // and a run entered straight from a run that keeps its value in the
    // register reads the top from there; the destination's element index
    // (here 1) still counts.
    const float operands[] = {3.0f, -0.1f, 0.0f, NA, QNAN, 1e30f, 7.25f};
    const int ops[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MIN, OP_MAX};
    // The operands near the destination, as a run's values are, then
    // 160 KB away: the run form takes the short twins, then the long ones.
    std::vector<float> wide(40016);
    const Four pairs[4] = {FOUR(CC_END_A_ADD), FOUR(CC_END_A_SUB), FOUR(CC_END_A_MUL), FOUR(CC_END_A_DIV)};
    constexpr int SHAPES = 14;
    size_t chained_words[2][SHAPES] = {};
    v_fpmask();
    for (int place = 0; place < 2; place++) {
        float *const d = place ? wide.data() : values;
        float *const x = place ? wide.data() + 40000 : values + 8;
        for (float p : operands)
            for (float q : operands)
                for (int k = 0; k < 6; k++) {
                    const int op = ops[k];
                    x[0] = p;
                    x[1] = q;
                    struct Shape {
                        Code_asm code;
                        std::vector<Code_word> marked;  // the fused words the shape must get
                    } shapes[SHAPES];
                    shapes[0].code.op(OP_INDEX_ADD).num(1).dest(d).var(x).var(x + 1).op(op).end();
                    shapes[0].marked = {SIX(DEST_VV)[k]};
                    shapes[1].code.op(OP_INDEX_ADD).num(1).dest(d).push(p).push(q).op(op).end();
                    shapes[1].marked = {SIX(C_END)[k]};
                    shapes[2].code.op(OP_INDEX_ADD).num(1).dest(d).push(p).op(OP_NEG).var(x + 1).op(op).end();
                    shapes[2].marked = {SIX(V_END)[k]};
                    shapes[3].code.op(OP_INDEX_ADD).num(1).dest(d).var(x).push(q).var(x + 1).op(OP_MUL).op(op).end();
                    shapes[3].marked = {OPF_DEST_V, SIX(END_A)[k]};
                    shapes[4].code.op(OP_INDEX_ADD).num(1).dest(d).var(x).var(x + 1).op(OP_NEG).op(op).end();
                    shapes[4].marked = {OPF_DEST_V, SIX(END)[k]};
                    shapes[5].code.op(OP_INDEX_ADD).num(1).dest(d).var(x).op(OP_NEG).push(q).op(op).end();
                    shapes[5].marked = {OPF_DEST_V, SIX(C_END)[k]};
                    shapes[6].code.op(OP_INDEX_ADD).num(1).dest(d).var(x).var(x + 1).op(op).push(q).op(op);
                    shapes[6].code.var(x).op(op).end();
                    shapes[6].marked = {SIX(DEST_VV)[k], SIX(C_A)[k], SIX(V_END_A)[k]};
                    shapes[7].code.op(OP_INDEX_ADD).num(1).dest(d).var(x).push(q).op(op).var(x + 1).op(op);
                    shapes[7].code.push(p).op(op).end();
                    shapes[7].marked = {SIX(DEST_VC)[k], SIX(VC)[k], SIX(V_A)[k], SIX(C_END_A)[k]};
                    // (x op y) op q op2 p: a constant operation and the one
                    // that ends the element become a pair, for every op2,
                    // when op is one of the four basic operations.
                    for (int j = 0; j < 4; j++) {
                        Shape &pair = shapes[8 + j];
                        pair.code.op(OP_INDEX_ADD).num(1).dest(d).var(x).var(x + 1).op(op).push(q).op(op);
                        pair.code.push(p).op(ops[j]).end();
                        pair.marked = {SIX(DEST_VV)[k], SIX(C_END_A)[j]};
                        if (k < 4) pair.marked.push_back(pairs[k][j]);
                    }
                    // A destination before a push of a variable and one of a
                    // constant, either way round.
                    shapes[12].code.op(OP_INDEX_ADD).num(1).dest(d).var(x).push(q).op(op).end();
                    shapes[12].marked = {SIX(DEST_VC)[k], SIX(VC)[k]};
                    shapes[13].code.op(OP_INDEX_ADD).num(1).dest(d).push(p).var(x + 1).op(op).end();
                    shapes[13].marked = {SIX(DEST_CV)[k], SIX(CV)[k]};
                    for (int s = 0; s < SHAPES; s++) {
                        std::vector<Code_word> plain = shapes[s].code.words();
                        std::vector<Code_word> fused = plain;
                        ASSERT_TRUE(code_check_block(fused.data(), (int)fused.size()).ok);
                        code_fuse_block(fused.data());
                        for (Code_word m : shapes[s].marked)
                            EXPECT_NE(std::find(fused.begin(), fused.end(), m), fused.end()) << "shape " << s << " " << m;
                        EXPECT_TRUE(code_check_block(fused.data(), (int)fused.size(), true).ok);
                        EXPECT_EQ(code_dump(nullptr, fused.data()), code_dump(nullptr, plain.data()));
                        d[0] = d[1] = 0;
                        _eval_eq(plain.data());
                        uint32_t want = bits(d[1]);
                        EXPECT_EQ(bits(d[0]), 0u);
                        d[1] = 0;
                        _eval_eq(fused.data());
                        EXPECT_TRUE(same_result(d[1], want))
                            << "shape " << s << " op " << op << " " << p << ", " << q;
                        EXPECT_EQ(bits(d[0]), 0u) << "shape " << s;
                        // The run form of a section list: shorter (once a base
                        // is in force, as along a chain), it unpacks to the plain
                        // words and gives the same result.
                        const int whole = code_block_words(fused.data());
                        std::vector<Code_word> packed(fused.size() + 1), chained(fused.size() + 1);
                        bool chainable = false;
                        Code_word base = code_addr_word(d);
                        chained.resize((size_t)code_pack_block(fused.data(), whole, chained.data(), &chainable, &base));
                        EXPECT_LT(chained.size(), fused.size()) << "shape " << s;
                        EXPECT_EQ(base, code_addr_word(d)) << "shape " << s;
                        chained_words[place][s] = chained.size();
                        base = 0;
                        packed.resize((size_t)code_pack_block(fused.data(), whole, packed.data(), &chainable, &base));
                        EXPECT_LE(packed.size(), fused.size() + 1) << "shape " << s;
                        EXPECT_TRUE(chainable) << "shape " << s;
                        EXPECT_EQ(code_unpack_blocks(packed.data()), std::vector<std::vector<Code_word>>{plain}) << "shape " << s;
                        const float fused_result = d[1];
                        d[1] = 0;
                        _eval_eq(packed.data());
                        EXPECT_TRUE(same_result(d[1], bits(fused_result))) << "shape " << s << " op " << op;
                    }
                }
    }
    // A run with two operands, one an address, is one word shorter as a
    // short twin; the others, and the destination forms with a constant
    // (too wide for one word), are as long either way.
    for (int s = 0; s < SHAPES; s++) {
        if (s == 1 || s == 2 || s == 7 || s == 12 || s == 13)
            EXPECT_EQ(chained_words[0][s], chained_words[1][s]) << "shape " << s;
        else
            EXPECT_LT(chained_words[0][s], chained_words[1][s]) << "shape " << s;
    }
    // The end forms raise the same division-by-zero flag.
    Code_asm a;
    float *const x = values + 8;
    a.dest(values).var(x).push(0).op(OP_DIV).end();
    x[0] = 1;
    std::vector<Code_word> fused = a.words();
    code_fuse_block(fused.data());
    EXPECT_NE(std::find(fused.begin(), fused.end(), (Code_word)OPF_C_END_DIV), fused.end());
    v_fpclear();
    _eval_eq(fused.data());
    EXPECT_EQ(values[0], INFINITY);
    EXPECT_NE(v_fpflags() & FP_FLAG_ZERO_DIVIDE, 0u);
}

TEST_F(Interp, RunFormsTakeANewBaseForValuesOutOfReach) {
    // Two pages 6 GB apart in one reserved span: no 32-bit offset reaches
    // from one to the other.
    const size_t span = (size_t)6 << 30, page = 4096;
    char *region = (char *)mmap(nullptr, span + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    ASSERT_EQ(mprotect(region, page, PROT_READ | PROT_WRITE), 0);
    ASSERT_EQ(mprotect(region + span, page, PROT_READ | PROT_WRITE), 0);
    float *near = (float *)region, *far = (float *)(region + span);
    near[1] = 3, near[2] = 4, far[1] = 5, far[2] = 6;
    Code_asm e[4];
    e[0].dest(near).var(near + 1).var(near + 2).op(OP_SUB).end();  // near[0] = 3 - 4
    e[1].dest(far).var(far + 1).var(far + 2).op(OP_MUL).end();     // far[0] = 5 * 6: a new base
    e[2].dest(near + 3).var(near + 1).var(far + 1).op(OP_ADD).end();  // no one base: kept whole
    e[3].dest(near + 4).var(near + 2).push(2).op(OP_DIV).end();    // near[4] = 4 / 2
    std::vector<std::vector<Code_word>> plain, fused;
    std::vector<Code_word *> list;
    for (Code_asm &a : e) {
        plain.push_back(a.words());
        fused.push_back(a.words());
        ASSERT_TRUE(code_check_block(fused.back().data(), (int)fused.back().size()).ok);
        code_fuse_block(fused.back().data());
    }
    for (auto &b : fused) list.push_back(b.data());
    list.push_back(nullptr);
    Chunk_pool pool = _blk_start(0);
    code_pack_list(list.data(), 4, pool);
    // e0 and e1 share one block; e2 stands alone; e3 opens a new chain.
    ASSERT_NE(list[2], nullptr);
    EXPECT_EQ(list[3], nullptr);
    EXPECT_EQ(code_unpack_blocks(list[0]), (std::vector<std::vector<Code_word>>{plain[0], plain[1]}));
    EXPECT_EQ(code_unpack_blocks(list[1]), std::vector<std::vector<Code_word>>{plain[2]});
    EXPECT_EQ(code_unpack_blocks(list[2]), std::vector<std::vector<Code_word>>{plain[3]});
    run_code_list(list.data());
    EXPECT_EQ(near[0], -1.0f);
    EXPECT_EQ(far[0], 30.0f);
    EXPECT_EQ(near[3], 8.0f);
    EXPECT_EQ(near[4], 2.0f);
    blk_clear(pool);
    munmap(region, span + page);
}

TEST_F(Interp, JumpOntoAFusedEndRunsIt) {
    // IF THEN ELSE(c, 5 + x, 7 + y): the else branch's push and the shared
    // operator before the end word are marked; the then branch jumps onto
    // the marked operator.
    float x[2] = {5.0f, 7.0f};
    for (float cond : {0.0f, 1.0f}) {
        Code_asm a;
        a.dest(values).push(cond).jump(OP_JUMP_IF_ZERO, "else").push(5).var(x).jump(OP_JUMP, "tail");
        a.label("else").push(7).var(x + 1).label("tail").op(OP_ADD).end();
        std::vector<Code_word> fused = a.words();
        ASSERT_TRUE(code_check_block(fused.data(), (int)fused.size()).ok);
        code_fuse_block(fused.data());
        EXPECT_NE(std::find(fused.begin(), fused.end(), (Code_word)OPF_END_ADD), fused.end());
        EXPECT_NE(std::find(fused.begin(), fused.end(), (Code_word)OPF_V_END_ADD), fused.end());
        EXPECT_TRUE(code_check_block(fused.data(), (int)fused.size(), true).ok);
        _eval_eq(fused.data());
        EXPECT_EQ(values[0], cond != 0.0f ? 10.0f : 14.0f);
    }
}

struct Unary_case {
    int op;
    float x, want;
};

TEST_F(Interp, UnaryOperations) {
    const Unary_case cases[] = {
        {OP_NEG, 2, -2},      {OP_ABS, -3, 3},           {OP_ABS, 3, 3},        {OP_INTEGER, -3.7f, -3},
        {OP_INTEGER, 3.7f, 3}, {OP_INTEGER, 2.5e9f, NA}, {OP_INTEGER, -2.5e9f, NA}, {OP_INTEGER, 2e9f, 2e9f},
        {OP_INTEGER, NA, NA}, {OP_SQRT, 4, 2},           {OP_EXP, 0, 1},        {OP_LN, 1, 0},
        {OP_COS, 0, 1},       {OP_COSH, 0, 1},           {OP_SIN, 0, 0},        {OP_SINH, 0, 0},
        {OP_TAN, 0, 0},       {OP_TANH, 0, 0},           {OP_ATAN, 1, atanf(1)}, {OP_ACOS, 1, 0},
        {OP_ASIN, 0, 0},      {OP_NOT, 0, 1},            {OP_NOT, 2, 0},        {OP_GAMMA_LN, 5, logf(24)},
    };
    for (const Unary_case &c : cases) {
        Code_asm a;
        a.dest(values).push(c.x).op(c.op).end();
        float got = run(a);
        if (c.op == OP_GAMMA_LN)
            EXPECT_NEAR(got, c.want, 1e-5) << "op " << c.op;
        else
            EXPECT_EQ(bits(got), bits(c.want)) << "op " << c.op << " x " << c.x;
    }
}

TEST_F(Interp, NegFlipsTheSignBitAndAbsKeepsNotANumber) {
    Code_asm a;
    a.dest(values).push(0.0f).op(OP_NEG).end();
    EXPECT_EQ(bits(run(a)), 0x80000000u);
    Code_asm b;
    b.dest(values).push(QNAN).op(OP_ABS).end();
    EXPECT_TRUE(isnan(run(b)));
}

TEST_F(Interp, IntegerArgumentsOutOfRangeRaiseTheInvalidOperation) {
    v_fpmask();
    v_fpclear();
    EXPECT_EQ(builtin_int_arg(2.4), 2);
    EXPECT_EQ(builtin_int_arg(-2.6), -2);
    EXPECT_EQ(v_fpflags() & FP_FLAG_INVALID, 0u);
    for (double x : {3e9, -3e9, (double)NA, (double)QNAN}) {
        v_fpclear();
        EXPECT_EQ(builtin_int_arg(x), INT32_MIN) << x;
        EXPECT_NE(v_fpflags() & FP_FLAG_INVALID, 0u) << x;
    }
    // Through an opcode: the built-in receives the processor's answer and
    // the flag is up, which a run's traps turn into a floating-point stop.
    static int got_int;
    interp_builtins.allocate_by_priority = [](void *, void *, void *, int n, double, double) {
        got_int = n;
        return 1.0;
    };
    v_fpclear();
    Code_asm a;
    a.dest(values).push(0).push(0).push(0).push(3e9f).push(1).push(1).op(OP_ALLOCATE_BY_PRIORITY).end();
    run(a);
    EXPECT_EQ(got_int, INT32_MIN);
    EXPECT_NE(v_fpflags() & FP_FLAG_INVALID, 0u);
    v_fpclear();
}

// ------------------------------------------------------------ jumps
TEST_F(Interp, IfThenElseJumps) {
    for (float cond : {0.0f, 1.0f, -0.0f}) {
        Code_asm a;
        a.dest(values).push(cond).jump(OP_JUMP_IF_ZERO, "else").push(10).jump(OP_JUMP, "end");
        a.label("else").push(20).label("end").end();
        EXPECT_EQ(run(a), cond != 0 ? 10 : 20) << cond;
    }
}

TEST_F(Interp, ShortCutAndOr) {
    struct {
        int op;
        float left, right, want;
    } cases[] = {
        {OP_AND_SKIP, 0, 7, 0}, {OP_AND_SKIP, 2, 7, 7}, {OP_OR_SKIP, 2, 7, 2},
        {OP_OR_SKIP, 0, 7, 7},  {OP_OR_SKIP, QNAN, 7, QNAN},
    };
    for (auto &c : cases) {
        Code_asm a;
        a.dest(values).push(c.left).jump(c.op, "end").push(c.right).label("end").end();
        float got = run(a);
        if (isnan(c.want))
            EXPECT_TRUE(isnan(got));
        else
            EXPECT_EQ(got, c.want) << c.op << " " << c.left;
    }
}

TEST_F(Interp, GuardedDivisions) {
    // num / den with a fallback: den, op 82 to the fallback, num, op 69,
    // op 30 to the end, fallback.
    struct {
        float den, want;
    } xidz[] = {{1e-6f, -1}, {-1e-6f, -1}, {5e-7f, -1}, {0, -1}, {1.1e-6f, 6 / 1.1e-6f}, {2, 3}};
    for (auto &c : xidz) {
        Code_asm a;
        a.dest(values).push(c.den).jump(OP_SKIP_IF_TINY, "fb").push(6).op(OP_DIV_REV).jump(OP_JUMP, "end");
        a.label("fb").push(-1).label("end").end();
        EXPECT_FLOAT_EQ(run(a), c.want) << c.den;
    }
    struct {
        float den, want;
    } zidz[] = {{1e-6f, 0}, {0, 0}, {4, 1.5f}};
    for (auto &c : zidz) {
        Code_asm a;
        a.dest(values).push(c.den).jump(OP_ZERO_IF_TINY, "end").push(6).op(OP_DIV_REV).label("end").end();
        EXPECT_FLOAT_EQ(run(a), c.want) << c.den;
    }
}

TEST_F(Interp, JumpOfZeroContinuesAfterItsOperand) {
    Code_asm a;
    a.dest(values).op(OP_JUMP).num(0).push(4).end();
    EXPECT_EQ(run(a), 4);
}

// ------------------------------------------------------------ loops
std::vector<std::pair<float, float>> g_calls;
double record_pair(double a, double b) {
    g_calls.push_back({(float)a, (float)b});
    return a * 10 + b;
}

TEST_F(Interp, LoopsRunLikeAnOdometerAndAddressEachElement) {
    static const int32_t pos2[] = {0, 1}, pos3[] = {0, 1, 2};
    g_calls.clear();
    interp_builtins.step = record_pair;
    Code_asm a({2, 3});
    a.index_loop(0, pos2, 3).index_loop(1, pos3, 1).dest(values);
    a.index_loop(0, pos2, 1).op(OP_PUSH_INDEX).index_loop(1, pos3, 1).op(OP_PUSH_INDEX).op(OP_STEP).end();
    _eval_eq(a.block());
    std::vector<std::pair<float, float>> want = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
    EXPECT_EQ(g_calls, want);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++) EXPECT_EQ(values[i * 3 + j], i * 10 + j);
}

TEST_F(Interp, ExceptedElementsKeepTheirValue) {
    static const int32_t pos[] = {0, 1, 2};
    uint8_t flags[3] = {0, 1, 0};
    values[1] = 42;
    Code_asm a({3});
    a.index_loop(0, pos, 1).op(OP_SKIP_ELEMENT).addr(flags).dest(values).push(7).end();
    _eval_eq(a.block());
    EXPECT_EQ(values[0], 7);
    EXPECT_EQ(values[1], 42);
    EXPECT_EQ(values[2], 7);
}

TEST_F(Interp, ResumeRunsOneElementOfAnotherBlock) {
    static const int32_t pos2[] = {0, 1}, pos3[] = {0, 1, 2};
    Code_asm eq({2, 3});
    eq.index_loop(0, pos2, 3).index_loop(1, pos3, 1).dest(values);
    eq.index_loop(0, pos2, 3).index_loop(1, pos3, 1).op(OP_PUSH_INDEX).push(100).op(OP_ADD).end();
    const Code_word *block = eq.block();
    Code_asm el;
    el.op(OP_RESUME_ELEMENT).num(1).num(2);
    for (int k = 2; k < 8; k++) el.num(0);
    el.addr(block + 2);  // word N of the equation's block (N = 2 loops)
    _eval_eq(el.block());
    EXPECT_EQ(values[5], 105);
    for (int i = 0; i < 5; i++) EXPECT_EQ(values[i], 0) << i;
}

TEST_F(Interp, EmptyBlockStoresOnceAndZeroDestinationIsReported) {
    Message_capture cap;
    Code_asm a;
    a.dest(values).push(9).end();
    EXPECT_EQ(run(a), 9);
    Code_asm z;
    z.dest(nullptr).push(9).end();
    _eval_eq(z.block());
    ASSERT_EQ(cap.messages().size(), 1u);
    EXPECT_EQ(cap.messages()[0].level, 10);
    EXPECT_EQ(cap.messages()[0].text.rfind("-", 0), 0u);
}

TEST_F(Interp, UnknownOpcodesAreReportedAndSkipped) {
    // A word from every gap of the dispatch table: an unused plain number,
    // the stored table's limit, the first word past the internal words, the
    // last slot; and a vector-only opcode in main code.
    const Code_word gaps[] = {253, (Code_word)OPCODE_LIMIT, (Code_word)INTERNAL_WORD_LIMIT, 0xFFFF, OP_VFILTER};
    for (Code_word w : gaps) {
        Message_capture cap;
        Code_asm b;
        b.dest(values).push(3).word(w).push(4).op(OP_ADD).end();
        EXPECT_EQ(run(b), 7) << w;
        auto m = cap.messages();
        ASSERT_EQ(m.size(), 1u) << w;
        EXPECT_EQ(m[0].level, 10);
        EXPECT_EQ(m[0].text.rfind("Unrecognized interpreter command.", 0), 0u) << m[0].text;
    }
}

// Generated code holds plain opcodes only: the checker refuses every other
// word: gaps, every internal word (the fused forms, their packed and short
// twins, the run-form words), the first word past them, and words with
// bits above the low 16 that the dispatch would read as a plain or
// internal opcode; before and after the peephole pass's words are allowed.
TEST_F(Interp, CodeCheckRefusesEveryWordThatIsNoPlainOpcode) {
    std::vector<Code_word> words = {253, (Code_word)OPCODE_LIMIT, 0xFFFF, 0x10000 + OP_PUSH_CONST,
                                    0x10000 + OPF_V_ADD, ((Code_word)1 << 32) + OP_ADD};
    for (int w = INTERNAL_WORD_FIRST; w <= INTERNAL_WORD_LIMIT; w++) words.push_back((Code_word)w);
    for (Code_word w : words) {
        Code_asm b;
        b.dest(values).var(values + 1).push(1).word(w).end();
        // Only an operator-and-end form spells the code it stands in (an
        // operation on the two pushes, then the end word).
        const bool spelled = is_fused_word(w) && !strcmp(fused_form(w)->shape, "oe");
        for (bool fused : {false, true}) {
            Code_check c = code_check_block(b.block(), (int)b.words().size(), fused);
            if (fused && spelled) {
                EXPECT_TRUE(c.ok) << w;
                continue;
            }
            EXPECT_FALSE(c.ok) << w << (fused ? " fused" : "");
            EXPECT_EQ(c.bad_word, 7) << w;  // after the loop header, dest, push and push
        }
    }
    // A fused word passes only over the plain run its shape spells.
    std::vector<Code_word> r = {0, OP_DEST, code_addr_word(values), OP_PUSH_CONST, code_float_word(2),
                                OPF_V_ADD, code_addr_word(values + 1), OP_ADD, OP_END};
    EXPECT_TRUE(code_check_block(r.data(), (int)r.size(), true).ok);
    EXPECT_FALSE(code_check_block(r.data(), (int)r.size(), false).ok);
    std::vector<Code_word> w = r;
    w[7] = OP_NEG;  // the run's operation is not there
    EXPECT_FALSE(code_check_block(w.data(), (int)w.size(), true).ok);
    w = r;
    w[5] = OPF_VV_ADD;  // a longer run than the code holds
    EXPECT_FALSE(code_check_block(w.data(), (int)w.size(), true).ok);
    // Jumps stay inside the block: past its end word, or beyond the block.
    for (intptr_t offset : {(intptr_t)3, (intptr_t)40, (intptr_t)-3}) {
        std::vector<Code_word> j = {0, OP_DEST, code_addr_word(values), OP_PUSH_CONST, code_float_word(1),
                                    OP_JUMP_IF_ZERO, code_int_word(offset), OP_PUSH_CONST, code_float_word(2), OP_END};
        Code_check c = code_check_block(j.data(), (int)j.size());
        EXPECT_FALSE(c.ok) << offset;
    }
}

// ------------------------------------------------------------ equation kinds
TEST_F(Interp, CurrentValueOperations) {
    struct {
        int op;
        float cur, x, want;
    } cases[] = {
        {OP_ABOVE_CURRENT, 5, 3, 5},      {OP_ABOVE_CURRENT, 5, 5, 5.05f}, {OP_ABOVE_CURRENT, -1, 0, 0.001f},
        {OP_ABOVE_CURRENT, -9, -5, -4.95f}, {OP_BELOW_CURRENT, 1, 0, -0.001f}, {OP_BELOW_CURRENT, 1, 3, 1},
        {OP_BELOW_CURRENT, 9, 5, 4.95f},  {OP_BELOW_CURRENT, 9, -5, -5.05f}, {OP_AT_LEAST_CURRENT, 5, 3, 5},
        {OP_AT_LEAST_CURRENT, 2, 3, 3},   {OP_AT_MOST_CURRENT, 5, 3, 3},   {OP_AT_MOST_CURRENT, 2, 3, 2},
    };
    for (auto &c : cases) {
        values[0] = c.cur;
        Code_asm a;
        a.dest(values).push(c.x).op(c.op).end();
        EXPECT_FLOAT_EQ(run(a), c.want) << c.op << " cur " << c.cur << " x " << c.x;
    }
}

TEST_F(Interp, SampleGameAndOverrideKeepTheCurrentValue) {
    values[0] = 8;
    Code_asm s0;
    s0.dest(values).push(0).push(3).op(OP_SAMPLE).end();
    EXPECT_EQ(run(s0), 8);
    Code_asm s1;
    s1.dest(values).push(1).push(3).op(OP_SAMPLE).end();
    EXPECT_EQ(run(s1), 3);

    values[0] = 8;
    GV.game_state = 2;
    Code_asm g;
    g.dest(values).push(3).op(OP_KEEP_GAME).end();
    EXPECT_EQ(run(g), 8);
    values[0] = NA;
    EXPECT_EQ(run(g), 3);
    GV.game_state = 0;
    values[0] = 8;
    EXPECT_EQ(run(g), 3);

    uint8_t flags[4] = {0, 1, 0, 0};
    GV.override_flags = flags;
    GV.override_mode = 1;
    values[1] = 8;
    Code_asm o;
    o.dest(values + 1).push(3).op(OP_KEEP_OVERRIDE).end();
    _eval_eq(o.block());
    EXPECT_EQ(values[1], 8);
    flags[1] = 0;
    _eval_eq(o.block());
    EXPECT_EQ(values[1], 3);
}

// ------------------------------------------------------------ data equations
TEST_F(Interp, DataReferenceWithFallback) {
    int dummy_list = 1;
    float data[1] = {NA};
    // dest data; [fallback; op 83]; data ref; + 0; op 1
    auto block = [&](bool with_fallback, float fb) {
        Code_asm *a = new Code_asm;
        a->op(OP_DEST_DATA).addr(values);
        if (with_fallback) a->push(fb).op(OP_SET_FALLBACK);
        a->op(OP_PUSH_DATA_VAR).addr(data).push(0).op(OP_ADD).op(OP_DATA_RESULT).end();
        return a;
    };
    GV.exog_list = &dummy_list;
    Code_asm *a = block(false, 0);
    values[0] = 5;
    EXPECT_EQ(bits(run(*a)), NA_BITS);  // NA data, NA fallback: the element stores NA
    delete a;
    a = block(true, 7);
    EXPECT_EQ(bits(run(*a)), NA_BITS);  // computed with the fallback, but no reference hit: op 1 gives NA
    EXPECT_EQ(GV.data_eq_state, 1);
    EXPECT_EQ(GV.data_eq_hits, 0);
    delete a;
    GV.exog_list = nullptr;
    a = block(false, 0);
    EXPECT_EQ(run(*a), NA + 0.0f);  // no exogenous data: NA used as a value and counted as a hit
    EXPECT_EQ(GV.data_eq_hits, 1);
    delete a;
}

TEST_F(Interp, DataResultIsNaWhenNoReferenceHit) {
    int dummy_list = 1;
    GV.exog_list = &dummy_list;
    float missing[1] = {NA}, present[1] = {3};
    // dest data; fallback 2; 4 plus each reference; op 1.
    struct Case {
        const char *name;
        std::vector<float *> refs;
        bool na;
        float value;
    } cases[] = {
        {"no reference: unchanged", {}, false, 4},
        {"one reference, replaced by the fallback: NA", {missing}, true, 0},
        {"one reference with data: unchanged", {present}, false, 7},
        {"one hit among two references: unchanged", {missing, present}, false, 9},
    };
    for (const Case &c : cases) {
        Code_asm a;
        a.op(OP_DEST_DATA).addr(values).push(2).op(OP_SET_FALLBACK).push(4);
        for (float *r : c.refs) a.op(OP_PUSH_DATA_VAR).addr(r).op(OP_ADD);
        a.op(OP_DATA_RESULT).end();
        float got = run(a);
        if (c.na)
            EXPECT_EQ(bits(got), NA_BITS) << c.name;
        else
            EXPECT_EQ(got, c.value) << c.name;
    }
    GV.exog_list = nullptr;
}

// ------------------------------------------------------------ built-ins
TEST_F(Interp, BuiltinsGetTheirArgumentsInStackOrder) {
    static double got[3];
    interp_builtins.ramp = [](double a, double b, double c) {
        got[0] = a, got[1] = b, got[2] = c;
        return a + b + c;
    };
    Code_asm a;
    a.dest(values).push(1).push(2).push(4).op(OP_RAMP).end();
    EXPECT_EQ(run(a), 7);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 2);
    EXPECT_EQ(got[2], 4);

    // A lookup call: the record of (operand + index register) and x.
    static void *rec;
    char lookups[52 * 4];
    GV.lookups = lookups;
    interp_builtins.table = [](void *r, double x) {
        rec = r;
        return x * 2;
    };
    Code_asm t;
    t.dest(values).push(3).op(OP_INDEX_ADD).num(2).op(OP_TABLE).num(1).end();
    EXPECT_EQ(run(t), 6);
    EXPECT_EQ(rec, lookups + 52 * 3);
    GV.lookups = nullptr;
}

TEST_F(Interp, MissingBuiltinIsReportedAndLeavesThroughTheArmedPoint) {
    Message_capture cap;
    Code_asm a;
    a.dest(values).push(1).push(2).op(OP_PULSE).end();
    EXPECT_EQ(bits(run(a)), NA_BITS);  // no run armed: NA after the report
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, INTERP_MSG_NO_FUNCTION}}));

    values[0] = 0;
    volatile int left = 0;
    ERRV.flt_armed = 1;
    if (sigsetjmp(ERRV.flt_jmp, 1) == 0)
        _eval_eq(a.block());
    else
        left = 1;
    ERRV.flt_armed = 0;
    EXPECT_EQ(left, 1);
    EXPECT_EQ(values[0], 0);  // nothing stored
}

TEST_F(Interp, DelayOpcodesPassTheirArgumentsByMode) {
    static std::vector<double> args;
    static int kind, idx, off;
    interp_builtins.init_pure_delay = [](int k, int i, int o, double d1, double d2, double d3, void *w1, void *) {
        kind = k, idx = i, off = o;
        args = {d1, d2, d3, (double)(uintptr_t)w1};
        return 11.0;
    };
    interp_builtins.store_pure_delay = [](int i, double d1, double d2, double d3, double d4, void *) {
        idx = i;
        args = {d1, d2, d3, d4};
        return 22.0;
    };
    // Queue FIFO initial: (133, idx, off, a2, a1, 0, a0 raw, 0).
    Code_asm init;
    init.dest(values + 6).op(OP_PUSH_WORD).word(0x40).push(2).push(3);
    init.op(OP_QUEUE_FIFO).num(10).num(1).addr(values + 4).end();
    _eval_eq(init.block());
    EXPECT_EQ(values[6], 11);
    EXPECT_EQ(kind, 133);
    EXPECT_EQ(idx, 12);  // base 10 + element 2 of the variable
    EXPECT_EQ(off, 6);
    EXPECT_EQ(args, (std::vector<double>{3, 2, 0, 0x40}));
    // Its dynamic form: (idx, a0, a1, 1, 0).
    Code_asm dyn;
    dyn.dest(values + 5).push(2).push(3).op(OP_QUEUE_FIFO).num(10).num(0).addr(values + 4).end();
    _eval_eq(dyn.block());
    EXPECT_EQ(values[5], 22);
    EXPECT_EQ(idx, 11);
    EXPECT_EQ(args, (std::vector<double>{2, 3, 1, 0}));
    // Op 8 (DELAY pair dynamic code) and op 26 (a level's delay initial).
    Code_asm store;
    store.dest(values).push(5).push(6).op(OP_DELAY_STORE).num(3).addr(values).end();
    _eval_eq(store.block());
    EXPECT_EQ(args, (std::vector<double>{5, 0, 6, 0}));
    Code_asm di;
    di.dest(values).push(1).push(5).push(0).op(OP_DELAY_INIT).num(2).num(3).addr(values).end();
    _eval_eq(di.block());
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(args, (std::vector<double>{1, 5, 0, 0}));
}

TEST_F(Interp, ExternalFunctionsAndTheirFailure) {
    Message_capture cap;
    static int got_n, got_fn;
    EV.ext_dispatch = [](float *a, int n, int fn) {
        got_n = n, got_fn = fn;
        float s = 0;
        for (int i = 0; i < n; i++) s += a[i];
        a[0] = s;
        SS.dest = nullptr;  // a library calling back into the engine
        return 1;
    };
    Code_asm a;
    a.dest(values + 1).push(1).push(2).push(3).op(OP_EXTERNAL).num(3).num(77).num(0).end();
    _eval_eq(a.block());
    EXPECT_EQ(values[1], 6);  // stored through the restored destination
    EXPECT_EQ(got_n, 3);
    EXPECT_EQ(got_fn, 77);
    EV.ext_dispatch = nullptr;
    _eval_eq(a.block());
    EXPECT_EQ(values[1], 1);  // a0 keeps its value
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, INTERP_MSG_EXTERNAL_FAILED}}));
}

// ------------------------------------------------------------ vector code
TEST_F(Interp, VectorReductions) {
    static const int32_t pos[] = {0, 1, 2};
    float x[3] = {1, 2, 3};
    float want[4] = {6, 6, 1, 3};
    for (int kind = 0; kind < 4; kind++) {
        Code_asm a;
        a.op(OP_VECTOR).num(kind).num(5).num(1).num(3);
        a.op(OP_INDEX_VLOOP).num(0).addr(pos).num(1).var(x).end();
        a.dest(values).var(SS.func_results + 5).end();
        EXPECT_EQ(run(a), want[kind]) << kind;
    }
    float na3[3] = {NA, NA, NA};
    Code_asm m;
    m.op(OP_VECTOR).num(2).num(0).num(1).num(3).op(OP_INDEX_VLOOP).num(0).addr(pos).num(1).var(na3).end();
    m.dest(values).var(SS.func_results).end();
    EXPECT_EQ(bits(run(m)), NA_BITS);
}

// A selection: default, action, flags, op 178, condition, op 179, value.
static float run_selection(float *cond, float *val, float action, float flags) {
    static const int32_t pos[] = {0, 1, 2};
    float out = 0;
    Code_asm a;
    a.op(OP_VECTOR).num(4).num(0).num(1).num(3);
    a.push(-5).push(action).push(flags).jump(OP_VRESTART, "vend");
    a.op(OP_INDEX_VLOOP).num(0).addr(pos).num(1).var(cond).op(OP_VFILTER);
    a.op(OP_INDEX_VLOOP).num(0).addr(pos).num(1).var(val).label("vend").end();
    a.dest(&out).var(SS.func_results).end();
    _eval_eq(a.block());
    return out;
}

TEST_F(Interp, VectorSelection) {
    float val[3] = {5, 7, 9};
    float c1[3] = {0, 1, 0}, c2[3] = {1, 1, 0}, c0[3] = {0, 0, 0}, c3[3] = {0, 2, 0};
    EXPECT_EQ(run_selection(c1, val, 0, 0), 7);
    EXPECT_EQ(run_selection(c2, val, 4, 0), 6);
    EXPECT_EQ(run_selection(c0, val, 0, 0), -5);
    EXPECT_EQ(run_selection(c3, val, 0, 0), 14);
    EXPECT_EQ(run_selection(c2, val, 2, 0), 5);
    EXPECT_EQ(run_selection(c2, val, 3, 0), 7);
    static int reported[3];
    interp_builtins.vselect_error = [](int action, int flags, int count) {
        reported[0] = action, reported[1] = flags, reported[2] = count;
    };
    run_selection(c0, val, 0, 1);
    EXPECT_EQ(reported[2], 0);
    EXPECT_EQ(reported[1], 1);
    run_selection(c2, val, 0, 2);
    EXPECT_EQ(reported[2], 2);
}

TEST_F(Interp, VectorDataReferenceWithNaFallbackMakesTheResultNa) {
    static const int32_t pos[] = {0, 1, 2};
    float x[3] = {1, NA, 3};
    SS.fallback = NA;
    Code_asm a;
    a.op(OP_VECTOR).num(0).num(0).num(1).num(3);
    a.op(OP_INDEX_VLOOP).num(0).addr(pos).num(1).op(OP_PUSH_DATA_VAR_V).addr(x).end();
    a.dest(values).var(SS.func_results).end();
    EXPECT_EQ(bits(run(a)), NA_BITS);
    SS.fallback = 10;
    EXPECT_EQ(run(a), 14);
}

TEST_F(Interp, NestedVectorFunctionSeesTheEquationLoops) {
    static const int32_t pos[] = {0, 1};
    float m[4] = {1, 2, 30, 40};  // m[i, j], i the equation loop
    // y[i] = SUM(m[i, !j]) with the inner sum computed inside another sum
    // over a one-element loop: the inner code indexes with op 91.
    Code_asm a({2});
    a.index_loop(0, pos, 1).dest(values);
    a.op(OP_VECTOR).num(0).num(1).num(1).num(1);
    a.op(OP_VECTOR).num(0).num(0).num(1).num(2);
    a.index_loop(0, pos, 2).op(OP_INDEX_VLOOP).num(0).addr(pos).num(1).var(m).end();
    a.var(SS.func_results).end();
    a.var(SS.func_results + 1).end();
    _eval_eq(a.block());
    EXPECT_EQ(values[0], 3);
    EXPECT_EQ(values[1], 70);
}

TEST_F(Interp, MainOnlyOpcodeInVectorCodeIsReported) {
    Message_capture cap;
    static const int32_t pos[] = {0, 1};
    float x[2] = {1, 2};
    Code_asm a;
    a.op(OP_VECTOR).num(0).num(0).num(1).num(2);
    a.op(OP_INDEX_VLOOP).num(0).addr(pos).num(1).var(x).word(OP_TEST_HOLDS).end();
    a.dest(values).var(SS.func_results).end();
    EXPECT_EQ(run(a), 3);
    auto msgs = cap.messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].text.rfind("Unrecognized interpreter command in vector", 0), 0u);
}

// ------------------------------------------------------------ sets
int g_passes, g_final;
TEST_F(Interp, SimultaneousSetRunsUntilConvergenceAtMostAHundredPasses) {
    Code_asm m1;
    m1.dest(values + 1).var(values + 1).push(1).op(OP_ADD).end();
    std::vector<Code_word *> list = {(Code_word *)m1.block(), nullptr};
    Code_asm set;
    set.op(OP_SIMULTANEOUS).addr(list.data()).end();
    g_passes = 0;
    g_final = 0;
    interp_builtins.compare_simult_values = [](int mode) {
        if (mode == 1) g_passes++;
        if (mode == -1) g_final++;
        return mode == 0 && g_passes == 3 ? 1 : 0;
    };
    values[0] = 55;
    _eval_eq(set.block());
    EXPECT_EQ(values[1], 3);
    EXPECT_EQ(values[0], 55);  // the set block stores nothing itself
    EXPECT_EQ(g_final, 0);
    interp_builtins.compare_simult_values = [](int mode) {
        if (mode == 1) g_passes++;
        if (mode == -1) g_final++;
        return 0;
    };
    g_passes = 0;
    values[1] = 0;
    _eval_eq(set.block());
    EXPECT_EQ(g_passes, 100);
    EXPECT_EQ(g_final, 1);
    EXPECT_EQ(values[1], 100);
}

TEST_F(Interp, SolveLoopRunsTheFirstBlockWithTheRestAsTheCurrentLoop) {
    static uintptr_t **seen;
    // The root finder (op 22) runs the rest of the loop and keeps SS.dest.
    interp_builtins.find_zero = [](void *, void *, void *, void *, void *, double, double, double, double,
                                   double) {
        seen = SS.curloop_list;
        return (double)kestro_execute_curloop();
    };
    Code_asm first, second;
    first.dest(values);
    for (int i = 0; i < 10; i++) first.push(0);
    first.op(OP_FIND_ZERO).end();
    second.dest(values + 1).push(9).end();
    std::vector<Code_word *> list = {(Code_word *)first.block(), (Code_word *)second.block(), nullptr};
    Code_asm set;
    set.op(OP_SOLVE_LOOP).addr(list.data()).end();
    _eval_eq(set.block());
    EXPECT_EQ(seen, (uintptr_t **)list.data() + 1);
    EXPECT_EQ(values[0], 1);  // kestro_execute_curloop ran the rest: 1
    EXPECT_EQ(values[1], 9);
    EXPECT_EQ(SS.curloop_list, nullptr);
}

TEST_F(Interp, CodeCheckMeasuresDepthAndRefusesBadCode) {
    Code_asm ok;
    ok.dest(values).push(1).push(2).push(3).op(OP_MUL).op(OP_ADD).end();
    Code_check c = code_check_block(ok.block(), (int)ok.words().size());
    EXPECT_TRUE(c.ok) << c.reason;
    EXPECT_EQ(c.max_depth, 3);

    Code_asm ife;
    ife.dest(values).push(1).jump(OP_JUMP_IF_ZERO, "e").push(2).jump(OP_JUMP, "x").label("e").push(3).label("x").end();
    c = code_check_block(ife.block(), (int)ife.words().size());
    EXPECT_TRUE(c.ok) << c.reason;
    EXPECT_EQ(c.max_depth, 1);

    // The deepest stack before the first jump counts too, and a fault after
    // straight code is found with the stack that code left.
    Code_asm deep_first;
    deep_first.dest(values).push(1).push(2).push(3).op(OP_MUL).op(OP_ADD);
    deep_first.jump(OP_JUMP_IF_ZERO, "e").push(2).jump(OP_JUMP, "x").label("e").push(3).label("x").end();
    c = code_check_block(deep_first.block(), (int)deep_first.words().size());
    EXPECT_TRUE(c.ok) << c.reason;
    EXPECT_EQ(c.max_depth, 3);
    Code_asm under_after_jump;
    under_after_jump.dest(values).push(1).push(2).jump(OP_JUMP_IF_ZERO, "e").op(OP_ADD).label("e").end();
    c = code_check_block(under_after_jump.block(), (int)under_after_jump.words().size());
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.bad_word, 9);  // after the header (1 word), the destination, two pushes and the jump (2 each)
    EXPECT_STREQ(c.reason, "instruction takes more values than the stack holds");

    Code_asm under;
    under.dest(values).push(1).op(OP_ADD).end();
    EXPECT_FALSE(code_check_block(under.block(), (int)under.words().size()).ok);

    Code_asm deep;
    deep.dest(values);
    for (int i = 0; i < 100; i++) deep.push(1);
    for (int i = 0; i < 99; i++) deep.op(OP_ADD);
    deep.end();
    c = code_check_block(deep.block(), (int)deep.words().size());
    EXPECT_FALSE(c.ok);
    EXPECT_STREQ(c.reason, "value stack deeper than its 99 slots");

    Code_asm unknown;
    unknown.dest(values).push(1).word(300).end();
    EXPECT_FALSE(code_check_block(unknown.block(), (int)unknown.words().size()).ok);

    Code_asm uneven;  // an IF whose branches leave different depths
    uneven.dest(values).push(1).jump(OP_JUMP_IF_ZERO, "e").push(2).push(2).jump(OP_JUMP, "x");
    uneven.label("e").push(3).label("x").end();
    EXPECT_FALSE(code_check_block(uneven.block(), (int)uneven.words().size()).ok);
}

}  // namespace
