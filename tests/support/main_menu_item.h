// Test support: an item of the main window's menu bar found by the names a
// guide gives ("Model", "Simulate") and chosen as a click on it chooses it.
#pragma once

#include <wx/frame.h>
#include <wx/menu.h>

#include <string>

#include "shell/main_window.h"
#include "winapi/wx_internal.h"

// The item's command; -1 when there is none. *label gets the item's text
// with its key.
inline int menu_command(const char *menu, const char *item, std::string *label = nullptr) {
    auto *frame = dynamic_cast<wxFrame *>(wx_of(main_window()));
    wxMenuBar *bar = frame ? frame->GetMenuBar() : nullptr;
    if (!bar) return -1;
    const int id = bar->FindMenuItem(menu, item);
    if (id != wxNOT_FOUND && label) *label = bar->FindItem(id)->GetItemLabel().ToStdString();
    return id == wxNOT_FOUND ? -1 : id;
}

// Chooses the item as a click on it does.
inline void choose_menu_item(int id) {
    wxCommandEvent chosen(wxEVT_MENU, id);
    wx_of(main_window())->GetEventHandler()->ProcessEvent(chosen);
}
