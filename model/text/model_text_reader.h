// The model text reader: model text, as the model text writer writes it,
// into a new symbol table (symbols, equation trees with their lexical
// forms, units, ranges, comments, attributes and groups), ready to be
// written as a model file with _write_st. Types are set from the equation
// kinds as far as the writer needs them; the analysis does the rest.
//
// Text form (entries end with '|'):
//   {UTF-8}
//   ********************************************************
//   	.group name
//   ********************************************************~
//   		group comment
//   	|
//   name = expression
//   	~	units [min,max,step]
//   	~	comment
//   	~	:SUPPLEMENTARY
//   	~	:ATTRIBUTE text
//   	|
// Several equations of one variable are joined by "~~|"; free text between
// entries stands in braces.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "runtime/blocks.h"

struct Model_text_error {
    int line;               // from 1; 0 when the error has no position
    int column;             // from 1, in characters
    char message[200];
};

// Where a variable's first entry stands in the text: its name, line and
// column (from 1) and the text of its equation (up to the first '~').
struct Model_text_entry {
    std::string name;
    int line;
    int column;
    std::string equation;
};

// Reads the model text of size bytes (file_name names the model: its group
// is "." and the name without directory and ending; its folder holds the
// picture files the diagram names). A new table, or null
// with *error filled. Faults of the diagram do not stop the read: the
// objects at fault are left out and, when warnings is given, each is noted
// there with its line and column. With entries given, each variable's
// first entry is noted there, in the order of the text.
Block_slot read_model_text(const char *text, size_t size, const char *file_name, Model_text_error *error,
                           std::vector<Model_text_error> *warnings = nullptr,
                           std::vector<Model_text_entry> *entries = nullptr);
// Reads the model text file at path; null with *error filled (line 0 when
// the file cannot be read).
Block_slot read_model_text_file(const char *path, Model_text_error *error,
                                std::vector<Model_text_error> *warnings = nullptr,
                                std::vector<Model_text_entry> *entries = nullptr);
