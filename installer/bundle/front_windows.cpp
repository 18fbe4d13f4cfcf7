// The front end's windows: readme and licence with their text, the target
// folder with its edit field; confirm runs the helper and reports.
#include "installer/bundle/front_windows.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "installer/bundle/bundle_files.h"
#include "installer/bundle/bundle_front.h"
#include "winapi/winapi_gdi.h"

namespace {

// Shows two texts and then a target-folder form as modal dialogs, one after another, all served by
// one dialog procedure. The driver sets Step before each window, and the procedure reads it to
// tell a confirm that merely moves on from one that starts the install. Cancelling sets Step to
// -1, which the driver looks at once the modal call has returned. Folder and Elevator are stored
// before the first window because reading the texts and installing depend on them.
int Step = -1;
HWND Current = nullptr;
std::string Folder, Elevator;

void window_alert(const std::string &message, bool success) {
    KestroMessageBox(KestroGetActiveWindow(), message.c_str(), front_alert_caption(success), front_alert_style(success));
}
// Never null, since set_front_alert puts window_alert in place of a null, so callers invoke it
// unchecked.
Front_alert_fn Alert = window_alert;

LRESULT front_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) return 1;
    // Escape and the frame's close box cancel, as the Cancel button does.
    const bool closing = message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE;
    if (message != WM_COMMAND && !closing) return KestroDefWindowProc(window, message, wparam, lparam);
    // WM_COMMAND carries the control's id in the low 16 bits of wparam and a notification code
    // above them, hence the mask.
    const int id = closing ? FRONT_CANCEL : (int)(wparam & 0xFFFF);
    if (id == FRONT_CANCEL || id == IDCANCEL) {
        Step = -1;
        KestroEndDialog(window, FRONT_CANCEL);
    } else if (id == FRONT_CONFIRM) {
        // Steps 0 and 1 have nothing to check, so confirming just ends the dialog; step 2 installs
        // first.
        if (Step < 2) {
            KestroEndDialog(window, FRONT_CONFIRM);
            return 0;
        }
        char text[4096];
        int n = get_dlg_item_text(window, FRONT_TARGET, text, sizeof text);
        // A count of zero or less becomes an empty target, which confirm_target answers with an
        // alert.
        Confirm_result r = confirm_target(std::string(text, n > 0 ? (size_t)n : 0), Folder, Elevator);
        // Both an empty alert and done false mean the helper gave no answer, for instance after
        // refused rights: nothing is shown and the window stays open for another try.
        if (!r.alert.empty()) Alert(r.alert, r.done);
        if (r.done) KestroEndDialog(window, FRONT_CONFIRM);
    }
    return 0;
}

// style holds only what is particular to a control, as run_window adds WS_CHILD and WS_VISIBLE.
// Labels that are never looked up take id -1.
struct Control {
    const char *cls;
    uint32_t style;
    const char *text;
    int id, x, y, width, height;
};

// One window in the middle of the screen: its controls, run modally.
int run_window(const char *title, const Control *controls, int count) {
    HWND w = vwin_create_empty_dialog(-1, nullptr, front_proc, WS_CAPTION | WS_SYSMENU | KS_TOP_FRAME, title, 115,
                                      72, 560, 420, 2);
    if (!w) return -1;
    vwin_set_client_size(w, 560, 420);  // the controls fill 560 by 420 inside the frame
    vwin_centre_on_screen(w);
    for (int i = 0; i < count; i++) {
        const Control &c = controls[i];
        vwin_add_dialog_element(w, c.cls, WS_CHILD | WS_VISIBLE | c.style, c.text, c.id, c.x, c.y, c.width,
                                c.height);
    }
    Current = w;
    KestroSetContainerWindow(w);  // the program's only window carries its timers and posts
    int result = vwin_dialog_box(w);
    // The container and Current are cleared before the window is destroyed, so neither is left
    // naming a dead window.
    KestroSetContainerWindow(nullptr);
    Current = nullptr;
    KestroDestroyWindow(w);
    return result;
}

int text_window(const char *title, const char *file, const char *confirm) {
    char *text = read_file_content_in(Folder, file);
    if (!text) {
        report_front_failure(Folder + file + " cannot be read: " + strerror(errno));
        return -1;
    }
    // The right edges line up at 12 + 536 = 462 + 86 = 548, leaving a margin of 12 in the 560 wide
    // client area.
    const Control controls[] = {
        {"Edit", WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, text, FRONT_TEXT, 12, 12, 536, 350},
        {"Button", BS_PUSHBUTTON, "Cancel", FRONT_CANCEL, 368, 378, 86, 30},
        {"Button", BS_DEFPUSHBUTTON, confirm, FRONT_CONFIRM, 462, 378, 86, 30},
    };
    int result = run_window(title, controls, 3);
    // The controls array points into text, so it is freed only after the window is gone.
    free(text);
    return result;
}

}  // namespace

const char *front_alert_caption(bool success) { return success ? "Kestro Install" : "Stop from Kestro Install"; }

unsigned front_alert_style(bool success) { return MB_OK | (success ? MB_ICONASTERISK : MB_ICONHAND); }

void report_front_failure(const std::string &message) {
    fprintf(stderr, "kesfront: %s\n", message.c_str());
    Alert(message, false);
}

Front_alert_fn set_front_alert(Front_alert_fn alert) {
    Front_alert_fn old = Alert;
    Alert = alert ? alert : window_alert;
    return old;
}

HWND front_current_window(int *step) {
    // Step keeps its last value between windows, so it is reported only while a window is up.
    if (step) *step = Current ? Step : -1;
    return Current;
}

int run_front_end(const std::string &folder, const std::string &elevator) {
    Folder = folder;
    Elevator = elevator;
    Step = 0;
    if (text_window("Kestro: Read Me", "readme.txt", "Continue") < 0) return -1;
    // Cancelling is told by Step, not by a negative result, so it needs this test of its own.
    if (Step == -1) return -1;
    Step = 1;
    if (text_window("Kestro: Licence", "license.txt", "Agree") < 0) return -1;
    if (Step == -1) return -1;
    Step = 2;
    const Control controls[] = {
        {"Static", SS_LEFT, "Kestro will be installed into the folder you name here. A Kestro.app already there is "
                            "replaced; you are asked for an administrator's password when the folder needs one.",
         -1, 12, 16, 536, 60},
        {"Static", SS_LEFT, "Install into:", -1, 12, 92, 120, 24},
        {"Edit", WS_BORDER | WS_TABSTOP, "/opt", FRONT_TARGET, 130, 88, 418, 30},
        {"Button", BS_PUSHBUTTON, "Cancel", FRONT_CANCEL, 368, 378, 86, 30},
        {"Button", BS_DEFPUSHBUTTON, "Install", FRONT_CONFIRM, 462, 378, 86, 30},
    };
    run_window("Kestro: Install Target", controls, 5);
    return Step == -1 ? -1 : 0;
}
