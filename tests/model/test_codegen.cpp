// Code generation: a table of equations compiled and dumped without
// addresses, compared with golden dumps in fixtures/code/ (set
// KES_UPDATE_GOLDEN=1 to rewrite them); compiled code run through the
// interpreter; the stack-depth refusal; and the driver's section lists.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/interp.h"
#include "model/codegen/codegen.h"
#include "model/store/function_table.h"
#include "model/codegen/opcode_args.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "tests/engine/code_asm.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"

namespace {

constexpr int MSG_CODE_REFUSED_TEXT = 773;  // level 5: element name, reason

// An equation tree in the stored form: an operator holds its left operand
// as first child and its right operand as next sibling; a variable's
// subscripts follow it as siblings; a call's argument list is its sibling.
struct T;
using P = std::shared_ptr<T>;
struct T {
    uint16_t kind;
    uint32_t value = 0;
    P child, next;
};
P node(uint16_t kind, uint32_t value = 0) {
    P p = std::make_shared<T>();
    p->kind = kind;
    p->value = value;
    return p;
}
P num(float f) { return node(NK_NUMBER, __builtin_bit_cast(uint32_t, f)); }
P bin(uint16_t kind, P l, P r) {
    P n = node(kind);
    n->child = l;
    n->next = r;
    return n;
}
P un(uint16_t kind, P x) {
    P n = node(kind);
    n->child = x;
    return n;
}
P commas(std::vector<P> args) {
    P head = args[0];
    for (size_t i = 1; i < args.size(); i++) head = bin(NK_COMMA, head, args[i]);
    return head;
}
void flatten(const P &n, std::vector<Node_spec> &out) {
    size_t me = out.size();
    out.push_back({n->kind, 0, n->value});
    if (n->child) {
        out[me].child = (uint32_t)(out.size() - me);
        flatten(n->child, out);
    }
    if (n->next) {
        out[me].next = (int16_t)(out.size() - me);
        flatten(n->next, out);
    }
}

class Codegen : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        memset(values, 0, sizeof values);
        memset(rates, 0, sizeof rates);
        GV.values = values;
        GV.rates = rates;
        GV.running = 0;
        GV.msg_count[5] = 0;
        GV.run_pool = _blk_start(64000);
        memset(&interp_builtins, 0, sizeof interp_builtins);
        b.subscript_range("r", {"a1", "a2", "a3"});
        b.subscript_range("s", {"s1", "s2"});
        slot = 1;
    }
    void TearDown() override {
        GV.values = GV.rates = nullptr;
        GV.model = nullptr;
        eq_code_reset();
        if (GV.run_pool) blk_clear(GV.run_pool);
        GV.run_pool = nullptr;
    }
    uint32_t var(const char *name, uint8_t type, std::initializer_list<const char *> subs = {}) {
        b.symbol(name, type);
        uint32_t count = 1;
        if (subs.size()) {
            b.subscripts(subs);
            for (const char *r : subs) count *= strcmp(r, "r") == 0 ? 3 : 2;
        }
        b.value_off(slot);
        slot += count;
        return b.current();
    }
    uint32_t fn(const char *name) {
        return builtin_function_symbol(b.table(), builtin_function_by_name(name));
    }
    P ref(const char *name, std::vector<const char *> subs = {}) {
        P n = node(NK_NAME, b.sym(name));
        P cur = n;
        for (const char *s : subs) {
            bool vector = s[strlen(s) - 1] == '!';
            std::string nm(s, vector ? strlen(s) - 1 : strlen(s));
            cur->next = node(vector ? NK_VSUB : NK_NAME, b.sym(nm.c_str()));
            cur = cur->next;
        }
        return n;
    }
    P call(const char *name, std::vector<P> args) {
        uint32_t f = fn(name);
        P n = node(symbol_at(b.table(), f)->type, f);
        n->next = commas(args);
        return n;
    }
    void equation(const char *name, uint16_t kind, P lhs, P rhs) {
        b.symbol(name, symbol_at(b.table(), b.sym(name))->type);
        std::vector<Node_spec> nodes;
        P root = node(kind);
        root->child = lhs;
        root->next = rhs;
        flatten(root, nodes);
        b.equation(nodes);
    }
    Block_slot finish() {
        b.slots(0, slot, std::vector<float>(slot, 0.0f), std::vector<uint8_t>(slot, 0));
        b.finish();
        GV.model = (void *)b.table();
        return b.table();
    }
    // Compiles symbol name and dumps the code of its first equation.
    std::string compile(const char *name) {
        Block_slot st = b.table();
        _ready_sym(st);
        _crt_subvec(st);
        uint32_t s = b.sym(name);
        _crt_instr(st, s);
        Eq_record *r = eq_record_at(st, symbol_at(st, s)->first_eq);
        Eq_code_pair *c = eq_code_of(r);
        if (!c || !c->code) return "(no code)\n";
        std::string out = code_dump(st, c->code);
        if (c->pair) out += "initial:\n" + code_dump(st, c->initial);
        return out;
    }
    void golden(const std::string &name, const std::string &dump) {
        std::string path = std::string(KES_TEST_DATA) + "/fixtures/code/" + name + ".txt";
        if (getenv("KES_UPDATE_GOLDEN")) {
            write_file_bytes(path, dump);
            return;
        }
        EXPECT_EQ(dump, read_file_bytes(path)) << "golden " << path;
    }

    Model_builder b{"codegen.kmf"};
    float values[200];
    float rates[200];
    uint32_t slot;
};

TEST_F(Codegen, GoldenDumpsOfEquationKinds) {
    var("a", SYM_CONSTANT);
    var("b", SYM_CONSTANT);
    var("c", SYM_AUX);
    var("d", SYM_AUX);
    var("x", SYM_AUX, {"r"});
    var("z", SYM_AUX, {"r"});
    var("m", SYM_AUX, {"r", "s"});
    var("n", SYM_AUX, {"s"});
    var("lv", SYM_LEVEL);
    var("pre", SYM_AUX);
    var("cmp", SYM_AUX);
    var("cond", SYM_AUX);
    var("xz", SYM_AUX);
    var("ex", SYM_AUX, {"r"});
    var("total", SYM_AUX);
    var("pick", SYM_AUX);
    var("look", SYM_AUX);
    var("st", SYM_LEVEL);
    // The lookup's record is the third of the model's three.
    b.symbol("tab", SYM_LOOKUP).lookup({0, 1}, {0, 1}).lookup({0, 1}, {0, 1}).lookup({0, 1}, {0, 1});
    finish();

    // pre = a + b * c - d / 2 ^ a
    equation("pre", NK_AUX, ref("pre"),
             bin(NK_SUB, bin(NK_ADD, ref("a"), bin(NK_MUL, ref("b"), ref("c"))),
                 bin(NK_DIV, ref("d"), bin(NK_POW, num(2), ref("a")))));
    // cmp = a > 1 :AND: b <= 2 :OR: :NOT: c = 3
    equation("cmp", NK_AUX, ref("cmp"),
             bin(NK_OR, bin(NK_AND, bin(NK_GT, ref("a"), num(1)), bin(NK_LE, ref("b"), num(2))),
                 un(NK_NOT, bin(NK_EQ, ref("c"), num(3)))));
    // cond = IF THEN ELSE(a > 0, b, -c)
    equation("cond", NK_AUX, ref("cond"),
             call("IF THEN ELSE", {bin(NK_GT, ref("a"), num(0)), ref("b"), un(NK_NEG, ref("c"))}));
    // xz = XIDZ(a, b, 7)
    equation("xz", NK_AUX, ref("xz"), call("XIDZ", {ref("a"), ref("b"), num(7)}));
    // z[r] = x[r] * 2 ; m[r, s] = x[r] + n[s] ; ex[r] :EXCEPT: [a2] = z[a3]
    equation("z", NK_AUX, ref("z", {"r"}), bin(NK_MUL, ref("x", {"r"}), num(2)));
    equation("m", NK_AUX, ref("m", {"r", "s"}), bin(NK_ADD, ref("x", {"r"}), ref("n", {"s"})));
    {
        P entry = node(NK_SUBSCRIPTED, 0);
        entry->next = node(NK_NAME, b.sym("a2"));
        equation("ex", NK_AUX, bin(NK_EXCEPT, ref("ex", {"r"}), entry), ref("z", {"a3"}));
    }
    // total = SUM(m[r!, s!]) + 1
    {
        P sum = node(NK_VCALL, fn("SUM"));
        sum->next = ref("m", {"r!", "s!"});
        equation("total", NK_AUX, ref("total"), bin(NK_ADD, sum, num(1)));
    }
    // pick = VECTOR SELECT(x[r!] > 1, z[r!], 0, 0, 0)
    {
        P sel = node(NK_SELECT, fn("VECTOR SELECT"));
        sel->next = commas({bin(NK_GT, ref("x", {"r!"}), num(1)), ref("z", {"r!"}), num(0), num(0), num(0)});
        equation("pick", NK_AUX, ref("pick"), sel);
    }
    // look = tab(a * 2)
    equation("look", NK_AUX, ref("look"), bin(NK_LOOKUP_CALL, ref("tab"), bin(NK_MUL, ref("a"), num(2))));
    // lv = INTEG(c - d, a)
    equation("lv", NK_LEVEL, ref("lv"), bin(NK_INTEG, bin(NK_SUB, ref("c"), ref("d")), ref("a")));
    // st = DELAY MATERIAL(c, 3, a, 0): dynamic pair and initial values
    equation("st", NK_LEVEL, ref("st"),
             bin(NK_DELAY_MATERIAL, bin(NK_COMMA3, ref("c"), num(3)), bin(NK_COMMA, ref("a"), num(0))));

    struct {
        const char *sym, *file;
    } table[] = {
        {"pre", "arithmetic"}, {"cmp", "logic"},         {"cond", "if_then_else"}, {"xz", "xidz"},
        {"z", "subscripted"},  {"m", "two_loops"},       {"ex", "except"},          {"total", "vector_sum"},
        {"pick", "vector_select"}, {"look", "lookup"},   {"lv", "level"},           {"st", "delay_material"},
    };
    for (auto &t : table) golden(t.file, compile(t.sym));
}

TEST_F(Codegen, CompiledCodeComputesItsEquations) {
    var("a", SYM_CONSTANT);
    var("x", SYM_AUX, {"r"});
    var("z", SYM_AUX, {"r"});
    var("m", SYM_AUX, {"r", "s"});
    var("n", SYM_AUX, {"s"});
    var("total", SYM_AUX);
    var("cond", SYM_AUX);
    finish();
    equation("z", NK_AUX, ref("z", {"r"}), bin(NK_MUL, ref("x", {"r"}), num(2)));
    equation("m", NK_AUX, ref("m", {"r", "s"}), bin(NK_ADD, ref("x", {"r"}), ref("n", {"s"})));
    {
        P sum = node(NK_VCALL, fn("SUM"));
        sum->next = ref("m", {"r!", "s!"});
        equation("total", NK_AUX, ref("total"), sum);
    }
    equation("cond", NK_AUX, ref("cond"), call("IF THEN ELSE", {bin(NK_GT, ref("a"), num(0)), num(10), num(20)}));
    Block_slot st = b.table();
    _ready_sym(st);
    _crt_subvec(st);
    for (const char *s : {"z", "m", "total", "cond"}) _crt_instr(st, b.sym(s));
    auto run = [&](const char *name) {
        _eval_eq(eq_code_of(eq_record_at(st, symbol_at(st, b.sym(name))->first_eq))->code);
    };
    auto at = [&](const char *name) { return values + symbol_at(st, b.sym(name))->value_off; };
    float *x = at("x"), *n = at("n");
    x[0] = 1, x[1] = 2, x[2] = 3;
    n[0] = 10, n[1] = 20;
    run("z");
    run("m");
    run("total");
    EXPECT_EQ(at("z")[2], 6);
    EXPECT_EQ(at("m")[1 * 2 + 1], 22);  // m[a2, s2]
    EXPECT_EQ(*at("total"), 2 * (1 + 2 + 3) + 3 * (10 + 20));
    *at("a") = -1;
    run("cond");
    EXPECT_EQ(*at("cond"), 20);
}

TEST_F(Codegen, ExpressionDeeperThanTheStackIsRefused) {
    var("a", SYM_CONSTANT);
    var("deep", SYM_AUX);
    var("fine", SYM_AUX);
    finish();
    // a + (a + (a + ... )) nested 120 deep: every left operand waits.
    P e = ref("a");
    for (int i = 0; i < 120; i++) e = bin(NK_ADD, ref("a"), un(NK_PAREN, e));
    equation("deep", NK_AUX, ref("deep"), e);
    P f = ref("a");
    for (int i = 0; i < 97; i++) f = bin(NK_ADD, ref("a"), un(NK_PAREN, f));
    equation("fine", NK_AUX, ref("fine"), f);
    Message_capture cap;
    EXPECT_EQ(compile("deep"), "(no code)\n");
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, INTERP_MSG_STACK_DEPTH}}));
    cap.clear();
    EXPECT_NE(compile("fine"), "(no code)\n");
    EXPECT_TRUE(cap.numbers().empty());
}

TEST_F(Codegen, FunctionNumberThatIsNoInstructionIsRefused) {
    // A damaged model may give a function any number. Words that only the
    // passes after the checker write pass the checker as their first plain
    // instruction (here an operator, after MAX's two operands), and the
    // interpreter would then run them as those forms: such a call is
    // refused, as is any number past them.
    var("a", SYM_CONSTANT);
    var("y", SYM_AUX);
    finish();
    equation("y", NK_AUX, ref("y"), call("MAX", {ref("a"), ref("a")}));
    const uint32_t max_fn = fn("MAX");
    EXPECT_NE(compile("y"), "(no code)\n");
    for (uint32_t number : {(uint32_t)OPF_END_ADD, (uint32_t)OPF_END_A_MUL, (uint32_t)OPP_END_SUB,
                            (uint32_t)OPS_V_END_A_DIV, (uint32_t)OPP_CHAIN_END, 0x10000u + OP_ADD, 0xFFFFFFFFu}) {
        symbol_at(b.table(), max_fn)->value_off = number;
        Message_capture cap;
        EXPECT_EQ(compile("y"), "(no code)\n") << number;
        ASSERT_EQ(cap.numbers().size(), 1u) << number;
        EXPECT_EQ(cap.numbers()[0].first, 5) << number;
    }
}

// Every function of the table, compiled as the generator compiles a call
// (the left side of a kind-65 equation first, then the lookup arguments,
// the vector arguments and the rest), hands its opcode as many arguments
// as it takes, raw exactly where it takes them raw.
TEST(Function_table, EveryDescriptorPassesItsArgumentsAsItsOpcodeTakesThem) {
    int checked = 0;
    for (int i = 0; i < builtin_function_count(); i++) {
        const Builtin_function *f = builtin_function_at(i);
        // Choices and guarded divisions compile to jumps; vector functions
        // to vector blocks.
        if (f->type == FN_VECTOR || f->type == FN_SELECT) continue;
        if (f->number == 23 || f->number == 82 || f->number == 83 || f->number == 84) continue;
        const bool delay = f->type == FN_DELAY_LEVEL || f->type == FN_DELAY_AUX;
        for (int initial = 0; initial < (delay ? 2 : 1); initial++) {
            int n = f->n_args, lookups = f->lookup_args + f->lookup_args2, vectors = f->vector_args;
            if (delay) {
                n = initial ? f->word44 : f->n_args;
                lookups = initial ? f->lookup_args : f->lookup_args2;
                vectors = initial ? f->vector_args >> 4 : f->vector_args & 7;
            }
            if (f->type != FN_PLAIN && !delay) n += 2;  // the two optional arguments
            uint16_t raw = 0;
            int a = 0;
            if (f->flags & FNF_LHS_DEST) raw |= 1u << a++;
            // MESSAGE's text is an ordinary argument: a quoted text compiles
            // to its address by itself.
            if (f->number == OP_MESSAGE) raw |= 1;
            for (int k = 0; k < lookups + vectors; k++) raw |= (uint16_t)(1u << a++);
            const Opcode_args want = opcode_args(f->number, initial != 0);
            EXPECT_EQ(want.taken, n) << f->name << (initial ? " (initial)" : "");
            EXPECT_EQ(want.raw, raw) << f->name << (initial ? " (initial)" : "");
            checked++;
        }
    }
    EXPECT_GT(checked, 100);
}

// The checker follows raw words (addresses) through the stack: one may
// only reach an argument taken raw, and such an argument takes nothing else.
TEST(Code_checker, RawWordsReachOnlyArgumentsTakenRaw) {
    float values[4] = {0, 0, 0, 0};
    float *v = values;
    struct Case {
        const char *what;
        bool ok;
        std::function<void(Code_asm &)> body;
    };
    const Case cases[] = {
        {"lookup to a lookup function", true,
         [&](Code_asm &a) { a.op(OP_PUSH_LOOKUP).num(0).push(1).op(OP_LOOKUP_FORWARD); }},
        {"value to a lookup function", false, [&](Code_asm &a) { a.var(v).push(1).op(OP_LOOKUP_FORWARD); }},
        {"lookup added to a value", false, [&](Code_asm &a) { a.op(OP_PUSH_LOOKUP).num(0).push(1).op(OP_ADD); }},
        {"text stored as the result", false, [&](Code_asm &a) { a.op(OP_PUSH_WORD).addr(v); }},
        {"quantity as a value", true,
         [&](Code_asm &a) {
             for (int k = 0; k < 3; k++) a.op(OP_PUSH_VECARG).num(k).addr(v);
             a.var(v + 1).op(OP_ALLOCATE_AVAILABLE);
         }},
        {"quantity as an address", false,
         [&](Code_asm &a) {
             for (int k = 0; k < 4; k++) a.op(OP_PUSH_VECARG).num(k).addr(v);
             a.op(OP_ALLOCATE_AVAILABLE);
         }},
        {"direction as an address", false,
         [&](Code_asm &a) {
             for (int k = 0; k < 3; k++) a.op(OP_PUSH_VECARG).num(k).addr(v);
             a.op(OP_VECTOR_SORT_ORDER);
         }},
        {"address on one branch, value on the other", false,
         [&](Code_asm &a) {
             a.var(v).jump(OP_JUMP_IF_ZERO, "else").op(OP_PUSH_LOOKUP).num(0).jump(OP_JUMP, "join");
             a.label("else").push(2).label("join").push(1).op(OP_LOOKUP_FORWARD);
         }},
        {"value to a lookup function after a branch", false,
         [&](Code_asm &a) {
             a.var(v).jump(OP_JUMP_IF_ZERO, "else").push(1).jump(OP_JUMP, "join");
             a.label("else").push(2).label("join").push(1).op(OP_LOOKUP_FORWARD);
         }},
        {"lookup on both branches", true,
         [&](Code_asm &a) {
             a.var(v).jump(OP_JUMP_IF_ZERO, "else").op(OP_PUSH_LOOKUP).num(0).jump(OP_JUMP, "join");
             a.label("else").op(OP_PUSH_LOOKUP).num(1).label("join").push(1).op(OP_LOOKUP_FORWARD);
         }},
        {"queue to a queue's initial form", true,
         [&](Code_asm &a) {
             a.op(OP_PUSH_VECARG).num(0).addr(v).push(1).push(2);
             a.op(OP_QUEUE_FIFO).num(0).num(1).addr(v);
         }},
        {"queue to a queue's dynamic form", false,
         [&](Code_asm &a) { a.op(OP_PUSH_VECARG).num(0).addr(v).push(1).op(OP_QUEUE_FIFO).num(0).num(0).addr(v); }},
        // Step tests against a stored run take its name and the variable
        // raw; a checking form also rewrites the compared value below its
        // arguments, which must be there and be a value.
        {"run and variable to a forcing step test", true,
         [&](Code_asm &a) {
             a.op(OP_PUSH_WORD).addr(v).op(OP_PUSH_VECARG).num(0).addr(v).push(1).push(2).push(3);
             a.op(OP_PTEST_STEP_107).addr(v);
         }},
        {"value for the run of a step test", false,
         [&](Code_asm &a) {
             a.push(0).op(OP_PUSH_VECARG).num(0).addr(v).push(1).push(2).push(3).op(OP_PTEST_STEP_107).addr(v);
         }},
        {"checking step test under its compared value", true,
         [&](Code_asm &a) {
             a.var(v).op(OP_PUSH_WORD).addr(v).op(OP_PUSH_VECARG).num(0).addr(v);
             a.push(0).push(1).push(2).push(3).op(OP_PTEST_CHECK_108).addr(v).op(OP_GT);
         }},
        {"checking step test with nothing below", false,
         [&](Code_asm &a) { a.push(0).push(1).push(2).push(3).push(4).op(OP_PTEST_CHECK_116).addr(v); }},
        {"checking step test over an address", false,
         [&](Code_asm &a) {
             a.op(OP_PUSH_LOOKUP).num(0).push(0).push(1).push(2).push(3).push(4).op(OP_PTEST_CHECK_116).addr(v);
             a.op(OP_LOOKUP_FORWARD);
         }},
    };
    for (const Case &c : cases) {
        Code_asm a;
        a.dest(v);
        c.body(a);
        a.end();
        std::vector<Code_word> &w = a.words();
        Code_check r = code_check_block(w.data(), (int)w.size());
        EXPECT_EQ(r.ok != 0, c.ok) << c.what << ": " << (r.reason ? r.reason : "");
    }
}

// A damaged model's call that would hand a built-in a value where it reads
// an address (a vector or a lookup), or whose function symbol describes its
// arguments otherwise than the built-in of its number, is refused with the
// variable named; no code is kept.
TEST_F(Codegen, CodeThatWouldPassAValueForAnAddressOrReachOutsideTheRunIsRefused) {
    var("a", SYM_CONSTANT);
    var("y", SYM_AUX);
    var("far", SYM_AUX);
    var("near", SYM_AUX);
    var("v", SYM_AUX, {"r"});
    var("w", SYM_AUX, {"r"});
    b.symbol("tab", SYM_LOOKUP).lookup({0, 1}, {0, 1});  // the model's one lookup record
    finish();
    struct Case {
        const char *what;
        const char *function;
        std::vector<P> args;
        void (*damage)(Symbol_record *);
    } cases[] = {
        {"a number for a vector", "VECTOR ELM MAP", {num(3), ref("a")}, nullptr},
        {"a variable for a lookup", "LOOKUP FORWARD", {ref("a"), ref("a")}, nullptr},
        {"a number for a lookup", "LOOKUP AREA", {num(1), ref("a"), ref("a")}, nullptr},
        {"a vector argument claimed", "MAX", {ref("a"), ref("a")},
         [](Symbol_record *r) { r->bytes_52[2] = 1; }},
        {"an argument count changed", "MAX", {ref("a"), ref("a")}, [](Symbol_record *r) { r->value_a = 1; }},
        {"a lookup argument claimed", "MIN", {ref("a"), ref("a")}, [](Symbol_record *r) { r->comment = 1; }},
        // A step test reads its first argument as a run's name.
        {"a lookup for a run's name", "PLAUSITEST STEP 107", {ref("tab"), ref("a"), num(1)}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t f = fn(c.function);
        ASSERT_NE(f, 0u);
        Symbol_record saved = *symbol_at(b.table(), f);
        if (c.damage) c.damage(symbol_at(b.table(), f));
        symbol_at(b.table(), b.sym("y"))->first_eq = 0;
        P call_node = node(symbol_at(b.table(), f)->type, f);
        call_node->next = commas(c.args);
        equation("y", NK_AUX, ref("y"), call_node);
        Message_capture cap({{MSG_CODE_REFUSED_TEXT, "#773 %s: %s"}});
        EXPECT_EQ(compile("y"), "(no code)\n");
        *symbol_at(b.table(), f) = saved;
        auto m = cap.messages();
        EXPECT_EQ(m.size(), 1u) << ::testing::PrintToString(cap.numbers());
        if (m.empty()) continue;
        EXPECT_EQ(m[0].level, 5);
        EXPECT_EQ(m[0].number, MSG_CODE_REFUSED_TEXT);
        EXPECT_EQ(m[0].text.rfind("#773 y: ", 0), 0u) << m[0].text;
    }
    // A variable whose stored offset puts its values outside the run's
    // arrays (one the numbering left alone) is refused where it is set and
    // where it is read.
    symbol_at(b.table(), b.sym("far"))->value_off = 4194304;
    equation("far", NK_AUX, ref("far"), num(1));
    equation("near", NK_AUX, ref("near"), bin(NK_ADD, ref("far"), num(1)));
    for (const char *name : {"far", "near"}) {
        Message_capture cap({{MSG_CODE_REFUSED_TEXT, "#773 %s: %s"}});
        EXPECT_EQ(compile(name), "(no code)\n") << name;
        auto m = cap.messages();
        ASSERT_EQ(m.size(), 1u) << name;
        EXPECT_EQ(m[0].text.rfind(std::string("#773 ") + name + ": ", 0), 0u) << m[0].text;
    }
    // A lookup whose stored record number lies past the model's records is
    // refused where it is called and where it is passed to a function.
    P forward = node(symbol_at(b.table(), fn("LOOKUP FORWARD"))->type, fn("LOOKUP FORWARD"));
    forward->next = commas({ref("tab"), ref("a")});
    const P uses[] = {bin(NK_LOOKUP_CALL, ref("tab"), ref("a")), forward};
    for (uint32_t record : {0u, 1u}) {
        symbol_at(b.table(), b.sym("tab"))->value_off = record;
        for (const P &use : uses) {
            SCOPED_TRACE(record);
            symbol_at(b.table(), b.sym("y"))->first_eq = 0;
            equation("y", NK_AUX, ref("y"), use);
            Message_capture cap({{MSG_CODE_REFUSED_TEXT, "#773 %s: %s"}});
            if (record == 0) {
                EXPECT_NE(compile("y"), "(no code)\n");
                EXPECT_TRUE(cap.numbers().empty());
            } else {
                EXPECT_EQ(compile("y"), "(no code)\n");
                ASSERT_EQ(cap.messages().size(), 1u);
                EXPECT_EQ(cap.messages()[0].text.rfind("#773 y: ", 0), 0u) << cap.messages()[0].text;
            }
        }
    }
    symbol_at(b.table(), b.sym("tab"))->value_off = 0;
    // An element whose position (a damaged range's) lies beyond the
    // dimension would index past the variable: refused where it is read.
    equation("w", NK_AUX, ref("w", {"r"}), ref("v", {"r"}));
    {
        Message_capture cap;
        EXPECT_NE(compile("w"), "(no code)\n");
        EXPECT_TRUE(cap.numbers().empty());
    }
    symbol_at(b.table(), b.sym("a3"))->value_off = 7;
    b.finish();  // the position tables are made again
    {
        Message_capture cap({{MSG_CODE_REFUSED_TEXT, "#773 %s: %s"}});
        EXPECT_EQ(compile("w"), "(no code)\n");
        auto m = cap.messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].text.rfind("#773 w: ", 0), 0u) << m[0].text;
    }
    symbol_at(b.table(), b.sym("a3"))->value_off = 2;
    // The same call with sound arguments compiles.
    symbol_at(b.table(), b.sym("y"))->first_eq = 0;
    equation("y", NK_AUX, ref("y"), call("MAX", {ref("a"), ref("a")}));
    Message_capture cap;
    EXPECT_NE(compile("y"), "(no code)\n");
    EXPECT_TRUE(cap.numbers().empty());
}

TEST_F(Codegen, DriverOrdersSectionsAndMakesASimultaneousSetOneBlock) {
    Block_slot st = b.table();
    var("alpha", SYM_AUX);  // uses zeta: must follow it
    var("zeta", SYM_AUX);
    var("beta", SYM_AUX);   // independent
    var("p", SYM_AUX);      // p and q: a SIMULTANEOUS pair
    var("q", SYM_AUX);
    var("stock", SYM_LEVEL);
    b.symbol("INITIAL TIME", SYM_CONSTANT).value_off(slot++).constant(0);
    b.symbol("TIME STEP", SYM_CONSTANT).value_off(slot++).constant(1);
    finish();
    st = b.table();
    equation("alpha", NK_AUX, ref("alpha"), bin(NK_ADD, ref("zeta"), num(1)));
    equation("zeta", NK_AUX, ref("zeta"), num(2));
    equation("beta", NK_AUX, ref("beta"), num(3));
    equation("p", NK_AUX, ref("p"), bin(NK_SIMULTANEOUS, bin(NK_ADD, ref("q"), num(1)), num(0)));
    equation("q", NK_AUX, ref("q"), bin(NK_SIMULTANEOUS, bin(NK_MUL, ref("p"), num(0.5f)), num(0)));
    equation("stock", NK_LEVEL, ref("stock"), bin(NK_INTEG, ref("alpha"), num(5)));
    // Time's own equation from the new table (rate 1, initial INITIAL TIME).
    Message_capture cap;
    _create_instr(st, 0);
    EXPECT_TRUE(cap.numbers().empty()) << cap.messages()[0].text;
    golden("sections_aux", code_dump_list(st, GV.section_code[3]));
    golden("sections_rate", code_dump_list(st, GV.section_code[0]));
    golden("sections_init", code_dump_list(st, GV.section_code[4]));
    EXPECT_EQ(GV.section_code[1], nullptr);  // no delay records
    // Run the auxiliaries: the set converges with the simulation loop's test.
    interp_builtins.compare_simult_values = [](int mode) { return mode == 0 ? 1 : 0; };
    _comp_aux();
    float *v = values;
    EXPECT_EQ(v[symbol_at(st, b.sym("alpha"))->value_off], 3);
    EXPECT_EQ(v[symbol_at(st, b.sym("beta"))->value_off], 3);
}

}  // namespace
