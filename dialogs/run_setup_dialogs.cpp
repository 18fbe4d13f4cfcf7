// The sensitivity and optimisation set-up dialogs. See run_setup_dialogs.h.
#include "dialogs/run_setup_dialogs.h"

#include <unistd.h>

#include "dialogs/control_panel.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/window_dialogs.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "winapi/winapi.h"

namespace {

// Runs the dialog that asks for the two files a sensitivity run or an optimisation needs, with one
// window procedure for both kinds. run_files_dialog puts the kind and the caller's Run_files in
// Setup_state; the procedure fills the edits from there, and browse picks its filters and title by
// the kind. OK passes what was typed through check_run_files and ends the dialog only when nothing
// is refused, so the caller's names change only on a confirmed dialog.
constexpr int TEMPLATE_SENSITIVITY = 252, TEMPLATE_OPTIMISATION = 256;
constexpr int CONTROL_EDIT = 1661, SECOND_EDIT = 1659, CONTROL_BROWSE = 1662, SECOND_BROWSE = 1663, NOTE_TEXT = 515;
constexpr int MSG_UNREADABLE = 3607, MSG_BOTH_NEEDED = 3608;
constexpr int MSG_CONTROL_LABEL[2] = {3603, 3605}, MSG_SECOND_LABEL[2] = {3604, 3606};

// The file dialog's filters: sensitivity control files and save lists,
// optimisation control files and payoff definitions; all files.
struct Browse_kind {
    uint32_t mask;
    const char *ending;
};
// The first index is the kind of set-up, the second the field: BROWSE[1][0] is the optimisation's
// control file.
constexpr Browse_kind BROWSE[2][2] = {{{FILTER_SENSITIVITY, "ksc"}, {FILTER_SAVE_LISTS, "lst"}},
                                      {{FILTER_OPTIMIZE, "koc"}, {FILTER_PAYOFF, "kpd"}}};

struct Setup_dialog_state {
    // Must be 0 or 1, as it indexes BROWSE and the label arrays.
    int kind = 0;
    // Borrowed from the caller of run_files_dialog, so it must live as long as the dialog is open.
    Run_files *files = nullptr;
    HWND window = nullptr;
};
Setup_dialog_state Setup_state;

void browse(HWND dialog, int which) {
    const Browse_kind &b = BROWSE[Setup_state.kind][which];
    const int edit = which == 0 ? CONTROL_EDIT : SECOND_EDIT;
    const int title = which == 0 ? MSG_CONTROL_LABEL[Setup_state.kind] : MSG_SECOND_LABEL[Setup_state.kind];
    const std::string now = dlg_text(dialog, edit);
    std::string shown = fsid2str(title);
    std::string plain;
    // The title is the field's own label, without the & that marks its access key: "&Name" becomes
    // "Name".
    for (char c : shown)
        if (c != '&') plain += c;
    const char *chosen =
        get_file_name(plain.c_str(), now.c_str(), FILE_OPEN, b.mask | FILTER_ALL, 0, b.mask, 0, nullptr, b.ending);
    // A cancelled choice leaves the field and the note as they were.
    if (chosen && *chosen) {
        vwx_set_dlg_item_text(dialog, edit, chosen);
        vwx_set_dlg_item_text(dialog, NOTE_TEXT, "");
    }
}

LRESULT run_files_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        Setup_state.window = dialog;
        vwx_set_dlg_item_text(dialog, CONTROL_EDIT, Setup_state.files->control.c_str());
        vwx_set_dlg_item_text(dialog, SECOND_EDIT, Setup_state.files->second.c_str());
        return 1;
    }
    if (message != WM_COMMAND) return KestroDefWindowProc(dialog, message, wparam, lparam);
    switch ((int)(wparam & 0xFFFF)) {
    case IDOK: {
        Run_files typed{dlg_text(dialog, CONTROL_EDIT), dlg_text(dialog, SECOND_EDIT)};
        std::string bad;
        const int refusal = check_run_files(typed, &bad);
        if (refusal == MSG_BOTH_NEEDED) {
            vwx_set_dlg_item_text(dialog, NOTE_TEXT, fsid2str(MSG_BOTH_NEEDED));
            return 1;
        }
        // The message names the file at fault, and the dialog stays open with the typed names for
        // another try.
        if (refusal) {
            v_error(8, fsid2str(MSG_UNREADABLE), bad.c_str());
            return 1;
        }
        *Setup_state.files = typed;
        KestroEndDialog(dialog, 1);
        return 1;
    }
    case IDCANCEL:
        KestroEndDialog(dialog, 0);
        return 1;
    case CONTROL_BROWSE:
        browse(dialog, 0);
        return 1;
    case SECOND_BROWSE:
        browse(dialog, 1);
        return 1;
    default:
        return 1;
    }
}

std::string trimmed(const std::string &text) {
    // For " a.lst " a is 1 and b is 5, so 5 characters are kept; a text of blanks only gives an
    // empty string.
    size_t a = text.find_first_not_of(" \t"), b = text.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

}  // namespace

// Missing names are looked for in both fields before any file is tried, so an empty second name is
// reported ahead of an unreadable first one.
int check_run_files(const Run_files &files, std::string *bad) {
    const std::string names[2] = {trimmed(files.control), trimmed(files.second)};
    for (const std::string &name : names)
        if (name.empty()) return MSG_BOTH_NEEDED;
    // A bare name lies beside the model, where the run reads it.
    for (const std::string &name : names)
        if (access(model_file_name(name.c_str()).c_str(), R_OK) != 0) {
            if (bad) *bad = name;
            return MSG_UNREADABLE;
        }
    return 0;
}

int run_files_dialog(int kind, Run_files *files) {
    Setup_state.kind = kind == RUN_SETUP_OPTIMISATION ? 1 : 0;
    Setup_state.files = files;
    const int result = dialog_box(Setup_state.kind ? TEMPLATE_OPTIMISATION : TEMPLATE_SENSITIVITY, nullptr, run_files_proc, 0);
    // The pointer is cleared so that run_files_dialog_window answers null once the dialog has
    // ended.
    Setup_state.window = nullptr;
    return result == 1;
}

HWND run_files_dialog_window() { return Setup_state.window; }
