// The text tools' logic as plain functions: Table and Stats fill a sheet
// of rows; Tree Diagram (as text), Outline, Document, Loops and Units Check
// write text. The windows and the headless driver call the same functions
// through one table of tool names.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "tools/text/text_sheet.h"
#include "tools/text/time_labels.h"

// How tools show times: in the units of the time base chosen on the time
// axis (its name, its value at TIME 0 and its units per unit of TIME; no
// name: TIME itself), under its name (the label of a table's time row, as
// data files name their time row), and as dates of the model's calendar
// when the model asks for them.
struct Tool_times {
    std::string base;
    double value_a = 0, value_b = 1;
    std::string title = "Time";
    bool dates = false;
    Model_calendar calendar{};
    std::string date_format;
    // A TIME (or a span of TIME) in the time base's units.
    double shown(double time) const { return value_a + value_b * time; }
    double shown_span(double span) const { return value_b * span; }
};
// The title of a time axis: the time base's name and, when the model gives
// TIME units, those units in brackets.
std::string time_axis_title(Block_slot model, const std::string &base);

// What a tool works on: the model, the variable (the workbench variable's
// text, subscripts allowed) and the loaded runs (handles and names).
struct Tool_input {
    Block_slot model = nullptr;
    std::string variable;
    std::vector<int> runs;
    std::vector<std::string> run_names;
    // The time axis: start, end and the marked (current) time in TIME; NA:
    // the first run's own first and last time.
    double axis_start, axis_end, axis_current;
    Tool_times times;
    Tool_input();
};

// What a tool lists for its variable: the selection (0 with its causes, 1
// with its uses, 3 all variables, 4 and 5 a diagram view's, other the
// variable alone), the cause switches of selection 0 (the causes of
// initial values, of the levels' flows) and the type filter (var_filter.h)
// of the causes, uses and all-variable lists.
struct Tool_listing {
    uint8_t selection = 2;
    uint8_t initial_causes = 1, flow_causes = 1;
    uint8_t var_filter[8] = {1, 1, 1, 1, 1, 1, 0, 0};
};

// ------------------------------------------------------------ Table
struct Table_options : Tool_listing {
    uint8_t pretty_numbers = 1;
    uint8_t time_down = 0;
    uint8_t spectrum = 0;         // 2 autocorrelation, other non-zero Fourier
    uint8_t array_view = 0;       // the values at one time laid out by subscripts
    // The array view's time: 1 the axis start, 2 its end, 3 given_time,
    // other the axis's current time.
    uint8_t time_choice = 0;
    float given_time = 0;
    float time_interval = 0;
    float max_lag = 40;
    std::string number_format;
    // The levels of the first run whose values change between start_time
    // and end_time (NA, or an end not after the start: the whole run)
    // instead of the selection.
    uint8_t changing_only = 0;
    float start_time = 0, end_time = 0;
};
// Which times a table shows: the saved times of the run, the chosen
// positions among them, and the matching tolerance.
struct Time_vector {
    std::vector<float> times;
    std::vector<int> chosen;
    double tolerance = 0;
};
// The symbol of a variable or of one of its elements (name[...]), 0 when none.
uint32_t variable_symbol(Block_slot st, const std::string &name);
// A value the text tools show as missing: NA, or not a number.
inline bool is_missing_value(double v) { return !(v == v) || (float)v == NA; }
// A time as the tables and statistics head it: "-" when missing.
std::string tool_time_text(double t);

// The times from start to end every spacing (the run's own tolerance
// matching them to saved times), then the current time; false when the run
// holds no times (message 1762).
// Spacing, start, end and current are in TIME; the times are read, chosen
// and kept in the units of the time base of `times` (null: TIME).
bool get_time_vector(int run, double spacing, double start, double end, double current, Time_vector *out,
                     const Tool_times *times = nullptr);
// The row of a table's times, titled with the time axis's title: the
// chosen times as numbers, or as dates ("--" for a missing one).
void add_time_row(const Tool_times &times, const Time_vector &tv, Sheet *sheet);
// The series (values at times) at each of the table times, NA where none
// lies within the tolerance.
std::vector<double> fill_missing(const float *values, const float *times, int n, const std::vector<float> &table_times,
                                 double tolerance);
// The variables a tool lists for the input's variable by its selection: 0
// with its causes, 1 with its uses, 3 every variable, 4 the selected
// variables of the current diagram view, 5 all the view's variables (4 and
// 5 give the variable alone when the view has none), other the variable
// alone.
std::vector<std::string> table_variables(const Tool_input &in, const Tool_listing &listing);
// The level elements of the run whose values change between start and end
// (NA or end <= start: over the whole run), in model order.
std::vector<std::string> changing_levels(Block_slot model, int run, double start, double end);
// The variables of the current model's diagram view as names, each once in
// the view's order (selected_only: the selected ones); set by the diagram
// windows, null (none) without them.
extern std::vector<std::string> (*view_variable_names)(bool selected_only);
// The names the view gives for selection 4 or 5; empty for other
// selections, and when the view gives none but the workbench variable.
std::vector<std::string> view_selection(uint8_t selection, const std::string &workbench);
// The start of a listing tool's heading: "All variables", the diagram's
// (selected) variables, or the quoted workbench variable followed by text
// and_causes or and_uses for its causes or uses.
std::string listing_heading(const Tool_input &in, uint8_t selection, int and_causes, int and_uses);
// The element names of a variable (one, its own, for a scalar).
std::vector<std::string> variable_elements(Block_slot model, const std::string &name);
// The array view of one variable's elements (in model order) into sheet:
// blocks of elements that differ in one subscript become rows of columns
// under a heading naming the ranges, per run, at time at (NA: the last).
void array_view_rows(const Tool_input &in, const Table_options &o, const std::vector<std::string> &elements, double at,
                     Sheet *sheet);
// The table into sheet: a time row, a heading line, rows per element and
// run. With kept time columns (a table added to a window that holds one)
// the rows take those columns and no time row is written; otherwise the
// columns made are kept there. A model with a calendar labels the times
// with dates. False when nothing can be shown (a message given).
bool table_sheet(const Tool_input &in, const Table_options &o, Sheet *sheet, Time_vector *kept = nullptr);

// ------------------------------------------------------------ Stats
struct Stats_options : Tool_listing {
    uint8_t pretty_numbers = 1;
    uint8_t time_down = 0;
    uint8_t compare_first = 0;     // over time only
    // 0 over the time axis; 1 across a sensitivity run's simulations at one
    // time; 2 across each variable's elements at one time.
    uint8_t stats_mode = 0;
    // The one time of modes 1 and 2: 1 the axis start, 2 its end, 3
    // given_time, other the axis's current time.
    uint8_t time_choice = 0;
    float given_time = 0;
    int percentiles[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // tenths of a percent
    std::string number_format;
};
struct Stats_values {
    int n = 0;
    double min = 0, max = 0, mean = 0, median = 0, sd = 0, coef_var = 0;
    std::vector<double> percentiles;
};
// The statistics of values (any order) with the percentiles (tenths of a
// percent, ascending).
Stats_values compute_stats(std::vector<double> values, const std::vector<int> &percentiles);
// The one time of the single-time modes, NA for the last saved time.
double stats_time(const Tool_input &in, const Stats_options &o);
// The header texts and the rows of the statistics in the options' mode.
bool stats_sheet(const Tool_input &in, const Stats_options &o, Sheet *sheet);

// ------------------------------------------------------------ trees
struct Tree_options {
    int depth = 2;
    uint8_t uses = 0;              // 0 causes, 1 uses, 2 both (tree diagram)
    uint8_t initial_causes = 1, flow_causes = 1;
    int uses_depth = 2;
    // The kinds of variables shown (var_filter.h); a variable of another
    // kind gives way to the variables below it.
    uint8_t var_filter[8] = {1, 1, 1, 1, 1, 1, 0, 0};
};
// The outline: "+ " before a variable with entries below, "- " before one
// without, five columns further per level.
std::string outline_text(const Tool_input &in, const Tree_options &o);
// The tree diagram as text: causes to the left of the root, uses to the
// right, one name per line, joined by "<-" and "->".
std::string tree_diagram_text(const Tool_input &in, const Tree_options &o);

// ------------------------------------------------------------ Document
struct Doc_options {
    int line_width = 75;
    uint8_t all_variables = 0;     // 0 the variable alone, 1 the whole model
    uint8_t view_choice = 0;       // 4 the diagram's selected variables, 5 all its variables; else none
    uint8_t order = 0;             // 0 model order, 1 alphabetical, 2 by group, 3 computation order
    uint8_t numbering = 0, show_units = 1, show_comments = 1, show_uses = 0, cause_comments = 0;
    uint8_t own_values = 0, cause_values = 0;
    uint8_t to_file = 0;           // written to a text file the user names
    uint8_t sector_file = 0;       // the groups as a model text of sectors instead
};
std::string document_text(const Tool_input &in, const Doc_options &o);
// The sector file of the model: every group a variable "A FUNCTION OF" the
// variables of other groups its members' equations use, then each of
// those variables "A FUNCTION OF" its own group's sector. Empty for a
// model without groups.
std::string sector_text(Block_slot model);
// The display name of a group in the sector file: ".Money.Flow" becomes
// "\"Money Flow sector\"".
std::string sector_name(const char *group_name);

// ------------------------------------------------------------ by name
// The text tools by their names in the tools window ("Table", "Stats",
// "Tree Diagram", "Outline", "Document", "Loops", "Units Check"): each
// writes its output as text (sheets as tab text, numbers as "%g") with the
// options of a tool-set entry of its type (its option record, as
// tool_options.h reads it; one of another size gives the defaults). False
// when nothing was made (a message given).
typedef bool (*Text_tool_fn)(const Tool_input &in, const std::vector<uint8_t> &options, std::string *text);
struct Text_tool {
    const char *name;
    int type;  // the tool type of the tool sets
    Text_tool_fn text;
    bool needs_runs;
};
const Text_tool *find_text_tool(const char *name);
const Text_tool *text_tool_of_type(int type);
const std::vector<Text_tool> &text_tools();
