// Build windows and the window menu. See build_windows.h.
#include "shell/build_windows.h"

#include <algorithm>

#include "runtime/errors.h"

namespace {

// The window argument is not used for id 562, so null may be passed there; for other ids title_of
// must be set.
std::string entry_text(const Build_windows *list, int id, void *window) {
    return id == BUILD_WIN_MORE_ID ? std::string(fsid2str(2299)) : list->title_of(window);
}

std::vector<std::pair<int, std::string>>::iterator find_entry(Window_menu_entries &m, int id) {
    return std::find_if(m.entries.begin(), m.entries.end(), [id](const auto &e) { return e.first == id; });
}

}  // namespace

// A listed window keeps its place and id, so a repeated call only refreshes its text. The entry of
// id 562 is left alone, as its text is not a title.
int add_reset_build_win(Build_windows *list, void *window) {
    auto it = std::find(list->windows.begin(), list->windows.end(), window);
    if (it != list->windows.end()) {
        int id = BUILD_WIN_FIRST_ID + (int)(it - list->windows.begin());
        if (id < BUILD_WIN_MORE_ID) {
            auto e = find_entry(list->menu, id);
            if (e != list->menu.entries.end()) e->second = list->title_of(window);
        }
        return id;
    }
    if (list->windows.empty()) list->menu.separator = true;
    list->windows.push_back(window);
    int id = BUILD_WIN_FIRST_ID + (int)list->windows.size() - 1;
    // The eleventh window (id 562) brings in the shared entry; a twelfth gets id 563 and no entry.
    if (id <= BUILD_WIN_MORE_ID) list->menu.entries.push_back({id, entry_text(list, id, window)});
    return id;
}

int remove_build_win(Build_windows *list, void *window) {
    auto it = std::find(list->windows.begin(), list->windows.end(), window);
    if (it == list->windows.end()) return 0;
    int index = (int)(it - list->windows.begin());
    int removed_id = BUILD_WIN_FIRST_ID + index;
    auto e = find_entry(list->menu, removed_id);
    if (e != list->menu.entries.end()) list->menu.entries.erase(e);
    list->windows.erase(it);
    // Every later window moves up one id.
    for (size_t n = (size_t)index; n < list->windows.size(); n++) {
        // Going upward keeps ids unique: 553 has become 552 before 554 becomes 553. With twelve
        // windows and the first removed, 562 becomes 561 and takes its window's title, then old id
        // 563 appends a new 562 entry.
        int old_id = BUILD_WIN_FIRST_ID + (int)n + 1, new_id = old_id - 1;
        if (old_id < BUILD_WIN_MORE_ID + 1) {
            auto entry = find_entry(list->menu, old_id);
            if (entry != list->menu.entries.end()) *entry = {new_id, entry_text(list, new_id, list->windows[n])};
        } else if (old_id == BUILD_WIN_MORE_ID + 1) {
            list->menu.entries.push_back({BUILD_WIN_MORE_ID, entry_text(list, BUILD_WIN_MORE_ID, nullptr)});
        }
    }
    if (list->windows.empty()) list->menu.separator = false;
    return 1;
}

void *build_win_for(const Build_windows *list, int command) {
    int n = command - BUILD_WIN_FIRST_ID;
    // Id 562 gives null even when an eleventh window exists; 554 gives the window at index 2.
    if (command >= BUILD_WIN_MORE_ID || n < 0 || n >= (int)list->windows.size()) return nullptr;
    return list->windows[(size_t)n];
}
