// The dataset under construction, shared by the converters of this folder:
// a symbol table of its own (time bases type 15, series variables type 11,
// subscript elements 131 and inferred ranges 132) and, beside it, the time
// list of every time base and the series of every variable with their
// points. A series variable's time base is kept in its Symbol_record.value_a
// (a symbol index); a time base keeps its start and step there and in
// value_b, as a model's do.
#pragma once

#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "model/model.h"

struct Time_list {
    std::vector<float> times;     // ascending
    std::vector<uint32_t> ids;    // beside each time: its id, then (ind_times) its position
    std::vector<uint32_t> position_of_id;  // after ind_times: id -> position
    size_t hint = 0;              // where the last time was found (series run in time order)
};

struct Data_point {
    float value;
    uint32_t time_id;
};

struct Data_series {
    uint32_t n_elements = 0;
    uint32_t elements[8] = {};
    std::vector<Data_point> points;  // in the order read; the last read wins
};

struct Series_var {
    uint32_t time_base = 0;
    std::vector<Data_series> series;
};

struct Dataset {
    Block_slot st = nullptr;
    std::string input;
    uint32_t time_symbol = 0;      // the symbol Time
    uint32_t conv_time_base = 0;   // time base in force
    uint32_t cur_var = 0;
    uint32_t n_times = 0;          // longest time list (set by ind_times)
    std::unordered_map<uint32_t, Time_list> time_lists;
    Time_list *conv_list = nullptr;  // the time list of conv_time_base, once looked up
    uint32_t conv_list_symbol = 0;
    std::unordered_map<uint32_t, Series_var> vars;
    std::vector<uint32_t> var_order;  // variables in the order first met
    int errors_at_start = 0;

    Dataset() = default;
    ~Dataset();
    Dataset(const Dataset &) = delete;
    Dataset &operator=(const Dataset &) = delete;
};

// A fresh table named after the input with Time as its time base; resets
// the tolerance from the setting and the level-5 count.
void _do_basic_st_setup(Dataset &ds, const char *input);
// Level-5 messages since the set-up.
int dataset_errors(const Dataset &ds);
// Symbol of a (writable) name, added when absent.
uint32_t ds_insert(Dataset &ds, const char *name);
// Makes a symbol a time base when it has no time list yet.
void make_time_base(Dataset &ds, uint32_t symbol);
// Id of time t in the time list of the time base in force.
uint32_t add_time(Dataset &ds, int exact, float t);
// The series of ds.cur_var for these elements, or null after message 142
// or 143 (reported through source_error).
Data_series *find_series(Dataset &ds, uint32_t n_elements, const uint32_t *elements);
// Subscript ranges inferred from the elements; errors counted as level 5.
void anal_dims(Dataset &ds);
// Value slots of time bases and variables.
void comp_offsets(Dataset &ds);
// Time ids turned into positions; ds.n_times set.
void ind_times(Dataset &ds);
// The dataset as a run data file of kind A (1 written, 0 not).
int write_kdf(Dataset &ds, const char *input, const char *output, int edited);
// After reading: the frame's steps (inference, offsets, indices, writer),
// messages by the first of the frame's message numbers (155 for DAT, 173
// for tables). 1 written, 0 not.
int finish_conversion(Dataset &ds, const char *output, int first_message);

// Messages stay out of the error file while a conversion or an export
// runs; the setting comes back whichever way the scope is left.
class Error_file_off {
public:
    Error_file_off();
    ~Error_file_off();
    Error_file_off(const Error_file_off &) = delete;
    Error_file_off &operator=(const Error_file_off &) = delete;

private:
    int saved_;
};

// Number text of a cell or value field: the number read as "%g" and how
// many characters it took (0 when not a number).
bool read_number(const char *text, double *out);
// Whole file through the file layer; false when it cannot be read.
bool read_whole_file(const char *name, std::string *out);
