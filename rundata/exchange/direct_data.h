// Direct data files: workbooks and delimited text tables opened once for
// the data-definition functions of a model, with the sheet tables read from
// them, and rectangles of cells cut out of a sheet table.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// One sheet (or the one table of a text file) in number mode (a float per
// cell, NA where there is no number) or text mode (a text per cell).
struct Sheet_table {
    std::string name;
    bool text_mode = false;
    uint32_t n_rows = 0, n_cols = 0;
    std::vector<std::vector<float>> numbers;      // per row; empty = no data
    std::vector<std::vector<std::string>> texts;  // per row; empty = no data
};

// A rectangle of cells: values (or texts) row after row.
struct Data_matrix {
    uint32_t rows = 0, cols = 0;
    std::vector<float> values;
    std::vector<std::string> texts;
};

// The sheet table of a file, opening the file on first use. For a text
// table the sheet argument gives the delimiter. Null when it cannot be read
// (only the zipped workbook format is reported).
Sheet_table *direct_open_data_file(const char *file_name, const char *sheet, bool text_mode);
// A range named in a workbook (a local name of the sheet, else a global
// one): the sheet its cells lie on and the cells as "first row,first
// column,last row,last column". False when the file is no compound
// workbook or defines no such name.
bool direct_named_range(const char *file_name, const char *sheet, const char *name, std::string *sheet_out,
                        std::string *range_out);
// Cuts "first row,first column,last row,last column" (1-based, -1 = to the
// end) out of a table; false when the range holds no cell.
bool direct_get_matrix(const Sheet_table *table, const char *range, bool transpose, Data_matrix *out);
// Closes every open data file; the number of sheet tables that were open.
int direct_close_open_data_files();
// Cells of a delimited line: the number of cells (delimiters + 1); with
// values, each cell's number (NA when none) in values[cell].
int get_number_cols(std::string line, char delimiter, std::vector<float> *values);
// Times the named file was read from the disk since the program started.
int direct_data_reads(const char *file_name);
