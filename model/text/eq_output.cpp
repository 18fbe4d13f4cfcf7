// The printer of equation trees: the chain of nodes from a given node,
// printed back as model text through GV.units_printer, with the line breaks
// and continuation indentation (GV.wrap_indent) that lay out operators,
// argument lists, lookups, data-definition calls, :EXCEPT: lists and macro
// definitions.
//
// Each node kind either prints itself and goes on with its next sibling, or
// prints itself with what it consumes and ends the chain. Before anything is
// printed, the nodes reachable from the start are checked: every child and
// sibling distance stays inside the record and no node is reached twice. A
// value the printer needs that the check cannot see (a text, a repeat count,
// a lookup's range) is checked where it is used; damage is reported once and
// printing stops.
#include "model/text/eq_output.h"

#include <string.h>

#include <vector>

#include "model/text/eq_output_internal.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "model/text/doc_output.h"

namespace {

// Nesting the printer follows; a tree nested deeper is reported, not
// printed on (each level is a frame of the recursive printer).
constexpr int MAX_DEPTH = 2000;
// Most repeats of ":CROSSING:" a node may ask for.
constexpr uint32_t MAX_REPEAT = 1000;

constexpr uint16_t SF_LOOK_FORWARD = 0x0400;
constexpr uint16_t SF_HOLD_BACKWARD = 0x0800;
constexpr uint16_t SF_RAW = 0x4000;

#define OUT UNITS_OUT

struct Printer {
    Block_slot st;
    Node_span span;
    int depth;
    bool failed;
    bool doc_end_known;
    const char *doc_end;
};

struct Depth {
    Printer &p;
    explicit Depth(Printer &printer) : p(printer) { p.depth++; }
    ~Depth() { p.depth--; }
};

// Restores a global on the way out, a recovery jump included.
template <typename T>
struct Keep {
    T &field;
    T saved;
    explicit Keep(T &f) : field(f), saved(f) {}
    ~Keep() { field = saved; }
};

void report(Printer &p, int number, const Eq_node *node) {
    if (p.failed) return;
    p.failed = true;
    v_error(5, fsid2str(number), (unsigned)(node ? node - p.span.lo : 0));
}

void damage(Printer &p, const Eq_node *node) { report(p, MSG_TREE_DAMAGED, node); }

const Eq_node *step_along(Printer &p, const Eq_node *from, int64_t distance) {
    int64_t i = (int64_t)(from - p.span.lo) + distance;
    if (i < 0 || i >= (int64_t)p.span.count) {
        damage(p, from);
        return nullptr;
    }
    return p.span.lo + i;
}

const Eq_node *next_of(Printer &p, const Eq_node *n) {
    if (!n || !n->next || p.failed) return nullptr;
    return step_along(p, n, n->next);
}

const Eq_node *child_of(Printer &p, const Eq_node *n) {
    if (!n || n->kind >= NODE_VALUE_KINDS || !n->child || p.failed) return nullptr;
    return step_along(p, n, (int32_t)n->child);
}

// The nodes reachable from start: distances inside the span and no node
// reached twice. On damage, *bad is the node where it was found.
bool links_sound(const Node_span &span, const Eq_node *start, uint32_t *bad) {
    std::vector<uint8_t> seen(span.count, 0);
    std::vector<uint32_t> todo;
    todo.push_back((uint32_t)(start - span.lo));
    while (!todo.empty()) {
        uint32_t i = todo.back();
        todo.pop_back();
        if (seen[i]) {
            *bad = i;
            return false;
        }
        seen[i] = 1;
        const Eq_node &n = span.lo[i];
        int64_t targets[2] = {n.next ? (int64_t)i + n.next : -1,
                              n.kind < NODE_VALUE_KINDS && n.child ? (int64_t)i + (int32_t)n.child : -1};
        bool has[2] = {n.next != 0, n.kind < NODE_VALUE_KINDS && n.child != 0};
        for (int k = 0; k < 2; k++) {
            if (!has[k]) continue;
            if (targets[k] < 0 || targets[k] >= (int64_t)span.count) {
                *bad = i;
                return false;
            }
            todo.push_back((uint32_t)targets[k]);
        }
    }
    return true;
}

bool start_sound(const Node_span &span, const Eq_node *start) {
    uint32_t bad = 0;
    if (start < span.lo || start >= span.lo + span.count) return false;
    if (links_sound(span, start, &bad)) return true;
    v_error(5, fsid2str(MSG_TREE_DAMAGED), (unsigned)bad);
    return false;
}

const char *name(Printer &p, uint32_t symbol) { return _varformat(p.st, symbol, 0); }

// A macro-local name (or any name while a macro is printed).
const char *local_name(Printer &p, uint32_t index) {
    Keep<int> keep(GV.use_var_formats);
    GV.use_var_formats = 1;
    return _varformat(p.st, index, 0);
}

double value_of(const Eq_node *n) { return (double)__builtin_bit_cast(float, n->child); }

// The text a node points at: value bytes after the node, ending inside the
// record.
const char *node_text(Printer &p, const Eq_node *n) {
    const char *at = (const char *)n;
    if (n->child >= (uint64_t)(p.span.end - at)) return nullptr;
    const char *text = at + n->child;
    return memchr(text, 0, (size_t)(p.span.end - text)) ? text : nullptr;
}

void comment_node(Printer &p, const Eq_node *n) {
    if (!GV.doc_state || SS.in_macro_output) return;
    if (!p.doc_end_known) {
        p.doc_end = lex_end_of(p.st, GV.doc_state);
        p.doc_end_known = true;
    }
    const char *base = (const char *)GV.doc_state;
    if (p.doc_end && n->child >= (uint64_t)(p.doc_end - base)) {
        damage(p, n);
        return;
    }
    comment_out(base + n->child, p.doc_end);
}

const Eq_node *skip_comment_nodes(Printer &p, const Eq_node *n) {
    while (n && n->kind == NK_COMMENT && !p.failed) n = next_of(p, n);
    return p.failed ? nullptr : n;
}

const Eq_node *print_skip_comments(Printer &p, const Eq_node *n) {
    while (n && n->kind == NK_COMMENT && !p.failed) {
        comment_node(p, n);
        n = next_of(p, n);
    }
    return p.failed ? nullptr : n;
}

bool is_equation_kind(unsigned k) {
    switch (k) {
    case NK_LEVEL: case NK_DATA_EQ: case NK_TIME_BASE: case NK_AUX: case NK_INITIAL:
    case NK_CONSTANT: case NK_CONSTANT_EVAL: case NK_TEST_INPUT: case NK_CONDITION:
    case NK_VECTOR_ASSIGN: case NK_GAME: case NK_REINITIAL: case NK_SAMPLED:
        return true;
    default:
        return false;
    }
}

void chain(Printer &p, const Eq_node *node);
void print_span(Block_slot st, const Node_span &span, const Eq_node *start, int depth, bool *failed,
                void (*what)(Printer &, const Eq_node *));

void data_keyword(Printer &p, const Eq_node *eq) {
    const Eq_node *left = skip_comment_nodes(p, child_of(p, eq));
    if (!left || left->kind < NODE_VALUE_KINDS || !st_valid_symbol(p.st, left->child)) return;
    uint16_t flags = symbol_at(p.st, left->child)->flags;
    if (flags & SF_LOOK_FORWARD)
        OUT("%s ", token_text(NK_LOOK_FORWARD));
    else if (flags & SF_HOLD_BACKWARD)
        OUT("%s ", token_text(NK_HOLD_BACKWARD));
    else if (flags & SF_RAW)
        OUT("%s ", token_text(NK_RAW));
}

// A data-definition call: the function's name and its arguments, stored in
// reverse order after it, either as one expression (the chain from the
// (n + 1)-th sibling) or as n quoted texts.
void cddef(Printer &p, const Eq_node *node) {
    if (!node) return;
    unsigned k = node->kind;
    if (k != NK_CONSTDEF_CALL && k != NK_DATADEF_CALL && k != NK_LOOKUPDEF_CALL && k != NK_SUBDEF_CALL) return;
    GV.wrap_indent += 8;
    uint32_t f = node->child;
    OUT("%s(", name(p, f));
    uint64_t n = st_valid_symbol(p.st, f) ? symbol_at(p.st, f)->value_a : 0;
    if (n > p.span.count) n = p.span.count;
    std::vector<const Eq_node *> args;
    for (const Eq_node *s = next_of(p, node); s && args.size() <= n; s = next_of(p, s)) args.push_back(s);
    if (args.size() >= n + 1) {
        chain(p, args[n]);
    } else {
        for (size_t i = args.size(); i-- > 0 && !p.failed;) {
            if (i + 1 != args.size()) OUT(",");
            if (!args[i]->child) continue;  // a missing argument
            const char *text = node_text(p, args[i]);
            if (!text) {
                damage(p, args[i]);
                break;
            }
            OUT("'%s'", _expand_quoted_string(text, 0));
        }
    }
    GV.wrap_indent -= 8;
    OUT(")");
}

void except_lists(Printer &p, const Eq_node *n) {
    Depth d(p);
    if (p.depth > MAX_DEPTH) {
        report(p, MSG_TREE_TOO_DEEP, n);
        return;
    }
    n = print_skip_comments(p, n);
    if (!n) return;
    if (n->kind == NK_COMMA) {
        except_lists(p, child_of(p, n));
        OUT(", ");
        except_lists(p, next_of(p, n));
        return;
    }
    OUT("[");
    chain(p, next_of(p, n));
    OUT("]");
}

void macro_units(Printer &p, const Eq_node *node) {
    Depth d(p);
    if (p.depth > MAX_DEPTH) {
        report(p, MSG_TREE_TOO_DEEP, node);
        return;
    }
    while (node && !p.failed) {
        unsigned k = node->kind;
        switch (k) {
        case NK_MUL:
        case NK_DIV:
        case NK_SUB:
            macro_units(p, child_of(p, node));
            OUT("%s", k == NK_MUL ? "*" : k == NK_DIV ? "/" : "-");
            node = next_of(p, node);
            continue;
        case NK_PAREN:
            OUT("(");
            macro_units(p, child_of(p, node));
            OUT(")");
            return;
        case NK_NAME:
            OUT("%s", name(p, node->child));
            return;
        case NK_MACRO_LOCAL2:
            OUT("%s", local_name(p, node->child));
            return;
        default:
            v_error(10, "%d macronot", (int)k);
            return;
        }
    }
}

// The lookup body from b: a data-definition call, or an optional range
// group followed by the point pairs.
void print_lookup_body(Printer &p, const Eq_node *b) {
    const Eq_node *first = skip_comment_nodes(p, b);
    if (!first) return;
    if (first->kind == NK_LOOKUPDEF_CALL) {
        print_skip_comments(p, b);
        cddef(p, first);
        return;
    }
    if (first->kind == NK_COMMA) {
        const Eq_node *g = first;
        const Eq_node *gc = child_of(p, g);
        const Eq_node *range = gc, *extra = nullptr;
        if (gc && gc->kind == NK_COMMA) {
            range = child_of(p, gc);
            extra = next_of(p, gc);
        }
        b = next_of(p, g);
        if (range) {
            double v[4];
            const Eq_node *c = skip_comment_nodes(p, range);
            for (int i = 0; i < 4; i++) {
                if (!c) {
                    damage(p, range);
                    return;
                }
                v[i] = value_of(c);
                if (i < 3) c = skip_comment_nodes(p, next_of(p, c));
            }
            OUT("[(%g,%g)-(%g,%g)", v[0], v[1], v[2], v[3]);
            for (const Eq_node *e = skip_comment_nodes(p, extra); e;) {
                const Eq_node *e2 = skip_comment_nodes(p, next_of(p, e));
                if (!e2) break;
                OUT(",(%g,%g)", value_of(e), value_of(e2));
                e = skip_comment_nodes(p, next_of(p, e2));
            }
            OUT("],");
        }
    }
    bool first_pair = true;
    for (const Eq_node *cur = print_skip_comments(p, b); cur && !p.failed;) {
        const Eq_node *y = next_of(p, cur);
        if (!y) break;
        y = print_skip_comments(p, y);
        if (!y) break;
        if (!first_pair) OUT(",");
        first_pair = false;
        OUT("(%g,%g)", value_of(cur), value_of(y));
        cur = print_skip_comments(p, next_of(p, y));
    }
}

void equation(Printer &p, const Eq_node *eq) {
    unsigned k = eq->kind;
    const Eq_node *right = next_of(p, eq);
    chain(p, child_of(p, eq));
    GV.wrap_indent += 8;
    if (k == NK_TEST_INPUT || k == NK_CONDITION) {
        OUT(" %s\n", token_text(k));
        chain(p, right);
    } else if (k == NK_DATA_EQ) {
        data_keyword(p, eq);
        OUT("%s ", token_text(NK_DATA_EQ));
        chain(p, right);
    } else {
        if (k == NK_CONSTANT_EVAL) {
            OUT(" == \n");
        } else {
            OUT(" = ");
            if (k != NK_CONSTANT) OUT("\n");
        }
        if (k == NK_INITIAL || k == NK_REINITIAL || k == NK_GAME) {
            OUT("%s( ", token_text(k));
            GV.wrap_indent += 5;
            chain(p, right);
            OUT(" )");
            GV.wrap_indent -= 5;
        } else {
            const Eq_node *r = skip_comment_nodes(p, right);
            if ((k == NK_CONSTANT || k == NK_CONSTANT_EVAL) && r && r->kind == NK_CONSTDEF_CALL)
                cddef(p, r);
            else
                chain(p, right);
        }
    }
    GV.wrap_indent -= 8;
}

// The macro record of a macro symbol: a piece of the equations block named
// by the symbol's units word, with its entry count at byte 12 and 32-byte
// entries from byte 24.
const uint8_t *macro_record(Printer &p, uint32_t macro, uint32_t *count) {
    if (!st_valid_symbol(p.st, macro)) return nullptr;
    uint32_t word = symbol_at(p.st, macro)->units;
    Block_slot eqs = st_block(model_header(p.st)->equations);
    if (!eqs || !*eqs || word < 7 || word >= block_header(eqs)->capacity) return nullptr;
    uint64_t size = _cblk_piece_size(eqs, word);
    if ((uint64_t)word * 4 + size > (uint64_t)block_header(eqs)->capacity * 4 || size < 24) return nullptr;
    const uint8_t *rec = (const uint8_t *)(*eqs + word);
    memcpy(count, rec + 12, 4);
    if (24 + 32 * (uint64_t)*count > size) return nullptr;
    return rec;
}

void macro_entry_units(Printer &p, const Eq_node *n) { macro_units(p, n); }

void macro_def(Printer &p, const Eq_node *node) {
    // A macro inside a macro's own equations would print for ever.
    if (SS.in_macro_output) {
        damage(p, node);
        return;
    }
    uint32_t count = 0;
    const uint8_t *rec = macro_record(p, node->child, &count);
    if (!rec) {
        damage(p, node);
        return;
    }
    Keep<unsigned char> keep_flag(GV.doc_flag);
    Keep<int> keep_macro(SS.in_macro_output);
    Keep<const uint8_t *> keep_formats(GV.var_formats);
    GV.doc_flag = 0;
    OUT("%s %s( ", token_text(NK_MACRO), name(p, node->child));
    SS.in_macro_output = 1;
    GV.var_formats = rec;

    uint32_t has_outputs;
    memcpy(&has_outputs, rec + 4, 4);
    const Eq_node *after = next_of(p, node);
    if (has_outputs) {
        if (after) {
            chain(p, child_of(p, after));
            OUT(":");
            chain(p, next_of(p, after));
        }
    } else if (after) {
        chain(p, after);
    }
    OUT(") \n");

    for (uint32_t i = 0; i < count && !p.failed; i++) {
        const uint8_t *entry = rec + 24 + 32 * (size_t)i;
        uint32_t eq, units, comment, min_bits, max_bits;
        memcpy(&comment, entry + 4, 4);
        memcpy(&eq, entry + 8, 4);
        memcpy(&units, entry + 12, 4);
        memcpy(&min_bits, entry + 20, 4);
        memcpy(&max_bits, entry + 24, 4);
        if (!eq) continue;

        Node_span span;
        if (!eq_record_span(p.st, eq, &span) || span.count == 0) {
            damage(p, node);
            return;
        }
        print_span(p.st, span, span.lo, p.depth, &p.failed, chain);
        OUT("\n");

        OUT("\t~ ");
        if (units) {
            Node_span uspan;
            if (!eq_piece_span(p.st, units, &uspan) || uspan.count == 0) {
                damage(p, node);
                return;
            }
            print_span(p.st, uspan, uspan.lo, p.depth, &p.failed, macro_entry_units);
        }
        bool has_min = min_bits != NA_BITS, has_max = max_bits != NA_BITS;
        if (has_min || has_max) {
            OUT("[");
            if (has_min)
                OUT("%g,", (double)__builtin_bit_cast(float, min_bits));
            else
                OUT("?,");
            if (has_max)
                OUT("%g]", (double)__builtin_bit_cast(float, max_bits));
            else
                OUT("?]");
        }
        OUT("\n");

        GV.wrap_indent = 0;
        OUT("\t~\t");
        const char *text = comment ? block_text(model_header(p.st)->comments, comment) : nullptr;
        if (text) {
            _wrap_printf(10, text, 2, 1);
            OUT("\n");
        }
        OUT("\t|\n");
    }
    OUT("%s\n", token_text(NK_END_OF_MACRO));
}

void chain(Printer &p, const Eq_node *node) {
    if (!node || p.failed) return;
    Depth d(p);
    if (p.depth > MAX_DEPTH) {
        report(p, MSG_TREE_TOO_DEEP, node);
        return;
    }
    while (node && !p.failed) {
        unsigned k = node->kind;
        const Eq_node *nx = next_of(p, node);
        bool more = nx != nullptr;

        if (k == NK_COMMENT) {
            comment_node(p, node);
            node = nx;
            continue;
        }
        if (k == NK_IGNORE) {
            chain(p, nx);
            OUT("\n");
            OUT("%s\n", token_text(NK_IGNORE));
            node = child_of(p, node);
            continue;
        }
        if (k == NK_CROSSING || k == NK_AT_LEAST_ONCE) {
            const Eq_node *op = skip_comment_nodes(p, nx);
            if (!op) {
                damage(p, node);
                return;
            }
            chain(p, child_of(p, op));
            OUT(" %s ", token_text(op->kind));
            uint32_t times = node->child;
            if (times == 0) {
                OUT("%s ", token_text(NK_AT_LEAST_ONCE));
            } else {
                if (times > MAX_REPEAT) {
                    damage(p, node);
                    return;
                }
                for (uint32_t i = 0; i < times; i++) OUT("%s ", token_text(NK_CROSSING));
                if (k == NK_AT_LEAST_ONCE) OUT("%s ", token_text(NK_IGNORE));
            }
            node = next_of(p, op);
            continue;
        }
        if (k == NK_A_FUNCTION_OF) {
            chain(p, child_of(p, node));
            OUT(" = %s( ", token_text(NK_A_FUNCTION_OF));
            bool first = true;
            for (const Eq_node *s = nx; s && !p.failed; s = next_of(p, s)) {
                if (!first) OUT(",");
                first = false;
                if (s->kind == NK_NUMBER)
                    OUT("%g", value_of(s));
                else if (s->kind == NK_NAME)
                    OUT("%s", name(p, s->child));
                else
                    OUT("-%s", name(p, s->child));
            }
            OUT(")");
            return;
        }
        if (k == NK_MACRO) {
            macro_def(p, node);
            return;
        }
        if (k == NK_TEXT) {
            const char *text = node_text(p, node);
            if (!text) {
                damage(p, node);
                return;
            }
            OUT("'%s'", _expand_quoted_string(text, 0));
            if (!more) return;
            OUT(", ");
            node = nx;
            continue;
        }
        if (k == NK_OWN_MARK || k == NK_HOLD_MARK || k > NODE_LAST_OPERAND_KIND) {
            if (k == NK_OWN_MARK)
                OUT("*");
            else if (k == NK_HOLD_MARK)
                OUT("-");
            else if (node->child == NA_BITS)
                OUT(":NA:");
            else
                OUT("%g", value_of(node));
            if (!more) return;
            OUT(", ");
            node = nx;
            continue;
        }
        if (k >= NODE_VALUE_KINDS) {
            uint32_t v = node->child;
            switch (k) {
            case NK_CALL: case NK_VCALL: case NK_TSTEP: case NK_TCHECK:
            case NK_DCALL_LEVEL: case NK_DCALL_AUX: case NK_SELECT:
                OUT("%s ( ", name(p, v));
                GV.wrap_indent += 5;
                chain(p, nx);
                OUT(") ");
                GV.wrap_indent -= 5;
                return;
            case NK_MACRO_CALL: {
                const Eq_node *s = print_skip_comments(p, nx);
                if (!s) {
                    damage(p, node);
                    return;
                }
                OUT("%s ( ", name(p, s->child));
                GV.wrap_indent += 5;
                const Eq_node *t = next_of(p, s);
                if (t && t->kind == NK_COLON) {
                    chain(p, child_of(p, t));
                    OUT("%s ", token_text(NK_COLON));
                    chain(p, next_of(p, t));
                } else {
                    chain(p, t);
                }
                OUT(") ");
                GV.wrap_indent -= 5;
                return;
            }
            case NK_SUBSCRIPTED:
                OUT("%s[", name(p, v));
                chain(p, nx);
                OUT("] ");
                return;
            case NK_RANGE:
                GV.wrap_indent = 8;
                OUT("%s : ", name(p, v));
                chain(p, nx);
                GV.wrap_indent = 0;
                return;
            case NK_EQUIV:
                GV.wrap_indent = 8;
                OUT("%s %s ", name(p, v), token_text(NK_EQUIV));
                chain(p, nx);
                GV.wrap_indent = 0;
                return;
            case NK_VSUB:
                OUT("%s!", name(p, v));
                if (!more) return;
                OUT(",");
                node = nx;
                continue;
            case NK_ELMCOUNT:
                OUT("%s(%s)", token_text(NK_ELMCOUNT), name(p, v));
                return;
            case NK_SUBDEF_CALL:  // data-defined elements end a range's list
                cddef(p, node);
                return;
            default: {
                OUT("%s", SS.in_macro_output ? local_name(p, v) : name(p, v));
                bool element = false;
                if (!SS.in_macro_output && st_valid_symbol(p.st, v)) {
                    uint8_t type = symbol_at(p.st, v)->type;
                    element = type == SYM_ELEMENT || type == SYM_RANGE;
                }
                if (!element) OUT(" ");
                if (!more) return;
                OUT(",");
                node = nx;
                continue;
            }
            }
        }

        const Eq_node *left = child_of(p, node);
        switch (k) {
        case NK_INTEG: case NK_SINTEG: case NK_DELAY_MATERIAL: case NK_DELAY_INFORMATION:
        case NK_DELAY_FIXED: case NK_SAMPLE_IF_TRUE: case NK_SIMULTANEOUS: case NK_ACTIVE_INITIAL:
            OUT("%s( ", token_text(k));
            GV.wrap_indent += 5;
            chain(p, left);
            OUT(", \n");
            chain(p, nx);
            OUT(") ");
            GV.wrap_indent -= 5;
            return;
        case NK_COMMA4:
            if (left) {
                chain(p, left);
                if (more) OUT(",");
            }
            if (!more) return;
            node = nx;
            continue;
        case NK_LOOKUP:
            chain(p, left);
            GV.wrap_indent = 12;
            OUT(" ( \n");
            print_lookup_body(p, nx);
            OUT(" )");
            GV.wrap_indent = 0;
            return;
        case NK_WITH_LOOKUP: {
            OUT("%s( ", token_text(NK_WITH_LOOKUP));
            GV.wrap_indent += 5;
            chain(p, left);
            GV.wrap_indent = 12;
            OUT(", \n");
            OUT("(");
            const Eq_node *s1 = skip_comment_nodes(p, nx);
            const Eq_node *s2 = s1 ? skip_comment_nodes(p, next_of(p, s1)) : nullptr;
            print_lookup_body(p, s2);
            OUT(" )");
            OUT("\n");
            OUT(")");
            GV.wrap_indent = 0;
            return;
        }
        case NK_LOOKUP_CALL:
            chain(p, left);
            OUT("( ");
            GV.wrap_indent += 5;
            chain(p, nx);
            OUT(") ");
            GV.wrap_indent -= 5;
            return;
        case NK_TIME_TRANSITION:
            GV.wrap_indent += 10;
            OUT("%s( \n", token_text(NK_TIME_TRANSITION));
            chain(p, left);
            OUT(" )");
            if (more) {
                GV.wrap_indent += 5;
                OUT("\n");
                OUT("*");
                chain(p, nx);
                GV.wrap_indent -= 5;
            }
            GV.wrap_indent -= 10;
            return;
        case NK_ELEMENT_SEQUENCE: {
            const Eq_node *second = left ? next_of(p, left) : nullptr;
            if (!second) {
                damage(p, node);
                return;
            }
            const char *a = name(p, left->child);
            OUT("(%s-%s)", a, name(p, second->child));
            if (!more) return;
            OUT(",");
            node = nx;
            continue;
        }
        case NK_ELEMENT_MAPPING:
            if (!left) {
                damage(p, node);
                return;
            }
            OUT("(%s:", name(p, left->child));
            chain(p, next_of(p, left));
            OUT(")");
            if (!more) return;
            OUT(",");
            node = nx;
            continue;
        case NK_ROW:
            chain(p, left);
            OUT(";\n");
            if (!more) return;
            node = nx;
            continue;
        case NK_COMMA:
        case NK_COMMA2:
        case NK_COMMA3:
            chain(p, left);
            if (!more) return;
            OUT(", \n");
            node = nx;
            continue;
        case NK_EXCEPT:
            chain(p, left);
            OUT("%s ", token_text(NK_EXCEPT));
            except_lists(p, skip_comment_nodes(p, nx));
            return;
        default:
            break;
        }
        if (is_equation_kind(k)) {
            equation(p, node);
            return;
        }
        if (k >= 7) {
            chain(p, left);
            GV.wrap_indent += 5;
            OUT("\n");
            OUT("%s ", token_text(k));
            chain(p, nx);
            GV.wrap_indent -= 5;
            return;
        }
        if (k == NK_DATA || k == NK_DATA_CALL) {
            chain(p, left);
            data_keyword(p, node);
            if (k == NK_DATA_CALL) {
                GV.wrap_indent += 8;
                OUT("%s\n", token_text(NK_DATA_EQ));
                cddef(p, nx);
                GV.wrap_indent -= 8;
            }
            return;
        }
        OUT("%s ", token_text(k));
        if (left) chain(p, left);
        if (k == NK_PAREN) OUT("%s ", token_text(NK_CLOSE_PAREN));
        return;
    }
}

// Checks the links reachable from start and prints with what; damage in a
// nested record also stops the printer that asked for it.
void print_span(Block_slot st, const Node_span &span, const Eq_node *start, int depth, bool *failed,
                void (*what)(Printer &, const Eq_node *)) {
    if (!start_sound(span, start)) {
        if (failed) *failed = true;
        return;
    }
    Printer p{st, span, depth, false, false, nullptr};
    what(p, start);
    if (failed && p.failed) *failed = true;
}

void print_at(Block_slot st, const Eq_node *node, void (*what)(Printer &, const Eq_node *)) {
    if (!node || !st || !*st) return;
    Node_span span;
    if (!eq_span_of(st, node, &span)) {
        v_error(10, "%s", "EQOUT1852 node outside the equation records");
        return;
    }
    print_span(st, span, node, 0, nullptr, what);
}

void except_entry(Printer &p, const Eq_node *n) { except_lists(p, n); }
void cddef_entry(Printer &p, const Eq_node *n) { cddef(p, n); }

}  // namespace

void _output_eq(Block_slot st, const Eq_node *node) { print_at(st, node, chain); }

void output_eq_record(Block_slot st, uint32_t record) {
    Node_span span;
    if (!eq_record_span(st, record, &span)) {
        v_error(10, "%s", "EQOUT1852 not an equation record");
        return;
    }
    if (span.count) print_span(st, span, span.lo, 0, nullptr, chain);
}

void output_eq_nodes(Block_slot st, const Eq_node *nodes, uint32_t count, uint32_t first) {
    if (!nodes || first >= count) return;
    Node_span span{nodes, count, (const char *)(nodes + count)};
    print_span(st, span, nodes + first, 0, nullptr, chain);
}

void output_except(Block_slot st, const Eq_node *node) { print_at(st, node, except_entry); }

void output_cddef_func(Block_slot st, const Eq_node *node) { print_at(st, node, cddef_entry); }

void _output_macro_units(Block_slot st, const Eq_node *node) { print_at(st, node, macro_entry_units); }

char *_expand_quoted_string(const char *text, int all) {
    if (!text) text = "";
    size_t extra = 0;
    for (const char *p = text; *p; p++)
        if (*p == '\'' || (all && (*p == '"' || *p == '\\'))) extra++;
    if (!extra) return (char *)text;
    size_t n = strlen(text);
    char *out = (char *)_scr_alloc((uint32_t)(n + extra + 1));
    char *w = out;
    for (const char *p = text; *p; p++) {
        if (*p == '\'' || (all && (*p == '"' || *p == '\\'))) *w++ = '\\';
        *w++ = *p;
    }
    *w = 0;
    return out;
}

// The macros above are this file's own: the library compiles files together.
#undef OUT
