// Document output: the one line builder through which listings, reports,
// tables and the equation and units printers write text. A caller opens a
// document with init_docprintf, naming where finished lines go, and writes
// with docprintf as with printf. Only one document is open at a time; its
// state lives in GV, EV and SS and belongs to the thread that opened it.
#pragma once

#include <stdint.h>
#include <stdio.h>

// A node shared by document lines, tool variable lists and cause and use
// trees. As a document line (sink kind 0): symbol is GV.cur_var when the
// line ended, text a scratch copy of the line.
struct Var_node {
    Var_node *next;
    Var_node *child;        // first child (trees)
    uint32_t symbol;
    char *text;
    uint32_t tree_word;     // free for the tree tools
    uint32_t sort_key;
    uint32_t tree_word2;    // free for the tree tools
    uint8_t repeat;
};

// Sink kinds of init_docprintf.
enum : int {
    DOC_TO_LIST = 0,         // lines appended to EV.doc_lines
    DOC_TO_WINDOW_FOLLOW = 1,  // a text or grid window, scrolled to each line
    DOC_TO_WINDOW = 2,       // a text window, not scrolled
    DOC_TO_FILE = 3,         // fputs to the file
    DOC_TO_MESSAGES = 4,     // each line a level-0 message
    DOC_TO_GRID = 5,         // a grid window, not scrolled
};

// Opens a document: a line buffer of 2 x line_length bytes (scratch), the
// wrap width, the line-end style (-1 .. 4) and the sink. The previous
// document is abandoned without ending its partial line.
void init_docprintf(int line_length, int width, int style, int kind, void *window, FILE *file);
// Appends formatted text to the current line, breaking it first when the
// line has reached the width; a format that ends with a newline ends the
// line (except in style -1 and in flow-text mode). Formats are the
// caller's own: outside texts go through "%s".
void docprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes a text of several lines: each line wrapped by _wrap_printf with the
// tab count indent, the lines after the first starting with indent tabs.
// Returns the result of the last _wrap_printf.
int mline_docprintf(const char *text, int indent, int continuation);
// Prints a long text in lines no wider than GV.doc_line_width, the first
// starting at column start_column: breaks at blanks or tabs, else hard; a
// broken line ends with a backslash when continuation is non-zero; the
// lines after the first start with tabs tab characters. Prints through
// GV.units_printer (docprintf when none is set). Returns the number of line
// breaks made (0 when the text fitted).
int _wrap_printf(int start_column, const char *text, int tabs, int continuation);

// The window sinks (kinds 1, 2 and 5) hand each finished line to the text
// window layer through this hook: disp_text(window, follow, "%s", line).
// Until the text windows register it, lines for a window are dropped.
typedef void (*Doc_window_sink)(void *window, int follow, const char *line);
// Installs the hook and returns the previous one.
Doc_window_sink set_doc_window_sink(Doc_window_sink sink);
