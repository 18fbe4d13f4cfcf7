// The recent-models list. See recent_models.h.
//
// Paths are compared exactly: two Linux files whose names differ only in
// case are two models.
#include "shell/recent_models.h"

#include <stdio.h>

#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "shell/main_window.h"
#include "winapi/menu_queries.h"

namespace {

// The menu that holds the recent entries and the separator put before them
// (the main menu is made anew with a new language: its separator then goes
// with it).
HMENU Separator_menu;

std::string key_of(int slot) { return "ModelsOld" + std::to_string(slot); }

// The terminating zero is not a blank, so a string of blanks alone stops there and gives an empty
// result.
std::string after_blanks(const char *p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    return p;
}

}  // namespace

Recent_models *recent_models() {
    static Recent_models list;
    return &list;
}

// A null, empty or blank path returns -1 and leaves the list as it was. If no full path can be
// made, the path is stored as given.
int add_oldmodel_string(Recent_models *list, const char *path, bool loading) {
    std::string given = after_blanks(path ? path : "");
    if (given.empty()) return -1;
    const char *full = _full_path(nullptr, given.c_str());
    std::string p_text = full ? full : given;
    bool any = false;
    for (const std::string &s : list->slots) any = any || !s.empty();
    int p = RECENT_MODEL_SLOTS - 1;
    // A use in a wholly empty list also comes here, since the first empty slot is then slot 0. The
    // loop leaves out the last slot because p already names it: loading into a full list
    // overwrites slot 9.
    if (loading || !any) {
        for (int i = 0; i < RECENT_MODEL_SLOTS - 1; i++)
            if (list->slots[i].empty()) {
                p = i;
                break;
            }
        list->slots[p] = p_text;
        return p;
    }
    bool found = false;
    // The search may stop at the first empty slot because both ways of adding fill the list from
    // the front without gaps.
    for (int i = 0; i < RECENT_MODEL_SLOTS && !list->slots[i].empty(); i++)
        if (list->slots[i] == p_text) {
            p = i;
            found = true;
            break;
        }
    if (!found)
        for (int i = 0; i < RECENT_MODEL_SLOTS; i++)
            if (list->slots[i].empty()) {
                p = i;
                break;
            }
    // Runs downwards so that each slot is copied before it is overwritten. With the path found in
    // slot 3, slots 0 to 2 move to 1 to 3 over the old copy, and slots 4 to 9 stay; with p at 0
    // nothing moves.
    for (int i = p; i > 0; i--) list->slots[i] = list->slots[i - 1];
    list->slots[0] = p_text;
    return 0;
}

std::string recent_entry_text(const std::string &path) {
    return path.size() > (size_t)RECENT_ENTRY_CHARS ? path.substr(path.size() - RECENT_ENTRY_CHARS) : path;
}

void show_recent_models(const Recent_models &list) {
    HMENU bar = main_window() ? KestroGetMenu(main_window()) : nullptr;
    HMENU file = bar ? KestroGetSubMenu(bar, 0) : nullptr;
    if (!file) return;
    // The old entries go first, so repeated calls do not pile up duplicates. Removal is by command
    // id, which leaves the separator in place.
    for (int i = 0; i < RECENT_MODEL_SLOTS; i++) vwx_remove_menu(file, (UINT)(RECENT_MODEL_FIRST_ID + i), MF_BYCOMMAND);
    bool any = false;
    for (const std::string &s : list.slots) any = any || !s.empty();
    if (!any) return;
    // Appended once per menu handle, and before the entries, since both are added at the menu's
    // end.
    if (Separator_menu != file) {
        vwx_append_menu(file, MF_SEPARATOR, 0, nullptr);
        Separator_menu = file;
    }
    for (int i = 0; i < RECENT_MODEL_SLOTS; i++) {
        if (list.slots[i].empty()) continue;
        std::string text;
        // A single & in menu text marks the next character as a shortcut, so it is doubled to show
        // as itself. This comes after the cut to 50 characters, so the extra signs do not shorten
        // the path.
        for (char c : recent_entry_text(list.slots[i])) text += c == '&' ? std::string("&&") : std::string(1, c);
        vwx_append_menu(file, 0, (uintptr_t)(RECENT_MODEL_FIRST_ID + i), text.c_str());
    }
}

bool recent_models_load(Recent_models *list) {
    bool any = false;
    for (int i = 0; i < RECENT_MODEL_SLOTS; i++)
        if (_get_profile_string(key_of(i).c_str(), "")) {
            // The value arrives in GV.line_buf and is copied out at once. Empty values are skipped
            // and later paths close up: starting from an empty list, keys 0, 1 and 3 fill slots 0,
            // 1 and 2.
            std::string value = after_blanks(GV.line_buf);
            if (!value.empty() && add_oldmodel_string(list, value.c_str(), true) >= 0) any = true;
        }
    return any;
}

int recent_models_save(const Recent_models &list) {
    int r = 1;
    // Empty slots are written too, so that a key does not keep a path from an earlier, longer
    // list.
    for (int i = 0; i < RECENT_MODEL_SLOTS; i++) r = _write_profile_string(key_of(i).c_str(), list.slots[i].c_str());
    r = _write_profile_string("ModelsOld", list.slots[RECENT_MODEL_SLOTS - 1].c_str());
    return r;
}
