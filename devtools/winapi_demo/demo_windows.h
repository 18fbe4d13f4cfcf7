// The window-layer demonstration: a main frame with a menu bar, a child
// window with a scroll bar, a notebook, a scroll-bar control, a button that
// starts a worker job, and a modal dialog with each standard control, all
// built through the Kestro calls only. The demo program and the window tests
// share it; it records what its window procedures receive.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "winapi/winapi.h"

enum Demo_ids {
    ID_OPEN = 101, ID_DIALOG = 102, ID_DRAWING = 103, ID_PRINT = 104, ID_COPY = 201, ID_CHECKED = 202, ID_WINDOW_LIST = 564,
    ID_ABOUT = 518, ID_EXIT = 526,
    ID_RUN_JOB = 301, ID_STATUS = 302, ID_SCROLL = 303, ID_TABS = 304, ID_CHILD = 305,
    ID_LABEL = 10, ID_NAME = 11, ID_CHECK = 12, ID_RADIO_A = 13, ID_RADIO_B = 14, ID_LIST = 15, ID_COMBO = 16,
    ID_GROUP = 17,
};

struct Demo_message {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

struct Demo {
    HWND main_frame, frame, child, run_button, status, scroll, tabs;
    HMENU menu_bar;
    HWND dialog;                      // while the modal dialog runs
    int dialog_result = -1;
    int open_dialog_at_start = 0;     // the program's --dialog option
    int open_drawing_at_start = 0;    // the program's --drawing option
    std::atomic<bool> job_running{false};
    std::atomic<int> job_steps{0};
    bool closed = false;              // the frame's close finished
    bool job_done_before_close = false;
    int accept_documents = 1;         // what the open-document hook answers
    std::vector<std::string> documents;  // every document it was asked to open
    void (*idle_step)() = nullptr;    // run at every idle moment (tests drive modal runs so)
    std::mutex log_mutex;
    std::vector<Demo_message> log;    // every message the procedures got
};

extern Demo demo;

// The start-up hook: registers the classes and builds the windows; 1 when done.
int demo_win_main(intptr_t instance, int zero, const char *command_line);
void demo_set_hooks();
// Opens the modal dialog (returns its result when it ends).
int demo_run_dialog();
// Messages of one number the log holds for a window (NULL: any window).
std::vector<Demo_message> demo_messages(HWND window, UINT message);
void demo_clear_log();
// The drawing page: every drawing call on one DC; a window showing it; the
// page printed to a PDF file (1 when written).
void demo_draw_page(HDC dc);
HWND demo_open_drawing_page();
int demo_print_drawing(const char *path, int pages);
