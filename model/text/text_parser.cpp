// The equation parser of the model text reader: one equation's tokens into
// an equation tree in the stored shape (an operator holds its left operand
// as its child and its right operand as its next sibling; argument lists
// are left-nested comma nodes) and the tokens' lexical codes.
//
// Equation kinds by form:
//   name = number, list or table     23        name == ...       24
//   name = expression                17        name := ...       12
//   name = INTEG(...), DELAY FIXED(...), DELAY MATERIAL(...),
//          DELAY INFORMATION(...), a delay-type function of a level   8
//   name = INITIAL(x), REINITIAL(x), GAME(x)      22, 74, 70
//   name = SAMPLE IF TRUE(...)       87        name = TIME BASE(...)  15
//   name = f(...) with f writing into the left side               65
//   name (data, no equation)         5         name :IS: 'text'  27
//   name(lookup points)              26        range : elements  132
//   range <-> range                  153
#include <ctype.h>
#include <math.h>
#include <string.h>

#include "model/store/datadef_functions.h"
#include "model/store/function_table.h"
#include "model/store/store.h"
#include "model/text/text_reader_internal.h"
#include "model/text/text_tests.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"

namespace {



// Lexical codes of tokens without operands.


// Keyword forms written name(...).
struct Keyword {
    const char *name;
    uint16_t kind;
};
// Of the entries with a kind, ELMCOUNT is the one that primary reads as an operand. The others go
// from right_side to keyword_form and are refused inside an expression.
const Keyword keywords[] = {
    {"INTEG", NK_INTEG},
    {"ACTIVE INITIAL", NK_ACTIVE_INITIAL},
    {"INITIAL", NK_INITIAL},
    {"REINITIAL", NK_REINITIAL},
    {"GAME", NK_GAME},
    {"SAMPLE IF TRUE", NK_SAMPLE_IF_TRUE},
    {"SIMULTANEOUS", NK_SIMULTANEOUS},
    {"DELAY FIXED", NK_DELAY_FIXED},
    {"DELAY MATERIAL", NK_DELAY_MATERIAL},
    {"DELAY INFORMATION", NK_DELAY_INFORMATION},
    {"WITH LOOKUP", NK_WITH_LOOKUP},
    {"ELMCOUNT", NK_ELMCOUNT},
    // Forms this reader does not read (kind 0): refused rather than taken
    // for the call of a lookup of that name.
    {"A FUNCTION OF", 0},
    {"SINTEG", 0},
    {"TIME TRANSITION", 0},
    {"TIME SHIFT", 0},
};

const Keyword *keyword_of(const std::string &name) {
    for (const Keyword &k : keywords)
        if (str_nc_cmp(k.name, name.c_str()) == 0) return &k;
    return nullptr;
}

// code is the lexical code of the keyword's token, flags are the bits it adds to eq.data_flags.
// :INTERPOLATE: adds none of its own and shows only through the 0x8000 that parse sets for any
// keyword.
struct Data_keyword {
    const char *text;
    uint8_t code;
    uint16_t flags;
};
const Data_keyword data_keywords[] = {
    {":LOOK FORWARD:", 53, 0x0400},
    {":HOLD BACKWARD:", 54, 0x0800},
    {":RAW:", 64, 0x4000},
    {":INTERPOLATE:", 55, 0},
};

struct Binary_op {
    const char *text;
    Token_kind kind;
    uint16_t node;
};

// Counts Depth objects, not parentheses: a parenthesis passes through expression, not_expr, unary
// and primary, four steps, so a number may stand in 49 nested parentheses before the limit stops
// it.
constexpr int PARSE_MAX_DEPTH = 200;

// Recursive descent over the tokens: i is the next token, and the reading methods add nodes to
// eq.nodes and return an index, with -1 for no node. Indexes are used rather than addresses
// because eq.nodes grows during the parse. Errors leave by text_fail, so a returned index belongs
// to a form that was read in full.
struct Parser {
    Reader_context &cx;
    std::vector<Token> &t;
    Parsed_equation &eq;
    size_t i = 0;
    int lhs_ref = -1;  // the left side's reference, once read
    // While a macro's equation is parsed for a call: the macro, the call's
    // arguments, the calling equation's left side and the call's name.
    struct Instance {
        // args and caller_lhs are indexes into the calling equation's nodes, which the macro's
        // parser shares, so they can be copied into the macro's trees directly.
        const Text_macro *macro;
        std::vector<int> args;
        int caller_lhs;
        std::string base;
    };
    const Instance *inst = nullptr;

    // Looking past the end gives the last token, which lex_equation makes a TK_END, so look-ahead
    // needs no bounds test of its own. The list must not be empty.
    Token &at(size_t k = 0) { return t[i + k < t.size() ? i + k : t.size() - 1]; }
    bool punct(const char *p, size_t k = 0) { return at(k).kind == TK_PUNCT && at(k).text == p; }
    bool colon(const char *w, size_t k = 0) { return at(k).kind == TK_COLON_WORD && at(k).text == w; }
    bool end(size_t k = 0) { return at(k).kind == TK_END; }

    [[noreturn]] void expected(const std::string &what) {
        const Token &tok = at();
        std::string found = tok.kind == TK_END ? (tok.text.empty() ? "the end of the text" : "'" + tok.text + "'")
                                               : "'" + tok.text + "'";
        text_fail(tok.pos, "expected " + what + ", found " + found);
    }
    // Marks the token with its lexical code and moves on. It does not test for the end, so the
    // caller looks at the token first. The reference stays good because the token list does not
    // grow during the parse.
    Token &take(uint8_t code) {
        Token &tok = t[i++];
        tok.lex_code = code;
        return tok;
    }
    void expect(const char *p, uint8_t code, const std::string &what) {
        if (!punct(p)) expected(what);
        take(code);
    }

    int node(uint16_t kind, uint32_t value = 0) { return ast_node(eq.nodes, kind, value); }
    int binary(uint16_t kind, int left, int right) { return ast_binary(eq.nodes, kind, left, right); }
    // Left-nested comma chain of the given heads (-1 when there are none).
    int comma_chain(const std::vector<int> &items) {
        if (items.empty()) return -1;
        int head = items[0];
        // Three items a, b, c give COMMA(COMMA(a, b), c). chain_of is the other way to hold a
        // list, linking the items themselves as siblings; the stored shape decides which one a
        // form needs.
        for (size_t k = 1; k < items.size(); k++) head = binary(NK_COMMA, head, items[k]);
        return head;
    }
    // A node has one next link and so one place in a tree. An operand needed twice, such as the
    // delay time of DELAY FIXED, must be copied.
    int copy(int n) { return ast_copy(eq.nodes, n); }

    struct Depth {
        Parser &p;
        explicit Depth(Parser &parser) : p(parser) {
            // cx.depth is shared with the parsers that macro_call starts, so a macro calling
            // itself ends in this error instead of endless recursion. A constructor that throws
            // gets no destructor call, so its count stays behind; parse_equation sets the depth to
            // 0 again.
            if (++p.cx.depth > PARSE_MAX_DEPTH) text_fail(p.at().pos, "the expression is nested too deeply");
        }
        ~Depth() { p.cx.depth--; }
    };

    // ---------------------------------------------------------- names
    // A variable name: its symbol, with checks that it is not a function,
    // a group or a units name.
    uint32_t variable(Token &tok) {
        // Function names are refused before reader_symbol is asked, so a built-in's name written
        // as a variable does not reach the symbol table through here.
        if (builtin_function_by_name(tok.text.c_str()) || datadef_function_by_name(tok.text.c_str()))
            text_fail(tok.pos, "'" + tok.text + "' is a built-in function; expected '(' after it");
        uint32_t s = reader_symbol(cx, tok.text, tok.pos);
        // The name as kept (leading dots and blanks dropped) must still read
        // as a name.
        const char *kept = symbol_name(cx.st, s);
        if (*kept != '"' && !text_name_start(kept)) text_fail(tok.pos, "'" + tok.text + "' is not a usable name");
        uint8_t type = symbol_at(cx.st, s)->type;
        // The name may already be known as something else, which shows only in the type of the
        // symbol found; hence this test comes after reader_symbol.
        if (type == SYM_GROUP || type == SYM_UNITS_NAME || (type >= FN_PLAIN && type <= DD_SUBSCRIPT) ||
            type == SYM_ATTRIBUTE)
            text_fail(tok.pos, "'" + tok.text + "' is not a variable name");
        tok.lex_code = 149;
        // call_text reads this symbol back to write the name as the table keeps it, whatever its
        // spelling in the equation.
        tok.lex_sym = s;
        return s;
    }
    // Reads a bare name without subscripts, as needed for subscripts, range elements, mapping
    // targets and lookups called by name. Use reference() where brackets may follow.
    int name_node(uint16_t kind = NK_NAME) {
        if (at().kind != TK_NAME) expected("a name");
        Token &tok = t[i++];
        return node(kind, variable(tok));
    }

    // "[" subscripts "]" after a name: the chain of subscript nodes.
    int subscripts() {
        take(NK_OPEN_BRACKET);
        std::vector<int> subs;
        for (;;) {
            // Tested before a name is read, so eight subscripts pass and the ninth is reported at
            // its own position.
            if (subs.size() == 8) text_fail(at().pos, "more than 8 subscripts");
            int s = name_node();
            // The mark follows the name, so the node already made for it changes its kind instead
            // of getting a wrapper; its symbol stays in place.
            if (punct("!")) {
                take(NK_BANG);
                eq.nodes[(size_t)s].kind = NK_VSUB;
            }
            subs.push_back(s);
            if (punct(",")) {
                take(NK_COMMA);
                continue;
            }
            expect("]", NK_CLOSE_BRACKET, "',' or ']' in the subscript list");
            break;
        }
        for (size_t k = 0; k + 1 < subs.size(); k++) eq.nodes[(size_t)subs[k]].next = subs[k + 1];
        return subs[0];
    }
    // A reference: name or name[subscripts].
    int reference() {
        if (at().kind != TK_NAME) expected("a variable name");
        // Inside a macro its inputs and own names are looked up first and so hide model variables
        // of the same name. Any other name gives -1 with no token taken and is read as an ordinary
        // variable below.
        if (inst) {
            const int n = instance_name();
            if (n >= 0) return n;
        }
        Token &tok = t[i++];
        uint32_t s = variable(tok);
        if (!punct("[")) return node(NK_NAME, s);
        // The subscripts hang on next, with the child left unused: a[x,y] is a node for a whose
        // next is x, and x's next is y. lhs_subscripts counts along this chain.
        int n = node(NK_SUBSCRIPTED, s);
        int subs = subscripts();
        eq.nodes[(size_t)n].next = subs;
        return n;
    }

    // ---------------------------------------------------------- numbers
    bool sign(size_t k = 0) { return punct("-", k) || punct("+", k); }
    bool number_ahead() {
        // Looks past one sign. A signed :NA: counts as a number here too, so that number() gets to
        // refuse it with a message of its own.
        size_t k = sign() ? 1 : 0;
        return at(k).kind == TK_NUMBER || (at(k).kind == TK_COLON_WORD && at(k).text == ":NA:");
    }
    // A number, with a leading '-' or '+' folded into it.
    int number() {
        bool negative = false, signed_ = false;
        if (sign()) {
            negative = punct("-");
            signed_ = true;
            // The sign keeps its own lexical code although the tree gets a single constant, so the
            // text as written and the tree differ here on purpose.
            take(negative ? NK_SUB : NK_ADD);
        }
        if (colon(":NA:")) {
            Token &tok = take(NK_LEX_TEXT);
            tok.text = ":NA:";
            if (signed_) text_fail(tok.pos, "expected a number after the sign");
            return node(NK_NUMBER, NA_BITS);
        }
        if (at().kind != TK_NUMBER) expected("a number");
        Token &tok = take(NK_NUMBER);
        // Values are kept in single precision. 1e38 fits, while 1e39 becomes infinite in the
        // conversion and is refused. The node holds the float's bit pattern, not a converted
        // integer.
        float f = (float)tok.number;
        if (!isfinite(f)) text_fail(tok.pos, "the number is out of range");
        if (negative) f = -f;
        return node(NK_NUMBER, __builtin_bit_cast(uint32_t, f));
    }

    // ---------------------------------------------------------- expressions
    int expression() {
        Depth d(*this);
        // The chain of methods sets the precedence, from loosest to tightest: :OR:, :AND:, :NOT:,
        // comparisons, sums, products, signs, powers. Each loop puts what it has read so far on
        // the left, so a-b-c is SUB(SUB(a, b), c).
        int left = and_expr();
        while (colon(":OR:")) {
            take(NK_OR);
            left = binary(NK_OR, left, and_expr());
        }
        return left;
    }
    int and_expr() {
        int left = not_expr();
        while (colon(":AND:")) {
            take(NK_AND);
            left = binary(NK_AND, left, not_expr());
        }
        return left;
    }
    int not_expr() {
        Depth d(*this);
        if (colon(":NOT:")) {
            take(NK_NOT);
            int n = node(NK_NOT);
            // The operand is again a not_expr, which goes down to a whole comparison: ":NOT: a =
            // b" negates a = b, not a. Since C++17 the right side of an assignment is evaluated
            // first, so the node is looked up after the operand's nodes were added.
            eq.nodes[(size_t)n].child = not_expr();
            return n;
        }
        return comparison();
    }
    int comparison() {
        static const Binary_op ops[] = {{"=", TK_PUNCT, NK_EQ},  {"<>", TK_PUNCT, NK_NE}, {"<", TK_PUNCT, NK_LT},
                                        {"<=", TK_PUNCT, NK_LE}, {">", TK_PUNCT, NK_GT},  {">=", TK_PUNCT, NK_GE}};
        int left = sum();
        for (;;) {
            const Binary_op *op = nullptr;
            for (const Binary_op &o : ops)
                if (punct(o.text)) op = &o;
            if (!op) return left;
            // In test forms a comparison may need another kind or carry crossing marks.
            // test_comparison reads one comparison and returns, so these do not chain as the
            // ordinary ones below do, where a<b<c is LT(LT(a, b), c).
            if (relations || consequence) return test_comparison(left, op->node);
            take((uint8_t)op->node);
            left = binary(op->node, left, sum());
        }
    }
    int sum() {
        int left = product();
        for (;;) {
            uint16_t k = punct("+") ? NK_ADD : punct("-") ? NK_SUB : 0;
            if (!k) return left;
            take((uint8_t)k);
            left = binary(k, left, product());
        }
    }
    int product() {
        int left = unary();
        for (;;) {
            uint16_t k = punct("*") ? NK_MUL : punct("/") ? NK_DIV : 0;
            if (!k) return left;
            take((uint8_t)k);
            left = binary(k, left, unary());
        }
    }
    int unary() {
        Depth d(*this);
        if (sign()) {
            // A signed number is one constant, unless a power follows it:
            // -2^2 is -(2^2), as -c^2 is.
            if (number_ahead() && !punct("^", 2)) return number();
            // The plus keeps its token and gets no node. Calling unary again lets a further sign
            // or a power follow it.
            if (punct("+")) {
                take(NK_ADD);  // a unary plus changes nothing
                return unary();
            }
            // Reached when no plain number follows or when a power does. For -2^2 the operand is
            // read by unary as POW(2, 2), giving NEG(POW(2, 2)), that is -4 and not 4.
            take(NK_NEG);
            int n = node(NK_NEG);
            eq.nodes[(size_t)n].child = unary();
            return n;
        }
        return power_of(primary());
    }
    int power_of(int base) {
        if (!punct("^")) return base;
        take(NK_POW);
        // The exponent is read by unary, which makes powers group to the right and lets them take
        // a sign: 2^3^2 is 2^(3^2) = 512, and 2^-1 needs no parentheses.
        return binary(NK_POW, base, unary());
    }

    int primary() {
        Depth d(*this);
        Token &tok = at();
        if (tok.kind == TK_NUMBER || colon(":NA:")) return number();
        if (tok.kind == TK_STRING) {
            Token &s = take(NK_TEXT);
            int n = node(NK_TEXT);
            eq.nodes[(size_t)n].text = s.text;
            return n;
        }
        if (punct("(")) {
            take(NK_PAREN);
            int inner = expression();
            expect(")", NK_CLOSE_PAREN, "')'");
            if (crossing_group(inner)) return inner;  // already in its parentheses
            int n = node(NK_PAREN);
            eq.nodes[(size_t)n].child = inner;
            return n;
        }
        if (tok.kind != TK_NAME) expected("a number, a name or '('");
        int low = 0, high = 0;
        // What a name before "(" means depends on the order of these tests: functions written out
        // as levels, macros, keyword forms, data-definition functions, built-in functions, and
        // last a lookup. A macro thus wins over a built-in function of the same name.
        if (punct("(", 1) && text_expansion_name(tok.text, &low, &high)) return expansion();
        if (punct("(", 1))
            if (const Text_macro *m = macro_of(tok.text)) return macro_call(*m);
        if (punct("(", 1)) {
            if (const Keyword *k = keyword_of(tok.text)) {
                if (k->kind == 0) text_fail(tok.pos, std::string(k->name) + " is not read from model text");
                if (k->kind == NK_ELMCOUNT) return elmcount();
                text_fail(tok.pos, tok.text + " must be the whole right side of an equation");
            }
            if (const Builtin_function *d = datadef_function_by_name(tok.text.c_str())) {
                // A lookup read from a file can stand inside an expression because it becomes a
                // variable of its own. The other data-definition functions decide the kind of the
                // whole equation and are left to right_side.
                if (d->type == DD_LOOKUP) return datadef_lookup();
                text_fail(tok.pos, std::string(d->name) + " must be the whole right side of an equation");
            }
            if (const Builtin_function *f = builtin_function_by_name(tok.text.c_str())) {
                // These functions also decide the equation's kind, which right_side sets from the
                // same conditions; the two tests have to agree, or a function would be accepted in
                // neither place or in both.
                if (f->type == FN_DELAY_LEVEL || f->type == FN_DELAY_AUX || (f->flags & FNF_LHS_DEST))
                    text_fail(tok.pos, std::string(f->name) + " must be the whole right side of an equation");
                return call(f);
            }
            // A lookup called with an argument.
            int lookup = name_node();
            // A name that is no known function ends up here, so a misspelt function with one
            // argument is read as a lookup call. With more arguments lookup_call reports it.
            return lookup_call(lookup);
        }
        int ref = reference();
        // A lookup with subscripts is noticed only now, since the test for "(" right after the
        // name above cannot see past the brackets.
        if (eq.nodes[(size_t)ref].kind == NK_SUBSCRIPTED && punct("(")) return lookup_call(ref);
        return ref;
    }
    // ---------------------------------------------------------- macros
    const Text_macro *macro_of(const std::string &name) {
        for (const Text_macro &m : cx.macros)
            if (str_nc_cmp(m.name.c_str(), name.c_str()) == 0) return &m;
        return nullptr;
    }
    // The symbol of a macro's own name in the call inst.
    uint32_t instance_symbol(const Instance &in, const std::string &local, size_t pos) {
        // For x = M(a,b) and the macro's own name c the symbol is named "#x:M(a,b)#c#". Variable
        // and call text together keep the names of different calls apart.
        return text_hidden_symbol(cx, "#" + in.base + "#" + local + "#", pos);
    }
    // In a macro's equation: an input stands for its argument, a name the
    // macro defines for the call's own variable; -1 for any other name.
    int instance_name() {
        Token &tok = at();
        // Inputs are tried before the macro's own names, so an input wins when both lists hold the
        // name.
        for (size_t k = 0; k < inst->macro->inputs.size(); k++)
            if (str_nc_cmp(inst->macro->inputs[k].c_str(), tok.text.c_str()) == 0) {
                take(NK_LEX_TEXT);
                if (punct("[")) text_fail(at().pos, "a macro's input takes no subscripts");
                // The parentheses keep the argument whole: with p+q for the input a, a*2 becomes
                // (p+q)*2. Each use gets its own copy. instance_equation also tells an input from
                // an own name by this node kind.
                int n = node(NK_PAREN);
                eq.nodes[(size_t)n].child = ast_copy(eq.nodes, inst->args[k]);
                return n;
            }
        for (const std::string &local : inst->macro->locals)
            if (str_nc_cmp(local.c_str(), tok.text.c_str()) == 0) {
                take(NK_LEX_TEXT);
                if (punct("[")) text_fail(at().pos, "a macro's own names take no subscripts");
                // The macro's variables take the subscripts of the calling equation's left side,
                // which is why the macro's own text may write none.
                return ast_ref_like(eq.nodes, inst->caller_lhs, instance_symbol(*inst, local, tok.pos));
            }
        return -1;
    }
    // A call of macro m: each of its equations parsed again for this call,
    // its names made the call's own; the value is the macro's own name.
    int macro_call(const Text_macro &m) {
        const size_t pos = at().pos, first = i;
        std::string function;
        std::vector<int> args = written_call(&function);
        if (args.size() != m.inputs.size())
            text_fail(pos, function + " takes " + std::to_string(m.inputs.size()) + " arguments");
        if (lhs_ref < 0) text_fail(pos, function + " needs an equation with a left side");
        // call_text must come after written_call: it covers the tokens up to the current one and
        // needs the symbols that parsing the arguments left in them.
        Instance in{&m, args, lhs_ref, text_call_owner(cx, eq.nodes[(size_t)lhs_ref].value) + ":" + call_text(first)};
        const uint32_t result = instance_symbol(in, m.name, pos);
        bool done = false;  // the same call twice in one equation: one set of variables
        // The macro's own name stands for the whole call. Once it is among the generated equations
        // the call was written out before, and only the reference to it is still needed.
        for (const auto &g : eq.generated) done |= g.first == result;
        for (size_t k = 0; k < m.equations.size() && !done; k++) {
            // The macro's text is cut into tokens anew for each call, because parsing changes the
            // tokens. This list is separate from the caller's, so the calling equation's lexical
            // form holds the call and not the macro's body.
            std::vector<Token> body = lex_equation(cx.src, m.equations[k]);
            // The inner parser shares cx and eq: its nodes and generated equations land in the
            // calling equation, and its nesting adds to the same depth count.
            Parser sub{cx, body, eq};
            sub.inst = &in;
            sub.instance_equation();
        }
        return ast_ref_like(eq.nodes, lhs_ref, result);
    }
    // One equation of a macro for a call: the left side is one of the
    // macro's own names.
    void instance_equation() {
        Depth d(*this);
        if (at().kind != TK_NAME) expected("a name at the start of the macro's equation");
        const int lhs = instance_name();
        if (lhs < 0 || eq.nodes[(size_t)lhs].kind == NK_PAREN) expected("one of the macro's own names");
        // Calls inside the macro are named after this variable and take its subscripts, so a
        // SMOOTH in the macro's body belongs to the macro's variable and not to the equation that
        // called the macro.
        lhs_ref = lhs;
        expect("=", NK_EQ, "'=' in the macro's equation");
        uint16_t kind = 0;
        const int rhs = right_side(&kind);
        const int root = node(kind);
        eq.nodes[(size_t)root].child = lhs;
        eq.nodes[(size_t)root].next = rhs;
        // The same shape as an ordinary equation's root, left side as child and right side as
        // next, paired with the symbol it defines.
        eq.generated.push_back({eq.nodes[(size_t)lhs].value, root});
    }

    // A call that the reader writes out (a macro's, or SMOOTH and its kin):
    // its name keeps its spelling in the lexical form; its arguments.
    std::vector<int> written_call(std::string *function) {
        Token &name = t[i];
        *function = name.text;
        // The name in its normal form has just been handed to the caller for look-ups and
        // messages; the token goes back to the spelling in the source, white space and line breaks
        // inside the name included.
        name.text.assign(cx.src.text + name.pos, name.end - name.pos);
        take(NK_LEX_TEXT);
        return arguments(*function);
    }
    // A stock-and-flow call that the reader writes out as levels.
    int expansion() {
        const size_t pos = at().pos, first = i;
        std::string function;
        std::vector<int> args = written_call(&function);
        int low = 0, high = 0;
        text_expansion_name(function, &low, &high);
        if ((int)args.size() < low || (int)args.size() > high)
            text_fail(pos, function + " takes " + std::to_string(low) + " arguments");
        // Taken after the arguments are parsed, so the text reaches to the closing parenthesis. It
        // becomes part of the names of the generated levels.
        const std::string text = call_text(first);
        return text_expand_call(cx, eq, lhs_ref, function, args, text.data(), text.size(), pos);
    }
    // The tokens from first up to the current one as the writer writes
    // them again: names as the table keeps them, numbers as "%g", no blanks
    // but between two words.
    std::string call_text(size_t first) {
        // The text names generated variables, so it must not depend on layout: "DELAY1( a + b , 3
        // )" and "DELAY1(a+b,3)" both give the second form and share one set of levels within an
        // equation.
        std::string out;
        bool word = false;
        for (size_t k = first; k < i; k++) {
            const Token &tok = t[k];
            std::string piece;
            if (tok.kind == TK_NUMBER) {
                char buf[32];
                // Going through float and "%g" also evens out how a number is spelled: 0.10 and
                // 0.1 both become "0.1".
                snprintf(buf, sizeof buf, "%g", (double)(float)tok.number);
                piece = buf;
            } else if (tok.kind == TK_NAME && tok.lex_sym) {
                piece = symbol_name(cx.st, tok.lex_sym);
            } else if (tok.kind == TK_STRING) {
                piece = "'" + tok.text + "'";
            } else {
                piece = tok.text;
            }
            const bool is_word = tok.kind == TK_NAME || tok.kind == TK_NUMBER;
            // A blank goes only between two neighbouring names or numbers, where leaving it out
            // would run them together.
            if (is_word && word) out += ' ';
            out += piece;
            word = is_word;
        }
        return out;
    }
    int lookup_call(int lookup) {
        take(NK_PAREN);
        int n = node(NK_LOOKUP_CALL);
        // The lookup is the child and its argument the next link. The lookup can be a plain name
        // or a subscripted reference, both of which carry their symbol in value, as the message
        // below uses it.
        eq.nodes[(size_t)n].child = lookup;
        eq.nodes[(size_t)n].next = expression();
        if (punct(",")) {
            // More than one argument: a function this reader does not know.
            const Ast_node &l = eq.nodes[(size_t)lookup];
            text_fail(at().pos, "'" + std::string(symbol_name(cx.st, l.value)) +
                                    "' is no function this reader knows, and a lookup takes one argument");
        }
        expect(")", NK_CLOSE_PAREN, "')' after the lookup's argument");
        return n;
    }
    int elmcount() {
        take(NK_ELMCOUNT);
        take(NK_PAREN);
        if (at().kind != TK_NAME) expected("a subscript range name");
        Token &r = t[i++];
        uint32_t s = variable(r);
        expect(")", NK_CLOSE_PAREN, "')' after the range name");
        return node(NK_ELMCOUNT, s);
    }

    // Arguments of a call: "(" [expr {"," expr}] ")", the '(' not yet taken.
    std::vector<int> arguments(const std::string &what) {
        take(NK_PAREN);
        std::vector<int> args;
        // An empty list is accepted here; whether the function may have no arguments is for the
        // caller's count to decide. A comma before ")" fails, because expression() then finds no
        // operand.
        if (punct(")")) {
            take(NK_CLOSE_PAREN);
            return args;
        }
        for (;;) {
            args.push_back(expression());
            if (punct(",")) {
                take(NK_COMMA);
                continue;
            }
            expect(")", NK_CLOSE_PAREN, "',' or ')' in the arguments of " + what);
            return args;
        }
    }
    int call(const Builtin_function *f) {
        Token &name = at();
        uint32_t s = builtin_function_symbol(cx.st, f);
        if (!s) text_fail(name.pos, std::string("the name ") + f->name + " is already taken by a variable");
        uint8_t code = f->type;
        // A few function types carry their own type as the lexical code; the others share the code
        // that variable() gives to names. The symbol is stored with either one.
        take((code >= 143 && code <= 146) || code == 162 ? code : 149).lex_sym = s;
        size_t pos = name.pos;
        std::vector<int> args = arguments(f->name);
        int low = builtin_text_args_min(f), high = builtin_text_args_max(f);
        if ((int)args.size() < low || (int)args.size() > high) {
            std::string count = low == high ? std::to_string(low) : std::to_string(low) + " to " + std::to_string(high);
            text_fail(pos, std::string(f->name) + " takes " + count + (high == 1 ? " argument" : " arguments"));
        }
        int n = node(f->type, s);
        if (f->type == FN_DELAY_LEVEL || f->type == FN_DELAY_AUX) {
            // The dynamic form's arguments, then the initial form's.
            std::vector<int> dyn(args.begin(), args.begin() + f->n_args);
            std::vector<int> init(args.begin() + f->n_args, args.end());
            int list = node(NK_COMMA4);
            eq.nodes[(size_t)list].child = comma_chain(dyn);
            eq.nodes[(size_t)list].next = comma_chain(init);
            eq.nodes[(size_t)n].next = list;
        } else {
            eq.nodes[(size_t)n].next = comma_chain(args);
        }
        return n;
    }

    // ---------------------------------------------------------- lookups
    // "(x,y)" pairs: appends the two number nodes.
    void point(std::vector<int> &out) {
        // Points are kept flat: "(1,2)" adds the two nodes 1 and 2, so the list holds twice as
        // many nodes as points, x before y.
        expect("(", NK_PAREN, "'(' to start a point (x,y)");
        out.push_back(number());
        expect(",", NK_COMMA, "',' between x and y");
        out.push_back(number());
        expect(")", NK_CLOSE_PAREN, "')' to end the point");
    }
    int chain_of(const std::vector<int> &items) {
        // Overwrites the next link of every item but the last, so it suits nodes that do not use
        // next for themselves, such as numbers, rows and names. Operators keep their right operand
        // there and go through comma_chain.
        for (size_t k = 0; k + 1 < items.size(); k++) eq.nodes[(size_t)items[k]].next = items[k + 1];
        return items.empty() ? -1 : items[0];
    }
    // A lookup body after its '(' up to and including the closing ')'.
    int lookup_body() {
        int group = -1;
        if (punct("[")) {
            take(NK_OPEN_BRACKET);
            std::vector<int> box, extra;
            point(box);
            expect("-", NK_SUB, "'-' between the corners of the range");
            point(box);
            while (punct(",")) {
                take(NK_COMMA);
                point(extra);
            }
            expect("]", NK_CLOSE_BRACKET, "']' to end the range");
            expect(",", NK_COMMA, "',' after the range");
            // With a range the result is a comma node: its child is the four corner numbers and
            // its next the points, so "[(0,0)-(10,5)],(1,2)" has 0, 0, 10, 5 under the child.
            // Points listed inside the brackets add an inner comma node that holds corners and
            // extras apart. Without a range the bare chain of points is returned.
            group = node(NK_COMMA);
            if (extra.empty()) {
                eq.nodes[(size_t)group].child = chain_of(box);
            } else {
                int inner = node(NK_COMMA);
                eq.nodes[(size_t)inner].child = chain_of(box);
                eq.nodes[(size_t)inner].next = chain_of(extra);
                eq.nodes[(size_t)group].child = inner;
            }
        }
        std::vector<int> points;
        for (;;) {
            point(points);
            if (punct(",")) {
                take(NK_COMMA);
                continue;
            }
            expect(")", NK_CLOSE_PAREN, "',' or ')' after a point of the lookup");
            break;
        }
        int pts = chain_of(points);
        if (group < 0) return pts;
        eq.nodes[(size_t)group].next = pts;
        return group;
    }

    // ---------------------------------------------------------- right sides
    void must_end() {
        // Without this check anything left over, such as the ")" in "a + b )", would be dropped
        // without a message.
        if (!end()) expected("'~' after the expression");
    }
    int pair(int a, int b) { return binary(NK_COMMA, a, b); }

    // A keyword form of a whole right side; sets *kind.
    int keyword_form(const Keyword *k, uint16_t *kind) {
        Token &name = take((uint8_t)k->kind);
        size_t pos = name.pos;
        auto count = [&](const std::vector<int> &args, size_t low, size_t high) {
            if (args.size() < low || args.size() > high) {
                std::string n = low == high ? std::to_string(low) : std::to_string(low) + " or " + std::to_string(high);
                text_fail(pos, std::string(k->name) + " takes " + n + (high == 1 ? " argument" : " arguments"));
            }
        };
        // Read before arguments() is tried, because the second argument is a lookup body, a list
        // of points that expression() would refuse.
        if (k->kind == NK_WITH_LOOKUP) {
            take(NK_PAREN);
            int input = expression();
            expect(",", NK_COMMA, "',' after the input of WITH LOOKUP");
            expect("(", NK_PAREN, "'(' to start the lookup of WITH LOOKUP");
            int body = lookup_body();
            expect(")", NK_CLOSE_PAREN, "')' to end WITH LOOKUP");
            int n = node(NK_WITH_LOOKUP);
            int table = node(NK_NAME, 0);  // the equation's own lookup, named when stored
            eq.nodes[(size_t)n].child = input;
            eq.nodes[(size_t)n].next = table;
            eq.nodes[(size_t)table].next = body;
            // The table node has symbol 0 until the equation is stored; keeping the index lets
            // that step find the node without searching the tree.
            eq.with_lookup = n;
            *kind = NK_AUX;
            return n;
        }
        std::vector<int> a = arguments(k->name);
        switch (k->kind) {
        case NK_INITIAL:
        case NK_REINITIAL:
        case NK_GAME:
            count(a, 1, 1);
            *kind = k->kind;
            // These three forms leave no node of their own: the equation's kind says which one it
            // is, and the right side is the bare argument.
            return a[0];
        case NK_INTEG:
        case NK_ACTIVE_INITIAL:
        case NK_SIMULTANEOUS: {
            count(a, 2, 2);
            *kind = k->kind == NK_INTEG ? NK_LEVEL : NK_AUX;
            // INTEG makes the equation a level. ACTIVE INITIAL and SIMULTANEOUS leave it an
            // auxiliary, so there the operator node is what tells the form.
            return binary(k->kind, a[0], a[1]);
        }
        case NK_SAMPLE_IF_TRUE:
            count(a, 3, 3);
            *kind = NK_SAMPLED;
            // The first two arguments are paired and the third stands alone: SAMPLE IF TRUE(c, x,
            // i) is stored as the pair (c, x) with i as right operand.
            return binary(k->kind, pair(a[0], a[1]), a[2]);
        case NK_DELAY_FIXED:
            // (input, delay time, initial value): the delay time serves both
            // forms; four arguments give both pairs as they are stored.
            count(a, 3, 4);
            *kind = NK_LEVEL;
            // DELAY FIXED(x, 5, 0) is stored as the pairs (x, 5) and (5, 0). The second 5 is a
            // copy, because one node cannot stand in both trees.
            if (a.size() == 3) return binary(k->kind, binary(NK_COMMA3, a[0], a[1]), pair(copy(a[1]), a[2]));
            return binary(k->kind, binary(NK_COMMA3, a[0], a[1]), pair(a[2], a[3]));
        default:  // DELAY MATERIAL, DELAY INFORMATION
            count(a, 4, 4);
            *kind = NK_LEVEL;
            return binary(k->kind, binary(NK_COMMA3, a[0], a[1]), pair(a[2], a[3]));
        }
    }

    // A constant: a number, a list of numbers, or a table of rows ended by ';'.
    bool constant_ahead() {
        size_t k = sign() ? 1 : 0;
        if (!(at(k).kind == TK_NUMBER || (at(k).kind == TK_COLON_WORD && at(k).text == ":NA:"))) return false;
        // The token after the first number decides: "3, 4" is a constant list and "3" alone a
        // constant, while "3*x" goes to expression(). Later items are not looked at, so "3, x" is
        // taken as a list and fails at x.
        const Token &after = at(k + 1);
        return after.kind == TK_END || (after.kind == TK_PUNCT && (after.text == "," || after.text == ";"));
    }
    int constant() {
        std::vector<int> rows, row;
        bool table = false;
        for (;;) {
            row.push_back(number());
            if (punct(",")) {
                take(NK_COMMA);
                // A list may not end in a comma, whereas a ";" may be the last thing written, as
                // the row branch allows.
                if (end()) expected("a number after ','");
                continue;
            }
            if (punct(";")) {
                take(NK_ROW);
                table = true;
                int r = node(NK_ROW);
                eq.nodes[(size_t)r].child = chain_of(row);
                rows.push_back(r);
                row.clear();
                if (end()) break;
                continue;
            }
            if (!end()) expected("',', ';' or '~' after the number");
            break;
        }
        if (!table) return chain_of(row);
        // The last row needs no ";": for "1,2;3,4" the loop ends with 3 and 4 still in row, and
        // they become the second row here. After "1,2;3,4;" row is empty and no third row arises.
        if (!row.empty()) {
            int r = node(NK_ROW);
            eq.nodes[(size_t)r].child = chain_of(row);
            rows.push_back(r);
        }
        return chain_of(rows);
    }

    // A data-definition call of the kind wanted (the whole right side): the
    // function node, then its arguments in reverse order, each a quoted
    // text or a number.
    bool datadef_ahead(uint8_t type) {
        const Builtin_function *f = at().kind == TK_NAME && punct("(", 1) ? datadef_function_by_name(at().text.c_str()) : nullptr;
        return f && f->type == type;
    }
    int datadef_call() {
        Token &name = at();
        // The result is used without a test, so this may be called only after datadef_ahead, or
        // the same look-up in primary, has found the function.
        const Builtin_function *f = datadef_function_by_name(name.text.c_str());
        uint32_t s = builtin_function_symbol(cx.st, f);
        if (!s) text_fail(name.pos, std::string("the name ") + f->name + " is already taken by a variable");
        const size_t pos = name.pos;
        take(f->type).lex_sym = s;
        take(NK_PAREN);
        std::vector<int> args;
        while (!punct(")")) {
            if (!args.empty()) expect(",", NK_COMMA, "',' or ')' in the arguments of " + std::string(f->name));
            // Texts come first, then numbers (the function's count of texts).
            const bool text = at().kind == TK_STRING;
            // An argument has to be a text while its place is below lookup_args and a number from
            // there on. Places beyond n_args are let through, so that too many arguments are
            // reported by the count below.
            if (args.size() < f->n_args && (text || number_ahead()) && text != (args.size() < f->lookup_args))
                text_fail(at().pos, std::string(f->name) + " takes " + std::to_string(f->lookup_args) + " quoted texts" +
                                        (f->n_args > f->lookup_args ? ", then numbers" : ""));
            if (at().kind == TK_STRING) {
                Token &text = take(NK_TEXT);
                int n = node(NK_TEXT);
                eq.nodes[(size_t)n].text = text.text;
                args.push_back(n);
            } else if (number_ahead()) {
                args.push_back(number());
            } else {
                expected("a quoted text or a number");
            }
        }
        take(NK_CLOSE_PAREN);
        // Comes before the count check, so that a fourth argument gets its specific message and
        // not the general one about the number of arguments.
        if (f->type == DD_CONSTANT && f->lookup_args == 3) constants_cells(f->name, pos, args);
        if ((int)args.size() != f->n_args)
            text_fail(pos, std::string(f->name) + " takes " + std::to_string(f->n_args) + " arguments");
        int n = node(f->type, s);
        int prev = n;
        // Hooks the arguments on from last to first: f(a, b, c) is stored as f, then c, b and a
        // along the next links.
        for (size_t k = args.size(); k-- > 0;) {
            eq.nodes[(size_t)prev].next = args[k];
            prev = args[k];
        }
        return n;
    }

    // Constants are read from a block of cells: a row or column of times
    // has no place in their arguments.
    void constants_cells(const char *name, size_t pos, const std::vector<int> &args) {
        if (args.size() == 4)
            text_fail(pos, std::string(name) + " reads a block of cells from its first cell: a row or column of "
                                              "times is not read for constants");
    }

    // GET DIRECT LOOKUPS or GET XLS LOOKUPS inside an expression: a lookup
    // of its own ("#variable:call#") is defined by the call; the expression
    // calls it with the argument in parentheses after the call, or hands it
    // on where a lookup is taken. The same call twice in one equation makes
    // one lookup.
    int datadef_lookup() {
        const size_t pos = at().pos, first = i;
        if (lhs_ref < 0) text_fail(pos, at().text + " needs an equation with a left side");
        // The call is parsed first because its text, which names the lookup, is made from the
        // tokens it has taken.
        const int definition = datadef_call();
        const std::string base = text_call_owner(cx, eq.nodes[(size_t)lhs_ref].value) + ":" + call_text(first);
        const uint32_t s = text_hidden_symbol(cx, "#" + base + "#", pos);
        bool made = false;
        // On a repeat the lookup defined before is used, and the tree just built stays in eq.nodes
        // without anything pointing to it.
        for (const auto &g : eq.generated) made |= g.first == s;
        if (!made) {
            const int root = node(NK_LOOKUP);
            eq.nodes[(size_t)root].child = node(NK_NAME, s);
            eq.nodes[(size_t)root].next = definition;
            eq.generated.push_back({s, root});
        }
        const int lookup = node(NK_NAME, s);
        return punct("(") ? lookup_call(lookup) : lookup;
    }

    bool tabbed_array_ahead() {
        return at().kind == TK_NAME && punct("(", 1) && str_nc_cmp(at().text.c_str(), "TABBED ARRAY") == 0;
    }
    // TABBED ARRAY(numbers separated by tabs and line breaks): a constant
    // list, or a table whose rows are the lines.
    int tabbed_array() {
        take(NK_TABBED_ARRAY);
        take(NK_PAREN);
        std::vector<int> rows, row, column;
        bool one_per_line = true;
        auto end_row = [&] {
            // Line breaks before the first number, and blank lines, come here with nothing
            // collected and so make no empty row.
            if (row.empty()) return;
            one_per_line = one_per_line && row.size() == 1;
            column.push_back(row[0]);
            int r = node(NK_ROW);
            eq.nodes[(size_t)r].child = chain_of(row);
            rows.push_back(r);
            row.clear();
        };
        while (!punct(")")) {
            if (!number_ahead()) expected("a number or ')' in TABBED ARRAY");
            const Token &first = at();
            bool line_break = false;
            // The lexer treats line breaks as white space, so rows are found by looking through
            // the trivia before each number. Continuation breaks were removed by text_source_init
            // and do not start a row.
            for (size_t k = first.trivia_pos; k < first.pos; k++) line_break |= cx.src.text[k] == '\n';
            if (line_break) end_row();
            row.push_back(number());
        }
        take(NK_CLOSE_PAREN);
        if (row.empty() && rows.empty()) text_fail(at().pos, "TABBED ARRAY holds no numbers");
        // No line break stood between the numbers, so they are a plain list. Otherwise the last
        // row is still open, since no break follows it, and end_row closes it.
        if (rows.empty()) return chain_of(row);
        end_row();
        // One number a line for a variable of one subscript: a column of
        // its values, read as their list.
        if (one_per_line && lhs_subscripts() <= 1) {
            // The numbers were children of row nodes and are linked again as a plain list; those
            // row nodes stay unused. With one subscript, 1, 2, 3 on three lines are three values
            // in a list; with two subscripts they stay three rows.
            for (int n : column) eq.nodes[(size_t)n].next = -1;
            return chain_of(column);
        }
        return chain_of(rows);
    }
    // The number of subscripts of the left side read so far.
    int lhs_subscripts() const {
        // A plain name, or a left side not read yet, counts as having no subscripts.
        if (lhs_ref < 0 || eq.nodes[(size_t)lhs_ref].kind != NK_SUBSCRIPTED) return 0;
        int n = 0;
        for (int k = eq.nodes[(size_t)lhs_ref].next; k >= 0; k = eq.nodes[(size_t)k].next) n++;
        return n;
    }

    // The right side after '='; sets *kind.
    int right_side(uint16_t *kind) {
        Token &tok = at();
        // The forms that fix the equation's kind are tried first and the general expression last.
        // Every branch sees to it that the entry ends after its form, by must_end or, for
        // constants, inside constant().
        if (datadef_ahead(DD_CONSTANT) || datadef_ahead(DD_DATA)) {
            *kind = datadef_ahead(DD_DATA) ? NK_DATA_CALL : NK_CONSTANT;
            int r = datadef_call();
            must_end();
            return r;
        }
        if (tabbed_array_ahead()) {
            *kind = NK_CONSTANT;
            int r = tabbed_array();
            must_end();
            return r;
        }
        if (tok.kind == TK_NAME && punct("(", 1)) {
            const Keyword *k = keyword_of(tok.text);
            if (k && k->kind == 0) text_fail(tok.pos, std::string(k->name) + " is not read from model text");
            // ELMCOUNT is an ordinary operand, as in ELMCOUNT(r) + 1, so it has to pass on to
            // expression().
            if (k && k->kind != NK_ELMCOUNT) {
                int r = keyword_form(k, kind);
                must_end();
                return r;
            }
            const Builtin_function *f = builtin_function_by_name(tok.text.c_str());
            if (f && (f->type == FN_DELAY_LEVEL || f->type == FN_DELAY_AUX || (f->flags & FNF_LHS_DEST))) {
                int r = call(f);
                must_end();
                *kind = f->type == FN_DELAY_LEVEL ? NK_LEVEL : (f->flags & FNF_LHS_DEST) ? NK_VECTOR_ASSIGN : NK_AUX;
                return r;
            }
        }
        if (constant_ahead()) {
            *kind = NK_CONSTANT;
            return constant();
        }
        int r = expression();
        must_end();
        *kind = NK_AUX;
        const Ast_node &head = eq.nodes[(size_t)r];
        // Looks at the topmost node only: a call of function number 76 that is the whole right
        // side changes the kind, while the same call inside a larger expression leaves an
        // auxiliary.
        if (head.kind == FN_PLAIN && head.value) {
            const Builtin_function *f = builtin_function_by_number(76);
            if (f && str_nc_cmp(symbol_name(cx.st, head.value), f->name) == 0) *kind = NK_TIME_BASE;
        }
        return r;
    }

    // ---------------------------------------------------------- equations
    int range_items(bool allow_intervals) {
        std::vector<int> items;
        for (;;) {
            // Elements read from a file close the list: nothing may follow the call, and the
            // caller finds any comma after it as an unexpected token.
            if (allow_intervals && datadef_ahead(DD_SUBSCRIPT)) {
                items.push_back(datadef_call());  // ends the list
                break;
            }
            if (allow_intervals && punct("(")) {
                take(NK_PAREN);
                int a = name_node();
                expect("-", NK_SUB, "'-' in the numbered elements (first-last)");
                int b = name_node();
                expect(")", NK_CLOSE_PAREN, "')' after the numbered elements");
                // (A1-A10) becomes one node with A1 as child and A10 as A1's next; the elements
                // between them are not written out here.
                int n = node(NK_ELEMENT_SEQUENCE);
                eq.nodes[(size_t)n].child = a;
                eq.nodes[(size_t)a].next = b;
                items.push_back(n);
            } else {
                items.push_back(name_node());
            }
            if (!punct(",")) break;
            take(NK_COMMA);
        }
        return chain_of(items);
    }
    int range_definition(uint32_t range) {
        take(NK_COLON);
        int root = node(NK_RANGE, range);
        int items = range_items(true);
        // Without a mapping the elements hang directly on the root. With "->" a mapping node comes
        // between, elements as its child and targets as its next.
        if (!punct("->")) {
            eq.nodes[(size_t)root].next = items;
            return root;
        }
        take(NK_MAP);
        std::vector<int> targets;
        for (;;) {
            if (punct("(")) {
                take(NK_PAREN);
                int target = name_node();
                expect(":", NK_COLON, "':' after the range of the mapping");
                // The target's own next link holds its elements, so the pair gets a wrapping node
                // whose next link is free for the following target. A target without elements
                // needs no wrapper.
                eq.nodes[(size_t)target].next = range_items(true);
                expect(")", NK_CLOSE_PAREN, "')' to end the mapping");
                int m = node(NK_ELEMENT_MAPPING);
                eq.nodes[(size_t)m].child = target;
                targets.push_back(m);
            } else {
                targets.push_back(name_node());
            }
            if (!punct(",")) break;
            take(NK_COMMA);
        }
        eq.nodes[(size_t)root].next = binary(NK_MAP, items, chain_of(targets));
        return root;
    }

    int exceptions() {
        take(NK_EXCEPT);
        std::vector<int> entries;
        for (;;) {
            if (!punct("[")) expected("'[' to start an exception");
            // An exception is a subscript list without a name, so the node has symbol 0 and keeps
            // the shape of an ordinary subscripted reference.
            int e = node(NK_SUBSCRIPTED, 0);
            eq.nodes[(size_t)e].next = subscripts();
            entries.push_back(e);
            if (!punct(",")) break;
            take(NK_COMMA);
        }
        return comma_chain(entries);
    }

    // ---------------------------------------------------------- plausitest forms
    bool relations = false;    // comparisons are test relations (57..61)
    bool consequence = false;  // comparisons may carry crossing marks

    int test_comparison(int left, uint16_t op) {
        uint16_t kind = op;
        if (relations) {
            // Test relations have their own node kinds. An operator that has none gives 0 and is
            // refused while it is still the current token, so the message can quote it.
            kind = test_relation_kind(op);
            if (!kind) text_fail(at().pos, "'" + at().text + "' is not a test relation");
        }
        take((uint8_t)kind);
        Crossing_marks marks;
        // Marks stand between the relation and its right operand. A colon word that marks.add does
        // not accept ends the loop untaken, and finish then judges the combination before the
        // operand is read.
        while (consequence && at().kind == TK_COLON_WORD && marks.add(at().text)) {
            const std::string &w = at().text;
            take(w == ":CROSSING:" ? CROSSING_NODE : w == ":IGNORE:" ? 86 : AT_LEAST_ONCE_NODE);
        }
        std::string error;
        if (!marks.finish(&error)) text_fail(at().pos, error);
        int cmp = binary(kind, left, sum());
        if (!marks.kind) return cmp;
        // The test node's next sibling is its comparison: it stands in
        // parentheses so that an operator can take it as an operand.
        int test = node(marks.kind, marks.count);
        eq.nodes[(size_t)test].next = cmp;
        int group = node(NK_PAREN);
        eq.nodes[(size_t)group].child = test;
        return group;
    }

    // The parentheses around a crossing or at-least-once test.
    bool crossing_group(int n) {
        const Ast_node &g = eq.nodes[(size_t)n];
        if (g.kind != NK_PAREN || g.child < 0) return false;
        uint16_t k = eq.nodes[(size_t)g.child].kind;
        return k == CROSSING_NODE || k == AT_LEAST_ONCE_NODE;
    }

    // TIME TRANSITION(times..., values...) [* value]: the arguments as a
    // chain of numbers and the markers "-" (hold) and "*" (the model's own
    // value); the value multiplied follows as the next sibling.
    int transition() {
        take(TRANSITION_NODE);
        expect("(", NK_PAREN, "'(' after TIME TRANSITION");
        std::vector<int> items;
        for (;;) {
            // "-" and "*" are markers only when they stand alone before a comma or ")". In "-5"
            // the next token is a number, so the minus belongs to number().
            bool marker_end = punct(",", 1) || punct(")", 1);
            if ((punct("-") || punct("*")) && marker_end) {
                bool hold = punct("-");
                take(hold ? NK_SUB : NK_MUL);
                items.push_back(node(hold ? TRANSITION_HOLD : TRANSITION_OWN));
            } else {
                items.push_back(number());
            }
            if (!punct(",")) break;
            take(NK_COMMA);
        }
        expect(")", NK_CLOSE_PAREN, "',' or ')' in TIME TRANSITION");
        for (size_t k = 0; k + 1 < items.size(); k++) eq.nodes[(size_t)items[k]].next = items[k + 1];
        int n = node(TRANSITION_NODE);
        eq.nodes[(size_t)n].child = items[0];
        if (punct("*")) {
            take(NK_MUL);
            eq.nodes[(size_t)n].next = expression();
        }
        return n;
    }
    bool transition_ahead() {
        return at().kind == TK_NAME && punct("(", 1) && str_nc_cmp(at().text.c_str(), "TIME TRANSITION") == 0;
    }

    // name :TEST INPUT: variable relation value, or
    // name :THE CONDITION: [tests] :IMPLIES: consequence.
    int test_form(int lhs) {
        if (colon(":TEST INPUT:")) {
            take(TEST_INPUT_HEAD);
            int root = node(TEST_INPUT_HEAD);
            eq.nodes[(size_t)root].child = lhs;
            int target = reference();
            relations = true;
            uint16_t op = punct("=") ? NK_EQ : punct("<") ? NK_LT : punct("<=") ? NK_LE : punct(">") ? NK_GT
                        : punct(">=") ? NK_GE : 0;
            if (!op) expected("a test relation ('=', '<', '<=', '>' or '>=') after the tested variable");
            uint16_t kind = test_relation_kind(op);
            take((uint8_t)kind);
            relations = false;
            // TIME TRANSITION is accepted at the start of this value only; in expression() the
            // keyword table refuses the name.
            int value = transition_ahead() ? transition() : expression();
            eq.nodes[(size_t)root].next = binary(kind, target, value);
            must_end();
            return root;
        }
        take(CONDITION_HEAD);
        int root = node(CONDITION_HEAD);
        eq.nodes[(size_t)root].child = lhs;
        // Stays -1 when :IMPLIES: follows at once, so a condition that is always met is stored as
        // an implication without a child.
        int condition = -1;
        if (!colon(":IMPLIES:")) {
            // Each switch is on for just its side of :IMPLIES:, so test relations belong to the
            // condition and crossing marks to the consequence.
            relations = true;
            condition = expression();
            relations = false;
        }
        if (!colon(":IMPLIES:")) expected("':IMPLIES:' after the condition");
        take(IMPLIES_NODE);
        consequence = true;
        int then = expression();
        consequence = false;
        // The parentheses node was put there for operators to use the test as an operand. A
        // consequence that is nothing but such a test has no operator around it and is stored
        // bare.
        if (crossing_group(then)) then = eq.nodes[(size_t)then].child;
        int implies = node(IMPLIES_NODE);
        eq.nodes[(size_t)implies].child = condition;
        eq.nodes[(size_t)implies].next = then;
        eq.nodes[(size_t)root].next = implies;
        must_end();
        return root;
    }

    void parse() {
        if (at().kind != TK_NAME) expected("a variable name at the start of the equation");
        // Set before anything is read, so the position is known even when the parse fails later.
        eq.pos = at().pos;
        // Range definitions and equivalences.
        if (punct(":", 1) || punct("<->", 1)) {
            Token &name = t[i++];
            // Ranges are recognised by the token after the name. Keywords such as :RAW: are tokens
            // of their own and do not match the plain ":", so data equations do not come here.
            uint32_t s = variable(name);
            eq.symbol = s;
            if (punct(":")) {
                eq.root = range_definition(s);
            } else {
                take(NK_EQUIV);
                eq.root = node(NK_EQUIV, s);
                eq.nodes[(size_t)eq.root].next = name_node();
            }
            must_end();
            return;
        }
        int lhs = reference();
        // Kept apart from lhs, which :EXCEPT: wraps below: generated variables copy the subscripts
        // of the reference itself. It is -1 while the left side is read, so calls that need a left
        // side are refused there.
        lhs_ref = lhs;
        eq.symbol = eq.nodes[(size_t)lhs].value;
        uint16_t kind = 0;
        int rhs = -1;
        if (colon(":EXCEPT:")) {
            int list = exceptions();
            int ex = node(NK_EXCEPT);
            eq.nodes[(size_t)ex].child = lhs;
            eq.nodes[(size_t)ex].next = list;
            lhs = ex;
        }
        if (colon(":TEST INPUT:") || colon(":THE CONDITION:")) {
            eq.root = test_form(lhs);
            return;
        }
        if (punct("(")) {
            // A lookup: name(points).
            take(NK_PAREN);
            kind = NK_LOOKUP;
            if (datadef_ahead(DD_LOOKUP)) {
                rhs = datadef_call();
                expect(")", NK_CLOSE_PAREN, "')' to end the lookup");
            } else {
                rhs = lookup_body();
            }
            must_end();
        } else {
            for (const Data_keyword &d : data_keywords)
                if (colon(d.text)) {
                    take(d.code);
                    // The extra bit makes data_flags non-zero even for :INTERPOLATE:, which has no
                    // flags of its own, and the test below for a missing ":=" depends on that.
                    // :RAW: gives 0xC000.
                    eq.data_flags = d.flags | 0x8000;  // 0x8000: a keyword was written
                    break;
                }
            if (end()) {
                // A bare name is a data variable whose values come from elsewhere; rhs stays -1,
                // so the root has no right side.
                kind = NK_DATA;
            } else if (punct(":=")) {
                take(NK_DATA_EQ);
                kind = NK_DATA_EQ;
                if (datadef_ahead(DD_DATA)) {
                    kind = NK_DATA_CALL;
                    rhs = datadef_call();
                } else if (datadef_ahead(DD_CONSTANT)) {
                    // Values read from a file once: constants, as with "=".
                    kind = NK_CONSTANT;
                    rhs = datadef_call();
                } else {
                    rhs = expression();
                }
                must_end();
            } else if (eq.data_flags) {
                // After a data keyword only ":=" or the end may follow. This branch stands before
                // the "=" ones, so "x :RAW: = 3" stops here.
                expected("':=' or '~' after the data keyword");
            } else if (punct("==")) {
                take(NK_CONST_EQ);
                kind = NK_CONSTANT_EVAL;
                // constant() itself checks that the entry ends, which is why this branch alone has
                // no must_end.
                if (constant_ahead()) {
                    rhs = constant();
                } else if (datadef_ahead(DD_CONSTANT)) {
                    rhs = datadef_call();
                    must_end();
                } else if (tabbed_array_ahead()) {
                    rhs = tabbed_array();
                    must_end();
                } else {
                    rhs = expression();
                    must_end();
                }
            } else if (punct("=")) {
                take(NK_EQ);
                rhs = right_side(&kind);
            } else if (colon(":IS:")) {
                take(NK_IS);
                if (at().kind != TK_STRING) expected("a quoted text after :IS:");
                Token &s = take(NK_TEXT);
                rhs = node(NK_TEXT);
                eq.nodes[(size_t)rhs].text = s.text;
                kind = NK_IS;
                must_end();
            } else {
                expected("'=', '==', ':=' or '~' after the left side");
            }
        }
        // All forms that reach this point share one shape, the kind on the root, the left side as
        // child and the right side as next. Ranges, equivalences and test forms built their own
        // root and returned earlier.
        int root = node(kind);
        eq.nodes[(size_t)root].child = lhs;
        eq.nodes[(size_t)root].next = rhs;
        eq.root = root;
    }
};

}  // namespace

// Parses one equation into eq. The tokens must come from lex_equation over cx.src, since spellings
// and trivia are read from that text by position, and they are changed on the way: codes, symbols
// and some texts.
void parse_equation(Reader_context &cx, std::vector<Token> &tokens, Parsed_equation &eq) {
    // A parse that failed on depth can leave the count above 0, so it starts afresh for every
    // equation.
    cx.depth = 0;
    Parser p{cx, tokens, eq};
    p.parse();
    // Runs last because it needs the codes that parsing put into the tokens. An error throws past
    // this line, and eq.lex then gets nothing from this call.
    tokens_to_lex(cx.src, tokens, eq.lex);
}
