// The list of open sketch windows (build windows) and their entries in the
// window menu: the n-th window has command id 552 + n; ids 552 to 561 show
// the window's title, 562 leads to the windows beyond ten (text 2299), and
// later ids have no entry. A separator comes before the first entry.
#pragma once

#include <functional>
#include <string>
#include <vector>

constexpr int BUILD_WIN_FIRST_ID = 552;
constexpr int BUILD_WIN_MORE_ID = 562;

// The window menu as far as this list uses it.
struct Window_menu_entries {
    bool separator = false;
    std::vector<std::pair<int, std::string>> entries;  // command id, text, in menu order
};

struct Build_windows {
    std::vector<void *> windows;  // in list order: window n has id 552 + n
    Window_menu_entries menu;
    std::function<std::string(void *)> title_of;
};

// Adds the window (or refreshes its entry's text); its command id.
int add_reset_build_win(Build_windows *list, void *window);
// 1 when the window was listed; later windows move up one id.
int remove_build_win(Build_windows *list, void *window);
// The window behind a command id 552..561, or null.
void *build_win_for(const Build_windows *list, int command);
