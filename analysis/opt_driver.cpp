// The optimisation driver: run_opt clamps the starting values into their
// bounds, writes the result file, runs the chosen search and the
// sensitivity of the optimum; opt_out writes the result file (the run name
// with ".out", in control-file syntax, so that it reads back as a control
// file), keeps the previous one as ".2out" and keeps the log (".log") of
// every message while a search runs.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "analysis/checked_text.h"
#include "analysis/opt_files.h"
#include "analysis/optimize.h"
#include "analysis/side_files.h"
#include "engine/engine.h"
#include "runtime/errors.h"
#include "runtime/file_replace.h"
#include "runtime/text_stream.h"
#include "runtime/vfile.h"

namespace {

// The result file's name and its companions: the run name without ending.
std::string run_file(const char *ending) {
    std::string name = runname_append("");
    name.pop_back();  // the underscore
    return name + ending;
}

bool copied_line(const char *line) {
    while (*line == ' ' || *line == '\t') line++;
    return *line == '{' || (*line == ':' && strncmp(line, ":COMSYS", 7) != 0);
}

void parameter_line(FILE *f, SearchParam *p) {
    if (p->min_given) fprintf(f, "%g <= ", (double)p->min);
    fprintf(f, "%s = %g", p->name, (double)p->value);
    if (p->max_given) fprintf(f, "  <= %g", (double)p->max);
    if (p->step_kind == 'A' || p->step_kind == 'B') {
        fprintf(f, " ABS");
        if (p->step_kind == 'B') fprintf(f, " = %s%g", p->step_negative ? "-" : "", p->step);
    } else if (p->step_kind == 'G') {
        fprintf(f, " FRAC = %s%g", p->step_negative ? "-" : "", p->step);
    }
    fprintf(f, "\n");
    *p->value_ptr = p->value;
}

// A header or state line of the result file: the numbered text (checked
// against its arguments) as a comment, so that the file reads back as a
// control file whatever the text holds.
void comment_line(FILE *f, int number, const char *fallback, ...) __attribute__((format(printf, 3, 4)));
void comment_line(FILE *f, int number, const char *fallback, ...) {
    std::string format = checked_text(number, fallback, fallback);
    char text[512];
    va_list args;
    va_start(args, fallback);
    vsnprintf(text, sizeof text, format.c_str(), args);
    va_end(args);
    std::string line;
    for (const char *c = text; *c; c++)
        if (*c != '{' && *c != '}' && *c != '\n' && *c != '\r') line += *c;
    fprintf(f, "{%s}\n", line.c_str());
}

}  // namespace

int opt_out(const char *control, int mode) {
    OV.rewrite_count = 0;
    if (!have_opt_run_name()) return 0;
    std::string out_name = run_file(".out"), previous = run_file(".2out"), log_name = run_file(".log");
    // The result file replaced, as any file is; at the start the old one
    // is kept aside as the previous result.
    Replaced_file out_file;
    const bool may_replace = replacement_target(out_name, &out_file);
    if (mode == 1) {
        if (may_replace && out_file.exists) move_onto(out_file.target, previous);
        if (GV.opt_log_file) fclose(GV.opt_log_file);
        GV.opt_log_file = _v_fopen(log_name.c_str(), "w");
        if (!GV.opt_log_file) checked_message(5, 899, "the log %s cannot be written", log_name.c_str());
    } else if (mode == -1) {
        if (GV.opt_log_file) fclose(GV.opt_log_file);
        GV.opt_log_file = nullptr;
    }
    Input_stream_scope scope;
    bool have_control = false;
    if (control) {
        have_control = _vopen(control, 0, 0, 0) != 0;
        if (!have_control) checked_message(3, 900, "the control file %s cannot be read", control);
    }
    Replacing_write out(may_replace ? out_file : Replaced_file{});
    FILE *f = out.file();
    if (!f) {
        checked_message(0, 901, "the result file %s cannot be written", out_name.c_str());
        if (mode != 0) checked_message(8, 902, "the result file %s cannot be written", out_name.c_str());
        return 0;
    }
    if (!have_control) comment_line(f, 903, "The options of the control file are missing");
    if (mode == 1) {
        comment_line(f, 904, "Search starting");
    } else {
        comment_line(f, 905, "Simulations %d", OV.sim_count);
        comment_line(f, 906, "Best payoff %g", (double)(float)OV.best_payoff);
    }
    if (OV.stop) {
        comment_line(f, 907, "Stopped");
        if (OV.multiple)
            comment_line(f, 908, "during the starts");
        else
            comment_line(f, 909, "before the search ended");
    } else if (GV.msg_count[5]) {
        comment_line(f, 910, "The search had errors");
    } else {
        comment_line(f, 911, "The search ended");
    }
    if (have_control)
        while (_wide_vgets(0, 0)) {
            const char *line = GV.parse_pos ? GV.parse_pos : "";
            if (!copied_line(line)) continue;
            size_t n = strlen(line);
            fprintf(f, "%s%s", line, n && line[n - 1] == '\n' ? "" : "\n");
        }
    for (SearchParam *p = OV.search_list; p; p = p->next) parameter_line(f, p);
    if (!out.commit()) {
        checked_message(0, 901, "the result file %s cannot be written", out_name.c_str());
        return 0;
    }
    return 1;
}

void seed_optimizer_stream() {
    SS.sens_seed = OV.sens_seed;
    SS.random_kind = OV.random_kind;
    _ran_reset(1);
}

int run_opt(const char *control) {
    seed_optimizer_stream();
    if (!OV.method && !OV.multiple && !OV.sens_kind) {
        checked_message(0, 928, "nothing to do: no search, no starts, no sensitivity");
    } else if (OV.search_list) {
        for (SearchParam *p = OV.search_list; p; p = p->next) {
            float v = *p->value_ptr;
            if (p->min_given && p->min > v)
                v = p->min;
            else if (p->max_given && p->max < v)
                v = p->max;
            *p->value_ptr = p->value = v;
        }
        opt_out(control, 1);
        double result;
        switch (OV.method) {
        case METHOD_OTHER: result = otheropt(); break;
        case METHOD_TRUST: result = trustopt(); break;
        case METHOD_GENETIC: result = run_ga_optimizer(GV.last_payoff); break;
        default: result = powcall();
        }
        GV.last_payoff = result;
        opt_out(control, -1);
    }
    if (!OV.search_list && OV.sens_kind) {
        osim(nullptr);
        OV.best_payoff = GV.last_payoff;
        sensitivity();
    } else if (OV.search_list && OV.sens_kind) {
        if (OV.stop && OV.start_no <= 1) {
            checked_message(0, 930, "the search was stopped: no sensitivity");
            checked_message(0, 931, "for it, run again with");
            v_error(0, "\t:OPTIMIZER = OFF\n\t:MULT = OFF");
        } else {
            sensitivity();
        }
    }
    close_trace_files();
    return OV.stop == 2 ? 0 : 1;
}
