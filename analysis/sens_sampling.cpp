// The values of the varied constants for each sensitivity simulation, by
// sampling type: multivariate (every constant drawn anew, or an odometer
// over VECTOR sweeps), univariate (one constant at a time), latin
// hypercube (each stratum used once), grid (every combination of strata)
// and parameter file (one line per simulation, each field to the constant
// of its own column).
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/checked_text.h"
#include "analysis/sensitivity.h"
#include "engine/engine.h"
#include "runtime/errors.h"
#include "runtime/pools.h"

namespace {

// Plans a sensitivity run and writes the varied constants' values straight into GV.values, one
// simulation per call. sens_start_sampling comes first: it clears this shared state, reads the run
// count and sets total. sens_next_values then hands over to the step of the sampling type until
// counter reaches total or the step has nothing left. Between calls the steps keep their place
// here and in each SensParam's position. sens_end_sampling closes the parameter file and sets
// total to the number made.
struct Sampling {
    long long total = 0;       // simulations planned (type F: grows with the lines)
    long long counter = 0;     // simulations given their values
    bool vector_grid = false;
    SensParam *current = nullptr;  // univariate: the constant being varied
    float saved = 0;               // its value before
    FILE *file = nullptr;          // type F: the parameter file after its first line
    std::vector<std::vector<float>> strata;  // latin hypercube and grid, per taking part constant
};
Sampling SMP;

float sample_arg(const SensParam *p, int i) { return p->args[i] ? *(const float *)p->args[i] : 0.0f; }
// MIN must lie below MAX; a missing argument reads as 0.
bool takes_part(const SensParam *p) { return sample_arg(p, 0) < sample_arg(p, 1); }
float &value_of(const SensParam *p) { return GV.values[p->value_index]; }

std::vector<SensParam *> taking_part() {
    std::vector<SensParam *> out;
    for (SensParam *p = sens_params(); p; p = p->next)
        if (takes_part(p)) out.push_back(p);
    return out;
}

bool all_vectors() {
    if (!sens_params()) return false;
    for (SensParam *p = sens_params(); p; p = p->next)
        if (p->dist_id != DIST_VECTOR) return false;
    return true;
}

// A line of the parameter file without its line end; false at the end.
bool next_line(FILE *f, std::string *line) {
    line->clear();
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') line->push_back((char)c);
    // A last line without a line end still counts; only an end of file with nothing before it
    // stops the reading.
    if (c == EOF && line->empty()) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

// The first constant turns fastest; one that passes MAX goes back to MIN and carries to the next.
// With A from 0 to 2 and B from 0 to 1, both by 1, A gives 0, 1, 2, then returns to 0 while B
// becomes 1: six simulations. False means that every constant has wrapped.
bool vector_grid_step() {
    for (SensParam *p = sens_params(); p; p = p->next) {
        if (!takes_part(p) || !(sample_arg(p, 2) > 0)) continue;
        p->position++;
        float v = (float)p->position * sample_arg(p, 2) + sample_arg(p, 0);
        // The factor lets a last step that rounding puts slightly above a positive MAX still
        // count.
        if (v <= sample_arg(p, 1) * 1.001f) {
            value_of(p) = v;
            return true;
        }
        p->position = 0;
        value_of(p) = sample_arg(p, 0);
    }
    return false;
}

bool univariate_step() {
    // Put back before the next pick, so that one constant at a time differs and saved never holds
    // an earlier draw when the same constant is picked again.
    if (SMP.current) value_of(SMP.current) = SMP.saved;
    SensParam *p = SMP.current;
    // A VECTOR constant keeps its turn until its sweep ends at position -1; any other passes it on
    // after one draw.
    if (!p)
        p = sens_params();
    else if (!(p->dist_id == DIST_VECTOR && p->position >= 0))
        p = p->next;
    while (p && !takes_part(p)) p = p->next;
    // Past the end of the list a new round starts, leaving out the constants whose position is
    // negative.
    if (!p)
        for (p = sens_params(); p && !(takes_part(p) && p->position >= 0); p = p->next) {
        }
    if (!p) return false;
    SMP.current = p;
    SMP.saved = value_of(p);
    value_of(p) = (float)get_sens_rval(p, 0);
    return true;
}

bool latin_step(long long remaining) {
    std::vector<SensParam *> params = taking_part();
    if (SMP.counter == 0) {
        SMP.strata.clear();
        for (SensParam *p : params) SMP.strata.push_back(setup_lhvals(p, OV.sens_runs));
    }
    for (size_t i = 0; i < params.size(); i++) {
        std::vector<float> &left = SMP.strata[i];
        if (left.empty()) return false;
        size_t k = (size_t)_random_uniform(1, 0, (double)remaining, 0);
        // The draw may round up to the upper bound itself, one past the last stratum left.
        if (k >= left.size()) k = left.size() - 1;
        value_of(params[i]) = left[k];
        left.erase(left.begin() + (long)k);
    }
    return true;
}

bool grid_step() {
    std::vector<SensParam *> params = taking_part();
    if (SMP.counter == 0) {
        SMP.strata.clear();
        for (SensParam *p : params) {
            SMP.strata.push_back(setup_lhvals(p, OV.sens_runs));
            p->position = 0;
        }
    } else {
        // Odometer over the strata, first constant fastest: 3 strata of 2 constants give 9
        // combinations.
        size_t i = 0;
        for (; i < params.size(); i++) {
            if (++params[i]->position < OV.sens_runs) break;
            params[i]->position = 0;
        }
        if (i == params.size()) return false;
    }
    for (size_t i = 0; i < params.size(); i++) value_of(params[i]) = SMP.strata[i][(size_t)params[i]->position];
    return true;
}

bool file_step() {
    std::string line;
    if (!SMP.file || !next_line(SMP.file, &line)) {
        if (SMP.file) fclose(SMP.file);
        SMP.file = nullptr;
        return false;
    }
    apply_sens_file_row(line.c_str());
    // Counter is raised only after this returns, so total stays one ahead and the next call can
    // try another line: after the first line counter is 1 and total 2.
    SMP.total = SMP.counter + 2;
    return true;
}

}  // namespace

std::vector<float> setup_lhvals(SensParam *p, int n) {
    std::vector<float> out;
    if (n < 1) return out;
    double min = sample_arg(p, 0), max = sample_arg(p, 1);
    if (p->dist_id == DIST_UNIFORM || p->dist_id == DIST_VECTOR) {
        // MIN 0, MAX 10 and n 4 give 1.25, 3.75, 6.25 and 8.75.
        for (int i = 0; i < n; i++) out.push_back((float)(min + (i + 0.5) * (max - min) / n));
        return out;
    }
    long long m = n < 800 ? std::max(20LL * n, 2000LL) : n < 8000 ? 16000 : n;
    std::vector<double> sample;
    sample.reserve((size_t)m);
    for (long long i = 0; i < m; i++) {
        double v = get_sens_rval(p, 0);
        sample.insert(std::lower_bound(sample.begin(), sample.end(), v), v);
    }
    // With n 4 the sample has 2000 sorted values, and those at 250, 750, 1250 and 1750 are taken.
    // The long long product holds for large n.
    for (int i = 0; i < n; i++) out.push_back((float)sample[(size_t)((2LL * i + 1) * m / (2LL * n))]);
    return out;
}

long long sens_start_sampling() {
    // Closes a file left from an earlier run before the reset below forgets its handle.
    sens_end_sampling();
    SMP = Sampling{};
    SS.sens_seed = OV.sens_seed;
    SS.random_kind = OV.random_kind;
    _ran(1, 0);
    // Read once here, so that the total and the number of strata agree for the whole run.
    OV.sens_runs = sens_run_count();
    bool multivariate = OV.sens_kind == SAMPLE_MULTIVARIATE, univariate = OV.sens_kind == SAMPLE_UNIVARIATE;
    if ((multivariate || univariate) && all_vectors()) {
        SMP.vector_grid = true;
        SMP.total = univariate ? 0 : 1;
        bool first = true;
        for (SensParam *p = sens_params(); p; p = p->next) {
            if (!takes_part(p) || !(sample_arg(p, 2) > 0)) continue;
            // The 1.5 is one for MIN itself and a half for rounding: 0 to 10 by 2.5 gives 5.5, cut
            // to 5 values.
            long long c = (long long)((sample_arg(p, 1) - sample_arg(p, 0)) / sample_arg(p, 2) + 1.5f);
            SMP.total = univariate ? SMP.total + c : SMP.total * c;
            if (SMP.total > SENS_RUNS_LIMIT) break;
            if (multivariate) {
                value_of(p) = sample_arg(p, 0);
                // The first step raises the position before using it, so -1 makes the first
                // simulation start at MIN.
                p->position = first ? -1 : 0;
                first = false;
            }
        }
        // No constant had a usable step, so the starting product of 1 stands for no simulation.
        if (multivariate && first) SMP.total = 0;
    } else if (OV.sens_kind == SAMPLE_GRID) {
        SMP.total = taking_part().empty() ? 0 : 1;
        // Stops multiplying once past the limit, which keeps the product from overflowing.
        for (size_t k = taking_part().size(); k > 0 && SMP.total <= SENS_RUNS_LIMIT; k--) SMP.total *= OV.sens_runs;
    } else if (OV.sens_kind == SAMPLE_FILE) {
        SMP.file = fopen(sens_parameter_file().c_str(), "r");
        std::string header;
        if (!SMP.file || !next_line(SMP.file, &header)) {
            checked_message(5, MSG_SENS_FILE_OPEN, "cannot open the parameter file %s", sens_parameter_file().c_str());
            sens_end_sampling();
            return 0;
        }
        SMP.total = 1;
    } else {
        SMP.total = OV.sens_runs;
    }
    // Strata have a lower limit of their own: 20000000 latin hypercube runs pass the first test
    // but not this one.
    if (SMP.total < 0 || SMP.total > SENS_RUNS_LIMIT ||
        ((OV.sens_kind == SAMPLE_LATIN || OV.sens_kind == SAMPLE_GRID) && OV.sens_runs > SENS_STRATA_LIMIT)) {
        checked_message(5, MSG_SENS_TOO_MANY_RUNS, "%lld simulations are more than can be made", SMP.total);
        sens_end_sampling();
        return 0;
    }
    return SMP.total;
}

bool sens_next_values() {
    if (SMP.counter >= SMP.total) return false;
    long long remaining = SMP.total - SMP.counter;
    bool more;
    if (SMP.vector_grid && OV.sens_kind == SAMPLE_MULTIVARIATE) {
        more = vector_grid_step();
    } else {
        switch (OV.sens_kind) {
        case SAMPLE_UNIVARIATE: more = univariate_step(); break;
        case SAMPLE_LATIN: more = latin_step(remaining); break;
        case SAMPLE_GRID: more = grid_step(); break;
        case SAMPLE_FILE: more = file_step(); break;
        default:
            // Wrap is 1 here, so a VECTOR constant among other distributions starts over after MAX
            // instead of ending.
            for (SensParam *p = sens_params(); p; p = p->next) value_of(p) = (float)get_sens_rval(p, 1);
            more = true;
        }
    }
    // Raised after the step, because the latin hypercube and grid steps build their strata when
    // counter is still 0.
    if (more) SMP.counter++;
    return more;
}

long long sens_simulations_planned() { return SMP.total; }

long sens_file_position() { return SMP.file ? ftell(SMP.file) : -1; }

void sens_file_reopen(long position) {
    if (!SMP.file) return;
    // The handle shared with the caller is dropped unclosed: closing it
    // would move the caller's place in the file.
    SMP.file = fopen(sens_parameter_file().c_str(), "r");
    // Without a file the next file_step returns false, which ends the simulations.
    if (SMP.file && fseek(SMP.file, position, SEEK_SET) != 0) SMP.file = nullptr;
}

void sens_end_sampling() {
    if (SMP.file) fclose(SMP.file);
    SMP.file = nullptr;
    SMP.strata.clear();
    SMP.total = SMP.counter;
}
