// The bottom bar of a sketch window (class "Kestro_bottom"): a strip of
// buttons and text fields under the diagram that shows the sketch's state
// and sends its commands to the sketch window, or a message line for a
// while. The row table and its layout are plain data, so they are tested
// without a display; bottom_proc draws and clicks on top of them.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "winapi/winapi.h"

enum Bar_kind { BAR_SWATCH = 1, BAR_BLANK = 2, BAR_FIELD_TEXT = 3, BAR_TEXT = 4, BAR_PICTURE = 6 };
// The bar record's text fields (filled by the sketch), in order: the view's
// name, its font's face, the detail level, the point size, the four style
// letters (bold, italic, underlined, struck out), the message field.
enum Bar_field {
    FIELD_NAME, FIELD_FACE, FIELD_LEVEL, FIELD_SIZE, FIELD_BOLD, FIELD_ITALIC, FIELD_UNDERLINE, FIELD_STRIKE,
    FIELD_CLOSING, BAR_FIELDS
};
constexpr int BAR_HEIGHT = 16, BAR_ROW_HEIGHT = 15;
constexpr int STRETCH_COMMAND = 326, STRETCH_MIN = 60, STRETCH_MAX = 200;
constexpr UINT BAR_TIMER = 3;
constexpr int BAR_MESSAGE_MS = 1000;

struct Bar_row {
    int tooltip;        // message number (0 none)
    std::string label;  // kind 4: the text
    int field;          // kind 3: a Bar_field; kind 1: the colour (0 text, 1 lines, 2 arrows)
    int kind;           // Bar_kind, or a picture at (kind) in the toolbar strip
    int command;        // below 1: a text field
    int x, width;
    bool highlight;
};

struct Bottom_bar {
    HWND window = nullptr;
    std::string fields[BAR_FIELDS];
    COLORREF colours[3] = {};
    uint8_t style = 0;               // bits 1, 2, 4, 8: what the four letters show
    std::vector<Bar_row> own;        // the sketch's rows
    std::vector<Bar_row> temporary;  // a message line
    int in_use = 0;                  // 0 none, 1 own rows, 2 temporary rows
    int pressed = 0;                 // 1-based row under a pressed mouse; negative while off it
};

// The sketch's rows, x positions 0.
std::vector<Bar_row> sketch_bottom_rows();
// A style letter's field shows a style that is on (upper-case letter).
bool bar_letter_on(const Bottom_bar &bar, const Bar_row &row);
// Each text row (but the stretching name and the message field) becomes as
// wide as its text (width_of measures it in the bar font) plus 8.
void size_text_rows(std::vector<Bar_row> *rows, const Bottom_bar &bar,
                    const std::function<int(const std::string &)> &width_of);
// The row of command 326 takes the width the other rows leave (60 to 200
// pixels); each row then starts where the one before ends.
void lay_out_bar(std::vector<Bar_row> *rows, int client_width);
// The 0-based row under a point of the bar, or -1 (only the top 16 pixels
// count).
int bar_row_at(const std::vector<Bar_row> &rows, int x, int y);
// What the bar shows: mode 0 a text alone (for a second when command is
// -1), 1 and -1 the empty bar, 2 its own rows; a text (or the default text)
// with mode 2 follows the first three own rows (highlighted while a
// floating-point failure is marked). A null bar does nothing.
void set_bottom_menu(Bottom_bar *bar, int mode, const char *text, int command);
// The default text line for bars; empty for none.
extern std::string g_bottom_menu_text;
const std::vector<Bar_row> *bar_rows_in_use(const Bottom_bar *bar);
// A row's text as the bar shows it.
std::string bar_row_text(const Bottom_bar &bar, const Bar_row &row);

// The bar of a bar window.
Bottom_bar *bottom_bar_of(HWND window);
LRESULT bottom_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
int register_bottom_class();
