// The spreadsheet window: its rows, painting with the frozen header row
// and label column, scrolling and commands.
#include "tools/graphic/sheet_window.h"

#include <string.h>

#include <algorithm>
#include <mutex>

#include "runtime/errors.h"
#include "shell/workbench.h"
#include "tools/graphic/text_window.h"
#include "tools/graphic/tools_window.h"

namespace {

// Run colours of rows (0: none).
const COLORREF Run_colours[13] = {RGB(0, 0, 0),     RGB(0, 0, 200),   RGB(200, 0, 0),   RGB(0, 140, 0),
                                  RGB(160, 0, 160), RGB(0, 130, 130), RGB(150, 100, 0), RGB(90, 90, 90),
                                  RGB(0, 80, 160),  RGB(160, 60, 0),  RGB(60, 120, 0),  RGB(120, 0, 60),
                                  RGB(0, 0, 120)};

// What a spreadsheet window keeps behind its tool instance. Writers append to sheet under the
// mutex; readers build their grid or take their copy under it and then work on that copy unlocked,
// so measuring and drawing never hold up a thread that adds rows.
struct Sheet_part {
    std::mutex mutex;  // rows grow while the window paints
    Sheet sheet;
    bool transposed = false;
    // Column widths, row height and scroll offsets; painting, hit testing and scrolling all work
    // from these same numbers, so a click finds the cell that was drawn there.
    Sheet_layout layout;
    HFONT font = nullptr;   // the cells' font (null: the system font)
    Time_vector kept;       // the time columns of the tables shown
    // They stay the lower bounds of every later fitting, so short texts don't narrow a column.
    int label_min = 40, value_min = 30;  // the widths the window was opened with
    bool widened = false;                // the window was widened once to its columns
};

// The font of a record's font description, or null for none (size 0).
HFONT font_of(const Tool_font *f) {
    if (!f || !f->point_size) return nullptr;
    tagKestroLOGFONT lf{};
    lf.lfHeight = f->point_size;
    // The style is a set of bits: 1 bold, 2 italic, 4 underlined, so 5 is bold and underlined.
    lf.lfWeight = (f->style & 1) ? 700 : 400;
    lf.lfItalic = (f->style & 2) ? 1 : 0;
    lf.lfUnderline = (f->style & 4) ? 1 : 0;
    // The face may fill its array without a closing zero, hence the bounded length. The copy stops
    // one byte short of the target, whose last byte is still zero from the initialiser.
    size_t n = strnlen(f->face, sizeof f->face);
    memcpy(lf.lfFaceName, f->face, std::min(n, sizeof lf.lfFaceName - 1));
    return KestroCreateFontIndirect(&lf);
}

// The height and "0" width of a font on the screen.
void measure_font(HFONT font, int *height, int *digit) {
    HDC dc = KestroGetDC(nullptr);
    *height = 14, *digit = 7;
    // Without a device context, or when the measuring fails, the caller still gets the usable
    // sizes 14 and 7.
    if (!dc) return;
    // The former font is selected back before the context is released, so the caller is free to
    // delete the measured one.
    HGDIOBJ old = KestroSelectObject(dc, font ? (HGDIOBJ)font : KestroGetStockObject(SYSTEM_FONT));
    SIZE size{};
    if (KestroGetTextExtentPoint32(dc, L"0", 1, &size) && size.cx > 0) *digit = size.cx, *height = size.cy;
    KestroSelectObject(dc, old);
    KestroReleaseDC(nullptr, dc);
}

// The type is checked before the cast because part is untyped and other tools keep other things
// there. Callers take null as "not a spreadsheet".
Sheet_part *sheet_part_of(Tool_instance *t) { return t && t->type == TOOL_SHEET_WINDOW ? (Sheet_part *)t->part : nullptr; }

// Set as the instance's close_fn. The font belongs to the part and goes with it; part is cleared
// so that sheet_part_of gives null from then on and sheet_proc leaves such messages to the default
// handling.
int free_sheet_part(Tool_instance *t) {
    if (auto *p = (Sheet_part *)t->part; p && p->font) KestroDeleteObject(p->font);
    delete (Sheet_part *)t->part;
    t->part = nullptr;
    return 1;
}

void paint_sheet(HWND window, Sheet_part *p) {
    PAINTSTRUCT ps{};
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return;
    RECT client{};
    KestroGetClientRect(window, &client);
    std::vector<int> colours;
    std::vector<std::vector<std::string>> grid;
    Sheet_layout L;
    {
        // Grid, colours and layout are taken together under the lock; the slow drawing below needs
        // only these copies.
        std::lock_guard<std::mutex> lock(p->mutex);
        grid = sheet_grid(p->sheet, p->transposed, &colours);
        L = p->layout;
    }
    KestroSelectObject(dc, p->font ? (HGDIOBJ)p->font : KestroGetStockObject(SYSTEM_FONT));
    KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
    KestroSelectObject(dc, KestroGetStockObject(NULL_PEN));
    // The null pen draws no outline and leaves the fill a pixel short at the right and bottom,
    // hence the + 1 here and in the fills below.
    KestroRectangle(dc, 0, 0, client.right + 1, client.bottom + 1);
    KestroSetBkMode(dc, TRANSPARENT);
    HBRUSH frozen = KestroCreateSolidBrush(RGB(232, 232, 232));
    HPEN grid_pen = KestroCreatePen(PS_SOLID, 1, RGB(210, 210, 210));
    // Left edge of a grid column after scrolling. With a label column of 200, values of 90 and
    // first_column 1, column 3 starts at 200 + (3 - 1 - 1) x 90 = 290.
    auto cell_x = [&](int column) {
        return column == 0 ? 0 : L.label_width + (column - 1 - L.first_column) * L.value_width;
    };
    auto draw_cell = [&](const std::string &text, int x, int y, int w, bool right, COLORREF colour) {
        SIZE size{};
        auto width_of = [&](const std::wstring &t) {
            KestroGetTextExtentPoint32(dc, t.c_str(), (int)t.size(), &size);
            return (int)size.cx;
        };
        // Cut to the cell's width, the cut marked.
        const std::wstring s = fit_cell_text(wide_text(text.c_str()), w - 6, width_of);
        // Measured again because size must hold the extent of the text as finally cut; the
        // position below is reckoned from it.
        width_of(s);
        int tx = right ? x + w - 4 - size.cx : x + 3;
        KestroSetTextColor(dc, colour);
        KestroTextOut(dc, tx, y + (L.row_height - size.cy) / 2, s.c_str(), (int)s.size());
    };
    // One more than fits, so that a row cut by the window's bottom is drawn too: 100 pixels at 18
    // a row give 5 + 1.
    int rows_shown = client.bottom / L.row_height + 1;
    for (int vis = 0; vis <= rows_shown; vis++) {
        // Row 0 stays on top; the others scroll.
        int r = vis == 0 ? 0 : L.first_row + vis;
        if (r >= (int)grid.size()) break;
        int y = vis * L.row_height;
        const std::vector<std::string> &cells = grid[(size_t)r];
        // A run number outside the table is held to its ends instead of reading past it.
        COLORREF colour = Run_colours[std::clamp(colours[(size_t)r], 0, 12)];
        // The header's background comes before its cells, or it would cover their texts.
        if (vis == 0) {
            KestroSelectObject(dc, frozen);
            KestroRectangle(dc, 0, 0, client.right + 1, L.row_height + 1);
        }
        for (size_t c = 1 + (size_t)L.first_column; c < cells.size(); c++) {
            int x = cell_x((int)c);
            if (x > client.right) break;
            draw_cell(cells[c], x, y, L.value_width, sheet_text_right_aligned(cells[c]), colour);
        }
        // The label column gets its grey in every row, and only then its text.
        KestroSelectObject(dc, frozen);
        KestroRectangle(dc, 0, y, L.label_width, y + L.row_height + 1);
        if (!cells.empty()) draw_cell(cells[0], 0, y, L.label_width, false, colour);
        KestroSelectObject(dc, grid_pen);
        KestroMoveToEx(dc, 0, y + L.row_height - 1, nullptr);
        KestroLineTo(dc, client.right, y + L.row_height - 1);
        // Back to no outline, or the next row's fills would be framed in the grid colour.
        KestroSelectObject(dc, KestroGetStockObject(NULL_PEN));
    }
    KestroSelectObject(dc, grid_pen);
    KestroMoveToEx(dc, L.label_width - 1, 0, nullptr);
    KestroLineTo(dc, L.label_width - 1, client.bottom);
    // Stock objects take the place of the pen and brush made here, since an object must not be
    // deleted while it is selected in a context.
    KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
    KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
    KestroDeleteObject(frozen);
    KestroDeleteObject(grid_pen);
    KestroEndPaint(window, &ps);
}

// The rows and the value columns the window shows whole.
void sheet_pages(HWND window, const Sheet_part *p, int *rows, int *columns) {
    // The header row is taken off the rows and the label column off the width: 180 pixels at 18 a
    // row show 9 scrolling rows, and 650 pixels with a label of 200 and values of 90 show 5
    // columns. Both are at least 1, however small the window.
    RECT client{};
    KestroGetClientRect(window, &client);
    *rows = std::max(1, (int)client.bottom / std::max(1, p->layout.row_height) - 1);
    *columns = std::max(1, ((int)client.right - p->layout.label_width) / std::max(1, p->layout.value_width));
}

void update_scrollbars(HWND window, Sheet_part *p) {
    RECT client{};
    KestroGetClientRect(window, &client);
    std::vector<int> colours;
    size_t n_rows, n_cols = 0;
    {
        std::lock_guard<std::mutex> lock(p->mutex);
        auto grid = sheet_grid(p->sheet, p->transposed, &colours);
        n_rows = grid.size();
        // Rows may differ in length; the longest one sets how far the window scrolls across.
        for (const auto &r : grid) n_cols = std::max(n_cols, r.size());
    }
    int page_rows = 1, page_cols = 1;
    sheet_pages(window, p, &page_rows, &page_cols);
    // The frozen row and column don't scroll and are not counted, so 50 grid rows give a range
    // ending at 49; an empty grid gives 0, not -1.
    vwx_set_scrollbar(window, SB_VERT, p->layout.first_row, page_rows, 0, std::max(0, (int)n_rows - 1), 1);
    vwx_set_scrollbar(window, SB_HORZ, p->layout.first_column, page_cols, 0, std::max(0, (int)n_cols - 1), 1);
}

// The columns widen to show the rows' texts whole; the label column takes
// at most two thirds of the window, the values keep the rest in view.
// Widths only grow, so only the rows just added are measured (a transposed
// table turns every row into a column: it is measured whole).
void fit_columns(HWND window, Sheet_part *p, const Sheet &added) {
    std::vector<int> colours;
    std::vector<std::vector<std::string>> grid;
    // Only this branch reads the shared rows and needs the lock; added belongs to the caller.
    if (p->transposed) {
        std::lock_guard<std::mutex> lock(p->mutex);
        grid = sheet_grid(p->sheet, true, &colours);
    } else {
        grid = sheet_grid(added, false, &colours);
    }
    HDC dc = KestroGetDC(window);
    if (!dc) return;
    HGDIOBJ old = KestroSelectObject(dc, p->font ? (HGDIOBJ)p->font : KestroGetStockObject(SYSTEM_FONT));
    auto width_of = [dc](const std::string &text) {
        const std::wstring w = wide_text(text.c_str());
        SIZE size{};
        KestroGetTextExtentPoint32(dc, w.c_str(), (int)w.size(), &size);
        return (int)size.cx;
    };
    RECT client{};
    KestroGetClientRect(window, &client);
    const Sheet_widths fitted =
        sheet_fitted_widths(grid, width_of, p->label_min, std::max(p->label_min, (int)client.right * 2 / 3), p->value_min);
    KestroSelectObject(dc, old);
    KestroReleaseDC(window, dc);
    p->layout.label_width = std::max(p->layout.label_width, fitted.label);
    p->layout.value_width = std::max(p->layout.value_width, fitted.value);
    // At its first rows the window widens to show every column, as far as
    // the main window lets it (a wider one is shrunk to fit and scrolls).
    size_t columns = 0;
    for (const auto &row : grid) columns = std::max(columns, row.size());
    HWND frame = KestroGetParent(window);
    RECT outer{};
    // A sheet that has only labels so far returns without setting widened, so the first rows with
    // values can still widen the window.
    if (p->widened || columns < 2 || !frame || !KestroGetWindowRect(frame, &outer)) return;
    p->widened = true;
    const int wanted = p->layout.label_width + (int)(columns - 1) * p->layout.value_width +
                       KestroGetSystemMetrics(SM_CXVSCROLL);
    // Adds to the frame what the client area lacks: a frame of 600 with a client width of 560 and
    // 700 wanted becomes 740. It is then held to the main window's right edge, and the frame is
    // only ever made wider.
    int width = outer.right - outer.left + wanted - client.right;
    RECT area{};
    if (HWND container = KestroGetContainerWindow(); container && KestroGetWindowRect(container, &area))
        width = std::min(width, (int)(area.right - outer.left));
    if (width > outer.right - outer.left)
        KestroSetWindowPos(frame, nullptr, 0, 0, width, outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
}

void scroll(HWND window, Sheet_part *p, int bar, WPARAM wparam) {
    // A reference, so the cases below move whichever offset the bar stands for.
    int &at = bar == SB_VERT ? p->layout.first_row : p->layout.first_column;
    int rows = 1, columns = 1;
    sheet_pages(window, p, &rows, &columns);
    // A page is one less than what is shown, so the last row or column stays in view as a
    // landmark: with 9 rows shown it moves by 8.
    const int page = std::max(1, (bar == SB_VERT ? rows : columns) - 1);
    int minimum = 0, maximum = 0;
    KestroGetScrollRange(window, bar, &minimum, &maximum);
    switch (wparam & 0xFFFF) {
    case SB_LINEUP: at -= 1; break;
    case SB_LINEDOWN: at += 1; break;
    case SB_PAGEUP: at -= page; break;
    case SB_PAGEDOWN: at += page; break;
    case SB_THUMBPOSITION:
    // While dragging, the position comes in the upper 16 bits of wparam.
    case SB_THUMBTRACK: at = (int)((wparam >> 16) & 0xFFFF); break;
    case SB_TOP: at = 0; break;
    case SB_BOTTOM: at = maximum; break;
    // Other codes, such as the end of a scroll, change nothing and need no repaint.
    default: return;
    }
    // The range's end keeps the last page of rows or columns in view.
    at = std::max(0, std::min(at, maximum));
    update_scrollbars(window, p);
    KestroInvalidateRect(window, nullptr, 1);
}

}  // namespace

Sheet_widths sheet_fitted_widths(const std::vector<std::vector<std::string>> &grid,
                                 const std::function<int(const std::string &)> &width_of, int label_min,
                                 int label_max, int value_min) {
    constexpr int MARGINS = 6;  // the cell's text stands 3 pixels in from either side
    // Starting from the minimums makes them lower bounds; an empty grid gives back just these.
    Sheet_widths w{label_min, value_min};
    for (const auto &row : grid)
        for (size_t c = 0; c < row.size(); c++) {
            if (row[c].empty()) continue;
            // The value columns share one width, so a single long text widens them all.
            int &width = c == 0 ? w.label : w.value;
            width = std::max(width, width_of(row[c]) + MARGINS);
        }
    // Cut to label_max, but never below label_min: a label of 300 pixels needs 306 and gets 200 if
    // that is the maximum, while limits of 40 and 20 give 40.
    w.label = std::min(w.label, std::max(label_min, label_max));
    return w;
}

// The reverse of the painting's positions; frozen parts give row 0 or column 0. With the default
// sizes, first_row 5 and first_column 2, the point (310, 40) is on visible row 2, so row 7, and in
// column 1 + 2 + 110 / 90 = 4. The result may lie beyond the content, so callers check it against
// their grid.
bool sheet_hit(const Sheet_layout &L, int x, int y, int *row, int *column) {
    // Also keeps the divisions below from a zero height or width.
    if (x < 0 || y < 0 || L.row_height <= 0 || L.value_width <= 0) return false;
    int vis = y / L.row_height;
    *row = vis == 0 ? 0 : L.first_row + vis;
    *column = x < L.label_width ? 0 : 1 + L.first_column + (x - L.label_width) / L.value_width;
    return true;
}

int sheet_digit_width(const Tool_font *font) {
    HFONT f = font_of(font);
    int height = 0, digit = 0;
    measure_font(f, &height, &digit);
    if (f) KestroDeleteObject(f);
    return digit;
}

// The pointer leads into the window's part and is good only as long as that part lives.
Time_vector *sheet_kept_times(HWND window) {
    Sheet_part *p = sheet_part_of(tool_of_window(window));
    return p ? &p->kept : nullptr;
}

Tool_instance *_spreadsheet_window(const char *title, int x, int y, int width, int height, int label_width,
                                   int value_width, bool transposed, const Tool_font *font) {
    // No size given: two thirds of the main window's width, less half of tools_window_right, and
    // half its height, but at least 300 by 150. Without a main window 900 by 600 is assumed.
    if (width <= 0 || height <= 0) {
        RECT client{0, 0, 900, 600};
        if (HWND container = KestroGetContainerWindow()) KestroGetClientRect(container, &client);
        width = std::max(300, (int)client.right * 2 / 3 - tools_window_right() / 2);
        height = std::max(150, (int)client.bottom / 2);
    }
    Tool_instance *t = _add_tool_inst(TOOL_SHEET_WINDOW);
    auto *p = new Sheet_part;
    p->transposed = transposed;
    p->layout.label_width = p->label_min = std::max(40, label_width);
    p->layout.value_width = p->value_min = std::max(30, value_width);
    p->font = font_of(font);
    if (p->font) {
        int text_height = 0, digit = 0;
        measure_font(p->font, &text_height, &digit);
        // Two pixels above and below the text; the row only grows, so a text height of 20 gives 24
        // and a small font keeps the default 18.
        p->layout.row_height = std::max(p->layout.row_height, text_height + 4);
    }
    // The part is in place before the window is created, since sheet_proc can do nothing with a
    // message until it finds one.
    t->part = p;
    t->close_fn = free_sheet_part;
    t->title = title ? title : "";
    // A window that opens at the size it was left at keeps it.
    p->widened = next_tool_place_sized();
    HWND window = create_tool_window(t, "Kestro_sheet", t->title.c_str(), x, y, width, height, WS_VSCROLL | WS_HSCROLL);
    if (!window) {
        _free_tool_inst(t);
        return nullptr;
    }
    vwx_fixed_scroll_bars(window);  // shown, not laid over the cells on hover
    t->window = window;
    t->lock_on = 1;
    return t;
}

void add_sheet_rows(Tool_instance *t, const Sheet &sheet) {
    Sheet_part *p = sheet_part_of(t);
    if (!p) return;
    {
        // The lock ends with this block: fit_columns and update_scrollbars take the same mutex,
        // which one thread can't lock twice.
        std::lock_guard<std::mutex> lock(p->mutex);
        p->sheet.rows.insert(p->sheet.rows.end(), sheet.rows.begin(), sheet.rows.end());
    }
    // Rows added before there is a window are just kept.
    if (t->window) {
        fit_columns(t->window, p, sheet);
        update_scrollbars(t->window, p);
        // No erasing, as paint_sheet fills the whole client area itself.
        KestroInvalidateRect(t->window, nullptr, 0);
    }
}

void sheet_text_line(Tool_instance *t, const std::string &line) {
    Sheet s;
    s.line(line);
    add_sheet_rows(t, s);
}

bool sheet_window_content(HWND window, Sheet *sheet, bool *transposed) {
    Sheet_part *p = sheet_part_of(tool_of_window(window));
    if (!p) return false;
    std::lock_guard<std::mutex> lock(p->mutex);
    *sheet = p->sheet;
    *transposed = p->transposed;
    return true;
}

bool sheet_window_layout(HWND window, Sheet_layout *layout) {
    Sheet_part *p = sheet_part_of(tool_of_window(window));
    if (!p) return false;
    *layout = p->layout;
    return true;
}

bool sheet_window_view(HWND window, int *first_row, int *first_column) {
    Sheet_layout layout;
    if (!sheet_window_layout(window, &layout)) return false;
    *first_row = layout.first_row;
    *first_column = layout.first_column;
    return true;
}

LRESULT sheet_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Tool_instance *t = tool_of_window(window);
    if (message == WM_CREATE) {
        auto *create = (const CREATESTRUCT *)lparam;
        // Stores the creation parameter in the window's first extra slot, unless something is
        // there already.
        if (create && create->lpCreateParams && !KestroGetWindowLong(window, 0))
            KestroSetWindowLong(window, 0, (LRESULT)create->lpCreateParams);
        return 0;
    }
    Sheet_part *p = sheet_part_of(t);
    if (!p) return message == WM_PAINT ? 0 : KestroDefWindowProc(window, message, wparam, lparam);
    switch (message) {
    case WM_PAINT: paint_sheet(window, p); return 0;
    case WM_SIZE: update_scrollbars(window, p); KestroInvalidateRect(window, nullptr, 1); return 0;
    case WM_VSCROLL: scroll(window, p, SB_VERT, wparam); return 0;
    case WM_HSCROLL: scroll(window, p, SB_HORZ, wparam); return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        // Three rows a notch, or a column a notch across.
        int bar = SB_VERT, steps = wheel_steps(message, wparam, &bar);
        // Goes through scroll one step at a time, so each step is held to the range: two notches
        // down are six single rows.
        for (int k = 0; k < std::abs(steps) * (bar == SB_VERT ? 3 : 1); k++)
            scroll(window, p, bar, steps < 0 ? SB_LINEUP : SB_LINEDOWN);
        return 0;
    }
    case WM_KEYDOWN: {
        int bar = 0, code = 0;
        // Keys that don't scroll are passed to the parent window.
        if (!scroll_key(wparam, &bar, &code)) return KestroSendMessage(KestroGetParent(window), message, wparam, lparam);
        // With every row in view the page, Home and End keys move across
        // (a table of a few variables over many times).
        int minimum = 0, maximum = 0;
        KestroGetScrollRange(window, SB_VERT, &minimum, &maximum);
        if (bar == SB_VERT && code != SB_LINEUP && code != SB_LINEDOWN && maximum <= minimum) bar = SB_HORZ;
        scroll(window, p, bar, (WPARAM)code);
        return 0;
    }
    case WM_LBUTTONUP: {
        // A click on a label makes its variable the workbench variable.
        int row = 0, column = 0;
        // The 16-bit casts keep the sign: a button released left of or above the window gives
        // negative coordinates, which sheet_hit refuses.
        if (!sheet_hit(p->layout, (int16_t)(lparam & 0xFFFF), (int16_t)((lparam >> 16) & 0xFFFF), &row, &column))
            return 0;
        std::string label;
        {
            std::lock_guard<std::mutex> lock(p->mutex);
            std::vector<int> colours;
            auto grid = sheet_grid(p->sheet, p->transposed, &colours);
            // The rows may be fewer than the window has room for, so a click can fall below or
            // beside them; label then stays empty. It is copied out so that the workbench is
            // called without the lock.
            if (row < (int)grid.size() && column < (int)grid[(size_t)row].size()) label = grid[(size_t)row][(size_t)column];
        }
        // A label that is empty or starts with a space is not taken as a variable.
        if (column == 0 && !label.empty() && label[0] != ' ')
            _set_wb_item(label.c_str(), 0, (int)label.size(), 0, nullptr);
        return 0;
    }
    case WM_COMMAND: {
        // Printing lays the grid out in strips down the pages; copy and save
        // take it as tab-separated text.
        Sheet sheet;
        bool transposed = false;
        if ((wparam & 0xFFFF) == TOOL_CMD_PRINT)
            return sheet_window_content(window, &sheet, &transposed) &&
                   print_sheet(t->title, sheet, transposed, window);
        const int done = text_output_command(window, t, (int)(wparam & 0xFFFF), [&](int) {
            return sheet_window_content(window, &sheet, &transposed) ? sheet_tab_text(sheet, transposed) : std::string();
        }, TABLE_FILE_KIND);
        // A negative result means the command was not one of its own; it goes on to the handling
        // common to the tool windows, and from there to the default.
        if (done >= 0) return done;
        break;
    }
    default: break;
    }
    LRESULT common = 0;
    if (tool_window_common(window, t, message, wparam, &common)) return common;
    return KestroDefWindowProc(window, message, wparam, lparam);
}
