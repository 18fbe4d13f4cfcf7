// The data-definition functions as the analysis calls them: the call's
// arguments are taken from its equation tree (quoted texts, names of string
// variables, numbers) and handed to the readers of data_links.cpp, or, for
// a function of the external-function library, to the library.
//
// Tree of a call: the call node (its value the function symbol) followed by
// its arguments as next siblings, the last written first. A quoted text
// node holds the distance in bytes from the node to its text.
#include <string.h>

#include <algorithm>
#include <vector>

#include "model/model.h"
#include "rundata/exchange/data_links.h"
#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {

constexpr size_t MAX_ARGUMENTS = 64;

const Eq_node *next_of(const Eq_node *n) { return n->next ? n + n->next : nullptr; }

// The text of a string variable (its slot in the model's string values).
bool string_value(Block_slot st, uint32_t sym, std::string *out) {
    const Symbol_record *r = symbol_at(st, sym);
    Model_header *hd = model_header(st);
    Block_slot b = st_block(hd->string_values);
    if (!b || !*b || r->value_off >= hd->n_string_slots) return false;
    uint32_t end = block_header(b)->next_free;
    uint32_t array = 7;  // the first piece: one word per string slot
    if (array + r->value_off >= end) return false;
    uint32_t piece = (*b)[array + r->value_off];
    if (piece == 0 || piece >= end) return false;
    const char *text = (const char *)(*b + piece);
    *out = std::string(text, strnlen(text, (size_t)(end - piece) * 4));
    return true;
}

bool call_arguments(Block_slot st, const Eq_node *call, Datadef_args *a) {
    uint32_t fn = node_symbol(st, call);
    a->function = fn ? symbol_at(st, fn)->value_off : 0;
    // The siblings after the call, as many as the function takes (its
    // symbol's value_a, when set), back into the order written.
    const size_t wanted = fn && symbol_at(st, fn)->value_a ? symbol_at(st, fn)->value_a : MAX_ARGUMENTS;
    std::vector<const Eq_node *> args;
    for (const Eq_node *n = next_of(call); n && args.size() < std::min(wanted, MAX_ARGUMENTS); n = next_of(n))
        if (n->kind != NK_COMMENT && n->kind != NK_IGNORE) args.push_back(n);
    std::reverse(args.begin(), args.end());
    for (const Eq_node *n : args) {
        if (n->kind == NK_TEXT) {
            a->texts.push_back((const char *)n + n->child);
        } else if (n->kind == NK_NUMBER) {
            a->numbers.push_back(__builtin_bit_cast(float, n->child));
        } else if (n->kind == NK_NAME) {
            uint32_t s = node_symbol(st, n);
            std::string text;
            if (!s || symbol_at(st, s)->type != SYM_STRING || !string_value(st, s, &text)) {
                v_error(5, fsid2str(958), s ? symbol_name(st, s) : "?");
                v_error(5, fsid2str(959));
                return false;
            }
            a->texts.push_back(text);
        } else {
            v_error(5, fsid2str(959));
            return false;
        }
    }
    return true;
}

// Whether the call's function is one of the external-function library
// (call kind 9, 11 or 13 in the 16 bits at byte 52 of its symbol), and how
// its symbol describes it: the number of arguments (value_a), of texts
// among them (comment) and its number (value_off).
bool library_function(Block_slot st, const Eq_node *call, Library_function *f) {
    const uint32_t fn = node_symbol(st, call);
    if (!fn) return false;
    const Symbol_record *r = symbol_at(st, fn);
    uint16_t kind;
    memcpy(&kind, r->bytes_52, 2);
    if (kind != 9 && kind != 11 && kind != 13) return false;
    f->arguments = r->value_a;
    f->texts = r->comment <= r->value_a ? r->comment : r->value_a;
    f->code = r->value_off;
    return true;
}

const char *text_at(const Datadef_args &a, size_t i) { return i < a.texts.size() ? a.texts[i].c_str() : ""; }
float number_at(const Datadef_args &a, size_t i) { return i < a.numbers.size() ? a.numbers[i] : 0.0f; }

}  // namespace

// A "?name" file is asked for whenever its choice is not recorded yet, also
// while a run is set up quietly: the run cannot do without it.
int _execute_datadef_func(Block_slot st, const Eq_node *call, Datadef_request *request, int mode, int quiet) {
    (void)quiet;
    if (!call || !request || request->mark != DATADEF_MARK) return 0;
    if (call->kind != NK_DATADEF_CALL && !(call->kind == NK_LOOKUPDEF_CALL && mode != 0)) return 0;
    Datadef_args a;
    if (!call_arguments(st, call, &a)) return 0;
    Library_function f;
    if (library_function(st, call, &f)) return library_series(f, a, request);
    if (a.function == 175 || a.function == 176)
        return kdf_get_dc_matrix(request, nullptr, text_at(a, 0), text_at(a, 1), number_at(a, 0), number_at(a, 1));
    return datadef_series(a, request, 0);
}

int _execute_constdef_func(Block_slot st, const Eq_node *call, Constdef_request *request, int report) {
    (void)report;
    if (!call || !request || request->mark != CONSTDEF_MARK || call->kind != NK_CONSTDEF_CALL) return 0;
    Datadef_args a;
    if (!call_arguments(st, call, &a)) return 0;
    Library_function f;
    if (library_function(st, call, &f)) return library_constants(f, a, request);
    if (a.function == 174) return kdf_get_dc_matrix(nullptr, request, text_at(a, 0), text_at(a, 1), number_at(a, 0), 0);
    return datadef_constants(a, request, 0);
}

int _execute_subdef_func(Block_slot st, const Eq_node *call, uint32_t **out) {
    if (!call || call->kind != NK_SUBDEF_CALL) {
        v_error(5, fsid2str(2651));
        return 0;
    }
    Datadef_args a;
    if (!call_arguments(st, call, &a)) return 0;
    return datadef_subscript(st, a, out, 0);
}

void register_data_link_hooks() {
    analysis_hooks.execute_datadef_func = _execute_datadef_func;
    analysis_hooks.execute_constdef_func = _execute_constdef_func;
    analysis_hooks.execute_subdef_func = _execute_subdef_func;
    analysis_hooks.vdde_terminate_all = _vdde_terminate_all;
}
