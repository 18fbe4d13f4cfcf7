// Formed text: titles, report lines and other texts in which "\name/"
// stands for a variable's value. Inside the reference, after the name and
// each optional, in any order: "#" a time base, "&" a run ("*n" the n-th
// loaded run, or a run file's name), "@" a time (a number, SPECIAL, START
// or END), "%" a number format, and "?threshold=text" parts that choose a
// text by the value. "\\" stands for one backslash; a backslash without a
// later slash stays as it is.
#pragma once

#include <functional>
#include <string>

#include "model/model.h"
#include "tools/graphic/graph.h"
#include "tools/graphic/graph_tools.h"
#include "tools/graphic/custom_defs.h"

struct Formed_context {
    Tool_runs runs;                 // the loaded runs, first to last
    bool has_axis = false;          // the model's time axis is known
    double axis_start = 0, axis_end = 0, axis_current = 0;
    bool app_mode = false;          // a missing value shows as a blank instead of "--"
    Tool_times times;               // how tables show their times
    // While a simulation runs: the text of a reference that names no run,
    // from the run under way (the name and the number format, or null).
    std::function<std::string(const std::string &name, const char *format)> running;
};

// The text with its references replaced. counter counts the references
// with an empty name, which take the definition's VAR texts in order (when
// a definition is given); it is shared by all texts of one definition.
std::string expand_formed_vars(Block_slot st, const char *text, int *counter, const Custom_def *def,
                               const Formed_context &context);
// The same with the loaded runs and no time axis.
std::string expand_formed_text(Block_slot st, const char *text, int *counter, const Custom_def *def,
                               const Tool_runs &runs);

// Installs the expansion the engine's MESSAGE, the command language and
// screen texts ask for (builtin_services.expand_formed_vars): references
// read the current model's loaded runs at its time axis, and while a
// simulation runs, a reference that names no run reads the run under way.
void install_formed_text();
