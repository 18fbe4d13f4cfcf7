// The peephole pass's choice of form for the first instruction of a
// block, against a plain search of the forms table: for every sequence of
// up to four instructions from the letters the shapes use, the pass marks
// the form a search over all forms gives, the longest whose shape the code
// spells, and a destination's form only where it covers the form of the
// instruction after it; no form where none applies.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/codegen/code_block.h"
#include "tests/engine/code_asm.h"

namespace {

// The opcodes of a plain instruction sequence, one per instruction.
using Letters = std::vector<int>;

bool spells(const Fused_form &f, const Letters &code, size_t from) {
    int nth = 0;
    size_t at = from;
    for (const char *c = f.shape; *c; c++, at++) {
        const uintptr_t want = shape_opcode(*c, f.operation[0], f.operation[1], *c == 'o' ? nth++ : 0);
        if (at >= code.size() || (uintptr_t)code[at] != want) return false;
    }
    return true;
}

// The forms the code spells from an instruction that reads nothing from
// the register, longest first.
std::vector<int> spelled_from(const Letters &code, size_t from) {
    std::vector<int> found;
    for (int f = 0; f < FUSED_FORM_COUNT; f++)
        if (!(FUSED_FORMS[f].properties & FP_READS_REGISTER) && spells(FUSED_FORMS[f], code, from)) found.push_back(f);
    std::stable_sort(found.begin(), found.end(),
                     [](int a, int b) { return strlen(FUSED_FORMS[a].shape) > strlen(FUSED_FORMS[b].shape); });
    return found;
}

// The form the first instruction should get, or -1.
int expected_form(const Letters &code) {
    const std::vector<int> here = spelled_from(code, 0);
    const std::vector<int> after = spelled_from(code, 1);
    for (int f : here) {
        if (code[0] != OP_DEST) return f;
        const int destination_words = 2;
        if (after.empty() || FUSED_FORMS[after[0]].plain_words <= FUSED_FORMS[f].plain_words - destination_words)
            return f;
    }
    return -1;
}

TEST(Peephole_choice, EverySequenceGetsTheFormASearchOfTheTableGives) {
    std::vector<int> letters = {OP_DEST, OP_PUSH_VAR, OP_PUSH_CONST, OP_END, OP_NEG};
    for (int op : {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MIN, OP_MAX, OP_EQ, OP_NE, OP_LT, OP_LE, OP_GT, OP_GE})
        letters.push_back(op);
    float cell[2] = {1.0f, 2.0f};
    std::vector<bool> seen(FUSED_FORM_COUNT);
    std::vector<size_t> pick;
    for (size_t length = 1; length <= 4; length++) {
        pick.assign(length, 0);
        for (;;) {
            Letters code;
            for (size_t k : pick) code.push_back(letters[k]);
            if (code.back() != OP_END) code.push_back(OP_END);
            Code_asm a;
            for (size_t k = 0; k < code.size(); k++) {
                if (code[k] == OP_END) {
                    a.end();
                    break;  // the end word closes the block
                }
                if (code[k] == OP_DEST) a.dest(cell);
                else if (code[k] == OP_PUSH_VAR) a.var(cell + 1);
                else if (code[k] == OP_PUSH_CONST) a.push(0.5f);
                else a.op(code[k]);
            }
            std::vector<Code_word> block = a.words();
            const Code_word plain_first = block[1];
            code_fuse_block(block.data());
            const int want = expected_form(code);
            const Code_word want_word = want >= 0 ? (Code_word)FUSED_FORMS[want].fused : plain_first;
            std::string spelled;
            for (int op : code) spelled += std::to_string(op) + " ";
            ASSERT_EQ(block[1], want_word) << "code " << spelled;
            if (want >= 0) seen[(size_t)want] = true;
            size_t k = 0;
            while (k < length && ++pick[k] == letters.size()) pick[k++] = 0;
            if (k == length) break;
        }
    }
    // Every form the pass chooses without a run before it was met.
    for (int f = 0; f < FUSED_FORM_COUNT; f++)
        EXPECT_EQ(seen[(size_t)f], !(FUSED_FORMS[f].properties & FP_READS_REGISTER)) << "form " << f;
}

}  // namespace

// The pass writes again what it wrote for an earlier block of the same
// instructions: blocks that differ only in where a jump lands must still
// get each their own forms. A run entered from one that keeps its value
// reads the register only where no jump lands between the two.
TEST(Peephole_choice, BlocksThatDifferOnlyInWhereAJumpLandsGetEachTheirOwnForms) {
    float cell[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    auto block = [&](bool lands_between) {
        Code_asm a;
        a.dest(cell).var(cell + 1).jump(OP_AND_SKIP, "target");
        a.var(cell + 2).var(cell + 3).op(OP_ADD);  // keeps its value
        if (lands_between) a.label("target");
        a.push(2.0f).op(OP_MUL);  // from the register, unless the jump lands here
        if (!lands_between) a.label("target");
        a.end();
        return a.words();
    };
    const size_t second_run = 1 + 11;  // the header, then dest, var, the jump, var, var, add
    for (int round = 0; round < 2; round++)
        for (bool lands_between : {true, false}) {
            std::vector<Code_word> code = block(lands_between);
            ASSERT_TRUE(code_check_block(code.data(), (int)code.size()).ok);
            ASSERT_EQ(code[second_run], (Code_word)OP_PUSH_CONST);
            code_fuse_block(code.data());
            const Fused_form *form = fused_form(code[second_run]);
            ASSERT_NE(form, nullptr) << "round " << round;
            EXPECT_EQ((form->properties & FP_READS_REGISTER) != 0, !lands_between)
                << "round " << round << (lands_between ? ", the jump lands on the run" : ", the jump lands after it");
        }
}

// Generated code is checked and fused in one go, and code of a shape met
// before takes the verdict kept for the shape. Each row is a block that
// passes and one with the same opcodes at the same places that the checker
// refuses for what else it reads: an operand that sets the stack effect,
// a vector block's header, or the end of the words. Each block is given
// twice, so the second of each is served by whatever the first kept.
TEST(Peephole_choice, CodeShapedLikeAPassedBlockIsStillRefusedForWhatElseTheCheckerReads) {
    float cell[2] = {1.0f, 2.0f};
    int32_t positions[2] = {0, 1};
    auto external = [&](int arguments) {
        Code_asm a;
        a.dest(cell).push(1.0f).op(OP_EXTERNAL).num(arguments).num(0).num(0).end();
        return a.words();
    };
    auto sum = [&](int kind) {
        Code_asm a;
        a.vector(kind, 0, {2}).vector_loop(0, positions, 1).var(cell).end();
        a.dest(cell).var(cell + 1).end();
        return a.words();
    };
    auto plain = [&](int words_cut) {
        Code_asm a;
        a.dest(cell).var(cell + 1).push(2.0f).op(OP_MUL).end();
        std::vector<Code_word> w = a.words();
        w.resize(w.size() - (size_t)words_cut);
        return w;
    };
    const struct {
        const char *what;
        std::vector<Code_word> passes, refused;
    } rows[] = {
        {"an external function's argument count", external(1), external(3)},
        {"a vector block's kind", sum(0), sum(7)},
        {"the end word cut off", plain(0), plain(1)},
        {"an operand cut off", plain(0), plain(2)},
    };
    auto take = [](size_t words) { return new Code_word[words]; };
    for (const auto &row : rows) {
        for (int round = 0; round < 2; round++) {
            std::vector<Code_word> fused = row.passes;
            const Code_check plain_check = code_check_block(fused.data(), (int)fused.size());
            code_fuse_block(fused.data());
            Code_word *copy = nullptr;
            const Code_check c = code_check_and_fuse(row.passes.data(), (int)row.passes.size(), take, &copy);
            ASSERT_TRUE(c.ok) << row.what;
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(c.max_depth, plain_check.max_depth) << row.what;
            EXPECT_TRUE(std::equal(fused.begin(), fused.end(), copy)) << row.what << ": the fused words";
            delete[] copy;
        }
        for (int round = 0; round < 2; round++) {
            Code_word *copy = nullptr;
            const Code_check c = code_check_and_fuse(row.refused.data(), (int)row.refused.size(), take, &copy);
            EXPECT_FALSE(c.ok) << row.what << ", round " << round;
            EXPECT_EQ(copy, nullptr);
            EXPECT_STREQ(c.reason, code_check_block(row.refused.data(), (int)row.refused.size()).reason) << row.what;
        }
    }
}
