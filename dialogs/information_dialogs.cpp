// Plain information dialogs, the about box among them: shown until OK.
#include <string.h>

#include "dialogs/common/colours_code_pages.h"
#include "dialogs/window_dialogs.h"
#include "runtime/errors.h"

namespace {

constexpr int MSG_TOOLKIT_CREDIT = 3124;

}  // namespace

// The texts depend on which controls the template has, so one procedure serves several boxes: note
// stays empty without control 1736, and about_box_texts is told whether 302 exists. A failed size
// check returns before any text is set.
LRESULT empty_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        if (!validate_dialogsize(dialog, 0)) return 0;
        char note[512] = "";
        if (KestroGetDlgItem(dialog, 1736)) get_dlg_item_text(dialog, 1736, note, sizeof note);
        for (const auto &[id, text] :
             about_box_texts(KestroGetDlgItem(dialog, 302) != nullptr, note, fsid2str(MSG_TOOLKIT_CREDIT)))
            vwx_set_dlg_item_text(dialog, id, text.c_str());
        return 1;
    }
    const bool closing = message == WM_SYSCOMMAND && wparam == SC_CLOSE;
    // The low word of wparam is the control id, the high word a notification code. OK, Cancel and
    // close all end with 1, so the caller cannot tell them apart.
    if (closing || (message == WM_COMMAND && ((wparam & 0xFFFF) == IDOK || (wparam & 0xFFFF) == IDCANCEL))) {
        KestroEndDialog(dialog, 1);
        return 1;
    }
    return KestroDefWindowProc(dialog, message, wparam, lparam);
}

int _kestro_message(int template_number) { return dialog_box(template_number, nullptr, empty_proc, 0); }
