// The options dialogs of the graph tools (graph, bar graph, strip graph,
// Gantt chart, sensitivity graph, tree diagram), the outline and the runs
// compare are tables: each row ties one
// control of the tool's dialog template to one field of its option record.
// Plain functions show a field as the control's text, list choice or check
// and read it back, so one dialog procedure serves every table.
//
// Messages 3846-3898 and 3939-3971: the captions, labels and choices of the
// dialogs.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "shell/text_forms.h"

enum Tool_option_kind : uint8_t {
    OPT_LIST,      // a list: the item whose value the field holds
    OPT_NUMBER,    // a number within low..high
    OPT_OPTIONAL,  // a number, or empty for NA (from the data)
    OPT_CHECK,     // a check box: field non-zero
    OPT_FLAG,      // a check box: the bit of the field (a byte) set
    OPT_PERCENTS,  // eight widths in tenths of a percent, shown in percent
    OPT_FONT_BUTTON,  // a button that shows the font (40 bytes) and edits it in the font chooser
};
enum Option_field : uint8_t { FIELD_U8, FIELD_I8, FIELD_I32, FIELD_F32 };

struct Option_control {
    int id;            // the control's id in the template
    Tool_option_kind kind;
    Option_field field;
    int offset;        // of the field in the record
    int label;         // the message naming the field (a refused number names it)
    const int *texts;  // a list's item texts (message numbers) ...
    const int32_t *values;  // ... and the value each stands for
    int n_items;
    double low, high;  // a number's bounds
    int bit;           // a flag's bit
};

struct Option_table {
    int type;          // the tool type
    int template_id;   // the dialog template
    const Option_control *controls;
    int n_controls;
};

// The table of a graph tool type; null for other types.
const Option_table *option_table(int type);
// The table of the Table's and the Stats tool's record fields their own
// dialogs leave to it (the kinds of variables listed, the cause switches,
// the column widths and the font); null for other types.
const Option_table *sheet_option_table(int type);

// A list's item for the record (0 when the value is none of its items).
int option_list_index(const Option_control &c, const uint8_t *record);
void set_option_list(const Option_control &c, int index, uint8_t *record);
// A number, optional number or percents field as the dialog shows it.
std::string option_text(const Option_control &c, const uint8_t *record);
// Reads a typed text into the field; false (record unchanged) when it is
// not a number within the bounds (or, for percents, not up to eight values
// above 0 and at most 100).
bool read_option_text(const Option_control &c, const std::string &text, uint8_t *record);
bool option_checked(const Option_control &c, const uint8_t *record);
void set_option_check(const Option_control &c, bool checked, uint8_t *record);

// Control ids of the graph tools' dialogs: each template places the ones
// its table names.
enum : int {
    GOPT_LIST1 = 1731, GOPT_LIST2 = 1732, GOPT_NUM1 = 1733, GOPT_NUM2 = 1734, GOPT_NUM3 = 1735, GOPT_NUM4 = 1736,
    GOPT_NUM5 = 1737, GOPT_CHECK1 = 1738, GOPT_CHECK2 = 1739, GOPT_CHECK3 = 1740, GOPT_CHECK4 = 1741,
    GOPT_CHECK5 = 1742, GOPT_CHECK6 = 1743, GOPT_CHECK7 = 1744,
    // The Table's and the Stats tool's: the eight kinds, the two cause
    // switches, the two column widths, the font.
    SOPT_KIND1 = 1745, SOPT_INITIAL_CAUSES = 1753, SOPT_FLOW_CAUSES = 1754, SOPT_LABEL_WIDTH = 1755,
    SOPT_VALUE_WIDTH = 1756, SOPT_FONT = 1757,
};
// A font button's font (a record without one: the text windows' font),
// set back, and the button's text: its label and, after " - ", the font.
Font_desc option_font(const Option_control &c, const uint8_t *record);
void set_option_font(const Option_control &c, const Font_desc &font, uint8_t *record);
std::string font_button_label(const Option_control &c, const uint8_t *record);
