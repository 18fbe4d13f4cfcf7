/*
 * Swaps the popup in the Edit position of the main window's menu bar as focus moves between tool
 * windows and others. The standard popup must be remembered first, since without it the tool form
 * is never put in. Both popups stay held by handle, and a flag records which one stands.
 */
#include "shell/menu_forms.h"

#include "dialogs/window_dialogs.h"
#include "runtime/errors.h"
#include "shell/main_window.h"

namespace {

constexpr int TOOL_MENU = 94, MSG_EDIT_TITLE = 2175;
constexpr int MAX_BAR_ITEMS = 32;

HMENU Standard_edit = nullptr, Tool_edit = nullptr;
bool Tool_form = false;

// The bar position of the Edit menu in either form, or -1.
int edit_position(HMENU bar) {
    // Matching is by handle, and a position without a submenu is skipped.
    for (int i = 0; i < MAX_BAR_ITEMS; i++) {
        HMENU sub = KestroGetSubMenu(bar, i);
        if (sub && (sub == Standard_edit || sub == Tool_edit)) return i;
    }
    return -1;
}

// Puts menu into the Edit menu's place.
bool swap_edit_menu(HMENU menu) {
    HWND main = main_window();
    HMENU bar = main ? KestroGetMenu(main) : nullptr;
    if (!bar || !menu) return false;
    const int at = edit_position(bar);
    if (at < 0) return false;
    if (KestroGetSubMenu(bar, at) == menu) return true;
    // The removed popup must survive, as its handle is inserted again later.
    vwx_remove_menu(bar, (UINT)at, MF_BYPOSITION);
    vwx_insert_menu(bar, (UINT)at, MF_BYPOSITION | MF_POPUP, (uintptr_t)menu, fsid2str(MSG_EDIT_TITLE));
    KestroDrawMenuBar(main);
    return true;
}

}  // namespace

void remember_standard_menu(HMENU bar) {
    Standard_edit = bar ? KestroGetSubMenu(bar, 1) : nullptr;
    Tool_form = false;
}

void add_tool_menu() {
    if (!Standard_edit) return;
    // Loaded once; after a failed load the swap refuses null and the next call retries.
    if (!Tool_edit) Tool_edit = v_load_menu(TOOL_MENU, 0);
    if (swap_edit_menu(Tool_edit)) Tool_form = true;
}

void _revert_standard_menu() {
    if (!Tool_form) return;
    // The window commands have no window to take them: greyed.
    for (UINT command : {487u, 488u, 493u}) KestroEnableMenuItem(Standard_edit, command, MF_BYCOMMAND | MF_GRAYED);
    // A failed swap keeps the flag, so the next call tries again.
    if (swap_edit_menu(Standard_edit)) Tool_form = false;
}

bool tool_menu_shown() { return Tool_form; }
