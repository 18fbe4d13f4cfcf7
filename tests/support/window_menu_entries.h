// Test support: the entries the main window's Window menu lists for the
// diagrams open, as the menu shows them.
#pragma once

#include <string>
#include <vector>

#include "shell/build_windows.h"
#include "shell/main_window.h"
#include "winapi/menu_queries.h"

inline std::vector<std::string> window_menu_entries() {
    std::vector<std::string> texts;
    HMENU bar = KestroGetMenu(main_window());
    for (int p = 0; bar && p < KestroGetMenuItemCount(bar); p++)
        if (HMENU sub = KestroGetSubMenu(bar, p))
            for (int i = 0; i < KestroGetMenuItemCount(sub); i++) {
                const int id = KestroGetMenuItemID(sub, i);
                if (id >= BUILD_WIN_FIRST_ID && id <= BUILD_WIN_MORE_ID) texts.push_back(KestroGetMenuItemText(sub, i));
            }
    return texts;
}
