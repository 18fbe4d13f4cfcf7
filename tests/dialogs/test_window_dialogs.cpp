// Dialogs, menus, message boxes and questions from the language file on a
// display: controls at their converted positions, the menu bar with its
// accelerators, and answers clicked as a user clicks them.
#include "tests/winapi/demo_app.h"

#include <wx/filedlg.h>
#include <wx/statbmp.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <string>

#include "dialogs/common/colours_code_pages.h"
#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/dialog_layout.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/common/questions.h"
#include "dialogs/window_dialogs.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "shell/window_calls.h"
#include "runtime/text_stream.h"
#include "tests/support/file_helpers.h"
#include "winapi/pure_helpers.h"
#include "winapi/winapi_internal.h"
#include "tests/support/framed_window.h"
#include "tests/support/screenshot.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Demo_app);

class WindowDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vr_get_resource_file(0, nullptr), 1) << res_last_problem();
        demo_ready();
        set_dialog_units(Dialog_units{8, 16});
        saved_hooks = dialog_hooks();
        install_window_dialogs();
        Wx_asserts = 0;
        wxSetAssertHandler([](const wxString &file, int line, const wxString &, const wxString &cond, const wxString &msg) {
            Wx_asserts++;
            fprintf(stderr, "wx assert %s:%d %s %s\n", (const char *)file.utf8_str(), line, (const char *)cond.utf8_str(), (const char *)msg.utf8_str());
        });
    }
    void TearDown() override {
        demo.idle_step = nullptr;
        set_dialog_hooks(saved_hooks);
        set_message_sink(nullptr);
        GGV.auto_answer = 0;
        EXPECT_EQ(Wx_asserts, 0);
    }
    Dialog_hooks saved_hooks;
};

LRESULT quiet_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return KestroDefWindowProc(window, message, wparam, lparam);
}

// A control's rectangle in its dialog's client coordinates.
Box client_box(HWND dialog, HWND control) {
    POINT origin{0, 0};
    KestroClientToScreen(dialog, &origin);
    RECT r{};
    KestroGetWindowRect(control, &r);
    return Box{r.left - origin.x, r.top - origin.y, r.right - r.left, r.bottom - r.top};
}

// With base units 8 by 16: 10/4 pixel per unit across for placing, 9/4
// for widths, 21/8 down for placing and 16/8 for heights; controls move 4
// right and 5 down, a drop-down list only 1 down, and a wide edit takes
// the placing scale for its width. A drop-down list's height is that of
// its list, and the closed box keeps the toolkit's height. The window layer
// widens every push button by 3 pixels on each side around that place.
TEST_F(WindowDialogs, EveryControlOfATemplateSitsAtItsConvertedRectangle) {
    const struct {
        int template_number;
        int client_w, client_h;
        std::vector<std::pair<int, Box>> controls;
    } cases[] = {
        {242, 600, 147, {{1658, {19, 20, 513, 20}}, {1660, {19, 52, 570, 24}}, {1, {154, 104, 112, 28}},
                         {2, {329, 104, 112, 28}}}},
        {240, 450, 367, {{1658, {14, 15, 387, 20}}, {1660, {14, 47, 387, 200}}, {1, {79, 325, 112, 28}},
                         {2, {254, 325, 112, 28}}}},
        {164, 650, 446, {{606, {19, 47, 292, 24}}, {610, {359, 43, 90, -1}}, {1, {179, 404, 112, 28}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.template_number);
        HWND dialog = vr_create_dialog(nullptr, c.template_number, demo.frame, quiet_proc, 1, nullptr);
        ASSERT_NE(dialog, nullptr);
        KestroShowWindow(dialog, SW_SHOW);
        // Under a window manager the frame is mapped a moment later: screen
        // places are read once it stands on the screen.
        ASSERT_TRUE(pump_until([&] { return wx_of(dialog)->IsShownOnScreen(); }));
        ASSERT_TRUE(wait_until_placed(dialog));
        RECT client{};
        KestroGetClientRect(dialog, &client);
        EXPECT_EQ(client.right - client.left, c.client_w);
        EXPECT_EQ(client.bottom - client.top, c.client_h);
        for (const auto &[id, expected] : c.controls) {
            HWND control = KestroGetDlgItem(dialog, id);
            ASSERT_NE(control, nullptr) << id;
            Box got = client_box(dialog, control);
            if (id == IDOK || id == IDCANCEL) {
                got.x += 3;
                got.width -= 6;
            }
            if (expected.height < 0) got.height = -1;  // the toolkit's own
            EXPECT_EQ(got, expected) << "control " << id << " at " << got.x << "," << got.y << " " << got.width << "x"
                                     << got.height;
        }
        KestroDestroyWindow(dialog);
    }
    EXPECT_EQ(vr_create_dialog(nullptr, 9999, demo.frame, quiet_proc, 1, nullptr), nullptr);
}

TEST_F(WindowDialogs, TheMainMenuBarHasItsMenusItemsAndWorkingAccelerators) {
    HMENU bar = v_load_menu(79, 1);
    ASSERT_NE(bar, nullptr);
    HMENU old_bar = KestroGetMenu(demo.frame);
    ASSERT_EQ(vwx_set_menu(demo.frame, bar), 1);
    auto *frame = dynamic_cast<wxFrame *>(wx_of(demo.frame));
    ASSERT_NE(frame, nullptr);
    wxMenuBar *menus = frame->GetMenuBar();
    ASSERT_NE(menus, nullptr);
    ASSERT_GE(menus->GetMenuCount(), 4u);
    const char *titles[] = {"File", "Edit", "Model", "Data"};
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(menus->GetMenuLabelText(i), titles[i]);

    // Items by their command ids: label, accelerator and state.
    const struct {
        int command;
        const char *label;
        int flags, key;  // accelerator; key 0 for none
        bool enabled;
    } items[] = {
        {524, "Open model...", wxACCEL_CTRL, 'O', true}, {526, "Exit", wxACCEL_CTRL, 'Q', true},
        {500, "Simulate", wxACCEL_NORMAL, WXK_F5, true}, {503, "Close sketch", 0, 0, true},
        {493, "Keep the window", 0, 0, false},
    };
    for (const auto &it : items) {
        SCOPED_TRACE(it.label);
        wxMenuItem *item = nullptr;
        for (size_t m = 0; m < menus->GetMenuCount() && !item; m++)
            for (wxMenuItem *candidate : menus->GetMenu(m)->GetMenuItems())
                if (candidate->GetItemLabelText() == it.label) item = candidate;
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->IsEnabled(), it.enabled);
        std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        if (!it.key) {
            EXPECT_EQ(accel, nullptr);
            continue;
        }
        ASSERT_NE(accel, nullptr);
        EXPECT_EQ(accel->GetKeyCode(), it.key);
        EXPECT_EQ(accel->GetFlags(), it.flags);
    }

    // Ctrl+O on the frame is the Open command.
    frame->Raise();
    frame->SetFocus();
    ASSERT_TRUE(pump_until([] { return frame_has_keyboard(demo.frame); })) << "the frame has no keyboard";
    demo_clear_log();
    wxUIActionSimulator sim;
    sim.Char('o', wxMOD_CONTROL);
    auto opened = [] {
        for (const Demo_message &m : demo_messages(demo.frame, WM_COMMAND))
            if ((m.wparam & 0xFFFF) == 524) return true;
        return false;
    };
    EXPECT_TRUE(pump_until(opened, 5000));

    ASSERT_EQ(vwx_set_menu(demo.frame, old_bar), 1);
    KestroDestroyMenu(bar);
}

// Drives the modal box that comes up: notes its caption and message, then
// clicks the button with the given id (or types text into edit 1660
// first).
struct Modal_driver {
    int button = IDOK;
    int key = 0;  // a key pressed instead of the click
    std::string typed;
    std::string shot;  // a picture of the screen kept under this name before the click
    int list_lines = -1;  // the lines of its list (control 1660), when it has one
    int step = 0;
    long long seen_at = 0, pressed_at = 0;
    std::string caption, message;
    std::vector<int> buttons;  // the ids 1 to 7 the dialog holds
    std::map<int, std::string> about;  // the about box's filled lines
    int icons = 0;                     // bitmap statics in the dialog
    wxImage icon;                      // the picture the last of them shows
    HWND dialog = nullptr;
    HWND parent = nullptr;        // the window the dialog was made for
    std::vector<std::string> stacking;  // the program's framed windows then, bottom first
    RECT frame{}, owner_frame{};  // the dialog's and its owner's frames once it stood shown
    bool owner_shown = false;
    RECT client{};               // the dialog's client area once it stood shown
    Box text_box{0, 0, 0, 0};    // the message's control there, and the size its text needs
    int text_lines_needed = 0, line_height = 0;  // at least, for the control's width
    int settle_ms = 300;                          // the box stands shown this long before the click
    std::function<void(HWND, long long)> while_shown;  // called with the time shown until the click
};
Modal_driver Driver;

// The driver's key, or a click on its button.
void press_driven_button(HWND d) {
    wxUIActionSimulator sim;
    if (Driver.key) {
        sim.Char(Driver.key);
    } else if (wxWindow *b = wx_of(KestroGetDlgItem(d, Driver.button))) {
        sim.MouseMove(centre_of(b));
        sim.MouseClick();
    }
}

void drive_modal() {
    HWND d = KestroTopDialog;
    if (!d || !KestroIsWindow(d)) return;
    long long now = wxGetLocalTimeMillis().GetValue();
    char buffer[512];
    if (Driver.step == 0) {
        Driver.step = 1;
        Driver.seen_at = now;
        Driver.dialog = d;
        Driver.parent = KestroGetParent(d);
        if (get_window_text(d, buffer, sizeof buffer) >= 0) Driver.caption = buffer;
        if (get_dlg_item_text(d, 515, buffer, sizeof buffer) >= 0) Driver.message = buffer;
        for (int id = 1; id <= 7; id++)
            if (KestroGetDlgItem(d, id)) Driver.buttons.push_back(id);
        for (HWND c = KestroGetWindow(d, GW_CHILD); c; c = KestroGetWindow(c, GW_HWNDNEXT)) {
            if (class_of(c) != "Bitmap") continue;
            Driver.icons++;
            if (auto *picture = dynamic_cast<wxStaticBitmap *>(wx_of(c))) Driver.icon = picture->GetBitmap().ConvertToImage();
        }
        if (HWND list = KestroGetDlgItem(d, 1660))
            Driver.list_lines = (int)KestroSendMessage(list, LB_GETCOUNT, 0, 0);
        for (int id : {304, 1736, 1766})
            if (KestroGetDlgItem(d, id) && get_dlg_item_text(d, id, buffer, sizeof buffer) >= 0) Driver.about[id] = buffer;
    } else if (Driver.step == 1 && Driver.while_shown && now - Driver.seen_at <= Driver.settle_ms) {
        Driver.while_shown(d, now - Driver.seen_at);
    } else if (Driver.step == 1 && now - Driver.seen_at > Driver.settle_ms && (framed_where_placed(d) || now - Driver.seen_at > 5000)) {
        Driver.step = 2;
        // Set first: the input simulator runs idle work (this driver among
        // it) while it starts.
        Driver.pressed_at = now;
        KestroGetFrameRect(d, &Driver.frame);
        KestroGetClientRect(d, &Driver.client);
        for (const Managed_window &m : managed_windows(getpid()))
            if (m.viewable) Driver.stacking.push_back(m.title);
        if (HWND text = KestroGetDlgItem(d, 515)) {
            Driver.text_box = client_box(d, text);
            if (wxWindow *t = wx_of(text)) {
                const wxSize whole = t->GetTextExtent(wxString::FromUTF8(Driver.message));
                Driver.line_height = whole.y;
                Driver.text_lines_needed = Driver.text_box.width > 0 ? (whole.x + Driver.text_box.width - 1) / Driver.text_box.width : 0;
            }
        }
        HWND owner = KestroGetParent(d);
        // A box owned by a control stands over the window holding it.
        while (owner && (KestroGetWindowLong(owner, GWL_STYLE) & WS_CHILD)) owner = KestroGetParent(owner);
        Driver.owner_shown = owner && KestroIsWindowVisible(owner) && KestroGetFrameRect(owner, &Driver.owner_frame);
        if (!Driver.shot.empty()) screenshot(Driver.shot.c_str(), 0);
        wxUIActionSimulator sim;
        if (!Driver.typed.empty()) {
            wxWindow *edit = wx_of(KestroGetDlgItem(d, 1660));
            if (edit) {
                edit->SetFocus();
                sim.Text(Driver.typed.c_str());
            }
        }
        press_driven_button(d);
    } else if (Driver.step == 2 && now - Driver.seen_at > 30000) {
        KestroEndDialog(d, 99);  // the click never arrived: the test fails on 99
    } else if (Driver.step == 2 && d == Driver.dialog && now - Driver.pressed_at > 2000) {
        // A loaded display lost the click (or the box moved under it): the
        // box is still up, so the button is pressed again where it stands.
        Driver.pressed_at = now;
        press_driven_button(d);
    }
}

void drive(int button, const std::string &typed = "") {
    Driver = Modal_driver{};
    Driver.button = button;
    Driver.typed = typed;
    demo.idle_step = drive_modal;
}

TEST_F(WindowDialogs, QuestionsReturnTheButtonClicked) {
    const struct {
        bool with_cancel;
        int button, expected;
    } cases[] = {
        {false, IDYES, 1}, {false, IDNO, 0}, {true, IDYES, 1}, {true, IDNO, 0}, {true, IDCANCEL, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        drive(c.button);
        int answer = c.with_cancel ? ask_yes_or_no_cancel("Save the changes to %s?", "pop.kmf")
                                   : ask_yes_or_no("Replace %d runs in %s?", 3, "base.kdf");
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(Driver.step, 2);
        EXPECT_EQ(Driver.caption, fsid2str(1924));
        EXPECT_EQ(Driver.message, c.with_cancel ? "Save the changes to pop.kmf?" : "Replace 3 runs in base.kdf?");
        EXPECT_EQ(KestroIsWindow(Driver.dialog), 0);  // destroyed after its run
    }
    // Escape is the Cancel button.
    drive(0);
    Driver.key = WXK_ESCAPE;
    EXPECT_EQ(ask_yes_or_no_cancel("Save the changes to %s?", "pop.kmf"), -1);
}

TEST_F(WindowDialogs, ALevelSixMessageShowsABoxWithItsTextAndVariables) {
    drive(IDOK);
    v_error(6, "The run %s ended after %d steps", "base", 120);
    EXPECT_EQ(Driver.step, 2);
    EXPECT_EQ(Driver.caption, fsid2str(1925));
    EXPECT_NE(Driver.message.find("The run base ended after 120 steps"), std::string::npos) << Driver.message;
    EXPECT_EQ(SS.error_box_open.load(), 0);

    // The same message in auto-answer mode shows nothing.
    drive(IDOK);
    GGV.auto_answer = 1;
    v_error(6, "The run %s ended", "base");
    EXPECT_EQ(Driver.step, 0);
}

TEST_F(WindowDialogs, MessageBoxStylesGiveTheirButtonsAndAnswers) {
    const struct {
        unsigned style;
        int button;
        std::vector<int> buttons;
    } cases[] = {
        {MB_OK_STYLE | MB_ICON_WARNING, IDOK, {IDOK}},
        {MB_OKCANCEL_STYLE, IDCANCEL, {IDOK, IDCANCEL}},
        {MB_ABORTRETRYIGNORE_STYLE, 5, {3, 4, 5}},
        {MB_YESNO_STYLE, IDNO, {IDYES, IDNO}},
        {MB_RETRYCANCEL_STYLE, 4, {IDCANCEL, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        drive(c.button);
        int answer = message_box("Something to confirm", "Kestro", c.style);
        EXPECT_EQ(answer, c.button);
        EXPECT_EQ(Driver.message, "Something to confirm");
        EXPECT_EQ(Driver.caption, "Kestro");
        EXPECT_EQ(Driver.buttons, c.buttons);
    }
}

// A message box takes the size of its text: a one-line note gets a box
// smaller than the template's, a long text a taller box whose text control
// holds every line; the text is never cut.
TEST_F(WindowDialogs, AMessageBoxIsSizedToItsText) {
    const std::string note = "The units check found no problems";
    std::string long_text;
    for (int i = 0; i < 12; i++) long_text += "This line of the message says something about the model. ";
    struct {
        const std::string *text;
        bool smaller;
    } cases[] = {{&note, true}, {&long_text, false}};
    int template_w = 0, template_h = 0;
    ASSERT_TRUE(template_client_size(285, &template_w, &template_h));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text->size());
        drive(IDOK);
        EXPECT_EQ(message_box(c.text->c_str(), "Kestro", MB_OK_STYLE | MB_ICON_INFORMATION), IDOK);
        ASSERT_EQ(Driver.step, 2);
        const int w = Driver.client.right - Driver.client.left, h = Driver.client.bottom - Driver.client.top;
        if (c.smaller) {
            EXPECT_LT(w, template_w * 3 / 4) << w;
            EXPECT_LT(h, template_h) << h;
        } else {
            EXPECT_GT(h, template_h) << h;
        }
        // The text fits its control: it has room for at least as many lines
        // as the text's width asks for.
        EXPECT_GE(Driver.text_box.height, Driver.text_lines_needed * Driver.line_height)
            << Driver.text_lines_needed << " lines of " << Driver.line_height;
        EXPECT_GT(Driver.text_lines_needed, 0);
        EXPECT_LE(Driver.text_box.x + Driver.text_box.width, w);
    }
}

// A message box opens centred over the window it belongs to (the screen
// when none is shown), kept inside the screen.
TEST_F(WindowDialogs, MessageBoxesOpenCentredOverTheirOwner) {
    drive(IDOK);
    EXPECT_EQ(message_box("Something to note", "Kestro", MB_OK_STYLE), IDOK);
    ASSERT_EQ(Driver.step, 2);
    const Screen_box screen{0, 0, KestroGetSystemMetrics(SM_CXFULLSCREEN), KestroGetSystemMetrics(SM_CYFULLSCREEN)};
    const RECT &o = Driver.owner_frame, &box = Driver.frame;
    const Screen_box over = Driver.owner_shown ? Screen_box{o.left, o.top, o.right - o.left, o.bottom - o.top} : screen;
    const Screen_box expected = centred_over(box.right - box.left, box.bottom - box.top, over, screen);
    EXPECT_NEAR(box.left, expected.x, 2);
    EXPECT_NEAR(box.top, expected.y, 2);
    // Away from the screen's corner, where boxes opened before.
    EXPECT_TRUE(box.left > 0 || box.top > 0);
}

// A window the window manager has not mapped yet has its frame where it
// was put: the toolkit's client origin, the screen's corner until then, is
// no part of it (boxes were centred by a frame stretched to the corner).
TEST_F(WindowDialogs, AFrameNotYetShownIsWhereItWasPut) {
    HWND frame = vwin_create_empty_dialog(-1, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; },
                                          WS_CAPTION | WS_SYSMENU | KS_TOP_FRAME, "not shown", 300, 200, 400, 300, 1);
    ASSERT_NE(frame, nullptr);
    KestroSetWindowPos(frame, nullptr, 250, 140, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT r{};
    ASSERT_TRUE(KestroGetFrameRect(frame, &r));
    EXPECT_EQ(r.left, 250);
    EXPECT_EQ(r.top, 140);
    EXPECT_LT(r.right - r.left, 250 + 400);
    EXPECT_LT(r.bottom - r.top, 140 + 300);
    KestroDestroyWindow(frame);
}

// An empty framed window, shown and given a moment to settle (null when it
// did not show).
HWND shown_holder(const char *title, int x, int y, int width, int height) {
    HWND frame = vwin_create_empty_dialog(-1, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; },
                                          WS_CAPTION | WS_SYSMENU | KS_TOP_FRAME, title, x, y, width, height, 1);
    if (!frame) return nullptr;
    KestroShowWindow(frame, SW_SHOW);
    if (!pump_until([&] { return wx_of(frame)->IsShownOnScreen(); }) || !wait_until_placed(frame)) return nullptr;
    return frame;
}

// The driven box's frame, as it stood shown, is centred over the window's
// (within the tolerances across and down).
void expect_driven_box_centred_over(HWND window, int across, int down) {
    RECT owner{};
    ASSERT_TRUE(KestroGetFrameRect(window, &owner));
    const RECT &box = Driver.frame;
    EXPECT_NEAR((box.left + box.right) / 2, (owner.left + owner.right) / 2, across);
    EXPECT_NEAR((box.top + box.bottom) / 2, (owner.top + owner.bottom) / 2, down);
}

// A box whose owner is a control (the one that had the focus, such as the
// main window's tools list at start-up) opens centred over the window that
// holds the control, not over the control at the window's left edge.
TEST_F(WindowDialogs, AMessageBoxOwnedByAControlOpensCentredOverItsWindow) {
    HWND frame = shown_holder("holder", 120, 90, 960, 560);
    ASSERT_NE(frame, nullptr);
    HWND list = KestroCreateWindowEx(0, "Static", "", WS_CHILD | WS_VISIBLE, 0, 0, 80, 520, frame, 0, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(pump_until([&] { return wx_of(list)->IsShownOnScreen(); }));
    drive(IDOK);
    EXPECT_EQ(build_and_show_message_box(list, "Something to note", "Kestro", MB_OK_STYLE), IDOK);
    ASSERT_EQ(Driver.step, 2);
    expect_driven_box_centred_over(frame, 3, 3);
    KestroDestroyWindow(frame);
}

// The window manager may tell the toolkit an owner's frame late (the size
// of its decoration, under load, after the box has shown): a box centred
// over the owner's frame as it stood is centred again once it changes.
TEST_F(WindowDialogs, AMessageBoxIsCentredAgainWhenItsOwnersFrameChangesAsItShows) {
    HWND frame = shown_holder("moved holder", 120, 90, 900, 520);
    ASSERT_NE(frame, nullptr);
    drive(IDOK);
    // The owner's frame changes once the box has stood placed a while.
    Driver.settle_ms = 1500;
    Driver.while_shown = [frame](HWND, long long shown_ms) {
        if (shown_ms > 500) KestroSetWindowPos(frame, nullptr, 170, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    };
    EXPECT_EQ(build_and_show_message_box(frame, "Something to note", "Kestro", MB_OK_STYLE), IDOK);
    ASSERT_EQ(Driver.step, 2);
    RECT moved{};
    ASSERT_TRUE(KestroGetFrameRect(frame, &moved));
    EXPECT_NEAR(moved.top, 150, 2);  // the owner did move
    expect_driven_box_centred_over(frame, 3, 3);
    KestroDestroyWindow(frame);
}

// Dialog templates carry no place: a dialog built from one (the sensitivity
// and optimisation set-ups, the slider settings, the list and entry
// dialogs) opens centred over its owner, not at the screen's corner.
TEST_F(WindowDialogs, ATemplateDialogOpensCentredOverItsOwner) {
    HWND frame = shown_holder("owner", 300, 160, 900, 560);
    ASSERT_NE(frame, nullptr);
    const WNDPROC ends_on_buttons = [](HWND d, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_COMMAND && ((w & 0xFFFF) == IDOK || (w & 0xFFFF) == IDCANCEL)) {
            KestroEndDialog(d, (int)(w & 0xFFFF));
            return 1;
        }
        return m == WM_INITDIALOG ? 1 : KestroDefWindowProc(d, m, w, l);
    };
    for (int number : {252, 256, 263, 240}) {
        SCOPED_TRACE(number);
        drive(IDOK);
        EXPECT_EQ(dialog_box(number, frame, ends_on_buttons, 0), IDOK);
        ASSERT_EQ(Driver.step, 2);
        expect_driven_box_centred_over(frame, 4, 20);
    }
    KestroDestroyWindow(frame);
}

// Where in the stacking the window titled title stands (bottom 0); -1
// when it is not there.
int stacked_at(const std::vector<std::string> &stacking, const std::string &title) {
    auto it = std::find(stacking.begin(), stacking.end(), title);
    return it == stacking.end() ? -1 : (int)(it - stacking.begin());
}

// A dialog asked for without an owner (the zoom percent, the view list, the
// export's file name, asked from the diagram) belongs to the main window,
// whichever of its windows stands in front, and opens centred over it. The
// window manager raises a dialog's owner with it: the main window comes up
// with its windows in the order they stood, and an output window behind
// the diagram stays behind it (owned by the window in front, a dialog
// brought a window behind it over the diagram).
TEST_F(WindowDialogs, ADialogWithoutOwnerBelongsToTheMainWindowAndRaisesNoOther) {
    require_window_manager();
    HWND container = KestroGetContainerWindow();
    ASSERT_NE(container, nullptr);
    HWND output = KestroCreateWindowEx(0, "Kestro_demo_frame", "output behind",
                                       KS_TOOL_FRAME | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU, 20, 20, 520, 320,
                                       container, 0, nullptr, nullptr);
    ASSERT_NE(output, nullptr);
    KestroShowWindow(output, SW_SHOW);
    ASSERT_TRUE(pump_until([&] { return framed_where_placed(output); }, 5000));
    HWND diagram = KestroCreateWindowEx(0, "Kestro_demo_frame", "diagram in front",
                                        KS_TOP_FRAME | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU, 60, 60, 820, 520,
                                        container, 0, nullptr, nullptr);
    ASSERT_NE(diagram, nullptr);
    KestroShowWindow(diagram, SW_SHOW);
    KestroSetForegroundWindow(diagram);
    auto order = [] {
        std::vector<std::string> titles;
        for (const Managed_window &m : managed_windows(getpid()))
            if (m.viewable) titles.push_back(m.title);
        return titles;
    };
    ASSERT_TRUE(pump_until([&] {
        const std::vector<std::string> now = order();
        return framed_where_placed(diagram) &&
               stacked_at(now, "diagram in front") > stacked_at(now, "output behind");
    }, 5000)) << "the diagram never stood in front of the output window";
    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind == 0 ? "text entry" : "list");
        const char *lines[] = {"Population", "**New**"};
        drive(IDOK, kind == 0 ? "250" : "");
        if (kind == 0) {
            EXPECT_NE(_get_user_text(nullptr, "Zoom in percent (now 100)", "100", nullptr), nullptr);
        } else {
            EXPECT_EQ(_get_one_from_list("Choose a view", lines, 2, 0), 0);
        }
        ASSERT_EQ(Driver.step, 2);
        EXPECT_EQ(Driver.parent, container);
        EXPECT_GT(stacked_at(Driver.stacking, "diagram in front"), stacked_at(Driver.stacking, "output behind"))
            << "the output window came over the diagram with the dialog";
        expect_driven_box_centred_over(container, 3, 3);
        // And after it, looked at for a while.
        std::vector<std::string> after;
        EXPECT_TRUE(holds_for([&] {
            after = order();
            return stacked_at(after, "diagram in front") > stacked_at(after, "output behind");
        }, 300)) << ::testing::PrintToString(after);
    }
    KestroDestroyWindow(diagram);
    KestroDestroyWindow(output);
}

// Each icon style shows its 32 x 32 picture: a pixel inside the symbol has
// the picture's colour, and the transparent corner takes the button face so
// that it melts into the dialog. Without an icon style there is none.
TEST_F(WindowDialogs, MessageBoxesShowTheIconOfTheirStyle) {
    const struct {
        unsigned style;
        int x, y;
        unsigned char red, green, blue;
    } cases[] = {
        {MB_ICON_STOP, 16, 2, 0xC6, 0x28, 0x28},
        {MB_ICON_QUESTION, 16, 2, 0x1E, 0x63, 0xB6},
        {MB_ICON_WARNING, 15, 5, 0xF9, 0xC8, 0x0E},
        {MB_ICON_INFORMATION, 16, 8, 0xFF, 0xFF, 0xFF},
    };
    COLORREF face = KestroGetSysColor(COLOR_BTNFACE);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        drive(IDOK);
        EXPECT_EQ(message_box("Something to note", "Kestro", MB_OK_STYLE | c.style), IDOK);
        EXPECT_EQ(Driver.icons, 1);
        ASSERT_TRUE(Driver.icon.IsOk());
        EXPECT_EQ(Driver.icon.GetWidth(), 32);
        EXPECT_EQ(Driver.icon.GetHeight(), 32);
        EXPECT_EQ(Driver.icon.GetRed(c.x, c.y), c.red);
        EXPECT_EQ(Driver.icon.GetGreen(c.x, c.y), c.green);
        EXPECT_EQ(Driver.icon.GetBlue(c.x, c.y), c.blue);
        EXPECT_EQ(Driver.icon.GetRed(0, 0), face & 0xFF);
        EXPECT_EQ(Driver.icon.GetGreen(0, 0), (face >> 8) & 0xFF);
        EXPECT_EQ(Driver.icon.GetBlue(0, 0), (face >> 16) & 0xFF);
    }
    drive(IDOK);
    EXPECT_EQ(message_box("Something to note", "Kestro", MB_OK_STYLE), IDOK);
    EXPECT_EQ(Driver.step, 2);
    EXPECT_EQ(Driver.icons, 0);
}

// The file-name flow on the system's dialog: it opens in the folder and on
// the filter asked for, and the file the user picks comes back with the
// filter's ending put on when typed without one.
TEST_F(WindowDialogs, TheFileNameDialogGivesTheFileChosen) {
    std::string folder = process_scratch_folder("file-dialog");
    ASSERT_FALSE(folder.empty());
    const struct {
        int mode;
        const char *typed;
        bool cancel;
        const char *expected;  // null: cancelled
    } cases[] = {
        {FILE_SAVE, "results", false, "results.tab"},
        {FILE_SAVE, "results.csv", false, "results.csv"},
        {FILE_OPEN, "picked.tab", false, "picked.tab"},
        {FILE_SAVE, "results", true, nullptr},
    };
    FILE *f = fopen((folder + "/picked.tab").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        std::string shown_folder;
        int shown_filter = -1;
        bool answered = false;
        wxTimer driver;
        int ticks = 0;
        driver.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
            wxFileDialog *d = Running_file_dialog && Running_file_dialog->IsShown() ? Running_file_dialog : nullptr;
            if (++ticks > 150 && Running_file_dialog) Running_file_dialog->EndModal(wxID_CANCEL);
            if (!d || answered || ticks < 5) return;
            answered = true;
            shown_folder = d->GetDirectory().utf8_str().data();
            shown_filter = d->GetFilterIndex();
            if (c.cancel) {
                d->EndModal(wxID_CANCEL);
                return;
            }
            d->SetFilename(wxString::FromUTF8(c.typed));
            wxUIActionSimulator sim;
            sim.MouseMove(centre_of(d));
            sim.Char(WXK_RETURN);
        });
        driver.Start(100);
        // Tab data (bit 5): "*.tab;*.txt".
        char *name = get_file_name("Save the table", (folder + "/results.tab").c_str(), c.mode, 1u << 5, 0, 1u << 5,
                                   0, nullptr, nullptr);
        driver.Stop();
        EXPECT_TRUE(answered);
        EXPECT_LT(ticks, 100) << "the dialog did not answer";
        EXPECT_EQ(shown_folder, folder + "/");
        EXPECT_EQ(shown_filter, 0);
        if (!c.expected) {
            EXPECT_EQ(name, nullptr);
            continue;
        }
        ASSERT_NE(name, nullptr);
        // The full path the first time; below the working folder that fixed, relative to it.
        std::string got = name;
        EXPECT_EQ(got.substr(got.rfind('/') + 1), c.expected) << got;
    }
}

TEST_F(WindowDialogs, TheTextDialogGivesWhatWasTypedAndNothingWhenCancelled) {
    drive(IDOK, "Births");
    char *typed = _get_user_text(nullptr, "Name of the new level", "", nullptr);
    ASSERT_NE(typed, nullptr);
    EXPECT_STREQ(typed, "Births");
    EXPECT_EQ(Driver.step, 2);

    drive(IDCANCEL);
    EXPECT_EQ(_get_user_text(nullptr, "Name of the new level", "Deaths", nullptr), nullptr);
    EXPECT_EQ(Driver.step, 2);

    // From the keyboard: Enter takes the text, Escape cancels.
    drive(0, "Rate");
    Driver.key = WXK_RETURN;
    typed = _get_user_text(nullptr, "Name of the new level", "", nullptr);
    ASSERT_NE(typed, nullptr);
    EXPECT_STREQ(typed, "Rate");
    drive(0);
    Driver.key = WXK_ESCAPE;
    EXPECT_EQ(_get_user_text(nullptr, "Name of the new level", "Deaths", nullptr), nullptr);
    EXPECT_EQ(Driver.step, 2);
}

TEST_F(WindowDialogs, TheListDialogGivesTheLineChosen) {
    const char *lines[] = {"Population", "Births", "Deaths"};
    drive(IDOK);
    EXPECT_EQ(_get_one_from_list("Choose a variable", lines, 3, 2), 2);
    drive(IDCANCEL);
    EXPECT_EQ(_get_one_from_list("Choose a variable", lines, 3, 1), -1);
}

TEST_F(WindowDialogs, TheAboutBoxShowsTheVersionAndCreditUntilOk) {
    drive(IDOK);
    EXPECT_EQ(_kestro_message(246), 1);
    EXPECT_EQ(Driver.step, 2);
    char version[256];
    fill_version_info(version, sizeof version);
    EXPECT_EQ(Driver.about[304], version);
    EXPECT_EQ(Driver.about[1736], "");  // the untranslated placeholder is cleared
    EXPECT_EQ(Driver.about[1766], fsid2str(3124));
    EXPECT_NE(Driver.about[1766], "");
    EXPECT_EQ(_kestro_message(9999), 0);  // no such template: no dialog
}

// A text file read where the caller lets the reader ask: a plain line asks
// nothing; the first byte of 0x80 or above puts the list of code pages on
// the screen under the reader's question, and the choice (here the first
// line, UTF-8) is recorded for the file, its bytes delivered unchanged.
TEST_F(WindowDialogs, ATextFileWithBytesOutsidePlainTextAsksForItsCodePage) {
    // The hook and the window thread given back however the test leaves.
    struct Given_back {
        const Ask_code_page_fn hook = ask_code_page_hook;
        const pthread_t ui = GV.ui_thread_id;
        ~Given_back() {
            ask_code_page_hook = hook;
            GV.ui_thread_id = ui;
        }
    } given_back;
    GV.ui_thread_id = pthread_self();  // this test's thread runs the windows
    install_code_page_question();
    const Scratch_folder folder("kes_cp");
    const std::string &dir = folder.path;
    const std::string path = dir + "/list.txt";
    spit(path, "plain\n\xE9t\xE9\n");
    drive(IDOK);
    Driver.shot = "code_page_question";
    ASSERT_EQ(_vopen(path.c_str(), 0, 0, 0), 1);
    EXPECT_EQ(_vgets(0), 1);
    EXPECT_EQ(Driver.step, 0);
    EXPECT_EQ(_vgets(0), 1);
    EXPECT_EQ(Driver.step, 2);
    EXPECT_EQ(Driver.caption, fsid2str(2593));
    EXPECT_FALSE(Driver.caption.empty());
    EXPECT_EQ(Driver.list_lines, CODE_PAGE_CHOICES);
    EXPECT_STREQ(GV.line_buf, "\xE9t\xE9\n");
    EXPECT_EQ(SS.input_stream->code_page, 0);
    _vclose();
    // Cancelled: taken unchanged as well.
    drive(IDCANCEL);
    ASSERT_EQ(_vopen(path.c_str(), 0, 0, 0), 1);
    while (_vgets(0) == 1) {}
    EXPECT_EQ(Driver.step, 2);
    _vclose();
}

TEST_F(WindowDialogs, AQuestionFromAWorkerIsAskedOnTheWindowThread) {
    drive(IDNO);
    std::atomic<int> answer{-5};
    std::thread worker([&answer] { answer = ask_yes_or_no("Stop the run of %s?", "base"); });
    EXPECT_TRUE(pump_until([&answer] { return answer != -5; }, 10000));
    worker.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(Driver.message, "Stop the run of base?");
}

// A dialog with a table of sub-dialogs: the page made into the first slot
// while it runs is gone after it, and the table is the caller's again.
HWND Page_made = nullptr;
LRESULT page_owner_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        HWND *table = current_subdialogs();
        if (table) {
            create_subdialog(nullptr, 242, quiet_proc, dialog, &table[0]);
            Page_made = table[0];
        }
        KestroPostMessage(dialog, WM_USER + 2, 0, 0);
    }
    if (message == WM_USER + 2) KestroEndDialog(dialog, 7);
    return quiet_proc(dialog, message, wparam, lparam);
}

TEST_F(WindowDialogs, SubdialogsLiveAsLongAsTheirDialog) {
    Page_made = nullptr;
    drive(IDOK);
    char *typed = _get_user_text(nullptr, "Outer", "x", nullptr);  // a plain run first: no table
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(current_subdialogs(), nullptr);
    demo.idle_step = nullptr;
    EXPECT_EQ(dialog_box(269, nullptr, page_owner_proc, 1), 7);
    ASSERT_NE(Page_made, nullptr);
    EXPECT_EQ(KestroIsWindow(Page_made), 0);
    EXPECT_EQ(current_subdialogs(), nullptr);
}

TEST_F(WindowDialogs, ChildrenRescaleWithTheFontUnitsAndDialogsStayOnTheScreen) {
    HWND dialog = create_dialog(242, quiet_proc, 1);
    ASSERT_NE(dialog, nullptr);
    KestroShowWindow(dialog, SW_SHOW);
    ASSERT_TRUE(wait_until_placed(dialog));  // measured from its client origin, which the manager moves as it places it
    _set_dialog_font(dialog, nullptr, 8, 16, 16, 32);
    // Left and top scale from the client origin; sizes double and gain a pixel.
    EXPECT_EQ(client_box(dialog, KestroGetDlgItem(dialog, 1658)), (Box{38, 40, 1027, 41}));
    EXPECT_EQ(client_box(dialog, KestroGetDlgItem(dialog, 1660)), (Box{38, 104, 1141, 49}));

    int screen_w = KestroGetSystemMetrics(SM_CXFULLSCREEN);
    ASSERT_GT(screen_w, 0);
    KestroSetWindowPos(dialog, nullptr, screen_w - 100, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(validate_dialogsize(dialog, 0), 1);
    RECT r{};
    KestroGetWindowRect(dialog, &r);
    EXPECT_LE(r.right, screen_w + 5);
    EXPECT_GE(r.left, 0);
    KestroDestroyWindow(dialog);
}

}  // namespace

namespace {

// Units of zero are measured again from the dialog font; a template placed
// then takes the measured units, so its client size follows the font.
TEST_F(WindowDialogs, UnitsComeFromTheDialogFont) {
    long base = KestroGetDialogBaseUnits();
    set_dialog_units(Dialog_units{0, 0});
    Dialog_units u = current_dialog_units();
    EXPECT_EQ(u.bx, (int)(base & 0xFFFF));
    EXPECT_EQ(u.by, (int)(base >> 16));
    EXPECT_GT(u.bx, 2);
    EXPECT_GT(u.by, 8);

    // A dialog built now is placed with them.
    Placed_dialog placed;
    void *record = vr_read_resource(242, RES_DIALOG);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(place_dialog((const uint8_t *)record, u, &placed));
    free(record);
    HWND dialog = create_dialog(242, quiet_proc, 1);
    ASSERT_NE(dialog, nullptr);
    RECT r{};
    KestroGetClientRect(dialog, &r);
    KestroDestroyWindow(dialog);
    EXPECT_EQ(r.right - r.left, placed.client_width);
    EXPECT_EQ(r.bottom - r.top, placed.client_height);
}

}  // namespace
