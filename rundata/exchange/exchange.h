// Data exchange: datasets made from DAT text files, tab-separated tables,
// Lotus worksheets and spreadsheet workbooks; runs exported to those
// formats and to data lists; two runs compared as a report. Other folders
// and the devtools call what this header declares.
//
// Every reader distrusts its input: counts, offsets, indexes and lengths
// taken from a file are checked against the file and against what they
// index; a damaged file gives its numbered message, never a crash.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// ------------------------------------------------------------ messages
// Conversions (level 5 unless said):
//   125-130 DAT names: 125 function name, 126 time base as variable, 127 first
//   line, 128 malformed name, 129 time base that is another symbol, 130
//   time-base name that does not split
//   131/132 time name not found (series in columns / rows); 133 time text
//   134 "<" name, 136 name that cannot be parsed, 137/140 time base where
//   times are not taken by name, 138 data text, 139/141 no variable
//   142 two time bases, 143 two element counts, 144 value not a number
//   145 duplicate time (element, time, value kept), 146 (level 0) once after
//   it, 147 (level 9) too many values, 148/149 (level 0) records written,
//   150 element that is another symbol
//   152 (level 8) input cannot be opened as text
//   155/173 (level 0) errors while reading, 156/174 (level 8) no dataset
//   158/176 (level 8) errors in the subscript inference
//   160/178 (level 8) dataset written with errors, 161/179 (level 6) written
//   162 (level 8) workbook damaged (file, reason); 163 reason "no worksheet"
//   164 sheet selector names no sheet
//   166 (level 8) cannot open; 167 (level 8) not a workbook; 168 (level 8)
//   not a Lotus worksheet; 171 (level 8) format file; 172 (level 8) errors
//   in names or translation files; 183-187 names and translation files
// Exports: 2009 run, 2010 no arguments, 2011 list file, 2012 output (all
// level 8); 2015 (level 5) listed name not found; 2016 (level 8) kind not
// exportable; 1993 (level 5) spreadsheet limits; 2008 (level 8) "%s %s %g
// %g" a time window that holds none of the run's times (run, window, the
// run's first and last time: no file is written).
constexpr int MSG_EXPORT_NO_TIMES = 2008;
// "%s": appending to a file that is no worksheet or workbook of the
// export's format (the output); the file is left as it was.
constexpr int MSG_EXPORT_NOT_APPENDABLE = 2013;
// Comparison: 1971-1975 (level 8) runs refused; report texts 1976-1989.

// ------------------------------------------------------------ questions
// What the data exchange asks the user. The program fills these when its
// windows start; while they are null (the command-line tools) nothing is
// asked: a "?name" data file stays unchosen (with a message saying how to
// name one), and of a workbook's several sheets the first is read.
struct Exchange_ui_hooks {
    // An existing file chosen in the open-file dialog under that prompt;
    // "" when the user cancels.
    std::string (*choose_file)(const char *prompt);
    // The item chosen in the list dialog; -1 when the user cancels.
    int (*choose_from_list)(const char *prompt, const std::vector<std::string> &items);
};
extern Exchange_ui_hooks exchange_ui_hooks;

// ------------------------------------------------------------ conversion
// Source kinds of a conversion.
enum Source_kind : int {
    SOURCE_BY_ENDING = -1,
    SOURCE_DAT = 0,
    SOURCE_TAB = 1,
    SOURCE_LOTUS = 2,
    SOURCE_WORKBOOK = 3,
};

// The source kind of an input name (DAT, workbook, Lotus, else tab).
int source_kind_of(const char *input);

// The command fields of a conversion, as the command layer splits them:
// input, output, then the fields of the kind (DAT: code page; tables:
// format file, then code page or sheet). The result: 1 dataset written, 0
// nothing written, -1 input or output refused.
int convert_to_dataset(int kind, const std::vector<std::string> &fields);
// The dataset a conversion writes: the output field with the run file's
// ending, or the input's name so when the field is empty or "!".
std::string dataset_output_name(const std::string &input, const std::string &field);
// An export's output name as given when it has an ending of any length,
// else with the format's (file-ending type).
std::string export_output_name(const std::string &name, int ending_type);

// DAT text to a dataset (output: full name with its ending).
int _dat2kdf(const char *input, const char *output, int code_page);
// Table kinds of tab2kdf: 0 tab text, 1 Lotus worksheet, 3 workbook.
int tab2kdf(int table_kind, const char *input, const char *sheet, const char *output, const char *format_file);

// ------------------------------------------------------------ export
enum Export_format : int {
    EXPORT_DAT = 0,
    EXPORT_TAB = 1,
    EXPORT_WK1 = 2,
    EXPORT_XLS = 3,
    EXPORT_LIST = 4,
};
// The model's current run, for "!" in the extra columns of a data list
// (the program sets it); while it is null or gives "", the run exported.
extern std::string (*exchange_current_run)();
// Exports a run with the argument list of a request: run, output, list
// file, option letters or numbers, interval, first time, last time, code
// page (see the export driver).
void kdf2other(int format, const std::vector<std::string> &args);

// Writes the sensitivity section of a sensitivity run as a tab table:
// run, output, option letters, code page. 0 done, 1 the output could not
// be made (message 1999), 2 the run is no sensitivity run or cannot be
// opened (nothing written, no message, the output left as it was).
int _export_sens_data(const std::vector<std::string> &args);

// ------------------------------------------------------------ comparison
// Where the report goes: one call per text piece (default: standard output).
typedef void (*Compare_sink)(const char *text);
extern Compare_sink compare_sink;
// Compares one kind of variable of two open runs (handles), returns the
// number of differences reported or -1 after a message.
int comp_2_runs(const char *name1, int run1, const char *name2, int run2, int second_pass, int kind, float relative,
                float absolute);
// The whole report of two runs in the order of the compare tool; the total
// number of differences, -1 when a run could not be compared.
int compare_runs_report(const char *run1, const char *run2, float relative, float absolute);
