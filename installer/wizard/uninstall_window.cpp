// The uninstaller's window on the window layer.
#include "installer/wizard/uninstall_window.h"

namespace {

// Non-null just while the modal loop in show_uninstall_window runs.
HWND Shown = nullptr;
constexpr int WIDTH = 560, HEIGHT = 360;

// Each count picks its own plural, and zero takes it too: 1 and 0 give "1 file and 0 folders".
std::string files_and_folders(size_t files, size_t folders) {
    return std::to_string(files) + (files == 1 ? " file" : " files") + " and " + std::to_string(folders) +
           (folders == 1 ? " folder" : " folders");
}

LRESULT window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) return 1;
    // The low word of wparam is the control's id. Close and cancel both end the modal loop with
    // IDOK, as show_uninstall_window ignores the result; it also destroys the window afterwards.
    if (message == WM_COMMAND && ((wparam & 0xFFFF) == IDOK || (wparam & 0xFFFF) == IDCANCEL)) {
        KestroEndDialog(window, IDOK);
        return 0;
    }
    return KestroDefWindowProc(window, message, wparam, lparam);
}

}  // namespace

std::string uninstall_heading(const Uninstall_report &r) {
    if (r.log_not_used) return "Nothing has been removed: the install log was not used.";
    // Rests on the same text that fills the box, so "listed below" appears just when there is a
    // list to show.
    return r.display_name + (uninstall_details(r).empty() ? " has been removed."
                                                          : " has been removed, except what is listed below.");
}

std::string uninstall_counts(const Uninstall_report &r) {
    // The log itself counts once it is unlinked: three installed files taken away with their log
    // read "4 files".
    return "The uninstall took away " + files_and_folders(r.removed.size(), r.removed_folders.size()) + ".";
}

std::string uninstall_details(const Uninstall_report &r) {
    std::string out;
    if (r.log_not_used) {  // why, and nothing else
        for (const std::string &why : r.problems) out += (out.empty() ? "" : "\n") + why;
        return out;
    }
    // A reason with no names adds no title, and a blank line parts one section from the next.
    // Unlike uninstall_summary it does not stop at ten names, since the box scrolls.
    auto list = [&](const char *title, const std::vector<std::string> &names) {
        if (names.empty()) return;
        if (!out.empty()) out += "\n\n";
        out += title;
        for (const std::string &name : names) out += "\n    " + name;
    };
    list("Folders left, because they still hold files:", r.kept_folders);
    list("Left as they are, because they changed since the install:", r.changed);
    list("Left alone, because they lie outside the install's folders:", r.outside);
    list("Could not be removed:", r.problems);
    return out;
}

void show_uninstall_window(const Uninstall_report &r) {
    HWND w = vwin_create_empty_dialog(-1, nullptr, window_proc, WS_CAPTION | WS_SYSMENU | KS_TOP_FRAME,
                                      ("Uninstall " + r.display_name).c_str(), 200, 120, WIDTH, HEIGHT, 2);
    // Without a window nothing is lost: main has printed the summary before it comes here.
    if (!w) return;
    // The places below count on this client area: 16 + 528 leaves a margin of 16 in 560, and the
    // button ends at 544 and 348.
    vwin_set_client_size(w, WIDTH, HEIGHT);
    vwin_centre_on_screen(w);
    const uint32_t child = WS_CHILD | WS_VISIBLE;
    const std::string details = uninstall_details(r);
    vwin_add_dialog_element(w, "Static", child | SS_LEFT, uninstall_heading(r).c_str(), UNINSTALL_HEADING, 16, 16,
                            528, 24);
    vwin_add_dialog_element(w, "Static", child | SS_LEFT, uninstall_counts(r).c_str(), UNINSTALL_COUNTS, 16, 44,
                            528, 24);
    if (!details.empty())
        vwin_add_dialog_element(w, "Edit", child | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                                details.c_str(), UNINSTALL_DETAILS, 16, 78, 528, 226);
    // Its id is IDOK, so a press reaches window_proc as the command that ends the loop.
    vwin_add_dialog_element(w, "Button", child | WS_TABSTOP | BS_DEFPUSHBUTTON, "Close", IDOK, 454, 318, 90, 30);
    Shown = w;
    KestroSetContainerWindow(w);  // the program's only window carries its timers and posts
    vwin_dialog_box(w);
    KestroSetContainerWindow(nullptr);
    // Cleared before the window is destroyed, so uninstall_window_shown never returns a dead
    // handle.
    Shown = nullptr;
    KestroDestroyWindow(w);
}

HWND uninstall_window_shown() { return Shown; }
