// The window-layer demonstration (see demo_windows.h).
#include "devtools/winapi_demo/demo_windows.h"

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <thread>

// Static storage leaves the handles null until their windows exist, so a test such as the one for
// an open dialog works from the start.
Demo demo;

namespace {

// The parameters are stored as raw numbers. One that carried a pointer may be stale by the time
// the log is read, so it should be compared, not followed.
void note(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    std::lock_guard<std::mutex> lock(demo.log_mutex);
    demo.log.push_back(Demo_message{window, message, wparam, lparam});
}

// Acts as the log's filter: messages not listed, such as WM_PAINT, leave no entry, and
// demo_messages finds nothing for them. A test that looks for another message needs it added here.
bool is_input_or_command(UINT message) {
    return message == WM_COMMAND || message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR ||
           message == WM_VSCROLL || message == WM_HSCROLL || message == WM_TIMER || message == WM_NOTIFY ||
           message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_CREATE ||
           message == WM_DESTROY || message == WM_INITDIALOG || message == WM_SYSCOMMAND;
}

// The worker job: sets the status text from its own thread, step by step.
void run_job() {
    // Set before the thread starts, so that a close arriving right after the command already sees
    // a running job and waits for it.
    demo.job_running = true;
    demo.job_steps = 0;
    std::thread([] {
        for (int i = 1; i <= 15; i++) {
            char text[32];
            snprintf(text, sizeof text, "step %d", i);
            vwx_set_window_text(demo.status, text);
            // Counted after the text call has returned, so a reader that sees step 3 knows the
            // call for "step 3" is done. Fifteen steps with 20 ms pauses keep the job busy for at
            // least 300 ms.
            demo.job_steps = i;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        demo.job_running = false;
    }).detach();
}

// The condition close_frame waits on: 1 ends the wait, 0 continues it.
int job_finished(void *) { return demo.job_running ? 0 : 1; }

void close_frame() {
    // Closing waits for a running job, serving its window calls meanwhile.
    kestro_wait_serving(job_finished, nullptr, 20000);
    // Read afresh after the wait, so it tells whether the job had really ended by then.
    demo.job_done_before_close = !demo.job_running;
    // The timer, container setting and menu are released while the frame still exists. The closed
    // flag comes last, so whoever sees it set finds the whole shutdown done.
    KestroKillTimer(demo.frame, 1);
    KestroSetContainerWindow(nullptr);
    KestroDestroyMenu(demo.menu_bar);
    demo.menu_bar = nullptr;
    KestroDestroyWindow(demo.main_frame);
    demo.closed = true;
}

// Serves both the main frame and the visible frame. Logging comes before handling, so even the
// command that closes the window is on record.
LRESULT frame_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (is_input_or_command(message)) note(window, message, wparam, lparam);
    switch (message) {
    case WM_COMMAND:
        // The command id is in the low 16 bits, and a control puts its notification code above
        // them: 0x0300012D still yields 0x12D = 301, ID_RUN_JOB.
        switch (wparam & 0xFFFF) {
        // Posted instead of called, so the menu command returns before the modal run begins. The
        // start option posts the same message.
        case ID_DIALOG: KestroPostMessage(window, WM_USER + 1, 0, 0); return 0;
        case ID_RUN_JOB: run_job(); return 0;
        case ID_DRAWING: demo_open_drawing_page(); return 0;
        case ID_PRINT: demo_print_drawing("kestro-drawing.pdf", 2); return 0;
        case ID_CHECKED: {
            // Starts true to match the MF_CHECKED given to this item in build_menus, so the first
            // choice removes the mark. The two must change together.
            static bool on = true;
            on = !on;
            KestroCheckMenuItem(demo.menu_bar, ID_CHECKED, on ? MF_CHECKED : 0);
            return 0;
        }
        case ID_EXIT: close_frame(); return 0;
        }
        return 0;
    case WM_USER + 1:
        demo_run_dialog();
        return 0;
    case WM_SYSCOMMAND:
        if (wparam == SC_CLOSE) close_frame();
        return 0;
    case WM_VSCROLL: {
        int code = (int)(wparam & 0xFFFF);
        // The message itself moves nothing; the new position has to be set here. Line steps change
        // it by one, and other scroll codes leave it alone.
        int pos = KestroGetScrollPos(demo.scroll, SB_CTL);
        if (code == SB_LINEDOWN) KestroSetScrollPos(demo.scroll, SB_CTL, pos + 1, 1);
        if (code == SB_LINEUP) KestroSetScrollPos(demo.scroll, SB_CTL, pos - 1, 1);
        return 0;
    }
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

LRESULT child_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (is_input_or_command(message)) note(window, message, wparam, lparam);
    return KestroDefWindowProc(window, message, wparam, lparam);
}

// Follows the dialog convention: 1 means handled and 0 leaves the message to the dialog's default
// handling, so there is no call to KestroDefWindowProc.
LRESULT dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (is_input_or_command(message)) note(dialog, message, wparam, lparam);
    switch (message) {
    case WM_INITDIALOG:
        // Filling the lists needs the controls in place, which is why demo_run_dialog adds the
        // elements before it runs the dialog.
        for (const char *t : {"Level", "Rate", "Auxiliary", "Constant"})
            KestroSendDlgItemMessage(dialog, ID_LIST, LB_ADDSTRING, 0, (LPARAM)t);
        for (const char *t : {"Euler", "RK4 auto", "RK2 fixed", "Difference"})
            KestroSendDlgItemMessage(dialog, ID_COMBO, CB_ADDSTRING, 0, (LPARAM)t);
        // Selections count from zero: 1 picks "RK4 auto" in the combo box and 0 picks "Level" in
        // the list.
        KestroSendDlgItemMessage(dialog, ID_COMBO, CB_SETCURSEL, 1, 0);
        KestroSendDlgItemMessage(dialog, ID_LIST, LB_SETCURSEL, 0, 0);
        KestroCheckDlgButton(dialog, ID_RADIO_A, 1);
        vwx_set_dlg_item_text(dialog, ID_NAME, "Population");
        return 1;
    case WM_COMMAND:
        if ((wparam & 0xFFFF) == IDOK || (wparam & 0xFFFF) == IDCANCEL) {
            // The button's id becomes the dialog's result. The window itself is destroyed later,
            // by demo_run_dialog.
            KestroEndDialog(dialog, (int)(wparam & 0xFFFF));
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// A failed registration is not reported here; for the two frames it shows as a null window, which
// demo_win_main checks.
void register_class(const char *name, WNDPROC proc) {
    tagKestroWNDCLASS c{};
    c.lpszClassName = name;
    c.lpfnWndProc = proc;
    c.hbrBackground = 16;
    KestroRegisterClass(&c);
}

// The bar takes over the popups attached to it, so its handle is the one kept, and destroying it
// in close_frame releases them too.
HMENU build_menus() {
    HMENU bar = KestroCreateMenu(1);
    HMENU file = KestroCreatePopupMenu(), edit = KestroCreatePopupMenu(), windows = KestroCreatePopupMenu(),
          help = KestroCreatePopupMenu();
    vwx_append_menu(file, 0, ID_OPEN, "&Open...\tCtrl+O");
    vwx_append_menu(file, 0, ID_DIALOG, "&Settings...");
    vwx_append_menu(file, 0, ID_DRAWING, "&Drawing page");
    vwx_append_menu(file, 0, ID_PRINT, "&Print drawing to kestro-drawing.pdf");
    vwx_append_menu(file, MF_SEPARATOR, 0, nullptr);
    vwx_append_menu(file, 0, ID_EXIT, "E&xit");
    vwx_append_menu(edit, MF_GRAYED, ID_COPY, "&Copy");
    vwx_append_menu(edit, MF_CHECKED, ID_CHECKED, "Show &grid");
    vwx_append_menu(windows, 0, ID_WINDOW_LIST, "Workbench");
    vwx_append_menu(help, 0, ID_ABOUT, "&About Kestro");
    vwx_append_menu(bar, MF_POPUP, (uintptr_t)file, "&File");
    vwx_append_menu(bar, MF_POPUP, (uintptr_t)edit, "&Edit");
    vwx_append_menu(bar, MF_POPUP, (uintptr_t)windows, "&Window");
    vwx_append_menu(bar, MF_POPUP, (uintptr_t)help, "&Help");
    return bar;
}

}  // namespace

int demo_win_main(intptr_t, int, const char *) {
    register_class("Kestro_demo_main", frame_proc);
    register_class("Kestro_demo_frame", frame_proc);
    register_class("Kestro_demo_child", child_proc);
    demo.main_frame = KestroCreateWindowEx(0, "Kestro_demo_main", "Kestro", KS_MAIN_FRAME, 0, 0, 10, 10, nullptr, 0,
                                           nullptr, nullptr);
    demo.frame = KestroCreateWindowEx(0, "Kestro_demo_frame", "Kestro window layer",
                                      KS_TOP_FRAME | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX |
                                          WS_MAXIMIZEBOX,
                                      40, 40, 640, 420, demo.main_frame, 0, nullptr, nullptr);
    // Without both frames the start reports 0, before any menu, control or timer is made.
    if (!demo.main_frame || !demo.frame) return 0;
    KestroSetContainerWindow(demo.frame);
    demo.menu_bar = build_menus();
    vwx_set_menu(demo.frame, demo.menu_bar);
    vwx_set_menu_raw(demo.frame);

    demo.child = KestroCreateWindowEx(0, "Kestro_demo_child", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 10,
                                      10, 280, 200, demo.frame, ID_CHILD, nullptr, nullptr);
    vwx_set_scrollbar(demo.child, SB_VERT, 0, 10, 0, 100, 1);
    demo.tabs = KestroCreateWindowEx(0, "vtab_control", "", WS_CHILD | WS_VISIBLE, 300, 10, 320, 200, demo.frame,
                                     ID_TABS, nullptr, nullptr);
    for (const char *label : {"Model", "Run", "Results"}) {
        TCITEM item{};
        item.pszText = label;
        // The index is chosen to lie at or past the end, which appends the tab. With no selection
        // it is -1 + 3 = 2, and at most two tabs exist when one is inserted, so the labels keep
        // their order.
        KestroSendMessage(demo.tabs, TCM_INSERTITEM, (WPARAM)KestroSendMessage(demo.tabs, TCM_GETCURSEL, 0, 0) + 3,
                          (LPARAM)&item);
    }
    KestroSendMessage(demo.tabs, TCM_SETCURSEL, 0, 0);
    demo.scroll = KestroCreateWindowEx(0, "Scrollbar", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 300, 220, 18, 120,
                                       demo.frame, ID_SCROLL, nullptr, nullptr);
    vwx_set_scrollbar(demo.scroll, SB_CTL, 0, 1, -5, 50, 1);
    demo.run_button = KestroCreateWindowEx(0, "Button", "Run job", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 230,
                                           100, 30, demo.frame, ID_RUN_JOB, nullptr, nullptr);
    demo.status = KestroCreateWindowEx(0, "Edit", "ready", WS_CHILD | WS_VISIBLE | WS_BORDER, 120, 230, 160, 28,
                                       demo.frame, ID_STATUS, nullptr, nullptr);
    // With no callback, the ticks reach frame_proc as WM_TIMER and are logged. Timer id 1 is the
    // one close_frame kills.
    KestroSetTimer(demo.frame, 1, 200, nullptr);
    KestroShowWindow(demo.main_frame, SW_SHOW);
    KestroShowWindow(demo.frame, SW_SHOW);
    // Posted messages wait until the start has returned and messages are being dispatched; a
    // direct call would hold the start inside the modal run.
    if (demo.open_dialog_at_start) KestroPostMessage(demo.frame, WM_USER + 1, 0, 0);
    if (demo.open_drawing_at_start) KestroPostMessage(demo.frame, WM_COMMAND, ID_DRAWING, 0);
    return 1;
}

int demo_run_dialog() {
    HWND d = vwin_create_empty_dialog(-1, demo.frame, dialog_proc, WS_CAPTION | WS_SYSMENU,
                                      "Simulation settings", 120, 100, 400, 330, 2);
    // -1 tells a dialog that could not be created from one that ended with a button's id; the
    // stored result keeps its earlier value.
    if (!d) return -1;
    struct {
        const char *cls;
        uint32_t style;
        const char *text;
        int id, x, y, w, h;
    } items[] = {
        {"Static", SS_LEFT, "Run name:", ID_LABEL, 12, 16, 80, 20},
        {"Edit", WS_BORDER, "", ID_NAME, 100, 12, 280, 26},
        {"Button", BS_GROUPBOX | WS_GROUP, "Method", ID_GROUP, 12, 48, 180, 90},
        {"Button", BS_AUTORADIOBUTTON, "Euler", ID_RADIO_A, 24, 72, 150, 24},
        {"Button", BS_AUTORADIOBUTTON, "Runge-Kutta", ID_RADIO_B, 24, 100, 150, 24},
        {"Button", BS_AUTOCHECKBOX, "Save every step", ID_CHECK, 210, 52, 170, 24},
        {"Combobox", CBS_DROPDOWNLIST, "", ID_COMBO, 210, 84, 170, 30},
        {"Listbox", WS_VSCROLL | WS_BORDER, "", ID_LIST, 12, 150, 370, 100},
        {"Button", BS_DEFPUSHBUTTON, "OK", IDOK, 196, 270, 86, 30},
        {"Button", BS_PUSHBUTTON, "Cancel", IDCANCEL, 296, 270, 86, 30},
    };
    // The table order matters: the group box carries WS_GROUP and the radio buttons follow it,
    // which places both in one group where choosing one clears the other.
    for (const auto &i : items)
        vwin_add_dialog_element(d, i.cls, WS_CHILD | WS_VISIBLE | i.style, i.text, i.id, i.x, i.y, i.w, i.h);
    // The handle is published just for the run, so that a timer or idle step can end the dialog.
    // It is cleared before the window is destroyed, so nobody picks up a dead handle.
    demo.dialog = d;
    demo.dialog_result = vwin_dialog_box(d);
    demo.dialog = nullptr;
    KestroDestroyWindow(d);
    return demo.dialog_result;
}

namespace {
LRESULT demo_process_message(WinMessage *m) { return KestroDispatchMessage(m); }
int demo_open_file(const char *path) {
    // The path is recorded even when the answer is a refusal, so a test can check both.
    demo.documents.push_back(path);
    return demo.accept_documents;
}
void demo_maintain() {
    if (demo.idle_step) demo.idle_step();
}
}  // namespace

void demo_set_hooks() {
    Kestro_app_hooks hooks{};
    hooks.win_main = demo_win_main;
    hooks.process_message = demo_process_message;
    hooks.maintain = demo_maintain;
    hooks.open_model_file = demo_open_file;
    kestro_set_app_hooks(&hooks);
}

// Returns copies in order of arrival, so the caller can go through them without the lock while new
// messages are logged.
std::vector<Demo_message> demo_messages(HWND window, UINT message) {
    std::lock_guard<std::mutex> lock(demo.log_mutex);
    std::vector<Demo_message> out;
    for (const Demo_message &m : demo.log)
        if (m.message == message && (!window || m.window == window)) out.push_back(m);
    return out;
}

void demo_clear_log() {
    // Takes the same lock as note, so clearing cannot collide with a message being added or a
    // search in progress.
    std::lock_guard<std::mutex> lock(demo.log_mutex);
    demo.log.clear();
}
