// Tool sets: the grid of configured output-tool buttons, read from a
// tool-set file (ending kts for the workbench, sts for sketch use) or from
// the built-in set in the language file, and the option-record codec every
// tool reads and writes its options with.
//
// File: a header line (numbered text 2389 at its start); a grid line of six
// "=value," (rows, columns, four more); then entries of a tool line
// ("Tool name|title"), a position line of nine "=value," (row, column, two
// longs, one integer, the rectangle's four) and, when it is not the next
// tool line, the entry's option line (for the Graph followed by its title,
// footer and stamp texts, a line each).
//
// Messages: 2303 (8) a named file is missing; 2304 (8) an empty or
// malformed file; 2305 the question about a foreign header; 2307 (5) a
// clashing or impossible position; 2308 (7) a named file without entries;
// 2325 (8) a menu command no routine carries out.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/text/tool_options.h"

// Reads "v1,v2,..." into the record in table order: a value that does not
// parse leaves its field as it was; reading stops at the end or when no
// comma follows.
void sread_toptset(const char *text, void *record, const Toptset_field *table);
// Writes the record as one line, each value followed by a comma.
void fwrite_toptset(FILE *file, const void *record, const Toptset_field *table);

// The analysis tools a tool set can name (13 rows, names with case).
struct Tool_type {
    const char *name;
    int id;
    int option_size;              // 0: 40 bytes
    const Toptset_field *table;   // null: the option line is kept unread
    const void *defaults = nullptr;  // option_size bytes a new entry starts from (null: zeros)
};
const Tool_type *find_tool_type(const std::string &name);
const Tool_type *find_tool_type(int id);
// A tool gives its option record: its size, the bytes a new entry starts
// from, and the table its option line is read and written with. false for
// a name that is not a tool of the tool sets.
bool register_tool_options(const char *name, int option_size, const void *defaults, const Toptset_field *table);

struct Tool_entry {
    int type;                     // tool type id
    std::string title;
    int32_t value3, value4, value5;
    int16_t rect[4];
    bool has_rect;                // the ninth position value was not -1
    std::vector<uint8_t> options; // the tool's option record
    std::vector<std::string> texts; // texts after the option line (the Graph's title, footer, stamp; empty: none)
    int row, column;              // where it was placed
};

struct Tool_set {
    int rows = 0, columns = 0;
    std::vector<int> cells;       // rows x columns: entry index, -1 empty
    std::vector<Tool_entry> entries;
    std::string file_name;        // empty: the built-in set
    bool foreign = false;         // the header was not ours and the user accepted it
};

// Reads a tool set into set. file_name null: the built-in set; empty: the
// stored file, else default.kts (default.sts with sketch) in the program's
// folder, else the built-in set; a name: that file. The number of entries,
// 0 on failure (set left empty).
int _read_toolset(Tool_set *set, const char *file_name, int sketch);
// Called after a read into the workbench set (the tools window shows it
// anew); null: nothing.
extern void (*workbench_toolset_read)();
void _clear_workbench(Tool_set *set);
// The lines of the built-in set (from the language file), and lines read
// into set: the number of entries, -1 when the header or grid line is
// missing, -2 when the header is not ours and accept_foreign (asked with
// the name; null: no) refuses it.
std::vector<std::string> built_in_toolset_lines();
int parse_toolset_lines(Tool_set *set, const std::vector<std::string> &lines, const std::string &name,
                        bool (*accept_foreign)(const std::string &name));
// The option record of the built-in set's entry of that tool type (the
// type's defaults when the set has none): what the tool shows when the
// tools window's built-in button opens it, which the headless driver's
// tools show too.
std::vector<uint8_t> built_in_tool_options(int type);
// The main menu's answer to a command number it has no routine for: the
// tool set has no menu of its own, so message 2325 (level 8); 0.
int _workbench_menu();
// Writes the entry's option line (and the texts that follow it) as its
// tool reads them back; nothing for a tool whose option line is kept unread.
void write_entry_options(FILE *file, const Tool_entry &entry);
