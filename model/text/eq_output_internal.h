// Shared by the equation printers: the output sink and token texts. Where a
// record's nodes lie is model/store/node_span.h.
#pragma once

#include <stdint.h>

#include "model/store/node_span.h"
#include "model/store/store.h"
#include "model/text/eq_output.h"
#include "runtime/globals.h"

// The spelling of a node kind ("" for kinds beyond the table).
inline const char *token_text(unsigned kind) {
    if (kind >= 255 || !GGV.tokens[kind]) return "";
    return GGV.tokens[kind];
}

// Output through the caller's sink; nothing when none is set.
#define UNITS_OUT(...)                                                     \
    do {                                                                   \
        if (GV.units_printer) GV.units_printer(__VA_ARGS__);               \
    } while (0)

// Prints a text that may hold line breaks: each line through "%s\n", so
// that the sink sees every line end in its format, the rest through "%s".
void units_out_lines(const char *text, const char *end = nullptr);
// _output_comment of a text that must end before end (null: no bound).
const char *comment_out(const char *text, const char *end);
