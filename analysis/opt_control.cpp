// The optimisation control file (ending koc): option lines ":KEY = value"
// (only the key's first three letters count) and search-parameter lines
// "[LOW <=] NAME [= START] [<= HIGH] [FRAC [= f] | ABS [= a]]". The
// options fill OV, GA_OV and TR_OV; each parameter line adds one
// SearchParam per constant element it names. A bad line is reported with
// the line and skipped.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "analysis/checked_text.h"
#include "analysis/control_text.h"
#include "analysis/opt_files.h"
#include "analysis/optimize.h"
#include "engine/engine.h"
#include "model/model.h"
#include "runtime/char_tables.h"
#include "runtime/errors.h"
#include "runtime/pools.h"
#include "runtime/text_stream.h"

// Turns a control file into the settings of a search and the list of constants it may vary.
// setup_opt resets the options, then sends a line that begins with a colon to read_option and
// other non-blank lines to add_parameters, which has read_search_line parse the line and links the
// resulting nodes onto OV.search_list. The readers share the parse position and token text in GV,
// so the order of their calls is the grammar. Checks that involve several options, and the opening
// of the trace files, wait until the whole file has been read.
Optimisation_options OV;
Genetic_options GA_OV;
Trust_options TR_OV;

namespace {

std::string upper(const char *text) {
    std::string out;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) out += (char)char_upper(*p);
    return out;
}

int column_here() { return line_column(GV.parse_pos); }

void line_message(int column, int number, const char *fallback) {
    source_error(5, column, "%s", checked_text(number, "", fallback).c_str());
}

// The next word (a name token) in upper case; "" when none.
std::string next_word() {
    // Takes the "=" before the word, if there is one, so that _get_sym starts at the word itself.
    _get_op(0, 0);
    if (!_get_sym(0) || GV.token_text[0] == '(') return "";
    return upper(GV.token_text);
}

// The field is written only after a successful read, so a bad number leaves the default or an
// earlier line's value standing. With absolute the sign is dropped: -0.5 is stored as 0.5.
bool read_double(double *field, bool absolute) {
    float v;
    if (!_get_a_float(&v)) return false;
    *field = absolute ? fabs((double)v) : (double)v;
    return true;
}

// Integers; TRUE and FALSE read as -1 for the counts (truth 0: the counts).
bool read_int(int *field, bool truth_words, bool absolute) {
    int v;
    if (!_get_an_int(&v, 1, truth_words ? 0 : -1, truth_words ? 1 : -1)) return false;
    *field = absolute ? abs(v) : v;
    return true;
}

void read_ga_number(double *field) {
    float v;
    if (_get_a_float(&v)) *field = (double)v;
}

void read_sensitivity_option() {
    static const char *const kinds[] = {"OFF", "PAYOFF VALUE", "PAYOFF PERCENT", "PARAMETER PERCENT",
                                        "ALL CONSTANTS"};
    std::string word = next_word();
    // Underscores count as blanks, so PAYOFF_VALUE finds PAYOFF VALUE. The index in kinds becomes
    // sens_kind, and setup_opt tests for 4 (ALL CONSTANTS) by number, so the table's order
    // matters.
    for (char &c : word)
        if (c == '_') c = ' ';
    int kind = -1;
    for (int k = 0; k < 5; k++)
        if (word == kinds[k]) kind = k;
    if (kind < 0) {
        source_error(5, column_here(), "Bad value for sensitivity");
    } else {
        OV.sens_kind = kind;
        // Kinds 2 to 4 start from 10; kinds 0 and 1 keep the amount already there, 4 after the
        // defaults. This must precede the "=" below, whose number replaces it.
        if (kind > 1) OV.sens_amount = 10.0f;
    }
    if (_get_op(0, 0) == '=') {
        float amount;
        if (_get_sym(0) && sscanf(GV.token_text, "%f", &amount) == 1)
            OV.sens_amount = amount;
        else
            source_error(5, column_here(), "Bad number");
    }
}

void read_option() {
    if (!_get_sym(0)) {
        line_message(0, MSG_OPT_BAD_KEY, "unknown option");
        return;
    }
    std::string key = upper(GV.token_text).substr(0, 3);
    int v = 0;
    if (key == "FRA") {
        read_double(&OV.frac_step, true);
    } else if (key == "ABS") {
        read_double(&OV.abs_step, true);
    } else if (key == "SCA") {
        read_double(&OV.abs_scale, true);
    } else if (key == "TOL") {
        // The sign goes first and the floor of 1 applies after it: -3 gives 3, 0.5 gives 1.
        if (read_double(&OV.tolerance, true) && OV.tolerance < 1) OV.tolerance = 1.0;
    } else if (key == "OUT") {
        read_int(&OV.output_level, true, false);
    } else if (key == "MAX") {
        read_int(&OV.max_iterations, false, true);
    } else if (key == "SIM") {
        read_int(&OV.max_simulations, false, true);
    } else if (key == "RES") {
        read_int(&OV.restart_max, false, true);
    } else if (key == "PAS") {
        read_int(&OV.pass_limit, false, true);
    } else if (key == "VEC") {
        // Anything up to 2 selects 25 points; that includes TRUE and FALSE, which read as -1 here.
        if (read_int(&v, false, false)) OV.vector_points = v <= 2 ? 25 : v;
    } else if (key == "TRA") {
        if (read_int(&v, true, false)) OV.trace_level = (uint8_t)v;
    } else if (key == "POP") {
        read_int(&GA_OV.population, true, false);
    } else if (key == "MXG") {
        read_int(&GA_OV.generations, true, false);
    } else if (key == "MUL") {
        static const char *const modes[] = {"OFF", "RAN", "RRA", "GRI", "VEC", "SVE"};
        // Three letters decide here too, so RRANDOM becomes RRA and stays distinct from RAN. The
        // index is stored in OV.multiple and must agree with MULTIPLE_VECTOR and MULTIPLE_SVE,
        // which setup_opt compares it with.
        std::string word = next_word().substr(0, 3);
        int mode = -1;
        for (int m = 0; m < 6; m++)
            if (word == modes[m]) mode = m;
        if (mode < 0)
            source_error(5, column_here(), "MULTIPLE = RANDOM | RRANDOM | GRID | VECTOR");
        else
            OV.multiple = mode;
    } else if (key == "SEN") {
        read_sensitivity_option();
    } else if (key == "RAN") {
        std::string word = next_word();
        if (word.empty())
            source_error(5, column_here(), "RANDOM must be LINEAR or SUBTRACTIVE");
        else if (word.compare(0, 3, "SUB") == 0)
            OV.random_kind = 1;
    } else if (key == "OPT") {
        static const struct { const char *word; int method; } methods[] = {
            {"OFF", METHOD_OFF}, {"GA", METHOD_GENETIC}, {"OTHER", METHOD_OTHER}, {"TRUST", METHOD_TRUST},
            {"POWELL", METHOD_POWELL}};
        std::string word = next_word();
        int method = -1;
        for (auto &m : methods)
            if (word == m.word) method = m.method;
        // Method names must match in full, unlike the keys. An unknown one is reported and
        // replaced by Powell, even if an earlier line had chosen another method.
        if (method < 0) {
            line_message(column_here(), MSG_OPT_BAD_METHOD, "the optimizer is OFF, POWELL, GA, OTHER or TRUST");
            method = METHOD_POWELL;
        }
        OV.method = method;
    } else if (key == "SEE") {
        long seed;
        _get_op(0, 0);
        if (_get_sym(0) && sscanf(GV.token_text, "%ld", &seed) == 1)
            OV.sens_seed = (int)seed;
        else
            line_message(column_here(), MSG_OPT_BAD_SEED, "the seed must be a number");
    } else if (key == "XPD") {
        read_ga_number(&GA_OV.worst_drop_prob);
    } else if (key == "NPD") {
        read_ga_number(&GA_OV.best_drop_prob);
    } else if (key == "MSF") {
        read_ga_number(&GA_OV.survivor_fraction);
    } else if (key == "WTP") {
        read_ga_number(&GA_OV.weight_memory);
    } else if (key == "POM") {
        read_ga_number(&GA_OV.mutation_prob);
    } else if (key == "BOM") {
        read_ga_number(&GA_OV.mutation_blend);
    } else if (key == "POA") {
        read_ga_number(&GA_OV.blend_prob);
    } else if (key == "SST") {
        float step;
        if (_get_a_float(&step)) TR_OV.step_scale = step;
    } else if (key != "COM") {
        line_message(0, MSG_OPT_BAD_KEY, "unknown option");
    }
}

// Reads "%f" from the current token; false when it does not read.
bool token_number(float *out) { return sscanf(GV.token_text, "%f", out) == 1; }

// What one parameter line says, before its name is expanded into elements. step_kind is F for FRAC
// at the general size and G for FRAC with its own number; A and B are the same pair for ABS. The
// step is a magnitude, with its sign in step_negative.
struct Parameter_line {
    bool min_given = false, max_given = false, start_given = false, step_negative = false;
    float min = 0, max = 0, start = 0;
    uint8_t step_kind = 'F';
    double step = 0;
};

// Reads the rest of a parameter line from its name on into line; false
// when no name follows.
bool read_search_line(Parameter_line *L, std::string *name) {
    // For "0 <= Birth rate = 0.5 <= 2 FRAC = -0.25" the low bound 0 is read first, then the name;
    // the loop then finds start 0.5, max 2 and a step of kind G, size 0.25, with step_negative
    // set.
    const char *p = GV.parse_pos;
    while (*p == ' ' || *p == '\t') p++;
    GV.parse_pos = p;
    bool numeric = (*p >= '0' && *p <= '9') || *p == '.' || *p == '+' || *p == '-';
    // A star or question mark stands for an absent low bound: it is stepped over by hand,
    // min_given stays false and a "<" must follow.
    if (*p == '*' || *p == '?') {
        GV.parse_pos = p + 1;
        if (_get_op(0, 0) != '<') return false;
    } else if (numeric) {
        float low;
        bool is_number = _get_sym(0) && token_number(&low);
        if (_get_op(0, 0) == '<' && is_number) {
            L->min_given = true;
            L->min = low;
        }
    }
    if (!_get_sym(0) || GV.token_text[0] == '(') return false;
    *name = GV.token_text;
    // Names hold blanks: a step keyword right after the name is read with
    // it. It goes back to the line.
    for (const char *keyword : {" FRAC", " ABS"}) {
        // In "Birth rate FRAC = 0.5" the token includes the keyword: k is 5, the name shrinks to
        // "Birth rate" and the position goes back 4 characters, to the F, for the loop to read.
        // The size test keeps the name from becoming empty.
        size_t k = strlen(keyword);
        if (name->size() > k && upper(name->c_str() + name->size() - k) == keyword) {
            name->resize(name->size() - k);
            GV.parse_pos -= k - 1;
            break;
        }
    }
    // The general step is copied now, so a :FRAC or :ABS line acts on the parameter lines below
    // it, not on those above.
    L->step = OV.frac_step;
    for (;;) {
        int op = _get_op(0, 0);
        if (op == '=' && !L->start_given) {
            float v;
            if (_get_sym(0) && token_number(&v)) {
                L->start = v;
                L->start_given = true;
            }
            continue;
        }
        if (op == '<') {
            float v;
            if (_get_sym(0) && token_number(&v)) {
                L->max = v;
                L->max_given = true;
            }
            continue;
        }
        // Any other word or operator, including a second "=", ends the reading; what was gathered
        // so far still counts.
        if (op || !_get_sym(0)) break;
        std::string word = upper(GV.token_text);
        if (word != "FRAC" && word != "ABS") break;
        bool fraction = word == "FRAC";
        L->step_kind = fraction ? 'F' : 'A';
        L->step = fraction ? OV.frac_step : OV.abs_step;
        if (_get_op(0, 0) == '=') {
            float v;
            if (_get_sym(0) && token_number(&v)) {
                L->step_kind = fraction ? 'G' : 'B';
                L->step = fabs((double)v);
                L->step_negative = v < 0;
            }
        }
        break;
    }
    return true;
}

// Appends the search parameters of one line; their number.
int add_parameters(SearchParam **tail) {
    Parameter_line L;
    std::string name;
    int added = 0;
    if (read_search_line(&L, &name)) {
        // The elements of one name share the line's bounds, start and step. Those that are not
        // constants are passed over, and the line is reported only when none is left.
        for (const std::string &element : expand_element_names(name)) {
            uint32_t slot;
            if (!constant_slot(element, &slot)) continue;
            SearchParam *sp = (SearchParam *)_scr_alloc(sizeof(SearchParam));
            // Clearing the node makes next null, the end mark that setup_opt's walk along the list
            // relies on.
            memset(sp, 0, sizeof *sp);
            // The pointer leads into GV.values, so a start value changes the model at once, and
            // that array must stay in place while the list is in use. Without a start, the value
            // the model holds now is taken.
            sp->value_ptr = GV.values + slot;
            if (L.start_given) *sp->value_ptr = L.start;
            sp->value = *sp->value_ptr;
            sp->min = L.min;
            sp->max = L.max;
            sp->min_given = L.min_given;
            sp->max_given = L.max_given;
            sp->step = L.step;
            sp->step_kind = L.step_kind;
            sp->step_negative = L.step_negative;
            sp->name = _scr_alloc_strcpy(element.c_str());
            *tail = sp;
            tail = &sp->next;
            added++;
        }
    }
    if (!added) line_message(0, MSG_OPT_NO_CONSTANT, "the line names no constant");
    return added;
}

}  // namespace

void set_powell_defaults() {
    // A fresh struct drops the search list of an earlier control file before the defaults go in.
    OV = Optimisation_options{};
    OV.frac_step = 0.0003;
    OV.abs_step = 1.0;
    OV.abs_scale = 1.0;
    OV.tolerance = 21.0;
    OV.output_level = 1;
    OV.max_iterations = 1000;
    OV.pass_limit = 2;
    OV.vector_points = 25;
    OV.sens_seed = -1;
    OV.sens_amount = 4.0f;
    // NA means that no payoff has been booked yet; record_payoff_info then takes the first
    // successful one as the best, whatever its size.
    OV.best_payoff = NA_DOUBLE;
    OV.method = METHOD_POWELL;
}

void set_search_defaults() {
    set_powell_defaults();
    GA_OV = Genetic_options{};
    GA_OV.mutation_prob = (double)0.1f;
    GA_OV.mutation_blend = 0.5;
    GA_OV.blend_prob = (double)0.4f;
    GA_OV.worst_drop_prob = 1.0;
    GA_OV.survivor_fraction = 0.5;
    GA_OV.population = 100;
    GA_OV.generations = 200;
    TR_OV.step_scale = 0.015f;
}

// Returns the number of search parameters, 0 without a path (the defaults stand), or -1 when the
// file cannot be opened or leaves nothing to do.
int setup_opt(const char *path) {
    set_search_defaults();
    if (!path) return 0;
    int count = 0;
    {
        Input_stream_scope scope;
        if (!_vopen(path, 0, 0, 0)) {
            checked_message(5, MSG_OPT_OPEN, "cannot open the optimisation control file %s", path);
            return -1;
        }
        SearchParam **tail = &OV.search_list;
        while (_wide_vgets(1, 0)) {
            // Kept because _get_op moves on past an operator: a line that begins with one other
            // than a colon is handed to add_parameters from its start.
            const char *start = GV.parse_pos;
            int op = _get_op(0, 0);
            if (op == ':') {
                read_option();
                continue;
            }
            // Blank, or only a comment: nothing to read.
            if (op) GV.parse_pos = start;
            const char *p = GV.parse_pos;
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
            if (!*p) continue;
            // add_parameters advances its own copy of tail, so the walk below has to find the new
            // end; otherwise the next line's first node would replace this line's.
            count += add_parameters(tail);
            while (*tail) tail = &(*tail)->next;
        }
    }
    // Tested after the loop because the two options can stand in either order in the file.
    if (OV.trace_level && OV.multiple) {
        checked_message(3, MSG_OPT_TRACE_MULTIPLE, "tracing is off in a multiple-start search");
        OV.trace_level = 0;
    }
    // The header row of trace.tab names the parameters, so the search list must be complete by
    // now.
    if (OV.trace_level) open_trace_files();
    // Sensitivity kind 4 is the one case that may go on without a parameter line, and then 0 is
    // returned.
    if (!count && OV.sens_kind != 4) {
        checked_message(0, MSG_OPT_NOTHING, "the control file names no search parameter");
        return -1;
    }
    if (OV.multiple == MULTIPLE_VECTOR || OV.multiple == MULTIPLE_SVE) OV.restart_max = 0;
    OV.search_count = count;
    return count;
}
