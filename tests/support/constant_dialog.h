// Test support for modal dialogs driven step by step from a timer (they
// run their own event loop), and the steps of a user changing a constant
// in the Change constants dialog: every entry read, the name typed into the
// find box, Edit, the value typed, Take, Close.
#pragma once

#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/change_dialogs.h"
#include "tests/support/bare_app.h"
#include "tests/support/pointer_seen.h"
#include "winapi/winapi.h"
#include "winapi/winapi_internal.h"
#include "winapi/wx_internal.h"

// A dialog that has stood still for a while where the window manager put
// it and has the keyboard: clicks and keys aimed at it reach it.
inline bool placed_and_active(HWND dialog, Stillness *placed) {
    auto *frame = dialog ? dynamic_cast<wxTopLevelWindow *>(wx_of(dialog)) : nullptr;
    return frame && placed->still_for(dialog, wxGetLocalTimeMillis().GetValue(), 300) && frame->IsActive();
}

// Steps run by a timer while a modal dialog runs its own loop: each
// returns true when done and the next one starts; all are dropped after
// the time limit, ending the dialog shown then.
struct Dialog_steps {
    std::vector<std::function<bool()>> steps;
    size_t next = 0;
    long long ticks = 0;
    wxTimer timer;
    Dialog_steps(int limit_ms, std::vector<std::function<bool()>> list) : steps(std::move(list)) {
        timer.Bind(wxEVT_TIMER, [this, limit_ms](wxTimerEvent &) {
            if (++ticks > limit_ms / 50) {
                if (KestroTopDialog) KestroEndDialog(KestroTopDialog, IDCANCEL);
                timer.Stop();
                return;
            }
            if (next < steps.size() && steps[next]()) next++;
        });
        timer.Start(50);
    }
    bool done() const { return next == steps.size(); }
};

// A user's click in the middle of a dialog's control, for a step: the
// pointer is sent there, and the click made at a later tick, once the
// display has the pointer there. True once clicked (the step is done).
inline bool click_dialog_item(HWND dialog, int id) {
    wxWindow *w = wx_of(KestroGetDlgItem(dialog, id));
    if (!w || !pointer_there(w->ClientToScreen(wxPoint(w->GetSize().x / 2, w->GetSize().y / 2)))) return false;
    wxUIActionSimulator().MouseClick();
    return true;
}

// What the Change constants dialog showed: its entries when it opened and
// the changed entry afterwards.
struct Constant_change {
    std::vector<std::string> listed;
    std::string entry_after;
};

// The steps (each true when done) of changing the constant name to value,
// found by typing find into the find box; before_take runs once the value
// stands typed in its box (to look at the dialog).
inline std::vector<std::function<bool()>> change_constant_steps(const std::string &name, const std::string &find,
                                                                const std::string &value, Constant_change *out,
                                                                std::function<void()> before_take = nullptr) {
    auto placed = std::make_shared<Stillness>();
    auto row = std::make_shared<int>(-1);
    auto box = [] { return KestroGetDlgItem(constant_dialog_window(), 421); };
    auto find_box = [] { return KestroGetDlgItem(constant_dialog_window(), 418); };
    return {
        [=] { return placed_and_active(constant_dialog_window(), placed.get()); },
        [=] {
            HWND list = KestroGetDlgItem(constant_dialog_window(), 419);
            const int n = (int)KestroSendMessage(list, LB_GETCOUNT, 0, 0);
            for (int i = 0; i < n; i++) {
                char text[128] = "";
                KestroSendMessage(list, LB_GETTEXT, (WPARAM)i, (LPARAM)text);
                out->listed.push_back(text);
                if (out->listed.back().rfind(name + "=", 0) == 0) *row = i;
            }
            return true;
        },
        // The find box clicked; the name typed once it has the keyboard: a
        // name typed there selects its entry.
        [=] { return click_dialog_item(constant_dialog_window(), 418); },
        [=] {
            if (KestroGetFocus() != find_box()) return false;
            wxUIActionSimulator().Text(find.c_str());
            return true;
        },
        [=] {
            if (*row < 0 || KestroSendDlgItemMessage(constant_dialog_window(), 419, LB_GETCURSEL, 0, 0) != *row)
                return false;
            return click_dialog_item(constant_dialog_window(), IDOK);  // Edit
        },
        [=] {
            if (!KestroIsWindowVisible(box()) || KestroGetFocus() != box()) return false;
            wxUIActionSimulator().Text(value.c_str());
            return true;
        },
        [=] {
            char typed[64] = "";
            get_window_text(box(), typed, sizeof typed);
            if (value != typed) return false;
            if (before_take) before_take();
            return true;
        },
        [=] { return click_dialog_item(constant_dialog_window(), IDOK); },  // Take
        [=] {
            if (KestroIsWindowVisible(box())) return false;
            char text[128] = "";
            KestroSendDlgItemMessage(constant_dialog_window(), 419, LB_GETTEXT, (WPARAM)*row, (LPARAM)text);
            out->entry_after = text;
            return true;
        },
        [=] { return click_dialog_item(constant_dialog_window(), IDCANCEL); },  // Close
    };
}
