// The spreadsheet file reader: BIFF2 to BIFF4 workbooks stored as plain
// files, and BIFF5 and BIFF8 workbooks stored in a compound document (the
// container is followed through its sector allocation table, its short
// sectors included). The zipped workbook format is not read.
//
// The whole file is held in memory; every sector number, chain, record
// length, string length and shared-string index is checked against what it
// indexes, and chains that loop end where they would revisit a sector.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Reasons of message 162.
// "endian" byte-order mark, "msat" "satr2" "msat109" "msatr2" "msat2"
// sector table, "dir" directory, "ws names" sheet names, "stringst" shared
// strings; text 163 when the workbook has no worksheet.

struct Workbook_sheet {
    std::string name;
    uint32_t bof_pos;  // stream position of the sheet's BOF record
};

// A defined name of a BIFF5 or BIFF8 workbook that stands for one
// rectangle of cells on one sheet (names of other things are not kept).
struct Workbook_name {
    std::string name;
    std::string scope;       // the sheet a local name belongs to; "" global
    std::string sheet;       // the sheet of the cells; "" the name's own sheet
    uint32_t r0, c0, r1, c1;  // 0-based, first to last
};

// One cell as the records give it.
struct Workbook_cell {
    uint32_t row, col;
    float value;              // number mode: the number, or NA
    std::string table_text;   // the text of the table conversion
    std::string sheet_text;   // the text of a sheet table in text mode
    bool has_sheet_text;
    bool always_write;        // MULRK cells overwrite in sheet tables
};

struct Workbook {
    std::string file_name;
    std::string stream;       // the workbook stream (or the plain file)
    bool plain = false;       // BIFF2-4 file read directly
    uint32_t cell_attr = 2;   // length of the cell attribute field
    uint32_t biff_version = 0;
    std::vector<Workbook_sheet> sheets;
    std::vector<Workbook_name> names;
    std::vector<std::string> sst;
    bool sst_read = false;
    int code_page = 0;        // of the workbook globals (0: none given)
};

// Opens a workbook from its bytes: a compound document or a plain BIFF2-4
// file. Null after message 162 (damaged compound document, no worksheet)
// or 167 (neither).
std::unique_ptr<Workbook> open_workbook(const std::string &bytes, const char *file_name);
// 165 (text) the prompt of the sheet choice (file); 169 (level 4) the first
// of several sheets read, none being named and no one to ask (file, count,
// sheet).
constexpr int MSG_CHOOSE_SHEET = 165, MSG_FIRST_SHEET_TAKEN = 169;

// The sheet a selector names: the first worksheet of that name (any case),
// else the n-th for a number n; an empty selector takes the only sheet, and
// of several the one the user picks (the first when no one can be asked).
// Null after message 164, or when the user cancels the choice.
const Workbook_sheet *choose_sheet(const Workbook &wb, const char *selector);
// The cells a defined name stands for: a local name of the sheet first,
// then a global one (names compared without case). Null when there is none.
const Workbook_name *workbook_name(const Workbook &wb, const char *name, const char *sheet);
// Walks the cell records of a sheet (null: the plain file) up to its EOF;
// the code page of its texts is given back.
int read_sheet_cells(Workbook &wb, const Workbook_sheet *sheet, const std::function<void(const Workbook_cell &)> &cell);
// The number of an RK value, with its "%g" text when text is given.
double rk2num(uint32_t rk, std::string *text);
