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
#include "model/store/node_span.h"
#include "rundata/exchange/data_links.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/work_inputs.h"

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

// report: a text that cannot be had is told (959, and 958 for a name
// that is no string variable).
bool call_arguments(Block_slot st, const Eq_node *call, Datadef_args *a, bool report = true) {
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
                if (report) v_error(5, fsid2str(958), s ? symbol_name(st, s) : "?");
                if (report) v_error(5, fsid2str(959));
                return false;
            }
            a->texts.push_back(text);
        } else {
            if (report) v_error(5, fsid2str(959));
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

bool definition_call(uint16_t kind) {
    return kind == NK_CONSTDEF_CALL || kind == NK_DATADEF_CALL || kind == NK_LOOKUPDEF_CALL || kind == NK_SUBDEF_CALL;
}

// The definition calls of an equation record, each node reached through
// links that stay inside the record and each quoted text ending inside
// it; none when a link leads out (a damaged record is not read).
std::vector<const Eq_node *> definition_calls(const Node_span &span) {
    std::vector<const Eq_node *> calls;
    std::vector<bool> seen(span.count, false);
    std::vector<uint32_t> chains;
    if (span.count) chains.push_back(0);
    while (!chains.empty()) {
        uint32_t i = chains.back();
        chains.pop_back();
        for (;;) {
            if (seen[i]) return {};
            seen[i] = true;
            const Eq_node &node = span.lo[i];
            if (node.kind < NODE_VALUE_KINDS && node.child) {
                const uint64_t c = (uint64_t)i + node.child;
                if (c >= span.count) return {};
                chains.push_back((uint32_t)c);
            } else if (node.kind == NK_TEXT) {
                const char *text = (const char *)&node + node.child;
                if (node.child < sizeof(Eq_node) || text >= span.end || !memchr(text, 0, (size_t)(span.end - text)))
                    return {};
            } else if (definition_call(node.kind)) {
                calls.push_back(&node);
            }
            if (node.next == 0) break;
            const int64_t j = (int64_t)i + node.next;
            if (j < 0 || j >= (int64_t)span.count) return {};
            i = (uint32_t)j;
        }
    }
    return calls;
}

// The file a definition call reads, as its reader opens it ("" for none
// that can be named: a library's function, a run given by its numbers).
std::string call_file(Block_slot st, const Eq_node *call) {
    Datadef_args a;
    Library_function f;
    if (library_function(st, call, &f) || !call_arguments(st, call, &a, false) || a.texts.empty() || a.texts[0].empty())
        return std::string();
    if (a.function >= 174 && a.function <= 176) return _set_name_ending(model_file_name(a.texts[0].c_str()).c_str(), 0, 1);
    return data_file_named(a.texts[0].c_str());
}

}  // namespace

std::vector<std::string> model_data_files(Block_slot st) {
    std::vector<std::string> files;
    if (!st || !*st) return files;
    const uint32_t *sorted = st_sorted(st);
    const uint32_t count = sorted ? std::min(model_header(st)->n_symbols, _handle_size(sorted) / 4) : 0;
    Block_slot equations = st_block(model_header(st)->equations);
    const uint32_t capacity = equations && *equations ? block_header(equations)->capacity : 0;
    std::vector<bool> record_seen(capacity, false);
    for (uint32_t k = 0; k < count; k++) {
        const uint32_t s = sorted[k];
        if (!sym_ok(st, s) || symbol_trees_unread(symbol_at(st, s)->type)) continue;
        for (uint32_t r = symbol_at(st, s)->first_eq; r < capacity && r && !record_seen[r]; r = eq_record_at(st, r)->next) {
            record_seen[r] = true;
            Node_span span;
            if (!eq_record_span(st, r, &span)) break;
            for (const Eq_node *call : definition_calls(span)) {
                std::string file = call_file(st, call);
                if (!file.empty() && std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
            }
        }
    }
    return files;
}

void set_model_inputs(Block_slot st, const char *path) {
    std::vector<std::string> files;
    if (st && path && *path) files.push_back(path);
    const std::vector<std::string> named = model_data_files(st);
    files.insert(files.end(), named.begin(), named.end());
    set_work_inputs(WORK_MODEL, files);
}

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
