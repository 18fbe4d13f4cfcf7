// The subscript panel on the display, worked with the mouse: one tab per
// range with its count, the plain list for a small range (all, none), the
// add/drop editor for a large one with a sub-range shortcut, and the switch
// between the two page kinds.
#include "tests/winapi/demo_app.h"

#include <wx/notebook.h>

#include <string>
#include <vector>

#include "dialogs/control_panel.h"
#include "dialogs/subscript_panel.h"
#include "dialogs/window_dialogs.h"
#include "runtime/globals.h"
#include "shell/resource_file.h"
#include "tests/support/model_builder.h"
#include "tests/support/screenshot.h"
#include "tests/support/tab_click.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Demo_app);

class Subscript_panel_test : public ::testing::Test {
protected:
    Model_builder b{"subs.kmf"};
    void SetUp() override {
        ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);
        demo_ready();
        set_dialog_units(Dialog_units{8, 16});
        b.subscript_range("region", {"north", "south", "west"});
        b.subscript_range("item", {"i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8", "i9", "i10", "i11", "i12", "i13"});
        b.finish();
        GV.model = b.table();
        EV.subscript_choice = 0;
    }
    void TearDown() override {
        subscript_startup(-1, 0, 0, 0, 0);
        Subscript_panel = Subscript_panel_state();
        GV.model = nullptr;
    }
    int index_of(const char *range) {
        for (size_t i = 0; i < Subscript_panel.table.size(); i++)
            if (Subscript_panel.table[i].range == b.sym(range)) return (int)i;
        return -1;
    }
    std::string tab_text(int index) {
        auto *book = dynamic_cast<wxNotebook *>(wx_of(KestroGetDlgItem(Subscript_panel.dialog, PANEL_TABS)));
        return book ? std::string(book->GetPageText((size_t)index).utf8_str()) : std::string();
    }
    int selected_count(const char *range) {
        int n = 0;
        for (uint32_t e : range_elements(b.table(), b.sym(range))) n += element_selected(b.table(), e);
        return n;
    }
    void click(int id) {
        HWND control = KestroGetDlgItem(Subscript_panel.page, id);
        ASSERT_NE(control, nullptr) << id;
        wxUIActionSimulator sim;
        sim.MouseMove(centre_of(wx_of(control)));
        sim.MouseClick();
    }
    void show_range(const char *range) {
        int i = index_of(range);
        ASSERT_GE(i, 0);
        // The tab is clicked once the panel stands on the screen: a tab strip
        // the toolkit has not put on the screen yet has no tab to hit.
        HWND panel = Subscript_panel.dialog;
        ASSERT_TRUE(pump_until([&] { return KestroIsWindowVisible(panel) && !frame_waiting_for_screen(wx_of(panel)); }));
        ASSERT_TRUE(wait_until_placed(panel));
        ASSERT_TRUE(click_tab(KestroGetDlgItem(Subscript_panel.dialog, PANEL_TABS), i));
        ASSERT_TRUE(pump_until([&] { return EV.subscript_choice == i && Subscript_panel.page; }));
    }
};

TEST_F(Subscript_panel_test, SmallRangesTakeAllOrNoneAndTheTabCountsFollow) {
    subscript_startup(1, -1, -1, -1, -1);
    ASSERT_NE(Subscript_panel.dialog, nullptr);
    ASSERT_EQ(Subscript_panel.table.size(), 2u);
    // Each range starts with its first element selected.
    EXPECT_EQ(selected_count("region"), 1);
    EXPECT_EQ(selected_count("item"), 1);
    show_range("region");
    int region = index_of("region");
    EXPECT_EQ(tab_text(region), "region  1/3");
    ASSERT_NE(KestroGetDlgItem(Subscript_panel.page, 1476), nullptr);  // the plain list
    screenshot("subscripts_small");
    click(1474);
    ASSERT_TRUE(pump_until([&] { return selected_count("region") == 3; }));
    EXPECT_EQ(tab_text(region), "region  3/3");
    EXPECT_EQ(KestroSendDlgItemMessage(Subscript_panel.page, 1476, LB_GETSELCOUNT, 0, 0), 3);
    click(1477);
    ASSERT_TRUE(pump_until([&] { return selected_count("region") == 0; }));
    EXPECT_EQ(tab_text(region), "region  0/3");
}

TEST_F(Subscript_panel_test, LargeRangesAddAndDropAndSwitchToTheList) {
    subscript_startup(1, -1, -1, -1, -1);
    show_range("item");
    HWND page = Subscript_panel.page;
    ASSERT_NE(KestroGetDlgItem(page, 799), nullptr);  // 13 elements: the editor
    EXPECT_EQ(KestroSendDlgItemMessage(page, 806, LB_GETCOUNT, 0, 0), 1);
    // The "All" shortcut marks every element; the add button takes them.
    KestroSendDlgItemMessage(page, 802, CB_SETCURSEL, 0, 0);
    KestroSendMessage(page, WM_COMMAND, 802 | (CBN_SELCHANGE << 16), 0);
    EXPECT_EQ(KestroSendDlgItemMessage(page, 799, LB_GETSELCOUNT, 0, 0), 13);
    click(803);
    ASSERT_TRUE(pump_until([&] { return selected_count("item") == 13; }));
    EXPECT_EQ(KestroSendDlgItemMessage(page, 806, LB_GETCOUNT, 0, 0), 13);
    EXPECT_EQ(tab_text(index_of("item")), "item  13/13");
    screenshot("subscripts_large");
    // Two chosen on the right are dropped.
    KestroSendDlgItemMessage(page, 806, LB_SETSEL, 1, 0);
    KestroSendDlgItemMessage(page, 806, LB_SETSEL, 1, 5);
    click(805);
    ASSERT_TRUE(pump_until([&] { return selected_count("item") == 11; }));
    EXPECT_EQ(KestroSendDlgItemMessage(page, 806, LB_GETCOUNT, 0, 0), 11);
    // The switch shows the same range as a plain list, with the same selection.
    click(808);
    ASSERT_TRUE(pump_until([&] { return Subscript_panel.page && KestroGetDlgItem(Subscript_panel.page, 1476); }));
    EXPECT_EQ(KestroSendDlgItemMessage(Subscript_panel.page, 1476, LB_GETSELCOUNT, 0, 0), 11);
    // Closing hides the panel; it is not destroyed.
    KestroSendMessage(Subscript_panel.dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(KestroIsWindowVisible(Subscript_panel.dialog));
    EXPECT_TRUE(KestroIsWindow(Subscript_panel.dialog));
}

}  // namespace
