// The text window: its lines, painting, scrolling, selection and commands.
#include "tools/graphic/text_window.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "dialogs/common/file_dialog.h"
#include "runtime/errors.h"
#include "runtime/file_replace.h"
#include "runtime/globals.h"
#include "runtime/trust.h"
#include "shell/model_activation.h"
#include "shell/workbench.h"
#include "tools/graphic/graph_picture.h"
#include "dialogs/print_text.h"
#include "tools/graphic/tools_window.h"
#include "model/text/doc_output.h"

namespace {

// The state of one text window, owned by its Tool_instance through part and deleted in
// free_text_part. Appending may happen on another thread than painting, so disp_text touches only
// lines and the atomic flags; the scroll position, width and selection are plain fields and belong
// to the window's own message handling.
struct Text_part {
    Shown_lines lines;
    size_t top = 0;
    int hpos = 0;     // horizontal scroll in pixels
    int widest = 0;   // the widest line painted so far, in pixels (the horizontal range)
    // follow is a one-shot request: disp_text sets it and the next paint takes it back while
    // moving top. repaint_pending is true from the first append of a batch until painting starts.
    std::atomic<bool> follow{false}, relayout{true}, repaint_pending{false};
    // Selection: line and column of its two ends (equal: none).
    size_t sel_line[2] = {0, 0}, sel_col[2] = {0, 0};
    // True from the button press to its release, so moves and releases that began elsewhere leave
    // the selection alone.
    bool selecting = false;
};

// The type is tested before the cast because part holds a different structure in other kinds of
// tool. Null also comes back once free_text_part has run, so callers must test the result.
Text_part *text_part_of(Tool_instance *t) { return t && t->type == TOOL_TEXT_WINDOW ? (Text_part *)t->part : nullptr; }

// Installed as the instance's close function. Clearing part makes text_part_of return null from
// then on, so a late message takes the path without a part instead of reading freed memory.
int free_text_part(Tool_instance *t) {
    delete (Text_part *)t->part;
    t->part = nullptr;
    return 1;
}

// The defaults stand when no device context or text metrics can be had.
struct Metrics {
    int height = 16, char_width = 8;
};

Metrics metrics_of(HDC dc) {
    Metrics m;
    tagKestroTEXTMETRIC tm{};
    if (KestroGetTextMetrics(dc, &tm)) {
        // Both values are kept at 1 or more because they end up as divisors: the height in
        // counting lines, the width, times 8, in finding tab stops.
        m.height = std::max(1, (int)tm.tmHeight);
        m.char_width = std::max(1, (int)tm.tmAveCharWidth);
    }
    return m;
}

Metrics window_metrics(HWND window) {
    Metrics m;
    if (HDC dc = KestroGetDC(window)) {
        // This must be the font paint_text draws with, or scrolling would count with another line
        // height than the one on screen.
        KestroSelectObject(dc, KestroGetStockObject(SYSTEM_FONT));
        m = metrics_of(dc);
        KestroReleaseDC(window, dc);
    }
    return m;
}

size_t visible_lines(HWND window, const Metrics &m) {
    RECT client{};
    KestroGetClientRect(window, &client);
    // Only whole lines count: a client height of 100 with lines of 16 gives 6. A window lower than
    // one line still counts as 1, so paging and following have something to work with.
    return (size_t)std::max(1, (int)client.bottom / m.height);
}

void update_scrollbar(HWND window, Text_part *p, size_t visible) {
    size_t count = p->lines.count();
    // Line numbers are size_t but the scroll bar takes int, so both position and range are capped
    // at INT32_MAX before the cast.
    vwx_set_scrollbar(window, SB_VERT, (int)std::min(p->top, (size_t)INT32_MAX), (int)visible, 0,
                      (int)std::min(count, (size_t)INT32_MAX), 1);
    RECT client{};
    KestroGetClientRect(window, &client);
    // The range of widest + 4 is the one text_scroll uses to limit hpos; change the two together.
    vwx_set_scrollbar(window, SB_HORZ, p->hpos, std::max(1, (int)client.right), 0, p->widest + 4, 1);
}

// Width in pixels of s drawn with tabs expanded.
int text_x(HDC dc, const std::string &s, size_t upto, int tab) {
    // The pixel offset is built piece by piece between tabs, since a tab's width depends on where
    // it begins. draw_line advances in the same way, and the highlight and the mouse positions fit
    // the drawn letters only while both agree.
    int x = 0;
    size_t start = 0;
    // A column past the end of the line counts as its end.
    upto = std::min(upto, s.size());
    while (start < upto) {
        size_t t = s.find('\t', start);
        size_t end = t == std::string::npos || t > upto ? upto : t;
        if (end > start) {
            std::wstring w = wide_text(s.substr(start, end - start).c_str());
            SIZE size{};
            KestroGetTextExtentPoint32(dc, w.c_str(), (int)w.size(), &size);
            x += size.cx;
        }
        // A tab moves to the next stop, and by a full stop when already on one: with tab 64, x 20
        // becomes 64 and x 64 becomes 128. A tab sitting exactly at upto is not counted, so that
        // column gives the tab's left edge.
        if (end < upto && s[end] == '\t') x = (x / tab + 1) * tab;
        start = end + (end < upto ? 1 : 0);
        if (end == upto) break;
    }
    return x;
}

// Tab stops are reckoned from the start of the line and x0 is added only when drawing, so
// scrolling sideways does not shift the columns against each other.
void draw_line(HDC dc, const std::string &s, int x0, int y, int tab) {
    int x = 0;
    size_t start = 0;
    for (;;) {
        size_t t = s.find('\t', start);
        size_t end = t == std::string::npos ? s.size() : t;
        if (end > start) {
            std::wstring w = wide_text(s.substr(start, end - start).c_str());
            KestroTextOut(dc, x0 + x, y, w.c_str(), (int)w.size());
            SIZE size{};
            KestroGetTextExtentPoint32(dc, w.c_str(), (int)w.size(), &size);
            x += size.cx;
        }
        if (t == std::string::npos) break;
        x = (x / tab + 1) * tab;
        start = t + 1;
    }
}

void ordered_selection(const Text_part *p, size_t *l0, size_t *c0, size_t *l1, size_t *c1) {
    bool swap = p->sel_line[1] < p->sel_line[0] || (p->sel_line[1] == p->sel_line[0] && p->sel_col[1] < p->sel_col[0]);
    int a = swap ? 1 : 0, b = 1 - a;
    *l0 = p->sel_line[a];
    *c0 = p->sel_col[a];
    *l1 = p->sel_line[b];
    *c1 = p->sel_col[b];
}

bool has_selection(const Text_part *p) { return p->sel_line[0] != p->sel_line[1] || p->sel_col[0] != p->sel_col[1]; }

void paint_text(HWND window, Tool_instance *t, Text_part *p) {
    PAINTSTRUCT ps{};
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return;
    // Cleared before the lines are read: text appended while this paint runs then asks for another
    // one. Cleared at the end, such a request would be lost.
    p->repaint_pending = false;
    RECT client{};
    KestroGetClientRect(window, &client);
    KestroSelectObject(dc, KestroGetStockObject(SYSTEM_FONT));
    Metrics m = metrics_of(dc);
    size_t visible = (size_t)std::max(1, (int)client.bottom / m.height);
    size_t count = p->lines.count();
    // The end is followed here, not in disp_text, because the window's height is known here and
    // top stays out of the appending thread's hands. Taking the flag back lets the user scroll
    // away again afterwards.
    if (p->follow.exchange(false)) p->top = follow_top(count, visible);
    // Guards against a top beyond the lines there are now.
    if (p->top > count) p->top = follow_top(count, visible);
    p->relayout = false;
    KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
    KestroSelectObject(dc, KestroGetStockObject(NULL_PEN));
    // With the null pen a rectangle is filled one pixel short on the right and at the bottom,
    // hence the added 1 here and in the highlight.
    KestroRectangle(dc, 0, 0, client.right + 1, client.bottom + 1);
    KestroSetBkMode(dc, TRANSPARENT);
    int tab = 8 * m.char_width;
    size_t l0, c0, l1, c1;
    ordered_selection(p, &l0, &c0, &l1, &c1);
    bool selected = has_selection(p);
    HBRUSH highlight = KestroCreateSolidBrush(RGB(180, 205, 240));
    // One line more than fits whole, so that a partly visible line at the bottom is drawn too.
    std::vector<std::string> shown = p->lines.lines(p->top, visible + 1);
    for (size_t i = 0; i < shown.size(); i++) {
        size_t line = p->top + i;
        int y = (int)i * m.height;
        if (selected && line >= l0 && line <= l1) {
            // The first selected line starts at its column, the last ends at its column, and those
            // between run the full length. The 4 extra pixels give an empty line inside the
            // selection a visible strip.
            int xa = line == l0 ? text_x(dc, shown[i], c0, tab) : 0;
            int xb = line == l1 ? text_x(dc, shown[i], c1, tab) : text_x(dc, shown[i], shown[i].size(), tab) + 4;
            KestroSelectObject(dc, highlight);
            // Drawn before the text, which is put over it with a transparent background. The 2 is
            // the left margin, the same as in the draw_line call below.
            KestroRectangle(dc, 2 + xa - p->hpos, y, 2 + xb - p->hpos + 1, y + m.height + 1);
        }
        KestroSetTextColor(dc, RGB(0, 0, 0));
        draw_line(dc, shown[i], 2 - p->hpos, y, tab);
        p->widest = std::max(p->widest, text_x(dc, shown[i], shown[i].size(), tab));
    }
    // Comes after the loop because the horizontal range depends on widest, which the lines just
    // painted may have raised.
    update_scrollbar(window, p, visible);
    // A brush must not be deleted while it is selected into a device context, so a stock brush
    // takes its place first.
    KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
    KestroDeleteObject(highlight);
    (void)t;
    KestroEndPaint(window, &ps);
}

// The line and column under a point of the client area.
void point_to_text(HWND window, Text_part *p, int x, int y, size_t *line, size_t *col) {
    HDC dc = KestroGetDC(window);
    *line = *col = 0;
    if (!dc) return;
    KestroSelectObject(dc, KestroGetStockObject(SYSTEM_FONT));
    Metrics m = metrics_of(dc);
    *line = p->top + (size_t)std::max(0, y / m.height);
    // The line may lie below the last one when the click is under the text; no line comes back
    // then and the column stays 0.
    std::vector<std::string> l = p->lines.lines(*line, 1);
    if (!l.empty()) {
        // Undoes the left margin and the horizontal scroll, so that target is in text_x's
        // coordinates.
        int tab = 8 * m.char_width, target = x - 2 + p->hpos;
        // Counts the characters whose right edge is at or before the target, which gives the one
        // under the pointer. With letters 8 pixels wide and target 20, the edges 8 and 16 pass and
        // 24 does not, so the column is 2.
        size_t c = 0;
        while (c < l[0].size() && text_x(dc, l[0], c + 1, tab) <= target) c++;
        *col = c;
    }
    KestroReleaseDC(window, dc);
}

// Top is signed so that a move above the first line arrives as a negative number and becomes 0.
// The lower limit is the top that following the end would give.
void scroll_to(HWND window, Text_part *p, long top) {
    Metrics m = window_metrics(window);
    size_t visible = visible_lines(window, m), count = p->lines.count();
    long last = (long)follow_top(count, visible);
    p->top = (size_t)std::max(0L, std::min(top, last));
    KestroInvalidateRect(window, nullptr, 1);
}

// Scrolls by a scroll code: lines and pages down the text, four characters
// and nine tenths of the window across it; thumb: the position of 4 and 5.
void text_scroll(HWND window, Text_part *p, int bar, int code, int thumb) {
    const Metrics m = window_metrics(window);
    if (bar == SB_VERT) {
        const long visible = (long)visible_lines(window, m), top = (long)p->top;
        // Indexed by the scroll code, so the order must stay that of the SB_ constants from
        // SB_LINEUP (0) to SB_BOTTOM (7). A page keeps one line in view: with 20 lines visible,
        // top 40 goes to 59. The last entry overshoots on purpose and scroll_to brings it back.
        const long moved[] = {top - 1, top + 1, top - (visible - 1), top + (visible - 1), thumb, thumb, 0,
                              (long)p->lines.count()};
        if (code >= 0 && code <= SB_BOTTOM) scroll_to(window, p, moved[code]);
        return;
    }
    RECT client{};
    KestroGetClientRect(window, &client);
    const int page = std::max(1, (int)client.right * 9 / 10), at = p->hpos;
    const int moved[] = {at - 4 * m.char_width, at + 4 * m.char_width, at - page, at + page, thumb, thumb, 0, p->widest};
    if (code < 0 || code > SB_BOTTOM) return;
    // With widest 1000 and a client width of 600, hpos ends at 404. Text narrower than the window
    // gives a negative limit, which the outer max turns into 0, so the order of min and max
    // matters.
    p->hpos = std::max(0, std::min(moved[code], p->widest + 4 - (int)client.right));
    KestroInvalidateRect(window, nullptr, 1);
}

std::string selected_or_all(Text_part *p) {
    if (!has_selection(p)) return p->lines.all();
    size_t l0, c0, l1, c1;
    ordered_selection(p, &l0, &c0, &l1, &c1);
    return p->lines.text(l0, c0, l1, c1);
}

// The document output hands its window over as an untyped pointer, which must be a Tool_instance
// and not a window handle.
void sink(void *window, int follow, const char *line) { disp_text((Tool_instance *)window, follow, line ? line : ""); }

}  // namespace

Tool_instance *_text_window(const char *title, int x, int y, int width, int height) {
    // One missing dimension replaces both; a width given without a height is not kept.
    if (width <= 0 || height <= 0) {
        RECT client{0, 0, 900, 600};
        if (HWND container = KestroGetContainerWindow()) KestroGetClientRect(container, &client);
        // With the fallback client of 900 by 600 this is 600 less half of tools_window_right(),
        // and the height is 300. The lower limits keep the window usable in a small container.
        width = std::max(200, (int)client.right * 2 / 3 - tools_window_right() / 2);
        height = std::max(120, (int)client.bottom / 2);
    }
    Tool_instance *t = _add_tool_inst(TOOL_TEXT_WINDOW);
    // The part and its close function are in place before the window is created, so messages sent
    // during creation already find a complete instance.
    t->part = new Text_part;
    t->close_fn = free_text_part;
    t->title = title ? title : "";
    HWND window = create_tool_window(t, "Kestro_text", t->title.c_str(), x, y, width, height, WS_VSCROLL | WS_HSCROLL);
    if (!window) {
        _free_tool_inst(t);
        return nullptr;
    }
    vwx_fixed_scroll_bars(window);  // shown, not laid over the text on hover
    t->window = window;
    t->client_size[0] = width;
    t->client_size[1] = height;
    t->lock_on = 1;
    return t;
}

void text_window_size_for(const std::string &text, int lines, int *width, int *height) {
    // A memory device context serves for measuring, since the window need not exist yet.
    HDC dc = KestroCreateCompatibleDC(nullptr);
    Metrics m;
    int widest = 0;
    if (dc) {
        KestroSelectObject(dc, KestroGetStockObject(SYSTEM_FONT));
        m = metrics_of(dc);
        const int tab = 8 * m.char_width;
        // The <= lets an empty text or a last line after a newline be measured as well; setting
        // start to end + 1 goes past the size after the last line and ends the loop.
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            widest = std::max(widest, text_x(dc, line, line.size(), tab));
            start = end + 1;
        }
        KestroDeleteDC(dc);
    }
    // The text's margin, the scroll bar, and room for a few more letters.
    *width = widest + 4 + KestroGetSystemMetrics(SM_CXVSCROLL) + 4 * m.char_width;
    *height = std::max(1, lines) * m.height + 4;
}

size_t disp_text(Tool_instance *t, int follow, const std::string &text) {
    Text_part *p = text_part_of(t);
    if (!p) return 0;
    std::string body = text;
    // One closing newline ends the last line instead of starting an empty one: "a\nb\n" adds two
    // lines, while "a\n\n" still adds a blank one after the a.
    if (!body.empty() && body.back() == '\n') body.pop_back();
    // The lines go in before the flags are set and the repaint is asked for, so the paint that
    // answers finds them.
    size_t n = p->lines.append(body);
    if (follow) p->follow = true;
    else p->relayout = true;
    // One repaint request per batch of appends.
    if (!p->repaint_pending.exchange(true) && t->window) KestroInvalidateRect(t->window, nullptr, 0);
    return n;
}

// The pointer leads into the window's own part and is good only until the window is closed.
Shown_lines *text_window_lines(HWND window) {
    Text_part *p = text_part_of(tool_of_window(window));
    return p ? &p->lines : nullptr;
}

void text_window_view(HWND window, size_t *top, size_t *visible) {
    // Both results are 0 for a window of another type. A request to follow the end shows in top
    // only after the next paint.
    Text_part *p = text_part_of(tool_of_window(window));
    *top = p ? p->top : 0;
    *visible = p ? visible_lines(window, window_metrics(window)) : 0;
}

void register_text_sinks() { set_doc_window_sink(sink); }

bool copy_text_to_clipboard(HWND window, const std::string &text) {
    // One byte more for the closing null, which CF_TEXT uses to find the end.
    HGLOBAL block = KestroGlobalAlloc(0x2042, text.size() + 1);
    if (!block) return false;
    char *data = (char *)KestroGlobalLock(block);
    if (!data) return false;
    memcpy(data, text.c_str(), text.size() + 1);
    KestroGlobalUnlock(block);
    if (!KestroOpenClipboard(window)) {
        // The clipboard has not taken the block yet, so it is still this function's to free.
        KestroGlobalFree(block);
        return false;
    }
    KestroEmptyClipboard();
    // A block the clipboard accepts belongs to the system from here on and must not be freed or
    // written to.
    bool ok = KestroSetClipboardData(CF_TEXT, block) != 0;
    KestroCloseClipboard();
    return ok;
}

const Text_file_kind TEXT_FILE_KIND{MSG_TEXT_SAVE_TITLE, MSG_TEXT_SAVE_FAILED, FILTER_TEXT, FILTER_TEXT, "txt"};
const Text_file_kind TABLE_FILE_KIND{MSG_TABLE_SAVE_TITLE, MSG_TABLE_SAVE_FAILED, FILTER_TAB | FILTER_TEXT, FILTER_TAB,
                                     "tab"};

bool save_text_as(const std::string &text, const Text_file_kind &kind) {
    // The ending goes on before the question whether a file may be
    // replaced, so that the file asked about is the one written.
    char *path = get_file_name(fsid2str(kind.title), "", FILE_SAVE_ASK, kind.filters, 0, kind.first, 0, nullptr,
                               kind.ending);
    // Nothing is written when the dialog was cancelled or when the chosen path is refused because
    // of the current work files.
    if (!path || !*path || refuse_output_over_input(path, current_work_files())) return false;
    const bool ok = replace_with_bytes(path, text.data(), text.size());
    if (!ok) v_error(8, fsid2str(kind.failed), path);
    return ok;
}

bool scroll_key(WPARAM key, int *bar, int *code) {
    // Left and Right use the vertical names because the line codes have the same values for both
    // bars, which also lets text_scroll index its two tables alike.
    static const struct {
        WPARAM key;
        int bar, code;
    } keys[] = {{VK_UP, SB_VERT, SB_LINEUP},      {VK_DOWN, SB_VERT, SB_LINEDOWN}, {VK_PRIOR, SB_VERT, SB_PAGEUP},
                {VK_NEXT, SB_VERT, SB_PAGEDOWN},  {VK_HOME, SB_VERT, SB_TOP},      {VK_END, SB_VERT, SB_BOTTOM},
                {VK_LEFT, SB_HORZ, SB_LINEUP},    {VK_RIGHT, SB_HORZ, SB_LINEDOWN}};
    for (const auto &k : keys)
        if (k.key == key) {
            *bar = k.bar;
            *code = k.code;
            return true;
        }
    // For other keys bar and code keep what the caller put in them.
    return false;
}

int wheel_steps(UINT message, WPARAM wparam, int *bar) {
    // The high word is signed: 0xFF88 is -120, a notch towards the user, and without the cast it
    // would read as 65416.
    const int delta = (int16_t)((wparam >> 16) & 0xFFFF);
    // A notch is 120; part of one (a fine wheel) still moves.
    int notches = delta / 120;
    // Division drops the fraction, so a delta of 40 would give 0 and becomes 1, while -300 gives
    // -2.
    if (notches == 0 && delta != 0) notches = delta > 0 ? 1 : -1;
    if (message == WM_MOUSEHWHEEL) {
        *bar = SB_HORZ;
        return notches;  // tilted right: to the right
    }
    *bar = (wparam & MK_SHIFT) ? SB_HORZ : SB_VERT;
    return -notches;  // turned away from the user: up, or to the left
}

int text_output_command(HWND window, Tool_instance *t, int command,
                        const std::function<std::string(int command)> &text_of, const Text_file_kind &kind) {
    // The text is fetched only inside the commands handled here, so other commands do not cost the
    // building of a long text.
    switch (command) {
    case TOOL_CMD_EXPORT:
    case TOOL_CMD_EXPORT_AS: {
        std::string text = text_of(command);
        // An empty text ends here, before the user is asked for a file name.
        return !text.empty() && save_text_as(text, kind) ? 1 : 0;
    }
    case TOOL_CMD_COPY: {
        std::string text = text_of(command);
        return !text.empty() && copy_text_to_clipboard(window, text) ? 1 : 0;
    }
    case TOOL_CMD_PRINT: return print_text(t->title, text_lines(text_of(command)), window) ? 1 : 0;
    default: return -1;
    }
}

LRESULT text_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Tool_instance *t = tool_of_window(window);
    // Handled before the test for a part, because the instance may not be attached yet. It arrives
    // as the creation parameter and is stored in the window's long 0, unless a value is there
    // already.
    if (message == WM_CREATE) {
        auto *create = (const CREATESTRUCT *)lparam;
        if (create && create->lpCreateParams && !KestroGetWindowLong(window, 0))
            KestroSetWindowLong(window, 0, (LRESULT)create->lpCreateParams);
        return 0;
    }
    Text_part *p = text_part_of(t);
    if (!p) return message == WM_PAINT ? 0 : KestroDefWindowProc(window, message, wparam, lparam);
    // Signed 16-bit halves: while the mouse is captured, a drag to the left of or above the window
    // gives negative coordinates. Only the mouse cases use them.
    int x = (int16_t)(lparam & 0xFFFF), y = (int16_t)((lparam >> 16) & 0xFFFF);
    switch (message) {
    case WM_PAINT: paint_text(window, t, p); return 0;
    case WM_SIZE: p->relayout = true; KestroInvalidateRect(window, nullptr, 1); return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
        text_scroll(window, p, message == WM_VSCROLL ? SB_VERT : SB_HORZ, (int)(wparam & 0xFFFF),
                    (int)((wparam >> 16) & 0xFFFF));
        return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        int bar = SB_VERT, steps = wheel_steps(message, wparam, &bar);
        // One notch is three lines down the text or a single step across it. A delta of -240 gives
        // 2 steps, which become six line-downs.
        for (int k = 0; k < std::abs(steps) * (bar == SB_VERT ? 3 : 1); k++)
            text_scroll(window, p, bar, steps < 0 ? SB_LINEUP : SB_LINEDOWN, 0);
        return 0;
    }
    case WM_KEYDOWN: {
        int bar = 0, code = 0;
        // Keys that do not scroll are passed to the parent window.
        if (!scroll_key(wparam, &bar, &code)) return KestroSendMessage(KestroGetParent(window), message, wparam, lparam);
        text_scroll(window, p, bar, code, 0);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        size_t line, col;
        point_to_text(window, p, x, y, &line, &col);
        std::vector<std::string> l = p->lines.lines(line, 1);
        // Both ends begin at the clicked column, so a click below the text leaves an empty
        // selection; otherwise varbounds may widen them to the name there.
        size_t s = col, e = col;
        if (!l.empty()) varbounds(l[0], col, &s, &e);
        p->sel_line[0] = p->sel_line[1] = line;
        p->sel_col[0] = s;
        p->sel_col[1] = e;
        p->selecting = true;
        // Capture keeps the moves and the release coming when the pointer leaves the window;
        // without it selecting could stay set.
        KestroSetCapture(window);
        KestroInvalidateRect(window, nullptr, 0);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (p->selecting && (wparam & MK_LBUTTON)) {
            size_t line, col;
            point_to_text(window, p, x, y, &line, &col);
            // Small movements within the name just clicked do not break it up. With columns 4 to 9
            // selected, moving to column 6 of that line changes nothing, while column 12 extends
            // the selection to 4 to 12.
            if (line != p->sel_line[1] || col < p->sel_col[0] || col > p->sel_col[1]) {
                p->sel_line[1] = line;
                p->sel_col[1] = col;
                KestroInvalidateRect(window, nullptr, 0);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (p->selecting) {
            p->selecting = false;
            KestroReleaseCapture();
            // A plain click on a name already has a selection from the button press, so it gets
            // here without a drag. A selection over several lines cannot be a name and leaves the
            // workbench variable as it is.
            if (has_selection(p) && p->sel_line[0] == p->sel_line[1]) {
                std::string name = selected_or_all(p);
                if (!name.empty()) _set_wb_item(name.c_str(), 0, (int)name.size(), 0, nullptr);
            }
        }
        return 0;
    case WM_COMMAND: {
        // Copying takes the selection (or all); printing the selected lines
        // (or all); saving all.
        const int done = text_output_command(window, t, (int)(wparam & 0xFFFF), [p](int command) {
            if (command == TOOL_CMD_COPY) return selected_or_all(p);
            // Saving ignores the selection; printing without one falls back to the whole text.
            if (command != TOOL_CMD_PRINT || !has_selection(p)) return p->lines.all();
            size_t l0, c0, l1, c1;
            ordered_selection(p, &l0, &c0, &l1, &c1);
            std::string text;
            for (const std::string &line : p->lines.lines(l0, l1 - l0 + 1)) text += line + "\n";
            return text;
        }, TEXT_FILE_KIND);
        // 0 counts as handled too, so a cancelled save does not go on to the common commands; only
        // -1 does.
        if (done >= 0) return done;
        break;
    }
    default: break;
    }
    LRESULT common = 0;
    if (tool_window_common(window, t, message, wparam, &common)) return common;
    return KestroDefWindowProc(window, message, wparam, lparam);
}

bool text_window_has_selection(HWND window) {
    const Text_part *p = text_part_of(tool_of_window(window));
    // A window of another type has no Text_part and counts as having no selection.
    return p && has_selection(p);
}
