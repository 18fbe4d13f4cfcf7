// Names of variable elements as the output tools use them: which elements
// of a subscripted variable are shown (the subscript selection, a flag on
// each element symbol), names written with subscript ranges expanded into
// their elements, the title parts and labels of bar and Gantt charts, and
// the wildcard match of names against patterns.
//
// Messages: 2163 (8, "%s") no such variable; 2164 (8, "%s") wrong number of
// subscripts or a subscript not in the model; 2165 (8, "%s") a subscript
// that is neither a range nor an element; 2166 (8, "%s") no element of the
// variable is selected.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/model.h"

// The selected flag of a subscript element's symbol.
constexpr uint16_t SUBSCRIPT_SELECTED = 0x02;

// The elements of a range, in order (none for a symbol that is no range).
std::vector<uint32_t> range_elements(Block_slot model, uint32_t range);
bool element_selected(Block_slot model, uint32_t element);
void set_element_selected(Block_slot model, uint32_t element, bool selected);
// The primary ranges (each the first range over its element list), in
// sorted-index order.
std::vector<uint32_t> primary_ranges(Block_slot model);
// Every primary range with no element selected gets its first one selected
// (a model just read shows one element of each range until the user
// chooses more).
void default_subscript_selection(Block_slot model);
// Every element of every range selected, or none.
void select_every_subscript(Block_slot model, bool selected);

// How element names are made from a range: only the selected elements, every
// element of a range the name writes, or every element of every dimension.
enum : int { NAMES_SELECTED = 0, NAMES_WRITTEN = 1, NAMES_ALL = 2 };

// The element names of a variable: per dimension, the first unused entry of
// choice (range or element symbols) of the dimension's family, else the
// dimension's own range; a range gives its elements (NAMES_SELECTED: only
// the selected ones), an element itself (not under NAMES_ALL). The last
// dimension varies fastest; a scalar gives its base name. Empty when a
// dimension gives no element.
std::vector<std::string> _bld_var_str(Block_slot model, uint32_t symbol, const std::string &base, int mode,
                                      const std::vector<uint32_t> &choice = {});
// A name with subscript ranges expanded into its element names. Without
// subscripts: NAMES_ALL lists every element of the variable, other modes
// give the text itself. With subscripts that do not fit the variable (not a
// variable, another number of subscripts, a subscript that names no range
// or element): the text itself.
std::vector<std::string> _expand_var_name(Block_slot model, const std::string &text, int mode);
// The elements the output tools show for a variable's name: with
// subscripts as _expand_var_name(NAMES_SELECTED), without them the selected
// elements of its ranges; a name that is no variable of the model stands
// for itself.
std::vector<std::string> shown_elements(Block_slot model, const std::string &name);

// A variable over its selected elements for bar and Gantt charts: the text
// before and after the varying subscripts, the labels of the shown
// elements (their varying subscripts joined by ","), the generic label (the
// varying dimensions' range names) and the full element names. varying_range
// is the range of the one varying dimension (0 when none or several vary),
// values the positions of the shown elements in it.
struct Sub_strings {
    std::string prefix, suffix, generic;
    std::vector<std::string> labels, elements;
    uint32_t varying_range = 0;
    // With a varying range: each shown element's position in it (from 0).
    std::vector<double> values;
    // prefix + generic + suffix: the name of what the chart shows.
    std::string title() const { return prefix + generic + suffix; }
};
// False after messages 2163 to 2166.
bool _bld_sub_str(Block_slot model, const std::string &name, Sub_strings *out);

// 1 when the whole text matches the pattern: "*" matches any run of
// characters, "?" one character; letters compare without case (the
// pattern's upper-case form with the text's).
bool substrmatch(const char *text, const char *pattern);
