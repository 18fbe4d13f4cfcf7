// Test support: whether a window has the keyboard, as a key a user types
// reaches it. A key sent before the window has it goes elsewhere or
// nowhere, so a test waits for the focus first.
#pragma once

#include <unistd.h>

#include <wx/toplevel.h>

#include <string>

#include "tests/support/bare_app.h"
#include "tests/support/window_manager.h"
#include "winapi/wx_internal.h"

// True when the toolkit's keyboard focus is in the window or in a window
// inside it: a focus the program gave with SetFocus.
inline bool has_keyboard(HWND window) {
    wxWindow *wx = wx_of(window);
    for (wxWindow *w = wxWindow::FindFocus(); w && wx; w = w->GetParent())
        if (w == wx) return true;
    return false;
}

// The frame the window manager keeps round the window (0 none): that of
// the nearest window holding it that the manager manages, found by title.
inline unsigned long managed_frame_of(HWND window) {
    const std::vector<Managed_window> managed = managed_windows(getpid());
    for (wxWindow *w = wx_of(window); w; w = w->GetParent()) {
        auto *top = dynamic_cast<wxTopLevelWindow *>(w);
        if (!top) continue;
        const std::string title = top->GetTitle().utf8_string();
        for (const Managed_window &m : managed)
            if (m.viewable && m.title == title) return m.id;
    }
    return 0;
}

// True when the display's input focus is in the frame round the window:
// what a user types goes to that frame (the toolkit's own record of the
// focus can lag behind it).
inline bool frame_has_keyboard(HWND window) {
    const unsigned long frame = managed_frame_of(window);
    return frame && focus_within(frame);
}
