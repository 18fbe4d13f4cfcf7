// The time axis page of the control panel and its scaler control: edits
// and step buttons for the start, end and current time, the scaler on
// which the three markers are dragged, and the span switch. The times
// belong to the current model and are written back to it at every change.
#include <stdio.h>

#include "dialogs/common/item_texts.h"
#include "dialogs/control_panel.h"
#include "dialogs/time_axis.h"
#include "runtime/globals.h"
#include "shell/live_compare.h"

namespace {

constexpr int TIME_BASE_LIST = 740;

struct Time_page {
    HWND page = nullptr;
    HWND scaler = nullptr;
    Time_axis axis;
    Scaler geometry;
    bool quiet = false;  // edits are being written by the page itself
    int drag = 0;        // 1 start, 2 end, 3 current
};
Time_page Tp;

Block_slot time_page_model() { return (Block_slot)GV.model; }

void write_time(int edit, double value) {
    if (Tp.page) set_dlg_text_quiet(Tp.page, edit, time_axis_label(value, model_time_basis(time_page_model())), &Tp.quiet);
}

// The time-base list: every time base of the model, the one in use selected.
void fill_time_bases(HWND page) {
    uint32_t chosen = 0;
    model_time_basis(time_page_model(), &chosen);
    std::string in_use;
    KestroSendDlgItemMessage(page, TIME_BASE_LIST, CB_RESETCONTENT, 0, 0);
    for (const Time_base_choice &b : model_time_bases(time_page_model())) {
        // Time stands for "no time base chosen".
        if (chosen ? b.symbol == chosen : b.symbol == GV.time_base) in_use = b.name;
        KestroSendDlgItemMessage(page, TIME_BASE_LIST, CB_ADDSTRING, 0, (LPARAM)b.name.c_str());
    }
    if (in_use.empty()) {
        in_use = GGV.time_name ? GGV.time_name : "Time";
        KestroSendDlgItemMessage(page, TIME_BASE_LIST, CB_ADDSTRING, 0, (LPARAM)in_use.c_str());
    }
    // The list may sort its items: the one in use is found by its text.
    const LRESULT at = KestroSendDlgItemMessage(page, TIME_BASE_LIST, CB_FINDSTRINGEXACT, (WPARAM)-1,
                                                (LPARAM)in_use.c_str());
    KestroSendDlgItemMessage(page, TIME_BASE_LIST, CB_SETCURSEL, (WPARAM)at, 0);
}

void time_base_chosen(HWND page) {
    const std::string name =
        combo_item_text(page, TIME_BASE_LIST, (int)KestroSendDlgItemMessage(page, TIME_BASE_LIST, CB_GETCURSEL, 0, 0));
    for (const Time_base_choice &b : model_time_bases(time_page_model())) {
        if (b.name != name) continue;
        if (set_model_time_base(time_page_model(), b.symbol == GV.time_base ? 0 : b.symbol)) _show_globals(0);
        return;
    }
}

void write_times() {
    write_time(AXIS_START_EDIT, Tp.axis.axis_start);
    write_time(AXIS_END_EDIT, Tp.axis.axis_end);
    write_time(AXIS_CURRENT_EDIT, Tp.axis.axis_current);
}

void place_markers() {
    if (Tp.scaler) {
        RECT r{};
        KestroGetClientRect(Tp.scaler, &r);
        scaler_size(&Tp.geometry, r.right - r.left, r.bottom - r.top);
    }
    scaler_place(&Tp.geometry, Tp.axis);
}

// The axis changed on the page: keep it with the model and redraw.
void axis_changed() {
    store_time_axis(time_page_model(), Tp.axis);
    place_markers();
    if (Tp.scaler) KestroInvalidateRect(Tp.scaler, nullptr, 1);
    live_compare_axis_moved();
}

void time_page_command(HWND page, int id, int code) {
    switch (id) {
    case AXIS_END_EDIT:
    case AXIS_CURRENT_EDIT:
    case AXIS_START_EDIT:
        if (code != EN_CHANGE || Tp.quiet) return;
        if (time_axis_typed(&Tp.axis, id, time_axis_decode(dlg_text(page, id).c_str(), model_time_basis(time_page_model()))))
            axis_changed();
        return;
    case AXIS_END_MINUS:
    case AXIS_END_PLUS:
    case AXIS_CURRENT_MINUS:
    case AXIS_CURRENT_PLUS:
    case AXIS_START_MINUS:
    case AXIS_START_PLUS:
        if (!time_axis_step(&Tp.axis, id)) return;
        axis_changed();
        write_times();
        return;
    case AXIS_SPAN:
        time_axis_toggle_span(&Tp.axis);
        axis_changed();
        write_times();
        return;
    case TIME_BASE_LIST:
        if (code == CBN_SELCHANGE) time_base_chosen(page);
        return;
    case 737:
    case 738: {
        unsigned char bit = id == 737 ? 1 : 2;
        if (KestroIsDlgButtonChecked(page, id))
            EV.name_format[3] &= (unsigned char)~bit;
        else
            EV.name_format[3] |= bit;
        return;
    }
    default:
        return;
    }
}

void init_time_page(HWND page) {
    fill_time_bases(page);
    KestroCheckDlgButton(page, 1761, 0);
    KestroEnableWindow(KestroGetDlgItem(page, 1761), 0);  // no tool asks for a kept axis yet
    KestroCheckDlgButton(page, 737, !(EV.name_format[3] & 1));
    KestroCheckDlgButton(page, 738, !(EV.name_format[3] & 2));
    _show_globals(0);
}

void refresh_page(HWND page, bool active) {
    if (!page_is_stale(active)) return;
    fill_time_bases(page);
    _show_globals(0);
    Panel.changed = 0;
}

void paint_scaler(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return;
    const Scaler &g = Tp.geometry;
    int bottom = g.top + g.height;
    RECT client{};
    KestroGetClientRect(window, &client);
    HBRUSH paper = KestroCreateSolidBrush(KestroGetSysColor(COLOR_WINDOW));
    KestroFillRect(dc, &client, paper);
    KestroDeleteObject(paper);
    // The whole scale as a frame; the shown span filled in the selection
    // colour between two dark handles, so that the start and end markers
    // stand out from the span and the current time shows on it.
    KestroSelectObject(dc, KestroGetStockObject(NULL_BRUSH));
    KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
    KestroRectangle(dc, g.margin, g.top, g.width - g.margin + 1, bottom);
    HBRUSH span = KestroCreateSolidBrush(KestroGetSysColor(COLOR_HIGHLIGHT));
    RECT shown{g.start_x, g.top + 1, g.end_x + 1, bottom - 1};
    KestroFillRect(dc, &shown, span);
    KestroDeleteObject(span);
    HBRUSH handle = (HBRUSH)KestroGetStockObject(BLACK_BRUSH);
    RECT start{g.start_x - 1, g.top - 1 < 0 ? 0 : g.top - 1, g.start_x + 2, bottom + 1};
    RECT end{g.end_x - 1, start.top, g.end_x + 2, bottom + 1};
    KestroFillRect(dc, &start, handle);
    KestroFillRect(dc, &end, handle);
    // The current time: a cross on the strip and a box below it.
    int x = g.current_x, y = g.top + g.height / 2;
    HPEN marker = KestroCreatePen(0, 2, 0x0000E0);
    HGDIOBJ old = KestroSelectObject(dc, marker);
    KestroMoveToEx(dc, x - 3, y, nullptr);
    KestroLineTo(dc, x + 4, y);
    KestroMoveToEx(dc, x, y - 3, nullptr);
    KestroLineTo(dc, x, y + 4);
    KestroSelectObject(dc, KestroGetStockObject(NULL_BRUSH));
    KestroRectangle(dc, x - 3, bottom + 1, x + 4, bottom + 8);
    KestroSelectObject(dc, old);
    KestroSelectObject(dc, KestroGetStockObject(BLACK_BRUSH));
    KestroDeleteObject(marker);
    KestroEndPaint(window, &ps);
}

int time_mouse_x(LPARAM lparam) { return (int)(int16_t)(lparam & 0xFFFF); }
int time_mouse_y(LPARAM lparam) { return (int)(int16_t)((lparam >> 16) & 0xFFFF); }

LRESULT scale_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE:
        Tp.scaler = window;
        place_markers();
        return 0;
    case WM_SIZE:
    case WM_SETFONT:
        place_markers();
        return 0;
    case WM_PAINT:
        paint_scaler(window);
        return 0;
    case WM_LBUTTONDOWN:
        Tp.drag = scaler_hit(Tp.geometry, time_mouse_x(lparam), time_mouse_y(lparam));
        if (Tp.drag) KestroSetCapture(window);
        return 0;
    case WM_MOUSEMOVE:
        if (!Tp.drag || !(wparam & MK_LBUTTON)) return 0;
        Tp.drag = scaler_drag(&Tp.geometry, &Tp.axis, Tp.drag, time_mouse_x(lparam));
        store_time_axis(time_page_model(), Tp.axis);
        write_times();
        KestroInvalidateRect(window, nullptr, 1);
        return 0;
    case WM_LBUTTONUP:
        if (Tp.drag) {
            KestroReleaseCapture();
            // Drags move the axis step by step: the comparison follows at the end.
            live_compare_axis_moved();
        }
        Tp.drag = 0;
        return 0;
    case WM_DESTROY:
        if (Tp.scaler == window) Tp.scaler = nullptr;
        return 0;
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

}  // namespace

void register_scaler_class() {
    if (mw_find_class("kestro_scaler", nullptr)) return;
    tagKestroWNDCLASS record{};
    record.lpszClassName = "kestro_scaler";
    record.lpfnWndProc = scale_proc;
    record.hbrBackground = 6;  // the window colour
    KestroRegisterClass(&record);
}

void _show_globals(int snap) {
    Tp.axis = model_time_axis(time_page_model());
    place_markers();
    if (snap && Tp.geometry.width > 0) {
        scaler_snap(Tp.geometry, &Tp.axis);
        store_time_axis(time_page_model(), Tp.axis);
        place_markers();
    }
    if (Tp.scaler) KestroInvalidateRect(Tp.scaler, nullptr, 1);
    write_times();
}

LRESULT globals_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    static const Page_handlers handlers{init_time_page, refresh_page, time_page_command, &Tp.page};
    return page_message(handlers, page, message, wparam, lparam);
}
