// Prediction-step reports of a calibration payoff: at each data time of an
// ordinary run, file k (the run's name with "_<k>step.err") receives every
// compared element's name and the model's error there when the model runs
// k - 1 steps ahead of the data it has seen. The run ahead is undone: the
// values, rates and time fields are put back and the data series stepped
// back to the current time.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "analysis/payoff.h"
#include "engine/interp.h"
#include "engine/run_inputs.h"
#include "model/model.h"
#include "runtime/filenames.h"
#include "runtime/vfile.h"

namespace {

std::vector<FILE *> step_files;

struct Kept_state {
    std::vector<float> values, rates;
    float time, time_step, plus_half, minus_half, next_save, final_time, saveper;
    int phase;
    Time_clock clock;
    void take() {
        clock = time_clock;
        const uint32_t n_levels = model_header((Block_slot)GV.model)->n_level_slots;
        values.assign(GV.values, GV.values + SS.n_values);
        rates.assign(GV.rates, GV.rates + n_levels);
        time = GV.time, time_step = GV.time_step, plus_half = GV.time_plus_half, minus_half = GV.time_minus_half;
        next_save = GV.next_save_time, final_time = GV.final_time, saveper = GV.saveper;
        phase = GV.sim_phase;
    }
    void put_back() const {
        time_clock = clock;
        memcpy(GV.values, values.data(), values.size() * 4);
        memcpy(GV.rates, rates.data(), rates.size() * 4);
        GV.time = time, GV.time_step = time_step, GV.time_plus_half = plus_half, GV.time_minus_half = minus_half;
        GV.next_save_time = next_save, GV.final_time = final_time, GV.saveper = saveper;
        GV.sim_phase = phase;
    }
};

// The data series stepped back to the current TIME after a run ahead.
void step_series_back() {
    while (GV.exog_step > 0 && GV.time_list[GV.exog_step - 1] > GV.time) {
        GV.exog_step--;
        const int i = GV.exog_step;
        for (ExogSeries *e = (ExogSeries *)GV.exog_list; e; e = e->next) {
            if (!e->present || !kdf_bit(e->present, (uint32_t)i)) continue;
            e->index--;
            if (e->gap_state > 0) e->gap_state = 0;  // the series has this point still to come
            int prev = i - 1;
            while (prev >= 0 && !kdf_bit(e->present, (uint32_t)prev)) prev--;
            if (e->index < 0 || prev < 0) {
                e->slope = 0;
                continue;
            }
            e->point_time = GV.time_list[prev];
            e->slope = (e->mode & 3) == 0
                           ? (e->data[e->index + 1] - e->data[e->index]) / (GV.time_list[i] - GV.time_list[prev])
                           : 0.0f;
        }
    }
}

// One report: the errors at the data times from *idx on that lie before
// TIME + TIME STEP / 2; *idx and each element's step_index move on, so that
// the next report, a step further ahead, takes the following data times.
void report(FILE *f, int *idx) {
    for (; *idx < GV.exog_times && GV.time_list[*idx] < GV.time + 0.5f * GV.time_step; ++*idx) {
        for (PayoffElement *e = (PayoffElement *)GV.payoff_def; e; e = e->next) {
            if (!e->data_flags || !kdf_bit(e->data_flags, (uint32_t)*idx)) continue;
            if (e->data_values && f) {
                fprintf(f, "%s\n", e->name);
                fprintf(f, "%g %g\n", (double)GV.time, (double)(*e->value - e->data_values[e->step_index]));
            }
            e->step_index++;
        }
    }
}

}  // namespace

void open_step_reports() {
    close_step_reports();
    if (!SS.step_reports || !GV.payoff_def || !GV.livetune_run) return;
    const std::string base = _set_name_ending(GV.livetune_run, 22, 1);
    for (int k = 1; k <= SS.step_reports; k++) {
        const std::string name = base + "_" + std::to_string(k) + "step.err";
        step_files.push_back(_v_fopen(name.c_str(), "w"));
    }
}

void close_step_reports() {
    for (FILE *f : step_files)
        if (f) fclose(f);
    step_files.clear();
}

void write_step_reports() {
    if (step_files.empty()) return;
    Kept_state kept;
    for (PayoffElement *e = (PayoffElement *)GV.payoff_def; e; e = e->next) e->step_index = e->data_index;
    int idx = payoff_next_time_index();
    for (size_t k = 0; k < step_files.size(); k++) {
        if (k == 1) kept.take();
        if (k >= 1) integrate_ahead(0);
        report(step_files[k], &idx);
    }
    if (step_files.size() > 1) {
        kept.put_back();
        step_series_back();
    }
}
