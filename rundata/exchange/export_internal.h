// The line writer of the run export, shared by the export driver and the
// format writers: one exported line (a name with its values and times) at
// a time, laid out in the chosen format.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "model/model.h"

struct Export_state {
    int format = 0;
    bool time_down = false;
    bool decimal_comma = false;
    bool append = false;
    int max_dim = 0;                       // m: subscript fields
    std::vector<std::string> ranges;       // data list: the range columns
    std::string escaped;                   // data list: escaped columns
    float interval = 0, first_time = 0, last_time = 0;  // NA = not given
    // The times of the lines offered, and how many kept a time in the window.
    float times_first = 0, times_last = 0;
    uint32_t lines_offered = 0, lines_in_window = 0;
    int code_page = 65001;
    Block_slot st = nullptr;               // the run's symbol table
    // Output
    FILE *text = nullptr;                  // formats 0, 1, 4
    int fd = -1;                           // formats 2, 3
    std::string output;
    std::string temp;                      // the new file, renamed to output when complete
    uint32_t line = 0;                     // line counter
    uint32_t value_bound = 0;
    uint32_t cuts = 0;
    uint64_t file_pos = 0;                 // formats 2, 3: where records go
    // Time-down tab table: one column per line.
    struct Column {
        std::string name;
        std::vector<std::string> elements;
        std::vector<float> values;
    };
    std::vector<Column> columns;
    bool failed = false;
    bool not_appendable = false;           // appending found a file not of the format: it is left alone
};

// Opens the output (create or append); false when it cannot be opened or,
// with not_appendable set, when the file to append to is no worksheet or
// workbook of the export's format (nothing is written then).
bool export_open(Export_state &ex);
// One line; time_row: the values are the times themselves.
void output_kdf2vals(Export_state &ex, const char *name, const char *label, float *values, float *times, int count,
                     bool time_row);
// Finishes and closes the output; false when a write failed.
bool export_finish(Export_state &ex);
// Drops an export begun: its new file goes, the old output stays.
void export_discard(Export_state &ex);
// Whether a first or last time was asked for and no line offered has a
// time between them (the lines had times, none of them in the window).
bool export_window_missed(const Export_state &ex);
// The time window applied to a line: the points kept, moved to the front.
int apply_time_window(float *values, float *times, int n, float interval, float first, float last);
// Numbered text of the language file when its printf conversions are
// exactly the expected ones (letters in order, such as "sg"); else the
// fallback.
const char *checked_text(int number, const char *conversions, const char *fallback);
