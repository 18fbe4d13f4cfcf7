// Test support: a click on a tab of a tab strip, found by asking the
// notebook which tab lies under each point of its top rows (tab widths come
// from the toolkit's theme).
#pragma once

#include <wx/notebook.h>
#include <wx/uiaction.h>

#include "winapi/wx_internal.h"

// false when the tab is not shown.
inline bool click_tab(HWND tabs, int tab) {
    auto *book = dynamic_cast<wxNotebook *>(wx_of(tabs));
    if (!book) return false;
    for (int y = 2; y < 60; y += 3)
        for (int x = 2; x < book->GetSize().GetWidth(); x += 3)
            if (book->HitTest(wxPoint(x, y)) == tab) {
                wxUIActionSimulator sim;
                sim.MouseMove(book->ClientToScreen(wxPoint(x + 2, y + 2)));
                sim.MouseClick();
                return true;
            }
    return false;
}
