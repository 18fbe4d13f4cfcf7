/*
 * Shows how a run is getting on in a small window with Pause and Stop buttons. A text is stored
 * under a lock, and the window's timer copies it to the label every 100 ms, so storing one sends
 * nothing to the window. The buttons only change the run's paused state and stop request, which
 * the run acts on by itself. progress_open builds the window once and reuses it until
 * progress_close, or its destruction, clears the handle.
 */
#include "dialogs/common/progress.h"

#include <algorithm>
#include <atomic>

#include <mutex>

#include "engine/run_results.h"
#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {

constexpr int TEXT_TIMER = 1;
constexpr int TEXT_TICK_MS = 100;
constexpr int MSG_STOP_LABEL = 2139, MSG_PAUSE_LABEL = 3931, MSG_CONTINUE_LABEL = 3932;
constexpr int STOP_KEEPING_RESULTS = 2;  // hold_save: stop and keep, without the question

// Opened and closed by the run's thread, asked after by the window thread.
std::atomic<HWND> Window{nullptr};
// Guards Text alone; Shown and Labelled_paused are used without it.
std::mutex Text_lock;
std::string Text;
// What the label says now, so that a tick with an unchanged text leaves the control alone.
std::string Shown;

// The Pause button says Continue while the run is paused, however it was.
bool Labelled_paused = false;
// Runs at each tick as well as after a click, so a pause set elsewhere reaches the label with the
// next tick.
void show_pause_label() {
    const bool paused = run_paused();
    if (!Window || paused == Labelled_paused) return;
    Labelled_paused = paused;
    vwx_set_dlg_item_text(Window, PROGRESS_PAUSE_BUTTON, fsid2str(paused ? MSG_CONTINUE_LABEL : MSG_PAUSE_LABEL));
}

void show_text() {
    show_pause_label();
    std::string now = progress_text();
    if (now == Shown || !Window) return;
    Shown = now;
    vwx_set_dlg_item_text(Window, PROGRESS_TEXT, now.c_str());
}

LRESULT progress_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_TIMER:
        if (wparam == TEXT_TIMER) show_text();
        return 0;
    case WM_COMMAND:
        // The low 16 bits of wparam are the control's id; the upper ones carry the notification
        // code.
        if ((wparam & 0xFFFF) == PROGRESS_STOP_BUTTON) progress_request_stop();
        if ((wparam & 0xFFFF) == PROGRESS_PAUSE_BUTTON) progress_pause(!progress_paused());
        return 0;
    case WM_SYSCOMMAND:
        // Closing the window while a run goes on stops the run, as Stop does.
        if ((wparam & 0xFFF0) == SC_CLOSE) {
            progress_request_stop();
            // Returning without the default handling leaves the window open; the run has only been
            // asked to end.
            return 0;
        }
        break;
    case WM_DESTROY:
        // progress_close clears the handle itself, so this serves a window destroyed in another
        // way.
        if (window == Window) Window = nullptr;
        return 0;
    default:
        break;
    }
    return KestroDefWindowProc(window, message, wparam, lparam);
}

bool register_class() {
    if (mw_find_class("Kestro_progress", nullptr)) return true;
    tagKestroWNDCLASS record{};
    record.lpszClassName = "Kestro_progress";
    record.lpfnWndProc = progress_proc;
    record.hbrBackground = 16;
    return KestroRegisterClass(&record) != 0;
}

}  // namespace

HWND progress_window() { return Window; }

void progress_set_text(const char *text) {
    std::lock_guard<std::mutex> hold(Text_lock);
    Text = text ? text : "";
}

std::string progress_text() {
    std::lock_guard<std::mutex> hold(Text_lock);
    return Text;
}

void progress_request_stop() {
    if (GV.running != 2) GV.stop_request = STOP_KEEPING_RESULTS;
}

void progress_pause(bool pause) {
    if (GV.running == 2) return;
    set_run_paused(pause);
    show_pause_label();
}

bool progress_paused() { return run_paused(); }

HWND progress_open(HWND owner, const char *title) {
    if (Window) {
        vwx_set_window_text(Window, title ? title : "");
        KestroShowWindow(Window, SW_SHOW);
        return Window;
    }
    if (!register_class()) return nullptr;
    // Centred over its owner, clear of the tools list at the owner's left.
    RECT r{0, 0, 340, 110};
    if (owner) KestroGetWindowRect(owner, &r);
    const int width = 340, height = 110;
    // An owner of 800 by 600 at (100, 50) gives x = 100 + 460 / 2 = 330 and y = 50 + 490 / 3 =
    // 213; one smaller than the window gives an offset of 0.
    const int x = r.left + std::max(0, (int)(r.right - r.left - width) / 2);
    const int y = r.top + std::max(0, (int)(r.bottom - r.top - height) / 3);
    Window = KestroCreateWindowEx(0, "Kestro_progress", title ? title : "", KS_TOOL_FRAME | WS_CAPTION | WS_SYSMENU,
                                  x, y, width, height, owner, 0, nullptr, nullptr);
    if (!Window) return nullptr;
    KestroCreateWindowEx(0, "Static", "", WS_CHILD | WS_VISIBLE | SS_LEFT, 12, 12, 316, 24, Window, PROGRESS_TEXT,
                         nullptr, nullptr);
    KestroCreateWindowEx(0, "Button", fsid2str(MSG_PAUSE_LABEL), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 80, 46, 80,
                         28, Window, PROGRESS_PAUSE_BUTTON, nullptr, nullptr);
    KestroCreateWindowEx(0, "Button", fsid2str(MSG_STOP_LABEL), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 180, 46, 80,
                         28, Window, PROGRESS_STOP_BUTTON, nullptr, nullptr);
    // A pause left from an earlier run must not hold the new one. The label state and Shown are
    // reset to match the fresh controls, since both are compared before a control is written.
    set_run_paused(false);
    Labelled_paused = false;
    Shown.clear();
    show_text();
    KestroSetTimer(Window, TEXT_TIMER, TEXT_TICK_MS, nullptr);
    KestroShowWindow(Window, SW_SHOW);
    return Window;
}

void progress_close() {
    HWND w = Window;
    if (!w) return;
    KestroKillTimer(w, TEXT_TIMER);
    // Cleared before the destroy, so that WM_DESTROY finds nothing left to clear; ending the pause
    // lets a waiting run go on without its window.
    Window = nullptr;
    set_run_paused(false);
    KestroDestroyWindow(w);
}
