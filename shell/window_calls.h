// Window calls from worker threads: on the UI thread each wrapper makes its
// call directly; on any other thread it packs the call into a request, hands
// it to the UI thread through one of four slots, wakes the main window
// (message 1026 for dialogs and message boxes, 1025 otherwise) and waits
// for the result. No wait is without an end: a slot is had within 250 ms
// or not at all, a request the UI thread has not taken up in time is
// withdrawn, and shutting down releases every waiter with 0.
//
// Deferred repaints travel as message 1027 with an InvalidateRequest that
// the main window frees.
#pragma once

#include <stdint.h>

#include <functional>
#include <initializer_list>

#include "winapi/winapi.h"

enum Window_call_op {
    CW_CREATE_WINDOW = 0, CW_DIALOG_BOX = 1, CW_MESSAGE_BOX = 4, CW_DESTROY_WINDOW = 5, CW_INVALIDATE = 7,
    CW_SET_TIMER = 8, CW_KILL_TIMER = 9, CW_SET_FOCUS = 11, CW_UPDATE_WINDOW = 13, CW_SHOW_WINDOW = 14,
    CW_APPEND_MENU = 15, CW_INSERT_MENU = 16, CW_MODIFY_MENU = 17, CW_REMOVE_MENU = 18, CW_SET_MENU = 19,
    CW_SET_DLG_ITEM_TEXT = 20, CW_SET_WINDOW_FOCUS = 27, CW_ENABLE_MENU_ITEM = 41, CW_DESTROY_MENU = 42,
    CW_RUN_LISTS = 43, CW_DLG_ITEM_MESSAGE = 53, CW_SIM_PHASE = 54, CW_RUN_TASK = 55, CW_CALL = 56, CW_LAST_OP = 57,
};
constexpr int WINDOW_CALL_SLOTS = 4;
constexpr int WINDOW_CALL_WORDS = 12;

// A request: the op and its arguments, one pointer-sized word each.
struct WindowCallRequest {
    uint32_t op;
    intptr_t words[WINDOW_CALL_WORDS];
};

// Worker side: the call's result, or 0 when no slot could be had, the UI
// thread did not take the request up in time, or the program is closing.
// *taken_up (when given) says whether the UI thread took it up all the same.
intptr_t _cw_indirect(WindowCallRequest *request, bool *taken_up = nullptr);
// The op made directly on the UI thread, through a slot elsewhere.
intptr_t window_call(int op, std::initializer_list<intptr_t> words);
// Runs task on the UI thread and waits for it: at once there, handed over
// from any other thread. Where nothing can take it over (no main window,
// the program closing, the UI thread not taking it up in time) it runs on
// the calling thread, as it would without windows.
void run_on_window_thread(const std::function<void()> &task);
// How long a handed-over request may wait to be taken up (ms).
void set_window_call_timeout(int ms);

// UI thread: true while requests wait; the server pass runs them all.
bool window_calls_pending();
// How many of the slots requests hold now (waiting or being run).
int window_call_slots_taken();
int serve_window_calls();
// Opens the hand-over (start-up) and closes it, releasing every waiter
// (shutdown).
void window_calls_open();
void window_calls_close();

// A function of the caller run on the UI thread with its argument: its
// result (0 when the hand-over failed).
typedef intptr_t (*Ui_function)(intptr_t argument);
intptr_t ui_call(Ui_function function, intptr_t argument);

// The wrappers.
HWND create_window_ex(uint32_t ex_style, const char *class_name, const char *window_name, uint32_t style, int x,
                      int y, int width, int height, HWND parent, intptr_t menu, HINSTANCE instance, void *param);
int cw_message_box(const char *text, const char *caption, unsigned style);
// The dialog's result; 0 also when the hand-over failed.
int cw_dialog_box(int template_number, HWND owner, WNDPROC procedure, int subdialogs);
// On the UI thread with an erase code other than 2: at once. Otherwise
// message 1027 carries an InvalidateRequest to the main window. 1.
int invalidate_rect(HWND window, const RECT *rect, int erase);

struct InvalidateRequest {
    uint32_t op;  // 7
    HWND window;
    RECT rect;
    uint8_t has_rect;
    int8_t erase;
};
// The main window's side of 1027: with a nonzero wparam the repaint is
// made; the request is freed in any case.
LRESULT run_invalidate_request(WPARAM wparam, LPARAM lparam);
// Hands the message-box hook of the dialogs to the slots off the UI thread.
void route_message_boxes_through_window_calls();
// Lets the line reader ask the user for a text file's code page (at its
// first byte of 0x80 or above, where the caller allows the question): the
// list of code pages shows on the UI thread whichever thread reads.
void install_code_page_question();
