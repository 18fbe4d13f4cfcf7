// Equations copied into the error file (the dumps that go with analysis and
// code-generation messages), and the keeper of the error window's title.
#include <string.h>

#include <vector>

#include "model/text/eq_output.h"
#include "model/text/eq_output_internal.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"

namespace {

bool dumps_quiet() {
    if (EV.quiet_level > 10) return true;
    return message_high_cap_reached();
}

// Closes the use of the error file on every way out.
struct Errfile_use {
    Errfile_use() { _open_errfile(1); }
    ~Errfile_use() { _open_errfile(0); }
};

}  // namespace

void _dump_eq(Block_slot st, uint32_t record) {
    if (dumps_quiet()) return;
    Errfile_use use;
    if (!GV.err_file) return;
    // The caller's sink and indentation come back afterwards.
    auto saved_printer = GV.units_printer;
    int saved_indent = GV.wrap_indent;
    GV.wrap_indent = 0;
    GV.units_printer = wrapprintf;
    output_eq_record(st, record);
    UNITS_OUT("\n");
    GV.units_printer = saved_printer;
    GV.wrap_indent = saved_indent;
}

void _dump_all_eq(Block_slot st, uint32_t symbol) {
    if (EV.quiet_level > 10 || !st_valid_symbol(st, symbol)) return;
    uint32_t record = symbol_at(st, symbol)->first_eq;
    if (!record) return;
    Errfile_use use;
    if (!GV.err_file) return;
    // The chain of records is walked once; a chain that comes back to a
    // record ends there.
    std::vector<uint32_t> seen;
    while (record) {
        for (uint32_t r : seen)
            if (r == record) return;
        seen.push_back(record);
        Node_span span;
        if (!eq_record_span(st, record, &span)) return;
        output_eq_record(st, record);
        UNITS_OUT("\n");
        record = eq_record_at(st, record)->next;
    }
}

void _set_errwindow_title(const char *text) {
    if (GV.errwindow_title) _handle_free(GV.errwindow_title);
    GV.errwindow_title = nullptr;
    if (!text) text = "";
    size_t n = strlen(text);
    GV.errwindow_title = (char *)_handle_alloc((uint32_t)n + 1);
    memcpy(GV.errwindow_title, text, n + 1);
}

Job_message_list::Job_message_list(const char *title) : no_err_file_(GV.no_err_file), log_only_(GV.log_only) {
    GV.no_err_file = -1;
    GV.log_only = 0;  // not the list of a job before
    _set_errwindow_title(title);
}

Job_message_list::~Job_message_list() {
    GV.no_err_file = no_err_file_;
    GV.log_only = log_only_;
}
