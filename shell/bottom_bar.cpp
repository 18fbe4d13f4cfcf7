// The bottom bar. See bottom_bar.h.
#include "shell/bottom_bar.h"

#include <string.h>

#include <algorithm>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"
#include "shell/tooltips.h"
#include "winapi/winapi_gdi.h"

// The standing line of the bar: set_bottom_menu falls back on it when it gets no text, and shows
// no message row when it is empty too.
std::string g_bottom_menu_text;

namespace {

// A COLORREF keeps red in its lowest byte, so this is full red and green with half blue, a pale
// yellow.
constexpr COLORREF HIGHLIGHT_COLOUR = 0x80FFFF;

// x starts at 0 and is set later by lay_out_bar. A command below 1 makes the row a plain field
// that cannot be pressed, and tooltip 0 means it has no tip.
Bar_row button(int tooltip, int kind, int command, int width, int field = 0) {
    return Bar_row{tooltip, std::string(), field, kind, command, 0, width, false};
}

// Fills from (left, top) to (right, bottom), both edges included.
void fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    HBRUSH brush = KestroCreateSolidBrush(colour);
    // The fill leaves out a rectangle's right and bottom edges, so both are moved out by one to
    // include them.
    RECT r{left, top, right + 1, bottom + 1};
    KestroFillRect(dc, &r, brush);
    KestroDeleteObject(brush);
}

int text_width(HDC dc, const std::string &text) {
    SIZE size{0, 0};
    text_extent(dc, text.c_str(), (int)text.size(), &size);
    return size.cx;
}

// The text cut, a whole character at a time, until it fits the width.
std::string fitted(HDC dc, std::string text, int width) {
    // The start of the last character is the new length, so a character of several bytes goes as a
    // whole and the text stays valid UTF-8. An empty text ends the loop even when the width is
    // zero or negative.
    while (!text.empty() && text_width(dc, text) > width)
        text.resize((size_t)get_utfchar_start(text.c_str(), (int)text.size() - 1));
    return text;
}

void draw_button(HDC dc, const Bottom_bar &bar, const Bar_row &row, bool pressed) {
    int l = row.x, t = 1, r = row.x + row.width - 1, b = BAR_ROW_HEIGHT;
    fill(dc, l, t, r, b, KestroGetSysColor(COLOR_BTNFACE));
    // Pressing swaps the two edge colours, which makes the button look sunken.
    HPEN light = KestroCreatePen(PS_SOLID, 1, pressed ? KestroGetSysColor(COLOR_BTNSHADOW) : RGB(255, 255, 255));
    HPEN dark = KestroCreatePen(PS_SOLID, 1, pressed ? RGB(255, 255, 255) : KestroGetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = KestroSelectObject(dc, light);
    // Each line starts where the last one ended: up the left side and along the top with the first
    // pen, then down the right side and back along the bottom with the second.
    KestroMoveToEx(dc, l, b, nullptr);
    KestroLineTo(dc, l, t);
    KestroLineTo(dc, r, t);
    KestroSelectObject(dc, dark);
    KestroLineTo(dc, r, b);
    KestroLineTo(dc, l, b);
    // The old pen goes back first, because a pen must not be deleted while it is selected.
    KestroSelectObject(dc, old);
    KestroDeleteObject(light);
    KestroDeleteObject(dark);
    if (row.kind == BAR_SWATCH) {
        fill(dc, l + 3, t + 3, r - 3, b - 3, bar.colours[std::clamp(row.field, 0, 2)]);
    } else if (row.kind == BAR_FIELD_TEXT || row.kind == BAR_TEXT) {
        std::string text = fitted(dc, bar_row_text(bar, row), row.width - 4);
        int x = l + (row.width - text_width(dc, text)) / 2;
        text_out(dc, x, t + 1, text.c_str(), (int)text.size());
    }
}

// The one font of all bars, made on first paint: the program's small sans
// serif face, small enough for the 15-pixel rows.
HFONT bar_font() {
    // Kept for as long as the program runs and shared by every bar. If making it fails, the next
    // paint tries again.
    static HFONT font;
    if (!font) font = plain_font("Helvetica", 8);
    return font;
}

// The order matters: the font is selected before any text is measured, the widths are measured
// before the rows are placed, and the rows are placed before they are drawn.
void paint(HWND window, Bottom_bar *bar) {
    PAINTSTRUCT ps{};
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return;
    if (HFONT font = bar_font()) KestroSelectObject(dc, font);
    RECT client{};
    KestroGetClientRect(window, &client);
    fill(dc, 0, 0, client.right, client.bottom, KestroGetSysColor(COLOR_BTNFACE));
    HPEN shadow = KestroCreatePen(PS_SOLID, 1, KestroGetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = KestroSelectObject(dc, shadow);
    KestroMoveToEx(dc, 0, 0, nullptr);
    KestroLineTo(dc, client.right, 0);
    KestroSelectObject(dc, old);
    KestroDeleteObject(shadow);
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, KestroGetSysColor(COLOR_BTNTEXT));
    // The text rows take the width of what they show now.
    size_text_rows(&bar->own, *bar, [dc](const std::string &text) { return text_width(dc, text); });
    // The new widths move every row after them, and bar_row_at finds rows by these same positions,
    // so clicks match what was drawn.
    lay_out_bar(&bar->own, client.right);
    // With no rows in use only the background and the top line are painted.
    if (const std::vector<Bar_row> *rows = bar_rows_in_use(bar)) {
        for (size_t i = 0; i < rows->size(); i++) {
            const Bar_row &row = (*rows)[i];
            if (row.command < 1) {
                if (row.kind == BAR_BLANK) {
                    fill(dc, row.x, 1, row.x + row.width - 1, BAR_ROW_HEIGHT, RGB(255, 255, 255));
                    continue;
                }
                if (row.kind == BAR_SWATCH) {
                    // A colour sample in a thin frame.
                    fill(dc, row.x + 2, 3, row.x + row.width - 3, BAR_ROW_HEIGHT - 2, RGB(0, 0, 0));
                    fill(dc, row.x + 3, 4, row.x + row.width - 4, BAR_ROW_HEIGHT - 3,
                         bar->colours[std::clamp(row.field, 0, 2)]);
                    continue;
                }
                // The highlight is filled before the text, which is drawn transparently over it.
                if (row.highlight) fill(dc, row.x, 1, row.x + row.width - 1, BAR_ROW_HEIGHT, HIGHLIGHT_COLOUR);
                // A style that is off shows its letter greyed.
                KestroSetTextColor(dc, KestroGetSysColor(bar_letter_on(*bar, row) ? COLOR_BTNTEXT : COLOR_BTNSHADOW));
                std::string text = fitted(dc, bar_row_text(*bar, row), row.width - 2);
                text_out(dc, row.x + 2, 1, text.c_str(), (int)text.size());
                KestroSetTextColor(dc, KestroGetSysColor(COLOR_BTNTEXT));
            } else {
                // pressed holds the row's index plus one, and is negative while the pointer is off
                // the button, so the button is then drawn raised.
                draw_button(dc, *bar, row, bar->pressed == (int)i + 1);
            }
        }
    }
    KestroEndPaint(window, &ps);
}

// The halves of lparam are signed. While the mouse is captured the pointer can be left of or above
// the window, and 0xFFFF must read as -1, not 65535.
int x_of(LPARAM lparam) { return (int)(int16_t)(lparam & 0xFFFF); }
int y_of(LPARAM lparam) { return (int)(int16_t)((lparam >> 16) & 0xFFFF); }

}  // namespace

std::vector<Bar_row> sketch_bottom_rows() {
    // The view steps (shown as "<" and ">"), the view and the detail level
    // (both chosen from a list), then the view's font: face, point size,
    // the four style letters and the text, line and arrow colours, and the
    // message field. A sketch that is not edited carries out no command on
    // its font, styles or colours, so those rows are fields, not buttons,
    // and the editing tools' picture buttons are left out.
    Bar_row previous = button(2205, BAR_TEXT, 327, 15), next = button(2207, BAR_TEXT, 328, 15);
    previous.label = "<";
    next.label = ">";
    // set_bottom_menu keeps the first three rows beside a message, so the two view steps and the
    // view's name have to stay in front.
    std::vector<Bar_row> rows = {
        previous,
        button(2206, BAR_FIELD_TEXT, 326, 100, FIELD_NAME),
        next,
        button(2214, BAR_FIELD_TEXT, 421, 50, FIELD_LEVEL),
        button(2215, BAR_FIELD_TEXT, -1, 125, FIELD_FACE),
        button(2216, BAR_FIELD_TEXT, -1, 20, FIELD_SIZE),
        button(2217, BAR_FIELD_TEXT, -1, 12, FIELD_BOLD),
        button(2218, BAR_FIELD_TEXT, -1, 12, FIELD_ITALIC),
        button(2219, BAR_FIELD_TEXT, -1, 12, FIELD_UNDERLINE),
        button(2220, BAR_FIELD_TEXT, -1, 12, FIELD_STRIKE),
        button(2221, BAR_SWATCH, -1, 15, 0),
        button(2222, BAR_SWATCH, -1, 15, 1),
        button(2225, BAR_SWATCH, -1, 15, 2),
        button(0, BAR_FIELD_TEXT, -1, 60, FIELD_CLOSING),
    };
    return rows;
}

// Rows that are no style letter count as on, so paint gives them the normal text colour. A
// letter's bit is its distance from FIELD_BOLD: the field two places after it tests the bit of
// value 4.
bool bar_letter_on(const Bottom_bar &bar, const Bar_row &row) {
    if (row.kind != BAR_FIELD_TEXT || row.field < FIELD_BOLD || row.field > FIELD_STRIKE) return true;
    return (bar.style & (1 << (row.field - FIELD_BOLD))) != 0;
}

// Replaces the widths the rows were made with by the measured text plus 8 pixels, so a text of 30
// gives a row of 38. The stretching row and the closing field keep theirs. Call lay_out_bar
// afterwards, as the positions are out of date.
void size_text_rows(std::vector<Bar_row> *rows, const Bottom_bar &bar,
                    const std::function<int(const std::string &)> &width_of) {
    for (Bar_row &r : *rows)
        if ((r.kind == BAR_FIELD_TEXT || r.kind == BAR_TEXT) && r.command != STRETCH_COMMAND &&
            r.field != FIELD_CLOSING)
            r.width = width_of(bar_row_text(bar, r)) + 8;
}

// Rows are placed edge to edge from 0. The stretching row gets what the others leave: with a
// client width of 800 and 650 taken it gets 150, if that is within its limits. Because of the
// lower limit the rows may run past the window's right edge.
void lay_out_bar(std::vector<Bar_row> *rows, int client_width) {
    int others = 0;
    Bar_row *stretch = nullptr;
    for (Bar_row &r : *rows)
        if (r.command == STRETCH_COMMAND) stretch = &r;
    for (Bar_row &r : *rows)
        if (&r != stretch) others += r.width;
    if (stretch) stretch->width = std::clamp(client_width - others, STRETCH_MIN, STRETCH_MAX);
    int x = 0;
    for (Bar_row &r : *rows) {
        r.x = x;
        x += r.width;
    }
}

// A row owns its left edge but not the one where the next begins: with two rows 15 wide, x 14 is
// row 0 and x 15 is row 1. Gives -1 outside the rows.
int bar_row_at(const std::vector<Bar_row> &rows, int x, int y) {
    if (y < 0 || y >= BAR_HEIGHT) return -1;
    for (size_t i = 0; i < rows.size(); i++)
        if (x >= rows[i].x && x < rows[i].x + rows[i].width) return (int)i;
    return -1;
}

// in_use 1 selects the bar's own rows and 2 the temporary ones; any other value shows none. A null
// bar is accepted, so the window procedure can ask before checking for one.
const std::vector<Bar_row> *bar_rows_in_use(const Bottom_bar *bar) {
    if (!bar) return nullptr;
    if (bar->in_use == 1) return &bar->own;
    if (bar->in_use == 2) return &bar->temporary;
    return nullptr;
}

// Swatches, blanks and fields outside the table give an empty text.
std::string bar_row_text(const Bottom_bar &bar, const Bar_row &row) {
    if (row.kind == BAR_FIELD_TEXT && row.field >= 0 && row.field < BAR_FIELDS) return bar.fields[row.field];
    if (row.kind == BAR_TEXT) return row.label;
    return std::string();
}

// Mode 0 with a text covers the whole bar with one row, a button when command is 1 or more.
// Otherwise the text, or else the standing line, is shown, in mode 2 after the first three own
// rows. With neither, mode 2 brings back the own rows and other modes leave the bar blank.
void set_bottom_menu(Bottom_bar *bar, int mode, const char *text, int command) {
    if (!bar) return;
    bar->temporary.clear();
    // pressed is an index into rows that are being replaced, so it cannot be kept.
    bar->pressed = 0;
    int width = 0;
    if (bar->window) {
        RECT client{};
        KestroGetClientRect(bar->window, &client);
        width = client.right;
    }
    if (mode == 0 && text) {
        bar->temporary.push_back(Bar_row{0, text, 0, BAR_TEXT, command, 0, width, false});
        bar->in_use = 2;
        // A message without a command goes away by itself: the timer makes bottom_proc call this
        // function again with mode 2 and no text.
        if (command == -1 && bar->window) KestroSetTimer(bar->window, BAR_TIMER, BAR_MESSAGE_MS, nullptr);
    } else if (!text && g_bottom_menu_text.empty()) {
        bar->in_use = mode == 2 ? 1 : 0;
    } else {
        // A given text takes precedence over the standing line but does not change it.
        std::string line = text ? text : g_bottom_menu_text;
        int x = 0;
        if (mode == 2)
            for (size_t i = 0; i < 3 && i < bar->own.size(); i++) {
                bar->temporary.push_back(bar->own[i]);
                // x ends up at the right edge of the last row copied, where the message begins. If
                // that is 130 in a window 800 wide, the message gets 670.
                x = bar->own[i].x + bar->own[i].width;
            }
        bar->temporary.push_back(
            Bar_row{0, line, 0, BAR_TEXT, -1, x, std::max(width - x, 0), mode == 2 && SS.flt_err_shown != 0});
        bar->in_use = 2;
    }
    if (bar->window) KestroInvalidateRect(bar->window, nullptr, 1);
}

// The bar's pointer is kept in the window's extra bytes. It is null before WM_CREATE has stored it
// and after WM_DESTROY has cleared it, so callers must allow for null.
Bottom_bar *bottom_bar_of(HWND window) { return (Bottom_bar *)KestroGetWindowLong(window, 0); }

LRESULT bottom_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Bottom_bar *bar = bottom_bar_of(window);
    switch (message) {
    case WM_CREATE: {
        // The window owns this object until WM_DESTROY deletes it.
        auto *b = new Bottom_bar;
        b->window = window;
        b->own = sketch_bottom_rows();
        KestroSetWindowLong(window, 0, (LRESULT)b);
        return 0;
    }
    case WM_DESTROY:
        delete bar;
        // Clearing the slot keeps messages that arrive after WM_DESTROY from reaching the deleted
        // bar.
        KestroSetWindowLong(window, 0, 0);
        return 0;
    case WM_SIZE:
        if (bar) {
            RECT client{};
            KestroGetClientRect(window, &client);
            lay_out_bar(&bar->own, client.right);
            KestroInvalidateRect(window, nullptr, 1);
        }
        return 0;
    case WM_PAINT:
        if (bar) paint(window, bar);
        return 0;
    case WM_ERASEBKGND:
        // Claims the erase as done, since paint fills the whole client area itself; erasing first
        // would only add flicker.
        return 1;
    case WM_LBUTTONDOWN: {
        const std::vector<Bar_row> *rows = bar_rows_in_use(bar);
        int i = rows ? bar_row_at(*rows, x_of(lparam), y_of(lparam)) : -1;
        // Fields and empty space end here, so only a row with a command can become pressed.
        if (i < 0 || (*rows)[i].command < 1) return 0;
        // With the capture the release arrives here even when the pointer has left the window.
        KestroSetCapture(window);
        bar->pressed = i + 1;
        KestroInvalidateRect(window, nullptr, 0);
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (bar && bar->pressed == 0) {
            const std::vector<Bar_row> *rows = bar_rows_in_use(bar);
            const int i = rows ? bar_row_at(*rows, x_of(lparam), y_of(lparam)) : -1;
            // Tip items are the row's index plus one, as 0 stands for no tip under the pointer.
            vtooltip_arm(window, i >= 0 && (*rows)[i].tooltip ? (uint32_t)i + 1 : 0, 0);
        }
        if (!bar || bar->pressed == 0) return 0;
        const std::vector<Bar_row> *rows = bar_rows_in_use(bar);
        int i = rows ? bar_row_at(*rows, x_of(lparam), y_of(lparam)) : -1;
        int row = bar->pressed > 0 ? bar->pressed : -bar->pressed;
        // The sign tells whether the pointer is on the pressed button: for row 4 it is 4 on it, -4
        // off it and 4 again on return. The bar is repainted only when this changes.
        int now = i + 1 == row ? row : -row;
        if (now != bar->pressed) {
            bar->pressed = now;
            KestroInvalidateRect(window, nullptr, 0);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        if (!bar || bar->pressed == 0) return 0;
        KestroReleaseCapture();
        const std::vector<Bar_row> *rows = bar_rows_in_use(bar);
        int i = rows ? bar_row_at(*rows, x_of(lparam), y_of(lparam)) : -1;
        int row = bar->pressed > 0 ? bar->pressed : -bar->pressed;
        // Cleared before the command is sent, because KestroSendMessage runs the parent's handler
        // before it returns and that handler may change the bar.
        bar->pressed = 0;
        KestroInvalidateRect(window, nullptr, 0);
        // Released off the pressed button: no command.
        if (i + 1 == row && rows) KestroSendMessage(KestroGetParent(window), WM_COMMAND, (WPARAM)(*rows)[i].command, 0);
        return 0;
    }
    case TOOLTIP_REQUEST: {
        // The row's tip, under the bar's top edge.
        const std::vector<Bar_row> *rows = bar_rows_in_use(bar);
        auto *request = (Tooltip_request *)lparam;
        // Undoes the plus one given to vtooltip_arm. The rows may have changed since then, so the
        // index is checked against those in use now.
        const int i = (int)request->item - 1;
        if (!rows || i < 0 || i >= (int)rows->size() || !(*rows)[i].tooltip) return 0;
        request->text = fsid2str((*rows)[i].tooltip);
        request->x = (*rows)[i].x;
        request->y = 0;
        request->above = 1;
        return 1;
    }
    case WM_TIMER:
        if (wparam == BAR_TIMER) {
            // Window timers repeat until they are killed, and the message has to be taken down
            // only once.
            KestroKillTimer(window, BAR_TIMER);
            set_bottom_menu(bar, 2, nullptr, 0);
        }
        return 0;
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

// Can be called repeatedly: a class that is already registered counts as success. Returns 0 only
// when registering fails.
int register_bottom_class() {
    if (mw_find_class("Kestro_bottom", nullptr)) return 1;
    tagKestroWNDCLASS record{};
    record.lpszClassName = "Kestro_bottom";
    record.lpfnWndProc = bottom_proc;
    // Room for the one pointer that bottom_bar_of reads at offset 0.
    record.cbWndExtra = (int)sizeof(void *);
    record.hbrBackground = 16;
    return KestroRegisterClass(&record) ? 1 : 0;
}
