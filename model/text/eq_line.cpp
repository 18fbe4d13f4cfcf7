// One-line texts of equations and expressions, printed through the
// equation printers into a string and joined with single blanks.
#include "model/text/eq_line.h"

#include <stdarg.h>
#include <stdio.h>

#include "model/text/eq_output.h"
#include "runtime/globals.h"

namespace {

// The printer callback has no parameter for a target, so the string being filled is passed through
// this variable.
thread_local std::string *sink;

void line_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void line_printf(const char *format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // vsnprintf returns the full length even when it cuts the text: a piece of 2000 characters
    // appends the 1023 that fit. A negative result appends nothing.
    if (n > 0 && sink) sink->append(buf, (size_t)(n < (int)sizeof buf ? n : (int)sizeof buf - 1));
}

// Prints through print into a string; the pieces joined with single blanks.
template <class F>
std::string capture(F print) {
    std::string raw;
    // The previous sink, printer and indent are put back after printing, so a capture may run
    // inside another or in the middle of an open document.
    std::string *saved_sink = sink;
    auto saved = GV.units_printer;
    int indent = GV.wrap_indent;
    sink = &raw;
    GV.units_printer = line_printf;
    GV.wrap_indent = 0;
    print();
    GV.units_printer = saved;
    GV.wrap_indent = indent;
    sink = saved_sink;
    std::string line;
    for (char ch : raw) {
        if (ch == '\n' || ch == '\t') ch = ' ';
        // Drops leading blanks and repeats, so "a =\n\t b " ends up as "a = b" once the trailing
        // blank is removed below.
        if (ch == ' ' && (line.empty() || line.back() == ' ')) continue;
        line += ch;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

std::string expression_line(Block_slot st, const Eq_node *node) {
    return capture([&] { _output_eq(st, node); });
}

std::string equation_line(Block_slot st, Eq_record *r) {
    return capture([&] {
        // Prefers the stored lexical form. A lex of 0, a missing block or an offset beyond its
        // capacity falls back to printing the equation's nodes.
        Block_slot lex = r->lex ? st_block(model_header(st)->lex_forms) : nullptr;
        if (lex && r->lex < block_header(lex)->capacity)
            _output_lexeq(st, (const uint8_t *)(*lex + r->lex));
        else
            _output_eq(st, eq_nodes(r));
    });
}

std::string units_line(Block_slot st, uint32_t units_index) {
    return capture([&] { _output_units(st, units_index); });
}
