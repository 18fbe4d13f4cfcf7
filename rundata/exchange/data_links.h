// Data-definition functions: data series, lookups, constants and subscript
// elements of a model read from workbooks and text tables (direct data) or
// from stored runs, while the model is set up. On this platform the only
// data-link connection is the direct reading of a file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/analysis/analysis.h"

// Messages (level 5 unless said): 951 a file name holding "=", 952 (text)
// the prompt choosing a "?name" file, 953 file not found, 954 no range of
// that name (name, file), 955 no file chosen for a "?name" (name twice),
// 956 range (range, file, sheet), 957 a number expected, 958 a
// name that is no string variable, 959 wrong argument, 960 missing
// argument, 961 a library's series not given (name), 971 a library's
// constants not given (name), 963 time argument names neither a row nor a column, 964 first
// cell lacks its row or column, 965 time range not one row or column
// (range, file, sheet), 966
// fewer rows than elements (name, file, sheet), 967 data range not as wide
// as the times (data, times, file, sheet), 968 no time point left (file, sheet), 973 constant of
// another shape (name) with 974 (level 1: file, rows, columns found), 2020
// to 2027 run-file reads, 2651 call kind refused.

// The arguments of a definition call as written: texts and numbers.
struct Datadef_args {
    uint32_t function = 0;            // function number (174-176: a run file)
    std::vector<std::string> texts;
    std::vector<float> numbers;
};

constexpr int MSG_CHOOSE_DATA_FILE = 952, MSG_NO_NAMED_RANGE = 954, MSG_FILE_NOT_CHOSEN = 955,
              MSG_TIMES_NOT_A_LINE = 965, MSG_DATA_NOT_AS_WIDE = 967;

// Cell reference to 1-based row and column (-1 where absent).
void get_row_col(const char *reference, int *row, int *column);
// The file a definition names, as it is opened: "?name" (or an empty name)
// through the redirection recorded for it, else the user's choice in the
// file dialog (recorded then; never with no_ask, nor without the program's
// windows); a relative name in the model's working folder. "" after a
// message, or when the user cancels.
std::string resolve_data_file(const char *file, int no_ask);
// The file a definition names as resolve_data_file opens it, found with no
// message, question or member written out: a "?name" by the choice
// recorded for it ("" when there is none), a member of the open package by
// its place beside the package.
std::string data_file_named(const char *file);
// Opens (or reuses) the connection to a resolved file and sheet; its id or -1.
int open_resolved_connection(const std::string &file, const std::string &sheet, bool text_mode);
// Both steps; only mode 2 (direct data) opens a connection.
int open_live_connection(const char *file, const char *sheet, int mode, int no_ask, bool text_mode);
// Records an old name "=" new name redirection (an empty new name removes it).
void record_xls_redirect(const char *old_name, const char *new_name);
// The redirections recorded, each "old=new", in the order recorded.
std::vector<std::string> xls_redirects();
int vdde_terminate(int id);
int _vdde_terminate_all();

// The three definition kinds, from parsed arguments.
int datadef_series(const Datadef_args &args, Datadef_request *request, int no_ask);
int datadef_constants(const Datadef_args &args, Constdef_request *request, int no_ask);
// A first cell that is no cell reference names a range of the workbook.
int datadef_subscript(Block_slot st, const Datadef_args &args, uint32_t **out, int no_ask);

// A stored run or dataset as the source (function numbers 174 to 176):
// exactly one of the two records is given; an empty file name gives the
// numbers themselves (constants: first; series: one point first, second).
int kdf_get_dc_matrix(Datadef_request *series, Constdef_request *constants, const char *file, const char *variable,
                      float first, float second);

// A data-definition function of the external-function library, as its
// function symbol describes it.
struct Library_function {
    uint32_t arguments = 0;  // n
    uint32_t texts = 0;      // s: the first s arguments are texts
    uint32_t code = 0;       // the library's function number
};
// The library asked to fill a series (data or lookup) or constants: 1
// filled; 0 after message 961 (series) or 971 (constants) when it answers
// 0 or leaves the times empty, 0 without a message when an element or row
// is left without values, 0 after 957, 959 or 960 when the arguments do
// not fit the function.
int library_series(const Library_function &f, const Datadef_args &args, Datadef_request *request);
int library_constants(const Library_function &f, const Datadef_args &args, Constdef_request *request);
// Memory a run keeps: the run's pool, else scratch memory.
float *datadef_floats(size_t n);

// The analysis hooks: arguments taken from the call's equation tree.
int _execute_datadef_func(Block_slot st, const Eq_node *call, Datadef_request *request, int mode, int quiet);
int _execute_constdef_func(Block_slot st, const Eq_node *call, Constdef_request *request, int report);
int _execute_subdef_func(Block_slot st, const Eq_node *call, uint32_t **out);
// Puts the functions above into the analysis hooks.
void register_data_link_hooks();

// The files the definition calls of the model read, each named as its
// reader opens it: direct data and workbooks, runs of GET RUN DATA (with
// the run file's ending), lookups, constants and subscript elements from
// files. Found in the equation trees as analysed; nothing is read or asked.
std::vector<std::string> model_data_files(Block_slot st);
// Whoever makes a model current, or reads one to work on, makes its file
// (path) and the files above the work's inputs (runtime/work_inputs.h): no
// output takes their place. A null st leaves none.
void set_model_inputs(Block_slot st, const char *path);
