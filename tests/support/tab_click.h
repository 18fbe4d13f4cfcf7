// Test support: a click on a tab of a tab strip, found by asking the
// notebook which tab lies under each point of its top rows (tab widths come
// from the toolkit's theme).
#pragma once

#include <wx/notebook.h>
#include <wx/uiaction.h>

#include "tests/support/bare_app.h"
#include "tests/support/pointer_seen.h"
#include "winapi/wx_internal.h"

// false when the tab is not shown. The click waits until the strip's window
// stands on the screen: a strip the toolkit has not put there yet has no
// tab to hit, and a window the window manager is still placing moves the
// tab from under the pointer.
inline bool click_tab(HWND tabs, int tab) {
    auto *book = dynamic_cast<wxNotebook *>(wx_of(tabs));
    if (!book) return false;
    wxWindow *top = wxGetTopLevelParent(book);
    if (!pump_until([&] { return book->IsShownOnScreen() && !(top && frame_waiting_for_screen(top)); }) ||
        !wait_until_placed(tabs))
        return false;
    for (int y = 2; y < 60; y += 3)
        for (int x = 2; x < book->GetSize().GetWidth(); x += 3)
            if (book->HitTest(wxPoint(x, y)) == tab) {
                // Clicked once the strip has seen the pointer there: a
                // click sent at once may land before the move.
                pointer_moved_to(book->ClientToScreen(wxPoint(x + 2, y + 2)));
                wxUIActionSimulator().MouseClick();
                return true;
            }
    return false;
}
