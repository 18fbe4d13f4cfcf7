// Data-definition functions: data series, lookups, constants and subscript
// elements of a model read from workbooks and text tables (direct data) or
// from stored runs, while the model is set up. On this platform the only
// data-link connection is the direct reading of a file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/analysis/analysis.h"

// Messages (level 5 unless said): 951 a file name holding "=", 953 file
// not found, 956 range (range, file, sheet), 957 a number expected, 958 a
// name that is no string variable, 959 wrong argument, 960 missing
// argument, 963 time argument names neither a row nor a column, 964 first
// cell lacks its row or column, 965 time range not one row or column, 966
// fewer rows than elements (name, file, sheet), 967 data range not as wide
// as the times, 968 no time point left (file, sheet), 973 constant of
// another shape (name) with 974 (level 1: file, rows, columns found), 2020
// to 2027 run-file reads, 2651 call kind refused.

// The arguments of a definition call as written: texts and numbers.
struct Datadef_args {
    uint32_t function = 0;            // function number (174-176: a run file)
    std::vector<std::string> texts;
    std::vector<float> numbers;
};

// Cell reference to 1-based row and column (-1 where absent).
void get_row_col(const char *reference, int *row, int *column);
// Opens (or reuses) the connection to a file and sheet; its id or -1.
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
int datadef_subscript(Block_slot st, const Datadef_args &args, uint32_t **out);

// A stored run or dataset as the source (function numbers 174 to 176):
// exactly one of the two records is given; an empty file name gives the
// numbers themselves (constants: first; series: one point first, second).
int kdf_get_dc_matrix(Datadef_request *series, Constdef_request *constants, const char *file, const char *variable,
                      float first, float second);

// The analysis hooks: arguments taken from the call's equation tree.
int _execute_datadef_func(Block_slot st, const Eq_node *call, Datadef_request *request, int mode, int quiet);
int _execute_constdef_func(Block_slot st, const Eq_node *call, Constdef_request *request, int report);
int _execute_subdef_func(Block_slot st, const Eq_node *call, uint32_t **out);
// Puts the functions above into the analysis hooks.
void register_data_link_hooks();
