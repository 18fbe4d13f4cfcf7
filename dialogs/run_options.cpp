// The run options dialog. See run_options.h.
#include "dialogs/run_options.h"

#include <stdio.h>
#include <stdlib.h>

#include "dialogs/control_panel.h"
#include "dialogs/window_dialogs.h"
#include "runtime/errors.h"
#include "shell/run_plan.h"

namespace {

// Asks for the options of a run in a dialog and hands them back through the caller's Run_options.
// run_options_dialog puts the pointer and the question into the shared Run_state before it opens
// the dialog, because the dialog procedure takes them from there. On OK the procedure passes the
// fields to run_options_from_fields, which checks them without touching any window. There is a
// single Run_state, so only one such dialog can be open at a time.
constexpr int TEMPLATE_RUN_OPTIONS = 258;
constexpr int QUESTION = 515, NOTE = 516, KALMAN = 1674, STREAM = 1675, REPORT = 1676, STEPS = 1677;
constexpr int MSG_STEPS_WANTED = 3615, MSG_QUESTION = 3930;

struct Dialog_state {
    // Belongs to the caller and must outlive the dialog; it is read as the dialog opens and
    // written on OK.
    Run_options *options = nullptr;
    std::string question;
    HWND window = nullptr;
};
Dialog_state Run_state;

LRESULT run_options_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        Run_state.window = dialog;
        const Run_options &o = *Run_state.options;
        vwx_set_dlg_item_text(dialog, QUESTION, Run_state.question.c_str());
        KestroCheckDlgButton(dialog, KALMAN, o.kalman);
        KestroCheckDlgButton(dialog, STREAM, o.stream);
        KestroCheckDlgButton(dialog, REPORT, o.report_steps > 0);
        vwx_set_dlg_item_text(dialog, STEPS, std::to_string(o.report_steps > 0 ? o.report_steps : 1).c_str());
        return 1;
    }
    if (message != WM_COMMAND) return KestroDefWindowProc(dialog, message, wparam, lparam);
    switch ((int)(wparam & 0xFFFF)) {
    case IDOK: {
        // The fields are read into a separate value, so a refused entry leaves the caller's
        // options as they were.
        Run_options chosen;
        const int refusal =
            run_options_from_fields(KestroIsDlgButtonChecked(dialog, KALMAN) != 0,
                                    KestroIsDlgButtonChecked(dialog, STREAM) != 0,
                                    KestroIsDlgButtonChecked(dialog, REPORT) != 0, dlg_text(dialog, STEPS), &chosen);
        if (refusal) {
            // The reason is shown in the dialog, which stays open for another try.
            vwx_set_dlg_item_text(dialog, NOTE, fsid2str(refusal));
            return 1;
        }
        *Run_state.options = chosen;
        KestroEndDialog(dialog, 1);
        return 1;
    }
    case IDCANCEL:
        KestroEndDialog(dialog, 0);
        return 1;
    case STEPS:
        // Typing a number of steps asks for the report.
        if ((int)(wparam >> 16) == EN_CHANGE && !dlg_text(dialog, STEPS).empty())
            KestroCheckDlgButton(dialog, REPORT, 1);
        return 1;
    default:
        return 1;
    }
}

}  // namespace

int run_options_from_fields(bool kalman, bool stream, bool report, const std::string &steps, Run_options *out) {
    Run_options o;
    o.kalman = kalman;
    o.stream = stream;
    // The steps text is looked at only when the report is wanted, so a bad number does no harm
    // while the box is unchecked.
    if (report) {
        const char *text = steps.c_str();
        while (*text == ' ') text++;
        char *end = nullptr;
        const long n = strtol(text, &end, 10);
        while (end && *end == ' ') end++;
        // Spaces around the number are accepted, but an empty field, other characters after the
        // digits and a number outside 1 to MAX_REPORT_STEPS are refused: " 12 " gives 12, while
        // "12a" and "0" do not pass. The result is written only after this test.
        if (end == text || !end || *end || n < 1 || n > MAX_REPORT_STEPS) return MSG_STEPS_WANTED;
        o.report_steps = (int)n;
    }
    *out = o;
    return 0;
}

int run_options_dialog(const char *run_name, const char *method, Run_options *options) {
    // With no application running nothing is asked: the options stay as given and the answer
    // counts as OK.
    if (!kestro_app_running()) return 1;
    Run_state.options = options;
    char question[512];
    snprintf(question, sizeof question, fsid2str(MSG_QUESTION), run_name ? run_name : "", method ? method : "");
    Run_state.question = question;
    const int result = dialog_box(TEMPLATE_RUN_OPTIONS, nullptr, run_options_proc, 0);
    // Cleared once the dialog has closed, so run_options_dialog_window does not return a window
    // that is gone.
    Run_state.window = nullptr;
    return result == 1;
}

HWND run_options_dialog_window() { return Run_state.window; }
