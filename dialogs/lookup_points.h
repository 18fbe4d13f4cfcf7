// The lookup editor's data without a window: the lookup definition text
// read into a range, reference points and points and written back, the
// editor's points with their one point edit (insert, replace, delete), the
// scale computed from the points and the scale boxes' checks, the number
// table's scrolling, and the clipboard texts (copy as two tab rows, paste
// from columns or rows).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// A lookup definition: the text after the opening parenthesis of a
// lookup's equation, "[(xmin,ymin)-(xmax,ymax),(rx,ry)...],(x,y),...)" or
// the flat form "[...],x1,x2,...,y1,y2,...)".
struct Lookup_definition {
    bool has_range = false;  // all four bounds were read
    float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    std::vector<float> ref_x, ref_y;
    std::vector<float> x, y;
};

// Reads a definition; false when the text gives no points (the range and
// reference points read before them are kept).
bool parse_lookup_definition(const char *text, Lookup_definition *d);
// The definition as text in the pairs form, "%g" numbers, ending in ")".
std::string lookup_definition_text(const Lookup_definition &d);

// Bits of Lookup_edit_state.out_of_range.
enum : unsigned {
    LOOKUP_X_LOW = 1,
    LOOKUP_X_HIGH = 2,
    LOOKUP_Y_LOW = 4,
    LOOKUP_Y_HIGH = 8,
};

// One point edit's kinds (the mode of redraw_seg).
enum : int { POINT_INSERT = -1, POINT_REPLACE = 0, POINT_DELETE = 1 };

constexpr int LOOKUP_TABLE_ROWS = 11;

// The editor's state: its points, the reference curve, the scale and the
// graph's mouse state. The points are kept in the order they are given:
// inserts keep x ascending, drags and pastes do not sort.
struct Lookup_edit_state {
    std::vector<float> x, y;          // current points
    std::vector<float> ref_x, ref_y;  // reference points (a grey guide, never stored)
    std::string name;                 // the element edited
    std::string comment[3];           // the comment cut at each "\!"
    std::string units;
    int lookup_index = -1;            // the element's lookup record in the level
    int live_capacity = 0;            // points the level's columns hold while editing live
    float xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    unsigned out_of_range = 0;
    int delete_mode = 0;
    int first_row = 0;                // point shown in the table's first row
    int margin_x = 7, margin_y = 8;   // the graph's inner margins in pixels
    int label_x = 0, label_y = 0;     // room for the axis numbers left of and below the graph
    // The graph's mouse state.
    int press_x = -1, press_y = -1;   // -1 none; sweep mode: press_x -1 with press_y 0
    int scale_drag = 0;               // 1 marking an x range, 2 a y range
    int selected = -1;                // the point the press hit
    int count() const { return (int)x.size(); }
};

// Insert (the new point goes before the first point whose x is not below
// it), replace or delete point index; marks the bounds the values passed
// lie outside of. The index of the inserted or replaced point (index for a
// delete, -1 for a bad index).
int lookup_point_edit(Lookup_edit_state *s, int index, float x, float y, int mode);
// A new x typed for point index: a value that passes a neighbour moves the
// point to its sorted place. The point's new index.
int lookup_x_typed(Lookup_edit_state *s, int index, float x);

// The smallest and largest x and y of the points; false with no points.
bool lookup_data_range(const std::vector<float> &x, const std::vector<float> &y, float *xlo, float *xhi, float *ylo,
                       float *yhi);
// The scale rounded outward from the points (x as a time axis, y as values).
void lookup_scale_of_points(Lookup_edit_state *s);
// Rescale: with all only the bounds marked out of range move; the marks
// are cleared either way.
void lookup_rescale(Lookup_edit_state *s, bool all);
// Loads a definition into the editor: the points come from the record,
// the text gives the range and the reference points; the scale is
// computed when the text has no points or no complete range.
void lookup_load(Lookup_edit_state *s, const char *text, const float *x, const float *y, int n);

// A scale box's new text: is_max for a maximum box; committed min and max
// of the axis; the partner box's text (it may hold a refused "?%g|%g").
struct Scale_entry {
    bool accepted = false;
    float value = 0;            // the value read (or just outside the range)
    bool partner_taken = false; // the partner's pending value fits now
    float partner_value = 0;
    std::string refused_text;   // "?%g|%g" shown on leaving a refused box
};
Scale_entry check_scale_entry(const char *text, bool is_max, float committed_min, float committed_max,
                              const char *partner_text);

// The table's first row after a scroll-bar code (SB_LINEUP .. SB_THUMBTRACK)
// with thumb the position a thumb message reports.
int lookup_table_scroll(int first_row, int count, int code, int thumb);
// The text of a table cell ("%4.4g").
std::string lookup_cell_text(float v);

// Copy: every x followed by a tab, CR LF, every y followed by a tab.
std::string lookup_copy_text(const std::vector<float> &x, const std::vector<float> &y);

enum Paste_layout { PASTE_NONE, PASTE_COLUMNS, PASTE_ROWS, PASTE_ONE_ROW };
// How a clipboard text is laid out; *headings when its lines begin with a
// heading or label.
Paste_layout lookup_paste_layout(const char *text, bool *headings);
// The points of a text in that layout; one-row texts take x from origin and
// step. Fields that do not read leave x at origin + i * step and y at the
// value before.
void lookup_paste_points(const char *text, Paste_layout layout, bool headings, float origin, float step,
                         std::vector<float> *x, std::vector<float> *y);
