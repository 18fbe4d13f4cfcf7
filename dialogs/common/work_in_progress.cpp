// The work-in-progress window. See work_in_progress.h.
#include "dialogs/common/work_in_progress.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "dialogs/common/colours_code_pages.h"
#include "dialogs/common/deferred_shows.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "winapi/winapi_gdi.h"

// Bits asking the UI thread for work; atomic because reports from other threads set
// MAIN_UPDATE_WIP here.
std::atomic<int> g_main_update_flags{0};

namespace {

// The wait for GV.wip_mutex allowed to a report; when it runs out, the report's text and code are
// both dropped and the work goes on.
constexpr int REPORT_LOCK_MS = 100;
constexpr int PAINT_LOCK_MS = 10;  // one try
// Twenty ticks of a sixtieth of a second.
constexpr DWORD POLL_QUIET_MS = 333;
constexpr UINT RECHECK_MS = 50;
constexpr int SPLASH_WIDTH = 512, SPLASH_HEIGHT = 256;
constexpr int KEY_CANCEL = 256 + 3, KEY_PERIOD = 190;
// The window manager names the splash and the progress window by the
// program's own name, as it does the main window.
constexpr const char *WIP_TITLE = "Kestro";

// Guarded by GV.wip_mutex.
Wip_queue Queue{};
std::string Lines[2];

// UI thread only.
HWND Owner, Wip_window, Stop_button;
// 0 while nothing is shown, WIP_SPLASH while the splash is up, 1 once a report has brought up the
// progress window.
int Wip_state;
bool Stop_shown;
// Tick count of the last poll that was not cut short by POLL_QUIET_MS.
DWORD Last_poll;
HCURSOR Saved_cursor;
bool Cursor_saved;
// Screen position where the left button went down; the release moves the window by the distance
// from it.
POINT Drag_from;
bool Dragging;

std::string format_text(const char *format, va_list args) {
    if (!format || !*format) return std::string();
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string text((size_t)n + 1, '\0');
    vsnprintf(&text[0], text.size(), format, args);
    text.resize((size_t)n);
    return text;
}

// Only the first call keeps the old cursor. At a second one the previous cursor is already the
// wait cursor, and saving that would leave restore_cursor with nothing else to bring back.
void set_wait_cursor() {
    HCURSOR previous = KestroSetCursor(Wip_window, KestroLoadCursor(nullptr, IDC_WAIT));
    if (!Cursor_saved) {
        Saved_cursor = previous;
        Cursor_saved = true;
    }
}

void restore_cursor() {
    HCURSOR back = Cursor_saved && Saved_cursor ? Saved_cursor : KestroLoadCursor(nullptr, IDC_ARROW);
    if (Wip_window) KestroSetCursor(Wip_window, back);
    Cursor_saved = false;
    Saved_cursor = nullptr;
}

void destroy_window() {
    // The globals are cleared before the destroy, so WM_DESTROY no longer knows the window and
    // leaves Wip_state alone: a caller that needs it at 0 sets it itself.
    HWND w = Wip_window;
    Wip_window = nullptr;
    Stop_button = nullptr;
    Stop_shown = false;
    if (w) KestroDestroyWindow(w);
}

bool make_splash() {
    int x = (KestroGetSystemMetrics(SM_CXFULLSCREEN) - SPLASH_WIDTH) / 2;
    int y = (KestroGetSystemMetrics(SM_CYFULLSCREEN) - SPLASH_HEIGHT) / 2;
    Wip_window = KestroCreateWindowEx(0, "Kestro_wip", WIP_TITLE, WS_POPUP | KS_TOP_FRAME, x, y, SPLASH_WIDTH, SPLASH_HEIGHT,
                                  Owner, 0, nullptr, nullptr);
    if (!Wip_window) return false;
    Wip_state = WIP_SPLASH;
    KestroShowWindow(Wip_window, SW_SHOW);
    return true;
}

// Measures at most chars characters, cut in the wide text so that no multi-byte character is
// split. Without a device context the size is 0 by 0, which the callers' minimum sizes make up
// for.
SIZE text_size(HWND window, const char *text, int chars) {
    SIZE size{0, 0};
    HDC dc = KestroGetDC(window);
    if (!dc) return size;
    std::wstring wide = wide_text(text);
    if ((int)wide.size() > chars) wide.resize((size_t)chars);
    KestroGetTextExtentPoint32(dc, wide.c_str(), (int)wide.size(), &size);
    KestroReleaseDC(window, dc);
    return size;
}

// The progress window, hidden: 25 by 8 character cells of the owner's
// font, centred over the owner, with the hidden Stop button.
bool make_progress_window() {
    SIZE cell = text_size(Owner, "W", 1);
    // A cell of 9 by 16 gives a window of 225 by 128; the minimums keep it at 200 by 96 or more,
    // also when the owner could not be measured.
    int width = 25 * std::max(cell.cx, 8), height = 8 * std::max(cell.cy, 12);
    RECT over{};
    if (!Owner || !KestroGetWindowRect(Owner, &over))
        over = RECT{0, 0, KestroGetSystemMetrics(SM_CXFULLSCREEN), KestroGetSystemMetrics(SM_CYFULLSCREEN)};
    int x = over.left + (over.right - over.left - width) / 2;
    int y = over.top + (over.bottom - over.top - height) / 2;
    Wip_window = KestroCreateWindowEx(0, "Kestro_wip", WIP_TITLE, WS_POPUP | WS_CLIPCHILDREN | KS_TOP_FRAME, x, y, width,
                                  height, Owner, 0, nullptr, nullptr);
    if (!Wip_window) return false;
    const char *stop = fsid2str(1931);
    // Only the first 4 characters count for the button's width: 40 pixels of text give 60, while
    // 30 would give 45 and are raised to 48.
    SIZE extent = text_size(Wip_window, stop, 4);
    int bw = std::max(extent.cx * 3 / 2, 48), bh = std::max(extent.cy * 3 / 2, 22);
    int frame = KestroGetSystemMetrics(SM_CYFRAME);
    Stop_button = KestroCreateWindowEx(0, "Button", stop, WS_CHILD, (width - bw) / 2, height - 2 * frame - bh - 4, bw,
                                       bh, Wip_window, WIP_STOP_COMMAND, nullptr, nullptr);
    Stop_shown = false;
    return true;
}

void show_stop(bool show) {
    if (!Stop_button || Stop_shown == show) return;
    KestroShowWindow(Stop_button, show ? SW_SHOW : SW_HIDE);
    Stop_shown = show;
}

void hide_window() {
    Wip_state = 0;
    if (Wip_window) KestroShowWindow(Wip_window, SW_HIDE);
    restore_cursor();
}

// Fills from (left, top) to (right, bottom), both edges included.
void fill_wip(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    HBRUSH brush = KestroCreateSolidBrush(colour);
    // FillRect leaves out the right and bottom edges, hence the added 1: 0 to 9 fills ten pixels.
    RECT r{left, top, right + 1, bottom + 1};
    KestroFillRect(dc, &r, brush);
    KestroDeleteObject(brush);
}

void paint_progress(HWND window, HDC dc) {
    RECT r{};
    KestroGetClientRect(window, &r);
    int w = r.right, h = r.bottom;
    std::string lines[2];
    bool copied = false;
    {
        // The lines are copied under the lock and drawn after its release, so a reporting thread
        // waits for the copy at most. When the lock is not had, the bands below are still filled
        // but stay without text in this paint.
        Mutex_hold hold(&GV.wip_mutex, PAINT_LOCK_MS);
        if (hold.held()) {
            lines[0] = Lines[0];
            lines[1] = Lines[1];
            copied = true;
        }
    }
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, KestroGetSysColor(COLOR_BTNTEXT));
    COLORREF face = KestroGetSysColor(COLOR_BTNFACE);
    // The bands touch, each an eighth of the height: at 128 pixels the first runs from 32 to 48
    // and the second from 48 to 64. Filling them first removes what a longer earlier text left
    // behind.
    fill_wip(dc, w / 5, h / 4, w, h / 4 + h / 8, face);
    fill_wip(dc, w / 5, 3 * h / 8, w, 3 * h / 8 + h / 8, face);
    if (!copied) return;
    text_out(dc, w / 5, h / 4, lines[0].c_str(), (int)lines[0].size());
    text_out(dc, w / 5, 3 * h / 8, lines[1].c_str(), (int)lines[1].size());
}

void paint_splash(HDC dc) {
    fill_wip(dc, 0, 0, SPLASH_WIDTH, SPLASH_HEIGHT, KestroGetSysColor(COLOR_WINDOW));
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, KestroGetSysColor(COLOR_WINDOWTEXT));
    char version[200];
    fill_version_info(version, sizeof version);
    text_out(dc, 150, 70, version, (int)strlen(version));
    const char *line = fsid2str(2347);
    // A line that still has this wording is not drawn.
    if (strcmp(line, "Splash translation information") != 0) text_out(dc, 100, 140, line, (int)strlen(line));
}

// 0 stands for an empty queue as well as for a lock that was not had; the codes then stay queued.
int newest_code() {
    Mutex_hold hold(&GV.wip_mutex, 0);
    return hold.held() && Queue.count ? Queue.codes[Queue.count - 1] : 0;
}

int queued_count() {
    Mutex_hold hold(&GV.wip_mutex, 0);
    return hold.held() ? Queue.count : 0;
}

void drain() {
    while (queued_count() > 0) {
        // Cleared before the call and not after it, because the call handles a single code and
        // sets the flag again when more are left.
        g_main_update_flags &= ~MAIN_UPDATE_WIP;
        mainthread_work_in_progress();
    }
}

// The start-up read may end while this thread sleeps with nothing to wake
// it: while the splash waits for the read, it looks again shortly.
uintptr_t Recheck_timer;
void recheck(HWND, UINT, WPARAM, LPARAM) {
    // The timer would repeat, so it is ended at its first tick; the poll below starts a new one if
    // the read still goes on. Recheck_timer thus keeps to one pending timer at most.
    KestroKillTimer(nullptr, Recheck_timer);
    Recheck_timer = 0;
    if (g_main_update_flags & MAIN_UPDATE_STARTING) work_in_progress(WIP_POLL, nullptr);
}
void recheck_soon() {
    if (!Recheck_timer && kestro_app_running()) Recheck_timer = KestroSetTimer(nullptr, 0, RECHECK_MS, recheck);
}

int poll() {
    DWORD now = KestroGetTickCount();
    int newest = newest_code();
    // Polls in quick succession only report the newest code. With the last one at 800, a poll at
    // 1000 returns a waiting positive code unhandled, and one at 1200 drains the queue. The first
    // test lets a poll through after the tick count has started over from 0.
    if (now >= Last_poll && now - Last_poll < POLL_QUIET_MS && newest > 0) return newest;
    Last_poll = now;
    if (g_main_update_flags & MAIN_UPDATE_STARTING) {
        // While workers are counted the start-up is not over: the flag stays set, the splash stays
        // up and a later look is arranged.
        if (GV.worker_count != 0) {
            if (g_main_update_flags & MAIN_UPDATE_WIP) drain();
            recheck_soon();
            return 0;
        }
        // This call queues the code but handles only the oldest one waiting, which may be another,
        // so the drain must follow to take the splash down. The flags are cleared last, which ends
        // the start-up branch for later polls.
        work_in_progress(WIP_SPLASH_OFF, nullptr);
        drain();
        show_window(nullptr, -1);
        g_main_update_flags &= ~(MAIN_UPDATE_WIP | MAIN_UPDATE_STARTING);
        return 0;
    }
    drain();
    return 0;
}

}  // namespace

// A repeat of the last code is dropped, and a full queue loses its oldest code so that the new one
// fits. 5, 5, 7 is kept as 5, 7, but 5, 7, 5 keeps all three, as only the last entry is compared.
void wip_queue_add(Wip_queue *q, int code) {
    if (q->count > 0 && q->codes[q->count - 1] == code) return;
    if (q->count >= WIP_QUEUE_MAX) {
        memmove(q->codes, q->codes + 1, sizeof(int) * (WIP_QUEUE_MAX - 1));
        q->count = WIP_QUEUE_MAX - 1;
    }
    q->codes[q->count++] = code;
}

int wip_queue_take(Wip_queue *q) {
    if (q->count <= 0) return 0;
    int code = q->codes[0];
    memmove(q->codes, q->codes + 1, sizeof(int) * (q->count - 1));
    q->count--;
    return code;
}

int wip_line_of(int code) { return code >= -1 && code <= 1 ? 1 : 2; }

int work_in_progress(int code, const char *format, ...) {
    // A poll never enters the queue, and off the UI thread it does nothing, since it works on
    // windows.
    if (code == WIP_POLL) return on_ui_thread() ? poll() : 0;
    va_list args;
    va_start(args, format);
    vwork_in_progress(code, format, args);
    va_end(args);
    return 0;
}

void vwork_in_progress(int code, const char *format, va_list args) {
    {
        Mutex_hold hold(&GV.wip_mutex, REPORT_LOCK_MS);
        if (!hold.held()) return;
        // A report without a text clears both lines; one with a text replaces its own line and
        // leaves the other as it was.
        if (!format || !*format) {
            Lines[0].clear();
            Lines[1].clear();
        } else {
            Lines[wip_line_of(code) - 1] = format_text(format, args);
        }
        wip_queue_add(&Queue, code);
    }
    // Here the window is painted before returning, so a report shows even when the UI thread is
    // busy and does not get back to its messages.
    if (on_ui_thread()) {
        mainthread_work_in_progress();
        if (Wip_window) {
            KestroInvalidateRect(Wip_window, nullptr, 1);
            KestroUpdateWindow(Wip_window);
        }
        return;
    }
    // Other threads touch no window. The flag is set before the wake is posted, so the woken
    // thread finds it.
    g_main_update_flags |= MAIN_UPDATE_WIP;
    if (Owner) KestroPostMessage(Owner, KM_WAKE, 1, 0);
}

void mainthread_work_in_progress() {
    int code = 0;
    {
        // The lock is released before any window call below, as those can lead to WM_PAINT, whose
        // handler takes the same lock.
        Mutex_hold hold(&GV.wip_mutex, 0);
        if (!hold.held()) {
            // The codes stay queued, and the flag asks for another pass.
            g_main_update_flags |= MAIN_UPDATE_WIP;
            return;
        }
        if (Queue.count) {
            code = wip_queue_take(&Queue);
            if (Queue.count) g_main_update_flags |= MAIN_UPDATE_WIP;
        }
    }
    // Without the window layer's application nothing can be shown.
    if (!kestro_app_running()) return;
    // These codes only hide or show the window and leave Wip_state as it is, so that a window
    // hidden this way can be brought back.
    if (code < -20) {
        if (Wip_window && Wip_state) {
            if (code == WIP_DIALOG_HIDE) {
                restore_cursor();
                KestroShowWindow(Wip_window, SW_HIDE);
            } else {
                KestroShowWindow(Wip_window, SW_SHOW);
            }
        }
        return;
    }
    if (code == WIP_SPLASH_OFF) {
        if (Wip_state == WIP_SPLASH) {
            // Before the destroy, because restore_cursor needs the window's handle to set the
            // cursor.
            restore_cursor();
            Wip_state = 0;
            destroy_window();
            return;
        }
        if (Wip_state == 0) return;
    }
    // While the splash is up, any other code that gets this far is used up without effect, though
    // its text stays in Lines.
    if (Wip_state == WIP_SPLASH) return;
    if (!Wip_window) {
        if (code == WIP_SPLASH) {
            if (!make_splash()) return;
            set_wait_cursor();
            KestroInvalidateRect(Wip_window, nullptr, 1);
            return;
        }
        if (!make_progress_window()) return;
    }
    // The window is hidden and kept, so the next report shows it again without building it.
    if (code == WIP_DONE) {
        if (!KestroIsWindowVisible(Wip_window)) return;
        if (Wip_state > 1) return;
        hide_window();
        return;
    }
    set_wait_cursor();
    if (!KestroIsWindowVisible(Wip_window)) KestroShowWindow(Wip_window, SW_SHOW);
    // Neither moved nor resized: with a null position and no SWP_NOZORDER, the window is only
    // raised to the top.
    KestroSetWindowPos(Wip_window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // The focus brings the stop keys to wip_proc. It is not taken while the left button is down,
    // so a press under way is not disturbed.
    if (!(KestroGetKeyState(VK_LBUTTON) & 0x8000)) KestroSetFocus(Wip_window);
    if (Wip_state > 1) {
        KestroInvalidateRect(Wip_window, nullptr, 1);
        KestroUpdateWindow(Wip_window);
        return;
    }
    // Negative codes offer the Stop button; 0 and above hide it.
    show_stop(code < 0);
    Wip_state = 1;
    KestroInvalidateRect(Wip_window, nullptr, 1);
}

LRESULT wip_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = KestroBeginPaint(window, &paint);
        if (dc) {
            if (Wip_state == WIP_SPLASH)
                paint_splash(dc);
            else
                paint_progress(window, dc);
        }
        KestroEndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND: {
        // The splash fills its whole area when it paints, so erasing it first would only add
        // flicker; 1 reports the background as done.
        if (Wip_state == WIP_SPLASH) return 1;
        RECT r{};
        KestroGetClientRect(window, &r);
        if (HDC dc = KestroGetDC(window)) {
            fill_wip(dc, 0, 0, r.right, r.bottom, KestroGetSysColor(COLOR_BTNFACE));
            KestroReleaseDC(window, dc);
        }
        return 1;
    }
    case WM_KEYDOWN:
        // The high bit of a key state is set while the key is down. Alt must be up, so Ctrl+Alt
        // combinations do not stop the work.
        if ((KestroGetKeyState(VK_CONTROL) & 0x8000) && !(KestroGetKeyState(VK_MENU) & 0x8000) &&
            (wparam == 'C' || wparam == KEY_PERIOD || wparam == '.' || wparam == KEY_CANCEL))
            GV.stop_request = 1;
        return 0;
    case WM_COMMAND:
        // A stop request of 1, unlike the 2 set by the progress window of a simulation, which
        // stops without a question.
        if ((wparam & 0xFFFF) == WIP_STOP_COMMAND) GV.stop_request = 1;
        return 0;
    case WM_LBUTTONDOWN:
        // The capture keeps mouse messages coming here when the pointer leaves the window, which
        // the release below depends on.
        KestroSetCapture(window);
        KestroGetCursorPos(&Drag_from);
        Dragging = true;
        return 0;
    case WM_LBUTTONUP:
        if (Dragging && KestroGetCapture() == window) {
            KestroReleaseCapture();
            POINT now{};
            KestroGetCursorPos(&now);
            RECT r{};
            KestroGetWindowRect(window, &r);
            POINT inside = now;
            KestroScreenToClient(window, &inside);
            RECT client{};
            KestroGetClientRect(window, &client);
            bool outside = inside.x < 0 || inside.y < 0 || inside.x >= client.right || inside.y >= client.bottom;
            // A release inside the client area leaves the window in place. Pressed at (100, 100)
            // and released outside at (400, 250), it moves by 300 and 150.
            if (outside)
                KestroSetWindowPos(window, nullptr, r.left + now.x - Drag_from.x, r.top + now.y - Drag_from.y, 0, 0,
                                   SWP_NOSIZE | SWP_NOZORDER);
        }
        Dragging = false;
        return 0;
    case WM_DESTROY:
        // destroy_window has already cleared the handle, so this resets the state for a window
        // destroyed in another way.
        if (window == Wip_window) {
            Wip_window = nullptr;
            Stop_button = nullptr;
            Stop_shown = false;
            Wip_state = 0;
        }
        return 0;
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

void set_wip_owner(HWND owner) { Owner = owner; }
HWND wip_window() { return Wip_window; }
int wip_state() { return Wip_state; }
HWND wip_stop_button() { return Stop_button; }
bool wip_stop_shown() { return Stop_shown; }

std::string wip_line(int line) {
    Mutex_hold hold(&GV.wip_mutex, REPORT_LOCK_MS);
    // A line number other than 1 or 2 gives an empty text, as does a lock that was not had.
    return hold.held() && (line == 1 || line == 2) ? Lines[line - 1] : std::string();
}

void wip_destroy() {
    if (Wip_window) restore_cursor();
    destroy_window();
    Wip_state = 0;
    // With no owner, reports from other threads still set their flag but post no wake.
    Owner = nullptr;
    Mutex_hold hold(&GV.wip_mutex, REPORT_LOCK_MS);
    Queue = Wip_queue{};
    Lines[0].clear();
    Lines[1].clear();
}
