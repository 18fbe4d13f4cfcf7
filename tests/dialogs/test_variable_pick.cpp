// The modal variable pick on the display, as a user works it: a typed
// beginning completed from the list, the same taken as typed, Cancel, a
// group's members listed in place of the group, the description of a
// starting constant, and the dialog reopening at the size it was left.
#include "tests/winapi/demo_app.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/control_panel.h"
#include "dialogs/window_dialogs.h"
#include "runtime/globals.h"
#include "shell/long_list_window.h"
#include "shell/resource_file.h"
#include "tests/support/model_builder.h"
#include "tests/support/screenshot.h"
#include "winapi/winapi_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Demo_app);

// What the driver does once the pick shows, and what it saw.
struct Pick_driver {
    std::string typed;
    int type_entry = 0;        // a type chosen in the list first
    int button = IDOK;
    bool then_cancel = false;  // a second press: Cancel, after the first kept the dialog open
    int step = 0;
    long long at = 0;
    Stillness placed;          // the dialog has stood still where the window manager framed it
    int list_count = -1;       // entries after the first press
    std::vector<std::string> listed;  // and the entries themselves
    std::vector<std::string> type_listed;  // the entries once the type was chosen
    int width = 0;             // the dialog's width when it showed
    int type_enabled = -1;     // the type list could be used
    std::string description;
} D;

void drive_pick_step();

// The simulator's typing and clicks run the event loop, and with it this
// idle step: a step inside a step does nothing.
void drive_pick() {
    static bool busy = false;
    if (busy) return;
    busy = true;
    drive_pick_step();
    busy = false;
}

// The text typed has reached the name field (completion may add to it).
bool typed_shows(HWND d) {
    char text[512] = "";
    get_dlg_item_text(d, 1718, text, sizeof text);
    return std::string(text).rfind(D.typed, 0) == 0;
}

void drive_pick_step() {
    HWND d = KestroTopDialog;
    if (!d || !KestroIsWindow(d) || !KestroGetDlgItem(d, 1717)) return;
    long long now = wxGetLocalTimeMillis().GetValue();
    // A simulator holds a display connection: one only when it acts.
    // The dialog is read and typed into once the window manager has framed
    // and placed it and given it the keyboard: before then its size has no
    // frame yet and keys go to the window that still has the focus.
    auto *frame = dynamic_cast<wxTopLevelWindow *>(wx_of(d));
    if (D.step == 0) {
        if (!D.at) D.at = now;
        const bool ready = D.placed.still_for(d, now, 300) && frame && frame->IsActive();
        if (!ready && now - D.at < 8000) return;  // after that it goes on, and the test fails
    }
    if (D.step == 0) {
        wxUIActionSimulator sim;
        RECT r;
        KestroGetWindowRect(d, &r);
        D.width = r.right - r.left;
        char text[512] = "";
        get_dlg_item_text(d, 1715, text, sizeof text);
        D.description = text;
        if (D.type_entry) {
            KestroSendDlgItemMessage(d, 1722, CB_SETCURSEL, (WPARAM)D.type_entry, 0);
            KestroSendMessage(d, WM_COMMAND, 1722 | (CBN_SELCHANGE << 16), 0);
            HWND list = KestroGetDlgItem(d, 1717);
            for (int i = 0; i < (int)KestroSendMessage(list, LL_COUNT, 0, 0); i++)
                D.type_listed.push_back(longlist_item(list, i));
        }
        if (wxWindow *types = wx_of(KestroGetDlgItem(d, 1722))) D.type_enabled = types->IsEnabled();
        if (wxWindow *edit = wx_of(KestroGetDlgItem(d, 1718))) {
            edit->SetFocus();
            sim.Char('a', wxMOD_CONTROL);
            if (!D.typed.empty()) sim.Text(D.typed.c_str());
        }
        D.step = 1;
        D.at = now;
    } else if (D.step == 1 && now - D.at > 300 && typed_shows(d)) {
        screenshot("variable_pick", 0);
        wxUIActionSimulator sim;
        D.step = 2;
        D.at = now;
        sim.MouseMove(centre_of(wx_of(KestroGetDlgItem(d, D.button))));
        sim.MouseClick();
    } else if (D.step == 2 && now - D.at > 300 && D.then_cancel) {
        D.step = 3;
        HWND list = KestroGetDlgItem(d, 1717);
        D.list_count = (int)KestroSendMessage(list, LL_COUNT, 0, 0);
        for (int i = 0; i < D.list_count; i++) D.listed.push_back(longlist_item(list, i));
        wxUIActionSimulator sim;
        sim.MouseMove(centre_of(wx_of(KestroGetDlgItem(d, IDCANCEL))));
        sim.MouseClick();
    } else if (now - D.at > 8000) {
        KestroEndDialog(d, 0);  // the clicks never arrived
    }
}

class Variable_pick_test : public ::testing::Test {
protected:
    Model_builder b{"pick.kmf"};
    void SetUp() override {
        ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);
        demo_ready();
        set_dialog_units(Dialog_units{8, 16});
        b.symbol("demography", 138);
        b.symbol("birth rate", SYM_CONSTANT).constant(0.25f).units({"people"}, {"year"}).group("demography").value_off(1);
        b.slots(0, 2, {0.0f, 0.25f}, {0, 0});
        b.symbol("births", SYM_AUX).sum_of({"birth rate"}).group("demography");
        b.symbol("deaths", SYM_AUX).sum_of({"births"});
        b.finish();
        GV.model = b.table();
        demo.idle_step = drive_pick;
    }
    void TearDown() override {
        // The pick keeps its pattern and type for the next one: "*" accepted
        // lists every name of every type again, as the next test expects.
        drive("*", IDOK, true);
        std::string chosen;
        EXPECT_FALSE(_get_one_var(nullptr, nullptr, 0, 1, 0, nullptr, &chosen));
        EXPECT_NE(std::find(D.listed.begin(), D.listed.end(), "deaths"), D.listed.end());
        demo.idle_step = nullptr;
        GV.model = nullptr;
        GGV.auto_answer = 0;
    }
    void drive(const std::string &typed, int button, bool then_cancel = false) {
        D = Pick_driver{};
        D.typed = typed;
        D.button = button;
        D.then_cancel = then_cancel;
    }
};

TEST_F(Variable_pick_test, TypedNamesAreCompletedOrTakenAsTypedAndCancelGivesNothing) {
    const struct {
        const char *typed;
        int button;
        bool picked;
        const char *expected;
    } cases[] = {
        {"birth r", IDOK, true, "birth rate"},
        {"birth r", 1716, true, "birth r"},
        {"deaths", IDCANCEL, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        drive(c.typed, c.button);
        std::string chosen = "unchanged";
        EXPECT_EQ(_get_one_var("Pick one", nullptr, 0, 1, 0, nullptr, &chosen), c.picked);
        EXPECT_EQ(D.step, 2);
        if (c.picked) {
            EXPECT_EQ(chosen, c.expected);
        } else {
            EXPECT_EQ(chosen, "unchanged");
        }
    }
}

TEST_F(Variable_pick_test, AGroupListsItsMembersAndTheDialogKeepsItsSize) {
    // A pick of a group takes the name as typed, with the type list fixed.
    drive("demography", IDOK);
    std::string chosen;
    EXPECT_TRUE(_get_one_var(nullptr, nullptr, 138, 1, 0, nullptr, &chosen));
    EXPECT_EQ(chosen, "demography");
    EXPECT_EQ(D.type_enabled, 0);
    // With the group type chosen in the list, a group's name lists its members.
    drive("demography", IDOK, true);
    D.type_entry = 7;
    EXPECT_FALSE(_get_one_var(nullptr, nullptr, 0, 1, 0, nullptr, &chosen));
    EXPECT_EQ(D.list_count, 2);  // birth rate and births
    ASSERT_GT(EV.var_dim[2], 0);
    const int stored = EV.var_dim[2];

    // A starting constant shows its units and value; the dialog takes the
    // width it was closed with.
    EV.var_dim[2] = stored + 40;
    drive("", IDCANCEL);
    EXPECT_FALSE(_get_one_var(nullptr, nullptr, 0, 1, 0, "birth rate", &chosen));
    EXPECT_EQ(D.width, stored + 40);
    EXPECT_NE(D.description.find("people"), std::string::npos) << D.description;
    EXPECT_NE(D.description.find("0.25"), std::string::npos) << D.description;
}

// A pattern typed and accepted lists the names it matches whole: "*" any
// run of characters, "?" one; the type list lists one kind of variable.
TEST_F(Variable_pick_test, PatternsAndTypesFilterTheLongList) {
    const struct {
        const char *typed;
        std::vector<std::string> listed;
    } patterns[] = {
        {"birth*rate", {"birth rate"}},
        {"*s", {"births", "deaths"}},
        {"b?rth*s", {"births"}},
    };
    for (const auto &c : patterns) {
        SCOPED_TRACE(c.typed);
        drive(c.typed, IDOK, true);
        std::string chosen;
        EXPECT_FALSE(_get_one_var(nullptr, nullptr, 0, 1, 0, nullptr, &chosen));
        std::vector<std::string> listed = D.listed;
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.listed);
    }
    const struct {
        int entry;
        std::vector<std::string> listed;
    } types[] = {{5, {"birth rate"}}, {2, {"births", "deaths"}}, {1, {}}};  // Constant, Auxiliary, Level
    for (const auto &c : types) {
        SCOPED_TRACE(c.entry);
        drive("", IDCANCEL);
        D.type_entry = c.entry;
        std::string chosen;
        EXPECT_FALSE(_get_one_var(nullptr, nullptr, 0, 1, 0, nullptr, &chosen));
        std::vector<std::string> listed = D.type_listed;
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.listed);
    }
}

}  // namespace
