// The font chooser and the print options on the display, answered with
// the mouse: a face chosen from the list changes the font, the same font
// again does not, Cancel keeps it; the print options keep a page size typed
// in centimetres in inches.
#include "tests/winapi/demo_app.h"

#include <string>

#include "dialogs/control_panel.h"
#include "dialogs/font_options.h"
#include "dialogs/option_dialogs.h"
#include "dialogs/window_dialogs.h"
#include "runtime/globals.h"
#include "shell/resource_file.h"
#include "winapi/winapi_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Demo_app);

struct Driver {
    int list_pick = -1;     // a face chosen in the font list first
    std::string width;      // a page width typed first
    int button = IDOK;
    int step = 0;
    long long at = 0;
} D;

void drive_step() {
    HWND d = KestroTopDialog;
    if (!d || !KestroIsWindow(d)) return;
    long long now = wxGetLocalTimeMillis().GetValue();
    if (D.step == 0) {
        D.step = 1;
        D.at = now;
        if (D.list_pick >= 0) {
            KestroSendDlgItemMessage(d, 607, LB_SETCURSEL, (WPARAM)D.list_pick, 0);
            KestroSendMessage(d, WM_COMMAND, 607 | (LBN_SELCHANGE << 16), 0);
        }
        if (!D.width.empty()) vwx_set_dlg_item_text(d, 974, D.width.c_str());
    } else if (D.step == 1 && now - D.at > 300) {
        D.step = 2;
        wxUIActionSimulator sim;
        sim.MouseMove(centre_of(wx_of(KestroGetDlgItem(d, D.button))));
        sim.MouseClick();
    } else if (now - D.at > 8000) {
        KestroEndDialog(d, 99);
    }
}

void drive() {
    static bool busy = false;
    if (busy) return;
    busy = true;
    drive_step();
    busy = false;
}

class Option_dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);
        demo_ready();
        set_dialog_units(Dialog_units{8, 16});
        demo.idle_step = drive;
        _enum_fonts();
        ASSERT_GE(Font_list.size(), 2u);
    }
    void TearDown() override { demo.idle_step = nullptr; }
};

TEST_F(Option_dialogs, TheFontChooserTellsAChangedFontFromTheSame) {
    const Font_desc start{0, 12, 0, ""};
    Font_desc font = start;
    snprintf(font.face, sizeof font.face, "%s", Font_list[0].face.c_str());
    const struct {
        int pick, button, result;
        int face_index;  // the face afterwards
    } cases[] = {{-1, IDOK, 1, 0}, {1, IDOK, 2, 1}, {0, IDCANCEL, 0, 1}};
    for (const auto &c : cases) {
        D = Driver{};
        D.list_pick = c.pick;
        D.button = c.button;
        EXPECT_EQ(_get_font(&font, 0), c.result);
        EXPECT_EQ(D.step, 2);
        EXPECT_EQ(std::string(font.face), Font_list[(size_t)c.face_index].face.substr(0, 31));
        EXPECT_EQ(font.point_size, 12);
    }
}

TEST_F(Option_dialogs, APageWidthTypedInCentimetresIsKeptInInches) {
    EV.size_centimeter[0] = 1;
    EV.print_dimensions[0] = 8.5f;
    EV.size_options[2] = 1;  // a size kept at its width
    D = Driver{};
    D.width = "25.4";
    EXPECT_EQ(_print_options(nullptr), 1);
    EXPECT_FLOAT_EQ(EV.print_dimensions[0], 10.0f);
    EXPECT_EQ(EV.size_options[2], 1);
    D = Driver{};
    D.width = "50";
    D.button = IDCANCEL;
    EXPECT_EQ(_print_options(nullptr), 0);
    EXPECT_FLOAT_EQ(EV.print_dimensions[0], 10.0f);
    EV.size_centimeter[0] = 0;
}

}  // namespace
