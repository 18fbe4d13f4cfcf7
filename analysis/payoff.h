// Payoffs: one number that scores a run. A policy payoff is a weighted
// time integral of model variables; a calibration payoff is minus the
// weighted squared differences between model variables and data at the
// data times (or, with the Kalman filter, the filter's likelihood). The
// definition file (ending kpd) becomes a list of PayoffElements for the
// run; the engine accumulates the payoff after the initial values and after
// every step (hold_payoff); pay_report breaks it down per element.
#pragma once

#include <stdint.h>

// Numbered messages (level 5):
//   1245 "%s"     the definition cannot be opened
//   1246          a weight is neither a name nor a number (weight 1)
//   1247          the weight count is neither the name count nor 1
//   1248 "%s"     a policy weight variable is unknown (weight 1)
//   1249 "%s"     a model variable is unknown or has no value
//   1250          the data name expands to another count
//   1251 "%s %s"  a calibration weight variable is unknown (weight 1)
//   1252 "%s"     no data for an element
//   4768 "%s"     no data for an element, the run having no data file
//   1255 "%s"     the report cannot be created
//   1256 "%g", 1257, 1258  the report's first lines (formats)
//   2340-2342     headings of the report's list of data sources
enum : int {
    MSG_PAYOFF_OPEN = 1245,
    MSG_PAYOFF_NO_WEIGHT = 1246,
    MSG_PAYOFF_WEIGHT_COUNT = 1247,
    MSG_PAYOFF_POLICY_WEIGHT = 1248,
    MSG_PAYOFF_UNKNOWN = 1249,
    MSG_PAYOFF_DATA_COUNT = 1250,
    MSG_PAYOFF_CALIB_WEIGHT = 1251,
    MSG_PAYOFF_NO_DATA = 1252,
    MSG_PAYOFF_NO_DATA_FILE = 4768,
    MSG_PAYOFF_REPORT_OPEN = 1255,
    MSG_PAYOFF_REPORT_TOTAL = 1256,
    MSG_PAYOFF_REPORT_HEAD1 = 1257,
    MSG_PAYOFF_REPORT_HEAD2 = 1258,
    MSG_PAYOFF_SOURCES_DATA = 2340,
    MSG_PAYOFF_SOURCES_VALUES = 2341,
    MSG_PAYOFF_SOURCES_LOOKUPS = 2342,
};

struct PayoffElement {
    float *weight;          // the weight: own_weight or a weight variable's value
    float *value;           // the model element's value in GV.values
    PayoffElement *next;
    uint8_t *data_flags;    // presence bitmap over the data time axis
    float *data_values;     // the values of the present points
    float *model_at_data;   // detailed runs: the model value at each data point (NA: not reached)
    double sum;             // this element's share of the payoff (detailed runs)
    char *name;             // report name
    int32_t count;          // accumulations (detailed runs)
    int32_t data_index;     // next data point
    int32_t step_index;
    uint8_t kind;           // 'C' calibration, 'P' policy
    uint8_t data_is_var;    // the data side is a data variable of the model
    uint8_t dataset;        // source id of the series' file, 0 none
    float own_weight;
    int32_t data_slot;      // data_is_var: the data variable's value slot
    int32_t model_slot;     // the model element's value slot
};

// The observation array of a calibration payoff (one float per element;
// the data of the current data time during a filtered run) and its size.
struct Payoff_info {
    int count;
    float *observations;
};
extern Payoff_info payoff_info;

// Builds GV.payoff_def from the definition file; the number of elements.
int setup_payoff(const char *file);
// After the initial values and after every step; first_run nonzero for an
// ordinary (detailed) run.
void hold_payoff(int first_run);
// Binds the calibration elements whose data are data variables to their
// exogenous series (after complete_data).
void payoff_bind_exog();
// The report (the run's name with the ending rep).
void pay_report(const char *run_name);
// Prediction-step reports (the run's name with "_<k>step.err", k = 1 to
// SS.step_reports): opened at the start of an ordinary run, written at each
// payoff evaluation before its comparisons, closed with the payoff report.
void open_step_reports();
void write_step_reports();
void close_step_reports();
// The first data time the payoff has not compared yet.
int payoff_next_time_index();
double report_autocor(const float *data, const float *model, int n, const int *time_index, int lag);
