// The logic of choosing a variable, on the control panel's variable page
// and in the modal pick: the types offered, telling a wildcard pattern from
// a name, completing a typed beginning from the list, the subscript
// combinations of a variable and the description of a starting variable.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "dialogs/common/dialog_layout.h"
#include "model/model.h"

// The type list: entry i offers type code Pick_type_codes[i] (-1 every
// variable, -2 variables in no view); the entry texts are the type names,
// the first is message 2371.
constexpr int PICK_TYPE_COUNT = 14;
extern const int Pick_type_codes[PICK_TYPE_COUNT];
const char *pick_type_text(int entry);

// A text accepted while the type is not fixed is a pattern when it holds
// "*" and begins with neither "#" nor a double quote.
bool pick_text_is_pattern(const char *text, bool type_fixed);
// Completion: a text without "[" that names no symbol takes the selected
// list entry when the entry begins with it (without case, blank and
// underscore alike, an opening double quote skipped).
std::string complete_pick_name(Block_slot model, const std::string &text, const std::string &selected);

// The subscript list of a variable: "[range,...]" then every combination of
// elements, the last subscript varying fastest; ranges lower-cased and
// elements upper-cased when case_names is set. At most limit combinations
// are listed (a variable of millions of elements would hang the list).
// Empty when the name is no subscripted symbol.
std::vector<std::string> subscript_choices(Block_slot model, const std::string &name, bool case_names, size_t limit);
constexpr size_t SUBSCRIPT_CHOICE_LIMIT = 5000;

// Units and value of a constant: message 1963 and the units, then two
// blanks and the value by message 1964; empty without units and value.
std::string variable_description(Block_slot model, const std::string &name);

// The name without its subscript part and surrounding double quotes.
std::string pick_base_name(const std::string &name);
// The symbol a name (possibly quoted or subscripted) names, 0 none.
uint32_t pick_symbol(Block_slot model, const std::string &name);

// The layout of the variable page (and of the modal pick), rows from the
// bottom: the buttons (accept at the left, cancel at the right before the
// size grip, "as typed" between), the description when shown, the
// subscript and type row, the name row; the list fills what is left above.
// Sizes are the controls' own (0 for a control the dialog lacks). A page
// too small to hold the rows and a list of a few lines is not laid out
// (fits false): its controls keep their places until it is given room.
struct Var_page_sizes {
    int grip_w, grip_h, accept_w, accept_h, cancel_w, cancel_h, typed_w, typed_h, description_h;
    int types_w, types_h, type_label_w, type_label_h, name_h, name_label_w, name_label_h;
};
struct Var_page_layout {
    bool fits;
    Box grip, accept, cancel, typed, description, types, type_label, subscripts, name_label, name, list;
};
constexpr int VAR_LIST_MIN_HEIGHT = 40;
Var_page_layout var_page_layout(int width, int height, const Var_page_sizes &s);
