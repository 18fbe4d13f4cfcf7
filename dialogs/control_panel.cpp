// The control panel window: its tab strip, page switching, layout, opening,
// hiding and scrolling a page's children. See control_panel.h.
#include "dialogs/control_panel.h"

#include <algorithm>

#include "dialogs/global_options.h"
#include "dialogs/time_axis.h"
#include "dialogs/window_dialogs.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "shell/window_positions.h"

Panel_state Panel;

const Control_def Control_pages[CONTROL_PAGES] = {
    {641, PAGE_VARIABLE, variable_proc}, {642, PAGE_TIME_AXIS, globals_proc}, {643, PAGE_SCALING, scaling_proc},
    {644, PAGE_RUNS, runs_sel_proc},     {645, PAGE_USER, user_proc},
};

namespace {

constexpr uint32_t TAB_STYLE = 0x56000200, TAB_EX_STYLE = 0x10000, GRIP_STYLE = 0x50000014;

RECT child_rect(HWND parent, int id, HWND *child) {
    RECT r{0, 0, 0, 0};
    *child = KestroGetDlgItem(parent, id);
    if (!*child) return r;
    KestroGetWindowRect(*child, &r);
    POINT origin{0, 0};
    KestroClientToScreen(parent, &origin);
    return RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
}

void hide_panel(HWND panel) {
    KestroShowWindow(panel, SW_HIDE);
    Panel.shown = false;
}

void make_tabs(HWND panel) {
    HWND tabs = KestroCreateWindowEx(TAB_EX_STYLE, "vtab_control", "", TAB_STYLE, 0, 0, 100, 100, panel, PANEL_TABS,
                                     nullptr, nullptr);
    if (!tabs) return;
    for (int i = 0; i < CONTROL_PAGES; i++) {
        TCITEM item{};
        item.mask = 3;
        item.iImage = -1;
        item.pszText = fsid2str(Control_pages[i].title_id);
        KestroSendMessage(tabs, TCM_INSERTITEM, (WPARAM)i, (LPARAM)&item);
    }
}

void init_panel(HWND panel) {
    if (!validate_dialogsize(panel, -1)) return;
    KestroEnableWindow(KestroGetDlgItem(panel, PANEL_DOCK), 0);
    Panel.dialog = panel;
    make_tabs(panel);
    control_resize_handler(panel);
    change_control_selection(panel, EV.control_page_index, 1);
}

void panel_command(HWND panel, int id) {
    switch (id) {
    case PANEL_SAVE:
        _preserve_current_options();
        break;
    case PANEL_CLOSE:
        hide_panel(panel);
        break;
    case PANEL_DOCK:
        if (KestroIsDlgButtonChecked(panel, PANEL_DOCK))
            EV.screen_opt2[0] |= 1;
        else
            EV.screen_opt2[0] &= (unsigned char)~1;
        v_error(6, "%s", fsid2str(680));
        break;
    default:
        break;
    }
}

void panel_notify(HWND panel, const NMHDR *header) {
    if (!header || header->idFrom != PANEL_TABS || header->code != TCN_SELCHANGE) return;
    int page = (int)KestroSendDlgItemMessage(panel, PANEL_TABS, TCM_GETCURSEL, 0, 0);
    if (page < 0 || page == EV.control_page_index) return;
    change_control_selection(panel, page, 0);
}

}  // namespace

void control_startup(int state, int x, int y, int w, int h) {
    if (state == -1) {
        if (!Panel.dialog) return;
        delete_subdialog(&Panel.page);
        KestroDestroyWindow(Panel.dialog);
        Panel = Panel_state();
        return;
    }
    if (!Panel.dialog) {
        register_scaler_class();
        HWND panel = create_dialog(CONTROL_TEMPLATE, control_proc, 1);
        if (!panel) return;
        Panel.dialog = panel;
        if (!KestroGetDlgItem(panel, PANEL_GRIP))
            KestroCreateWindowEx(0, "Scrollbar", "", GRIP_STYLE, 0, 0, 16, 16, panel, PANEL_GRIP, nullptr, nullptr);
        control_resize_handler(panel);
        if (x != -1) KestroSetWindowPos(panel, nullptr, x, y, w, h, SWP_NOZORDER);
    }
    if (state != 0) {
        Panel.shown = true;
        KestroShowWindow(Panel.dialog, SW_SHOW);
        control_resize_handler(Panel.dialog);
        KestroSetFocus(Panel.dialog);
    }
}

LRESULT control_proc(HWND panel, UINT message, WPARAM wparam, LPARAM lparam) {
    run_with_recover_point([&] {
        switch (message) {
        case WM_INITDIALOG:
            init_panel(panel);
            break;
        case WM_SIZE:
            control_resize_handler(panel);
            break;
        case WM_ACTIVATE:
            if (Panel.page) KestroSendMessage(Panel.page, WM_ACTIVATE, wparam, lparam);
            break;
        case WM_NOTIFY:
            panel_notify(panel, (const NMHDR *)lparam);
            break;
        case WM_COMMAND:
            panel_command(panel, (int)(wparam & 0xFFFF));
            break;
        case WM_SYSCOMMAND:
            if ((wparam & 0xFFF0) == SC_CLOSE) KestroSendMessage(panel, WM_COMMAND, PANEL_CLOSE, 0);
            break;
        default:
            break;
        }
    });
    return 0;
}

void change_control_selection(HWND panel, int page, int post) {
    if (page < 0 || page >= CONTROL_PAGES || !panel) return;
    EV.control_page_index = (unsigned char)page;
    Panel.subdialog = Control_pages[page].template_id;
    HWND tabs = KestroGetDlgItem(panel, PANEL_TABS);
    Panel.changed = 0;
    create_tab_page(Control_pages[page].template_id, Control_pages[page].page_proc, tabs, page, &Panel.page);
    if (post) KestroSendMessage(tabs, TCM_SETCURSEL, (WPARAM)page, 0);
    control_resize_handler(panel);
    if (Panel.page) KestroShowWindow(Panel.page, SW_SHOW);
}

void control_resize_handler(HWND panel) {
    RECT client;
    if (!KestroGetClientRect(panel, &client)) return;
    const int W = client.right - client.left, H = client.bottom - client.top;
    KestroInvalidateRect(panel, nullptr, 1);
    HWND child;
    int last_y = H;
    RECT r = child_rect(panel, PANEL_DOCK, &child);
    if (child) {
        last_y = H - (r.bottom - r.top) - 2;
        KestroSetWindowPos(child, nullptr, 2, last_y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    r = child_rect(panel, PANEL_GRIP, &child);
    if (child) KestroSetWindowPos(child, nullptr, W - (r.right - r.left), H - (r.bottom - r.top), 0, 0,
                                  SWP_NOSIZE | SWP_NOZORDER);
    r = child_rect(panel, PANEL_CLOSE, &child);
    if (child) {
        last_y = H - (r.bottom - r.top) - 2;
        KestroSetWindowPos(child, nullptr, W - (r.right - r.left) - 20, last_y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    r = child_rect(panel, PANEL_SAVE, &child);
    if (child) KestroSetWindowPos(child, nullptr, r.left, last_y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    HWND tabs = KestroGetDlgItem(panel, PANEL_TABS);
    if (!tabs) return;
    KestroSetWindowPos(tabs, nullptr, 2, 2, W - 4, std::max(last_y - 4, 0), SWP_NOZORDER);
    RECT area{0, 0, 0, 0};
    if (Panel.page && KestroSendMessage(tabs, TCM_ADJUSTRECT, 0, (LPARAM)&area))
        KestroSetWindowPos(Panel.page, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                           SWP_NOZORDER);
}

int dialog_scroll_handler(HWND window, int bar, int code, int position) {
    if (code < 0 || code > 5) return 0;
    int old = KestroGetScrollPos(window, bar);
    int minimum = 0, maximum = 0;
    KestroGetScrollRange(window, bar, &minimum, &maximum);
    RECT client{};
    KestroGetClientRect(window, &client);
    int extent = bar == SB_VERT ? client.bottom - client.top : client.right - client.left;
    int now = dialog_scroll_position(old, code, position, extent, minimum, maximum);
    if (now == old) return now;
    int shift = (old - now) * DIALOG_SCROLL_UNIT;
    POINT origin{0, 0};
    KestroClientToScreen(window, &origin);
    for (HWND child = KestroGetWindow(window, GW_CHILD); child; child = KestroGetWindow(child, GW_HWNDNEXT)) {
        RECT r;
        if (!KestroGetWindowRect(child, &r)) continue;
        int x = r.left - origin.x + (bar == SB_VERT ? 0 : shift);
        int y = r.top - origin.y + (bar == SB_VERT ? shift : 0);
        KestroSetWindowPos(child, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    KestroSetScrollPos(window, bar, now, 0);
    KestroInvalidateRect(window, nullptr, 1);
    KestroPostMessage(window, WM_COMMAND, 0, 0);
    return now;
}

bool control_panel_position(int *visible, int *x, int *y, int *w, int *h) {
    RECT r;
    if (!Panel.dialog || !KestroGetWindowRect(Panel.dialog, &r)) return false;
    *visible = Panel.shown;
    *x = r.left, *y = r.top, *w = r.right - r.left, *h = r.bottom - r.top;
    return true;
}

std::string dlg_text(HWND dialog, int id) {
    char buffer[512];
    int n = get_dlg_item_text(dialog, id, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? (size_t)n : 0);
}

void set_dlg_text_quiet(HWND dialog, int id, const std::string &text, bool *quiet) {
    bool saved = *quiet;
    *quiet = true;
    vwx_set_dlg_item_text(dialog, id, text.c_str());
    *quiet = saved;
}

namespace {

bool panel_row_position(int row, int *visible, int *x, int *y, int *w, int *h) {
    return row == 0 && control_panel_position(visible, x, y, w, h);
}

}  // namespace

void restore_control_panel() {
    set_window_position_source(panel_row_position);
    _read_window_positions([](int row, const Window_pos &p) {
        if (row == 0) control_startup(p.visible ? 1 : 0, p.left, p.top, p.width, p.height);
    });
}

LRESULT page_message(const Page_handlers &h, HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    run_with_recover_point([&] {
        switch (message) {
        case WM_INITDIALOG:
            if (h.tracked) *h.tracked = page;
            Panel.page = page;
            h.init(page);
            result = 1;
            break;
        case WM_ACTIVATE:
            if (h.activate) h.activate(page, wparam != 0);
            break;
        case WM_COMMAND:
            h.command(page, (int)(wparam & 0xFFFF), (int)(wparam >> 16));
            result = 1;
            break;
        case WM_HSCROLL:
        case WM_VSCROLL:
            dialog_scroll_handler(page, message == WM_VSCROLL, (int)(wparam & 0xFFFF), (int)(wparam >> 16));
            break;
        default:
            if (message == WM_DESTROY && h.tracked && *h.tracked == page) *h.tracked = nullptr;
            result = KestroDefWindowProc(page, message, wparam, lparam);
            break;
        }
    });
    return result;
}
