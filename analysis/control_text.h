// Pieces shared by the control-file readers of the analyses: trimming,
// numbers, the column of a place in the current input line, and the
// element names a subscripted name stands for in the current model.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// The text between from and to without surrounding blanks, tabs and line ends.
std::string trim_text(const char *from, const char *to);
// True when the whole text (blanks around allowed) reads as a number.
bool reads_as_number(const std::string &text, float *out);
// The column of p in the current input line (0 when it is not in it).
int line_column(const char *p);
// The element names of a name in GV.model: itself, or every element of its
// subscript ranges (last subscript fastest). A number stands for itself.
std::vector<std::string> expand_element_names(const std::string &text);
// The value slot of a constant element of GV.model, or false.
bool constant_slot(const std::string &name, uint32_t *slot);
