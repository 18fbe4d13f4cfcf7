// Test support: whether a menu of a frame's menu bar is open, seen from the
// toolkit's menu events, and a menu item chosen with its keys as a user
// types them (the menu's key, then, once the menu is open, the item's).
#pragma once

#include <wx/menu.h>
#include <wx/window.h>

#include <string>

#include "tests/support/bare_app.h"
#include "tests/support/xdotool.h"
#include "winapi/wx_internal.h"

class Menu_watch {
public:
    explicit Menu_watch(HWND frame) : wx_(wx_of(frame)) {
        if (!wx_) return;
        wx_->Bind(wxEVT_MENU_OPEN, &Menu_watch::opened, this);
        wx_->Bind(wxEVT_MENU_CLOSE, &Menu_watch::closed, this);
    }
    ~Menu_watch() {
        if (!wx_) return;
        wx_->Unbind(wxEVT_MENU_OPEN, &Menu_watch::opened, this);
        wx_->Unbind(wxEVT_MENU_CLOSE, &Menu_watch::closed, this);
    }
    Menu_watch(const Menu_watch &) = delete;
    Menu_watch &operator=(const Menu_watch &) = delete;
    bool open = false;

private:
    void opened(wxMenuEvent &e) {
        open = true;
        e.Skip();
    }
    void closed(wxMenuEvent &e) {
        open = false;
        e.Skip();
    }
    wxWindow *wx_;
};

// The item of a menu of frame's menu bar chosen with the keys (xdotool key
// names such as "alt+m" and "l"); false when the menu did not open within
// timeout_ms or a key could not be sent.
inline bool choose_with_keys(HWND frame, const char *menu, const char *item, int timeout_ms) {
    Menu_watch watch(frame);
    if (!xdotool(std::string("key --clearmodifiers ") + menu) || !pump_until([&] { return watch.open; }, timeout_ms))
        return false;
    return xdotool(std::string("key --clearmodifiers ") + item);
}
