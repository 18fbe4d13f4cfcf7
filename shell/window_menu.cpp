// Build windows in the Windows menu. See window_menu.h.
#include "shell/window_menu.h"

#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "runtime/errors.h"
#include "shell/main_window.h"
#include "shell/message_filter.h"
#include "winapi/menu_queries.h"

namespace {

constexpr int MSG_OUTPUT_CHOOSER = 2300, MSG_NO_OUTPUT_WINDOW = 2301, MSG_BUILD_CHOOSER = 2302;
constexpr int WINDOW_LIST_COMMAND = 564;  // the Windows menu is the one holding the control panel

std::string window_title(void *window) {
    char text[512] = "";
    get_window_text((HWND)window, text, sizeof text);
    return text;
}

// The Windows menu of the main menu bar, or null.
HMENU windows_menu() {
    HMENU bar = main_window() ? KestroGetMenu(main_window()) : nullptr;
    for (int p = 0; bar && p < KestroGetMenuItemCount(bar); p++) {
        HMENU sub = KestroGetSubMenu(bar, p);
        for (int i = 0; sub && i < KestroGetMenuItemCount(sub); i++)
            if (KestroGetMenuItemID(sub, i) == WINDOW_LIST_COMMAND) return sub;
    }
    return nullptr;
}

// Where the separator before the entries was put (-1 none), and in which menu.
HMENU Window_separator_menu;
int Separator_at = -1;

// The menu gets the list's entries: the old ones go, the list's come in
// its order after the separator.
void mirror_menu(const Build_windows &list) {
    HMENU menu = windows_menu();
    if (!menu) return;
    for (int id = BUILD_WIN_FIRST_ID; id <= BUILD_WIN_MORE_ID; id++) vwx_remove_menu(menu, (UINT)id, MF_BYCOMMAND);
    if (Window_separator_menu != menu) Separator_at = -1;
    if (list.menu.separator && Separator_at < 0) {
        Window_separator_menu = menu;
        Separator_at = KestroGetMenuItemCount(menu);
        vwx_append_menu(menu, MF_SEPARATOR, 0, nullptr);
    } else if (!list.menu.separator && Separator_at >= 0) {
        if (KestroGetMenuItemID(menu, Separator_at) == 0) vwx_remove_menu(menu, (UINT)Separator_at, MF_BYPOSITION);
        Separator_at = -1;
    }
    for (const auto &[id, text] : list.menu.entries) vwx_append_menu(menu, 0, (uintptr_t)id, text.c_str());
}

// The user picks one of the windows from a list titled with text; null when cancelled.
HWND pick_window(int title, const std::vector<HWND> &windows) {
    std::vector<std::string> titles;
    for (HWND w : windows) titles.push_back(window_title(w));
    std::vector<const char *> texts;
    for (const std::string &t : titles) texts.push_back(t.c_str());
    int chosen = _get_one_from_list(fsid2str(title), texts.data(), (int)texts.size(), 0);
    return chosen >= 0 && chosen < (int)windows.size() ? windows[(size_t)chosen] : nullptr;
}

}  // namespace

Build_windows *program_build_windows() {
    static Build_windows list;
    if (!list.title_of) list.title_of = window_title;
    return &list;
}

int add_build_window(HWND frame) {
    Build_windows *list = program_build_windows();
    int id = add_reset_build_win(list, frame);
    mirror_menu(*list);
    return id;
}

int remove_build_window(HWND frame) {
    Build_windows *list = program_build_windows();
    int removed = remove_build_win(list, frame);
    if (removed) mirror_menu(*list);
    return removed;
}

int buildwin_from_menu(int command) {
    const Build_windows *list = program_build_windows();
    HWND chosen = nullptr;
    if (command == OUTPUT_WINDOWS_COMMAND) {
        std::vector<HWND> tools = output_tool_windows();
        if (tools.empty()) {
            v_error(8, "%s", fsid2str(MSG_NO_OUTPUT_WINDOW));
            return 0;
        }
        chosen = pick_window(MSG_OUTPUT_CHOOSER, tools);
    } else if (command == BUILD_WIN_MORE_ID) {
        std::vector<HWND> all;
        for (void *w : list->windows) all.push_back((HWND)w);
        chosen = pick_window(MSG_BUILD_CHOOSER, all);
    } else {
        chosen = (HWND)build_win_for(list, command);
    }
    if (!chosen || !KestroIsWindow(chosen)) return 0;
    // A window chosen by name comes to the front even when it was hidden.
    if (!KestroIsWindowVisible(chosen)) KestroShowWindow(chosen, SW_SHOW);
    return set_window_focus(chosen, 0, 0) ? 1 : 0;
}
