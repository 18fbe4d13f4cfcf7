// The options dialog of a tool of the tools window (a right-click or a
// Control-click on its button): the Table's variables, view (values over
// time, the array at one time, the Fourier spectrum, the autocorrelation),
// the time of its one-time views, spacing, lag, number form and layout;
// the Stats tool's variables, mode (over time, across a sensitivity run's
// simulations, across each variable's elements), time, percentiles,
// comparison, number form and layout; the Document's variables (alone,
// all, or the groups as a sector file), order, line width and what each
// entry shows, and whether a listing goes to a file. OK writes them into the tool's
// option record, which the tool reads each time it opens.
//
// Messages 3800-3827 and 3830-3845: the captions, labels and choices of the
// dialogs; 3828 a value that is not a number (the field is named).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/text/text_tools.h"
#include "winapi/winapi.h"

// The choices of the Variables list, in order, as the selection values
// they stand for: the variable alone, with its causes, with its uses, all
// variables, the selected variables of the diagram, all the diagram's.
constexpr uint8_t TOOL_SELECTIONS[] = {2, 0, 1, 3, 4, 5};
// The index of a selection in that list (values the list does not show
// count as the variable alone).
int selection_index(uint8_t selection);

// The Table's view as an index of the View list (0 values over time, 1 the
// array at one time, 2 the Fourier spectrum, 3 the autocorrelation), and
// the options of an index.
int table_view_index(const Table_options &o);
void set_table_view(Table_options *o, int index);

// Percentiles (tenths of a percent) as the dialog shows them, in percent
// separated by blanks ("10 50 97.5"), and read back: at most eight values
// above 0 and up to 100; false (out unchanged) when a value is not one.
std::string percentiles_text(const int (&percentiles)[8]);
bool read_percentiles(const std::string &text, int (&out)[8]);

// The Document's Variables list: the variable alone, all variables, the
// sector file, the diagram's selected variables, all the diagram's; the
// options of an index.
int doc_variables_index(const Doc_options &o);
void set_doc_variables(Doc_options *o, int index);

// Shows the options dialog of a tool type (Tree Diagram 1, Document 2, Strip
// Graph 3, Sensitivity Graph 4, Table 6, Bar Graph 9, Stats 10, Gantt 11)
// over its option record; 1 when OK changed the record, 0 when cancelled or the
// type has no dialog.
int tool_options_dialog(int type, std::vector<uint8_t> *record);
// Whether a tool type has an options dialog.
bool has_tool_options_dialog(int type);
// The dialog while it is open (tests drive it), else null.
HWND tool_options_dialog_window();

// Control ids of the dialogs.
enum : int {
    TOPT_VARIABLES = 1701, TOPT_VIEW = 1702, TOPT_TIME = 1703, TOPT_GIVEN_TIME = 1704, TOPT_INTERVAL = 1705,
    TOPT_MAX_LAG = 1706, TOPT_FORMAT = 1707, TOPT_TIME_DOWN = 1708, TOPT_PRETTY = 1709, TOPT_MODE = 1710,
    TOPT_PERCENTILES = 1711, TOPT_COMPARE = 1712, TOPT_ORDER = 1713, TOPT_LINE_WIDTH = 1714, TOPT_NUMBERING = 1715,
    TOPT_UNITS = 1716, TOPT_COMMENTS = 1717, TOPT_CAUSES = 1718, TOPT_USES = 1719, TOPT_OWN_VALUES = 1720,
    TOPT_CAUSE_VALUES = 1721, TOPT_TO_FILE = 1722, TOPT_CHANGING = 1723, TOPT_CHANGE_FROM = 1724,
    TOPT_CHANGE_TO = 1725,
};
