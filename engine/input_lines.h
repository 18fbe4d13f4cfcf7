// Line input of the run's control files (changes files, payoff
// definitions, Kalman settings): the whole file read as lines, a trailing
// "\" joining the next line, and reports that name the line and the file.
#pragma once

#include <stdint.h>

#include <string>

#include "runtime/blocks.h"
#include <vector>

struct Input_lines {
    std::string file;
    std::vector<std::string> lines;
    std::vector<int> numbers;   // the file's line number of each line
};

// False when the file cannot be read (or is larger than 256 MB).
bool read_input_lines(const char *path, Input_lines *out);
// A level-5 message (number, with one text argument) at column of line k,
// followed by the line, a caret and the line number and file.
void report_input_line(const Input_lines &in, size_t k, int column, int number, const char *arg);

// The name at p (plain or quoted, or a word beginning "#", with an optional
// subscript list); p moves past it. Empty when none starts at p. In a table
// export a tab ends the name.
std::string input_take_name(const char *&p, bool table);
// The elements a (possibly subscripted) name stands for, the last
// subscript varying fastest; the name itself when it has no subscripts.
std::vector<std::string> input_expand_name(Block_slot st, const std::string &name);
// A number starts at p (an optional sign directly followed by a digit or a
// decimal point and a digit).
bool input_number_ahead(const char *p);
// As input_take_name, but a number written after the name with blanks
// between ("X 2") is not part of it: control files put weights there.
std::string input_take_name_before_number(const char *&p);

// The elements of the model's variables whose slot kind is wanted, in
// sorted symbol order: value slot, full name and the symbol's flags.
struct Model_element {
    uint32_t slot;
    std::string name;
    uint16_t flags;
};
std::vector<Model_element> model_elements(Block_slot st, bool (*wanted)(uint8_t kind));
