// The optimiser's running side files: the trace of the evaluations
// ("trace.tab" one row per traced evaluation, "trace.dat" the same as
// blocks), the start and end points of a multiple-start search
// ("startpoint.tab/.dat", "endpoint.tab/.dat") and the payoff along each
// parameter's sweep ("vector.dat").
#include <memory>

#include "analysis/checked_text.h"
#include "analysis/opt_files.h"
#include "analysis/optimize.h"
#include "analysis/side_files.h"
#include "runtime/errors.h"

namespace {

// Writes text files that follow a search while it runs, taking the names from OV.search_list. The
// trace pair sits in one file-wide object with a shared row number, which open_trace_files starts,
// write_trace advances and close_trace_files ends; start and end points belong to a Point_files
// object and close with it. open_side opens them all and may give null, which the writers skip.
struct Trace_files {
    std::unique_ptr<Side_file> tab, dat;
    int row = 0;
};
Trace_files trace;

void header_row(FILE *f) {
    fprintf(f, "MESSAGE\t");
    for (SearchParam *p = OV.search_list; p; p = p->next) fprintf(f, "%s\t", p->name);
    fprintf(f, "PAYOFF\t\n");
}

// Null has two causes: no run name, which is silent, or a file that cannot be opened, which is
// reported.
std::unique_ptr<Side_file> open_side(const char *suffix, int message) {
    if (!have_opt_run_name()) return nullptr;
    auto file = std::make_unique<Side_file>(suffix);
    if (file->file()) return file;
    checked_message(5, message, "%s cannot be written", file->path().c_str());
    return nullptr;
}

}  // namespace

void open_trace_files() {
    close_trace_files();
    trace.tab = open_side("trace.tab", 918);
    trace.dat = open_side("trace.dat", 919);
    trace.row = 0;
    if (trace.tab) header_row(trace.tab->file());
}

void close_trace_files() {
    if (trace.tab) trace.tab->close();
    if (trace.dat) trace.dat->close();
    trace.tab.reset();
    trace.dat.reset();
}

bool tracing() { return trace.tab || trace.dat; }

// release gives up the pointers without running the destructors, as reset would. Afterwards
// tracing() is false and write_trace does nothing.
void forget_trace_files() {
    (void)trace.tab.release();
    (void)trace.dat.release();
}

void write_trace(int always, double payoff) {
    if (!tracing()) return;
    if (!always && OV.trace_level == 6) return;
    // Above level 6 a better point is written by both calls in record_payoff_info; for the first
    // evaluation the row is already 1 at the second call, which stops here.
    if (OV.sim_count == 1 && trace.row == 1) return;
    if (FILE *f = trace.tab ? trace.tab->file() : nullptr) {
        fprintf(f, OV.sim_failed ? "ERR\t" : "OK\t");
        for (SearchParam *p = OV.search_list; p; p = p->next) fprintf(f, "%12g\t", (double)*p->value_ptr);
        if (OV.sim_failed)
            fprintf(f, "ERR\t\n");
        else
            fprintf(f, "%20g\t\n", payoff);
    }
    if (FILE *f = trace.dat ? trace.dat->file() : nullptr) {
        for (SearchParam *p = OV.search_list; p; p = p->next)
            fprintf(f, "%s\n%d %g\n", p->name, trace.row, (double)*p->value_ptr);
        if (OV.sim_failed)
            fprintf(f, checked_text(921, "%d", "Payoff\n%d NA\n").c_str(), trace.row);
        else
            fprintf(f, checked_text(922, "%d %g", "Payoff\n%d %g\n").c_str(), trace.row, payoff);
    }
    // Both files use this number, so a block in trace.dat can be matched to its row in trace.tab.
    // Failed evaluations that are traced advance it too.
    trace.row++;
}

// ------------------------------------------------------------ start and end points
Point_files::Point_files(bool with_end) {
    start_tab = open_side("startpoint.tab", 874);
    start_dat = open_side("startpoint.dat", 874);
    if (with_end) {
        end_tab = open_side("endpoint.tab", 874);
        end_dat = open_side("endpoint.dat", 874);
    }
    for (auto *f : {start_tab.get(), end_tab.get()})
        if (f) header_row(f->file());
}

Point_files::~Point_files() {
    for (auto *f : {start_tab.get(), start_dat.get(), end_tab.get(), end_dat.get()})
        if (f) f->close();
}

// x must hold one value per parameter in list order. Either file may be null, as the end files are
// when Point_files was made without them.
void write_point(Side_file *tab, Side_file *dat, const double *x, double payoff) {
    int i = 0;
    if (FILE *f = dat ? dat->file() : nullptr) {
        for (SearchParam *p = OV.search_list; p; p = p->next, i++) fprintf(f, "%s\n%d %g\n", p->name, OV.start_no, x[i]);
        fprintf(f, "Payoff\n%d ", OV.start_no);
        if (OV.sim_failed)
            fprintf(f, "NA\n");
        else
            fprintf(f, "%g\n", payoff);
    }
    i = 0;
    if (FILE *f = tab ? tab->file() : nullptr) {
        // Failure is tested first; a search that ran out of iterations still has a payoff, which
        // is written below.
        fprintf(f, OV.sim_failed ? "ERR\t" : OV.too_many_iters ? "TOO_MANY_ITERS\t" : "OK\t");
        for (SearchParam *p = OV.search_list; p; p = p->next, i++) fprintf(f, "%12g\t", x[i]);
        if (OV.sim_failed)
            fprintf(f, "ERR\t\n");
        else
            fprintf(f, "%20g\t\n", payoff);
    }
}

std::unique_ptr<Side_file> open_vector_file() { return open_side("vector.dat", 874); }
