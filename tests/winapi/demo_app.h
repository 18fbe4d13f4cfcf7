// The window tests' application: the demo's windows on a running wx
// application, pumped by the tests, with helpers to wait for what the
// window procedures receive and to drive the mouse and keyboard.
#pragma once

#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <string>

#include "devtools/winapi_demo/demo_windows.h"
#include "tests/support/bare_app.h"
#include "tests/support/keyboard_focus.h"
#include "winapi/wx_internal.h"

inline int Wx_asserts = 0;

class Demo_app : public ::testing::Environment {
public:
    void SetUp() override {
        take_display();
        demo_set_hooks();
        ASSERT_EQ(start_app_on_display("winapi-tests"), 1);
        wxSetAssertHandler([](const wxString &, int, const wxString &, const wxString &, const wxString &) {
            Wx_asserts++;
        });
    }
    void TearDown() override { kestro_app_stop(); }
};

// The demo's windows exist (built again after a test closed them), shown
// where the window manager put them and with the focus on the frame.
inline void demo_ready() {
    if (demo.closed || !KestroIsWindow(demo.frame)) {
        demo.closed = false;
        ASSERT_EQ(demo_win_main(-1, 0, ""), 1);
    }
    wxWindow *frame = wx_of(demo.frame);
    frame->Raise();
    frame->SetFocus();
    EXPECT_TRUE(wait_until_placed(demo.frame)) << "the demo's frame did not stand still";
    EXPECT_TRUE(pump_until([] { return frame_has_keyboard(demo.frame); })) << "the demo's frame has no keyboard";
    demo_clear_log();
}

inline wxPoint centre_of(wxWindow *w) {
    return w->GetScreenPosition() + wxPoint(w->GetSize().GetWidth() / 2, w->GetSize().GetHeight() / 2);
}

inline std::string class_of(HWND window) {
    char name[64] = "";
    get_class_name(window, name, sizeof name);
    return name;
}
