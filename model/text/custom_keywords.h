// The keywords of custom graph definitions (lines of a colon, a keyword and
// its value), shared by the definition reader and the model text reader,
// which keeps the definitions written after a diagram for the model file.
#pragma once

#include <stddef.h>

#include <string>

#include "model/store/model_records.h"  // CUSTOM_TEXT_MARKER

// The model settings marker: a line of a colon and these 8 bytes ends the
// custom graph text inside a model file.
extern const char CUSTOM_SETTINGS_MARKER[9];

// The keyword of an id (1..72), "" otherwise.
const char *custom_keyword(int id);

// The keyword of a line that starts (after blanks and tabs) with a colon:
// upper-cased, ending at a blank, comma, tab, newline, "#" or "="; *value
// gets where the value starts (after that character and its blanks), or
// npos when the keyword ends the line. False for a line without the colon.
bool custom_line_keyword(const std::string &line, std::string *keyword, size_t *keyword_at, size_t *value);

// The id of an upper-cased keyword: 1..72 by the table, 73..81 for one
// starting with a digit 1..9 (run positions), 0 for a comment keyword
// (starting with COM), -1 for any other.
int custom_keyword_id(const std::string &keyword);

// The lines of custom graph text that fit the definitions: each
// definition (GRAPH, BAR-GRAPH, TABLE, REPORT) with its known keyword
// lines, report text lines and comments, and with what the definition
// needs (a VAR line; a table a VAR or COMLINE line; a report a text line).
// Lines with unknown keywords, lines outside any definition and whole
// definitions without what they need are left out: their number goes to
// *left_out and the line number (from 1) of the first to *first_left_out.
std::string fitting_custom_text(const std::string &text, int *left_out, int *first_left_out);
