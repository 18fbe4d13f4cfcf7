// Test support: answers the run options dialog that a run from the menu
// shows, as a click on one of its buttons would (IDOK runs with the options
// as they stand, IDCANCEL runs nothing), every time it comes up while the
// answerer lives. The dialog is modal, so the answer comes from a timer
// that runs inside the dialog's own loop.
#pragma once

#include <wx/timer.h>

#include <functional>

#include "dialogs/run_options.h"
#include "winapi/winapi.h"

class Run_options_answer {
public:
    explicit Run_options_answer(int button = IDOK) : button_(button) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent &) { tick(); });
        timer_.Start(100);
    }
    ~Run_options_answer() { timer_.Stop(); }
    void set_button(int button) { button_ = button; }
    // Called with the dialog once it shows, before the button is pressed.
    void set_before(std::function<void(HWND)> before) { before_ = std::move(before); }
    int shown() const { return shown_; }

private:
    void tick() {
        HWND d = run_options_dialog_window();
        if (!d) {
            answered_ = nullptr;
            return;
        }
        if (d == answered_ || !KestroIsWindowVisible(d)) return;
        answered_ = d;
        shown_++;
        if (before_) before_(d);
        KestroPostMessage(d, WM_COMMAND, (WPARAM)button_, (LPARAM)KestroGetDlgItem(d, button_));
    }
    wxTimer timer_;
    int button_;
    int shown_ = 0;
    HWND answered_ = nullptr;
    std::function<void(HWND)> before_;
};
