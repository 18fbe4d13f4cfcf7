// Standard controls, dialogs, window functions and menus on a display:
// control messages, bad indexes and over-long texts, the modal dialog run.
#include "demo_app.h"

#include <string.h>

#include <wx/weakref.h>

#include <string>

namespace {

// Drives the layer's controls, dialogs, menus and window order on a running wx application, mostly
// by sending messages and comparing the answers with the wx object underneath. This registration
// starts that application before the first test, and each fixture calls demo_ready so that the
// demo's windows exist and its log is empty. A modal run blocks its caller, so those tests act
// from inside it, through demo.idle_step or a message the dialog posts to itself. The menu holder
// test destroys the demo's main frame and marks the demo closed, which makes the next demo_ready
// build it again.
const auto *App = ::testing::AddGlobalTestEnvironment(new Demo_app);

// Fixture for tests that hang extra windows on the demo and must end without a wx assert. Windows
// listed in made are destroyed after the test, also when an ASSERT leaves it early.
class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        demo_ready();
        // Cleared after demo_ready, so asserts raised while the demo is built are not counted
        // against the test.
        Wx_asserts = 0;
    }
    void TearDown() override {
        // The windows go before the count is compared, so an assert raised by their destruction
        // fails the test too.
        for (HWND w : made) KestroDestroyWindow(w);
        EXPECT_EQ(Wx_asserts, 0);
    }
    // Every control gets the same place below the demo's own ones and, unless told otherwise, the
    // id 900, which the window words test reads back. WS_CHILD and WS_VISIBLE are always added, so
    // a test that needs a hidden window or a top frame creates it itself and adds it to made.
    HWND make(const char *cls, uint32_t style, const char *text = "", int id = 900) {
        HWND w = KestroCreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 280, 150, 80, demo.frame, id,
                                      nullptr, nullptr);
        made.push_back(w);
        return w;
    }
    std::vector<HWND> made;
};

// The text travels as a pointer in LPARAM. The result is the control's own answer, such as the new
// item's index for LB_ADDSTRING or the found index for LB_FINDSTRING.
LRESULT send_text(HWND w, UINT message, WPARAM wparam, const char *text) {
    return KestroSendMessage(w, message, wparam, (LPARAM)text);
}

TEST_F(Controls, ListBoxRefusesBadIndexesAndOverLongTexts) {
    HWND list = make("Listbox", WS_VSCROLL);
    ASSERT_EQ(send_text(list, LB_ADDSTRING, 0, "abc"), 0);
    ASSERT_EQ(send_text(list, LB_ADDSTRING, 0, "abd"), 1);
    // A text beyond the list's limit is refused whole, not cut: the count below is still 2.
    std::string long_text(5000, 'x');
    EXPECT_EQ(send_text(list, LB_ADDSTRING, 0, long_text.c_str()), LB_ERR);
    EXPECT_EQ(send_text(list, LB_INSERTSTRING, 9, "late"), LB_ERR);
    EXPECT_EQ(KestroSendMessage(list, LB_GETCOUNT, 0, 0), 2);
    char buffer[8];
    // The filler shows whether a refused LB_GETTEXT wrote into the caller's buffer.
    memset(buffer, '#', sizeof buffer);
    // The list holds items 0 and 1, so 2 is the first index past the end; -1 covers the other
    // side, where an unsigned WPARAM becomes a huge number.
    const struct {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
    } bad[] = {
        {LB_GETTEXT, 2, (LPARAM)buffer}, {LB_GETTEXT, (WPARAM)-1, (LPARAM)buffer}, {LB_GETTEXTLEN, 7, 0},
        {LB_DELETESTRING, 2, 0},         {LB_SETCURSEL, 5, 0},                     {LB_SETSEL, 1, 3},
    };
    for (const auto &b : bad) EXPECT_EQ(KestroSendMessage(list, b.message, b.wparam, b.lparam), LB_ERR) << b.message;
    EXPECT_EQ(buffer[0], '#');  // nothing copied
    // Unlike the messages above, LB_GETSEL answers a bad index with 0, the same as for an item
    // that is not selected.
    EXPECT_EQ(KestroSendMessage(list, LB_GETSEL, 9, 0), 0);
    EXPECT_EQ(KestroSendMessage(list, LB_GETTEXT, 1, (LPARAM)buffer), 3);
    EXPECT_STREQ(buffer, "abd");
    // Lengths count the bytes a caller's buffer needs, not the characters.
    ASSERT_EQ(send_text(list, LB_ADDSTRING, 0, "Z\u00fcrich"), 2);
    EXPECT_EQ(KestroSendMessage(list, LB_GETTEXTLEN, 2, 0), 7);
    // Six characters, but the ü takes two bytes in UTF-8: 7 bytes and the terminator exactly fill
    // the 8-byte buffer.
    EXPECT_EQ(KestroSendMessage(list, LB_GETTEXT, 2, (LPARAM)buffer), 7);
    EXPECT_STREQ(buffer, "Z\u00fcrich");
    EXPECT_EQ(Wx_asserts, 0);
}

TEST_F(Controls, ListBoxSortsAndFinds) {
    HWND list = make("Listbox", LBS_SORT);
    for (const char *t : {"b", "a", "b", "abc", "ABC"}) send_text(list, LB_ADDSTRING, 0, t);
    std::vector<std::string> items;
    char buffer[16];
    for (int i = 0; i < KestroSendMessage(list, LB_GETCOUNT, 0, 0); i++) {
        KestroSendMessage(list, LB_GETTEXT, i, (LPARAM)buffer);
        items.push_back(buffer);
    }
    // The order is by character code, capitals first: ignoring case would have put "a" ahead of
    // "ABC". Equal texts are both kept.
    EXPECT_EQ(items, (std::vector<std::string>{"ABC", "a", "abc", "b", "b"}));
    // Starting from -1 searches from the first item. The prefix search minds case, so it passes
    // "ABC" at 0 and finds "abc" at 2.
    EXPECT_EQ(send_text(list, LB_FINDSTRING, (WPARAM)-1, "ab"), 2);
    EXPECT_EQ(send_text(list, LB_FINDSTRING, 3, "ab"), LB_ERR);  // no wrap
    // The start index itself is searched: beginning after item 0 would have found "abc" at 2
    // instead.
    EXPECT_EQ(send_text(list, LB_FINDSTRINGEXACT, 0, "abc"), 0);  // case-insensitive: ABC first
    EXPECT_EQ(send_text(list, LB_FINDSTRINGEXACT, 0, "zz"), LB_ERR);
}

TEST_F(Controls, MultipleSelectionListReportsItsSelectedItems) {
    HWND list = make("Listbox", LBS_MULTIPLESEL);
    for (const char *t : {"1", "2", "3", "4", "5"}) send_text(list, LB_ADDSTRING, 0, t);
    // An index of -1 in LPARAM addresses every item, so all five become selected.
    KestroSendMessage(list, LB_SETSEL, 1, -1);
    EXPECT_EQ(KestroSendMessage(list, LB_GETSELCOUNT, 0, 0), 5);
    int picked[2] = {-1, -1};
    // WPARAM is the room in the caller's array: with five selected, only the first two indexes are
    // written.
    EXPECT_EQ(KestroSendMessage(list, LB_GETSELITEMS, 2, (LPARAM)picked), 2);
    EXPECT_EQ(picked[0], 0);
    EXPECT_EQ(picked[1], 1);
    // WPARAM 0 deselects the range; LPARAM packs the first item, 1, in the low word and the last,
    // 3, in the high word. Items 0 and 4 stay selected.
    KestroSendMessage(list, LB_SELITEMRANGE, 0, (3 << 16) | 1);
    EXPECT_EQ(KestroSendMessage(list, LB_GETSELCOUNT, 0, 0), 2);
}

TEST_F(Controls, ComboBoxRefusesBadIndexesAndStoresEmptyTextsAsABlank) {
    HWND combo = make("Combobox", CBS_DROPDOWNLIST, "", 901);
    EXPECT_EQ(send_text(combo, CB_ADDSTRING, 0, ""), 0);
    EXPECT_EQ(send_text(combo, CB_ADDSTRING, 0, "Euler"), 1);
    std::string long_text(5000, 'y');
    EXPECT_EQ(send_text(combo, CB_ADDSTRING, 0, long_text.c_str()), CB_ERR);
    // Two items are in the box, so 7 lies past the place where a new one could be appended;
    // nothing is added.
    EXPECT_EQ(send_text(combo, CB_INSERTSTRING, 7, "x"), CB_ERR);
    EXPECT_EQ(KestroSendMessage(combo, CB_SETCURSEL, 2, 0), CB_ERR);
    EXPECT_EQ(KestroSendMessage(combo, CB_DELETESTRING, 5, 0), CB_ERR);
    // Success answers the selected index, not a plain yes.
    EXPECT_EQ(KestroSendMessage(combo, CB_SETCURSEL, 1, 0), 1);
    char buffer[16];
    EXPECT_EQ(KestroSendMessage(combo, CB_GETLBTEXT, 1, (LPARAM)buffer), 5);
    EXPECT_STREQ(buffer, "Euler");
    // An item is read by its index, not as the selection shows.
    EXPECT_EQ(KestroSendMessage(combo, CB_GETLBTEXT, 0, (LPARAM)buffer), 1);
    EXPECT_STREQ(buffer, " ");
    EXPECT_EQ(KestroSendMessage(combo, CB_GETLBTEXTLEN, 0, 0), 1);  // the blank
    EXPECT_EQ(KestroSendMessage(combo, CB_GETLBTEXT, 2, (LPARAM)buffer), CB_ERR);
    EXPECT_EQ(KestroSendMessage(combo, CB_GETLBTEXTLEN, 2, 0), CB_ERR);
    // Combo boxes are 24 pixels high whatever was asked.
    RECT r;
    KestroGetWindowRect(combo, &r);
    // The control was made with a height of 80.
    EXPECT_EQ(r.bottom - r.top, 24);
}

// With LBS_OWNERDRAWFIXED the LPARAM of LB_ADDSTRING is a data word to keep, not a pointer to
// text, so plain numbers can be added here.
TEST_F(Controls, OwnerDrawnListKeepsItsDataWordsAndRefusesIndexesPastTheEnd) {
    HWND list = make("Listbox", LBS_OWNERDRAWFIXED);
    EXPECT_EQ(KestroSendMessage(list, LB_ADDSTRING, 0, 111), 0);
    EXPECT_EQ(KestroSendMessage(list, LB_ADDSTRING, 0, 222), 1);
    // Indexes are checked against the item count, not the size of the data array: slot 5 exists in
    // the array of 100, yet the insertion is refused.
    EXPECT_EQ(KestroSendMessage(list, LB_INSERTSTRING, 5, 333), LB_ERR);
    EXPECT_EQ(KestroSendMessage(list, LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(KestroSendMessage(list, LB_SETCURSEL, 4, 0), LB_ERR);
    auto *box = dynamic_cast<KestroUDListBox *>(wx_of(list));
    ASSERT_NE(box, nullptr);
    // The array's size is room, not a count: it is 100 while the list holds two items.
    EXPECT_EQ(box->items.data.size(), 100u);
    EXPECT_EQ(box->items.data[1], 222u);
    KestroSendMessage(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(box->items.data.size(), 100u);  // the array is kept
    // After a reset the next item is number 0 again and overwrites the word left in that slot.
    EXPECT_EQ(KestroSendMessage(list, LB_ADDSTRING, 0, 444), 0);
    EXPECT_EQ(box->items.data[0], 444u);
}

TEST_F(Controls, EditControlSelectsByteOffsetsAndCopiesBounded) {
    HWND edit = make("Edit", WS_BORDER);
    send_text(edit, WM_SETTEXT, 0, "a\xC3\xA9z");  // one-byte, two-byte, one-byte characters
    // Offsets are bytes here and characters in wx: byte 3 lies after the "a" (1) and the "é" (2),
    // which is character 2.
    KestroSendMessage(edit, EM_SETSEL, 0, 3);
    long from, to;
    static_cast<wxTextCtrl *>(wx_of(edit))->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 2);
    // An end of -1 means the end of the text, character 3.
    KestroSendMessage(edit, EM_SETSEL, 0, -1);
    static_cast<wxTextCtrl *>(wx_of(edit))->GetSelection(&from, &to);
    EXPECT_EQ(to, 3);
    EXPECT_EQ(KestroSendMessage(edit, WM_GETTEXTLENGTH, 0, 0), 4);
    // The two-byte character does not fit: it is left out whole.
    char buffer[3];
    // Three bytes leave room for two and the terminator, but "aé" needs three. A text that was cut
    // answers the size passed in, 3, not the one byte copied.
    EXPECT_EQ(KestroSendMessage(edit, WM_GETTEXT, sizeof buffer, (LPARAM)buffer), 3);
    EXPECT_STREQ(buffer, "a");
}

TEST_F(Controls, CheckBoxAnswersItsCheckMessages) {
    HWND check = make("Button", BS_AUTOCHECKBOX, "Save", 905);
    EXPECT_EQ(KestroSendMessage(check, BM_GETCHECK, 0, 0), 0);
    // The answer 1 means the message was carried out; the new state is read back separately.
    EXPECT_EQ(KestroSendMessage(check, BM_SETCHECK, 1, 0), 1);
    EXPECT_EQ(KestroSendMessage(check, BM_GETCHECK, 0, 0), 1);
    // The dialog functions find the control by its id among the frame's children, though the
    // demo's frame is no dialog.
    EXPECT_EQ(KestroIsDlgButtonChecked(demo.frame, 905), 1);
    EXPECT_EQ(KestroCheckDlgButton(demo.frame, 905, 0), 1);
    EXPECT_EQ(KestroIsDlgButtonChecked(demo.frame, 905), 0);
    // No child has this id: both functions answer -1, which cannot be taken for an unchecked 0.
    EXPECT_EQ(KestroCheckDlgButton(demo.frame, 4242, 1), -1);
    EXPECT_EQ(KestroSendDlgItemMessage(demo.frame, 4242, BM_GETCHECK, 0, 0), -1);
}

TEST_F(Controls, WindowTextAndWindowWords) {
    HWND label = make("Static", SS_LEFT, "Hello");
    char buffer[8];
    // Size 4 holds three characters and the terminator, and a cut text answers the size, 4. With
    // size 6 the whole text fits and the answer is its length, 5.
    EXPECT_EQ(KestroDefWindowProc(label, WM_GETTEXT, 4, (LPARAM)buffer), 4);
    EXPECT_STREQ(buffer, "Hel");
    EXPECT_EQ(KestroDefWindowProc(label, WM_GETTEXT, 6, (LPARAM)buffer), 5);
    EXPECT_STREQ(buffer, "Hello");
    KestroSetWindowLong(label, 4, (LRESULT)0xFFFFFFFFu);
    // The old low word comes back, and the new value replaces the whole slot: had the upper half
    // been kept, the next line would read 0xFFFF1234.
    EXPECT_EQ(KestroSetWindowWord(label, 4, 0x1234), 0xFFFF);
    EXPECT_EQ(KestroGetWindowLong(label, 4), 0x1234);
    int record = 0;
    KestroSetWindowLong(label, 0, (LRESULT)&record);  // a pointer survives whole
    EXPECT_EQ((int *)KestroGetWindowLong(label, 0), &record);
    EXPECT_EQ(KestroGetWindowLong(label, GWL_ID), 900);
    // Setting the id answers the present one and changes nothing.
    EXPECT_EQ(KestroSetWindowLong(label, GWL_ID, 5), 900);
    EXPECT_EQ(KestroGetWindowLong(label, GWL_ID), 900);  // read-only
}

TEST_F(Controls, FocusGoesOnlyToShownWindows) {
    // Created without WS_VISIBLE, which make would have added.
    HWND hidden = KestroCreateWindowEx(0, "Kestro_demo_child", "", WS_CHILD, 0, 0, 20, 20, demo.frame, 0, nullptr,
                                       nullptr);
    made.push_back(hidden);
    EXPECT_EQ(KestroSetFocus(hidden), nullptr);
    KestroShowWindow(hidden, SW_SHOWNA);
    EXPECT_FALSE(wx_of(hidden)->AcceptsFocus());  // shown without activation
}

TEST_F(Controls, HidingTheMainFrameBringsBackExactlyTheWindowsThatWereShown) {
    // Three windows take part: tool and the demo's frame are shown and must come back, while the
    // one titled Hidden never was and must not appear merely because its owner is shown again.
    HWND tool = KestroCreateWindowEx(0, "Kestro_demo_frame", "Tool", KS_TOOL_FRAME | WS_VISIBLE, 0, 0, 100, 60,
                                     demo.main_frame, 0, nullptr, nullptr);
    HWND hidden = KestroCreateWindowEx(0, "Kestro_demo_frame", "Hidden", KS_TOP_FRAME, 0, 0, 100, 60, demo.main_frame,
                                       0, nullptr, nullptr);
    made.push_back(tool);
    made.push_back(hidden);
    KestroShowWindow(demo.main_frame, SW_HIDE);
    EXPECT_FALSE(wx_of(tool)->IsShown());
    EXPECT_FALSE(wx_of(demo.frame)->IsShown());
    // The answer 2 marks a window that is off the screen only because the main frame is hidden; a
    // window really shown answers 1, as the modal dialog does below.
    EXPECT_EQ(KestroIsWindowVisible(tool), 2);
    KestroShowWindow(demo.main_frame, SW_SHOW);
    EXPECT_TRUE(wx_of(tool)->IsShown());
    EXPECT_TRUE(wx_of(demo.frame)->IsShown());
    EXPECT_FALSE(wx_of(hidden)->IsShown());
    // Showing the main frame acts on the windows it owns; its own wx window stays off the screen.
    EXPECT_FALSE(wx_of(demo.main_frame)->IsShown());
}

TEST_F(Controls, MenusChangeItemByItem) {
    HMENU menu = KestroCreatePopupMenu();
    vwx_append_menu(menu, 0, 700, "&One");
    vwx_append_menu(menu, 0, 701, "Two");
    EXPECT_EQ(KestroGetSubMenu(menu, 0), nullptr);  // not a popup
    EXPECT_EQ(KestroGetSubMenu(menu, 5), nullptr);
    EXPECT_EQ(KestroCheckMenuItem(menu, 701, MF_CHECKED), 1);  // made checkable in place
    KestroEnableMenuItem(menu, 700, MF_GRAYED);
    // Items are changed by command id. The next line names an existing item by position and is
    // refused with 0.
    EXPECT_EQ(vwx_modify_menu(menu, 700, 0, 700, "Uno"), 1);
    EXPECT_EQ(vwx_modify_menu(menu, 0, MF_BYPOSITION, 700, "x"), 0);
    EXPECT_EQ(vwx_remove_menu(menu, 999, 0), 0);
    EXPECT_EQ(KestroEnableMenuItem(menu, 999, 0), 0);
    // A window handle passed as a menu is recognised as the wrong kind and refused.
    EXPECT_EQ(KestroDestroyMenu(demo.frame), 0);  // not a menu
    EXPECT_EQ(KestroDestroyMenu(menu), 1);
    // The handle is dead after the first destruction, so a second one is answered with 0 and frees
    // nothing twice.
    EXPECT_EQ(KestroDestroyMenu(menu), 0);
}

TEST_F(Controls, TheNotebookNotifiesOnlyAfterItsFirstSelection) {
    HWND tabs = make("vtab_control", 0, "", 906);
    for (const char *label : {"A", "B"}) {
        TCITEM item{};
        item.pszText = label;
        // Index 9 is past the end both times; the tab is still added, and the two pages are then
        // reached as 0 and 1.
        KestroSendMessage(tabs, TCM_INSERTITEM, 9, (LPARAM)&item);
    }
    auto *book = dynamic_cast<KestroNotebookWindow *>(wx_of(tabs));
    book->SetSelection(1);  // as a click would
    // That no message comes can only be seen by waiting, here for 200 ms.
    EXPECT_TRUE(holds_for([] { return demo_messages(demo.frame, WM_NOTIFY).empty(); }, 200)) << "a set selection notified";
    EXPECT_EQ(KestroSendMessage(tabs, TCM_SETCURSEL, 0, 0), 1);
    EXPECT_EQ(KestroSendMessage(tabs, TCM_GETCURSEL, 0, 0), 0);
    // The message above moved the selection to 0, so this is a real change of page, now one that
    // notifies.
    book->SetSelection(1);
    EXPECT_TRUE(pump_until([] { return !demo_messages(demo.frame, WM_NOTIFY).empty(); }));
    EXPECT_EQ(KestroSendMessage(tabs, TCM_GETCURSEL, 0, 0), 1);
    RECT r{};
    EXPECT_EQ(KestroSendMessage(tabs, TCM_ADJUSTRECT, 0, (LPARAM)&r), 1);
    EXPECT_GT(r.right, 0);
}

// The modal dialog: its controls by class name, a click on OK, and the
// result of ending it. The test's steps run inside the modal run, at idle.
int Dialog_step = 0;
// Taken when the dialog is first seen shown; both later waits, 300 ms and 8 s, count from here.
wxLongLong Dialog_seen_at;
// Kept because demo.dialog is null once the run is over, while the test still has to look up this
// dialog's messages and see that its window is gone.
HWND Dialog_checked;

void check_dialog_contents(HWND dialog) {
    EXPECT_EQ(KestroIsWindowVisible(dialog), 1);
    std::vector<std::string> classes;
    // GW_CHILD gives the first child and GW_HWNDNEXT the one after it, until null ends the walk.
    for (HWND c = KestroGetWindow(dialog, GW_CHILD); c; c = KestroGetWindow(c, GW_HWNDNEXT)) classes.push_back(class_of(c));
    for (const char *cls : {"Static", "Edit", "Button", "Combobox", "Listbox"})
        EXPECT_NE(std::find(classes.begin(), classes.end(), cls), classes.end()) << cls;
    char text[32];
    EXPECT_EQ(get_dlg_item_text(dialog, ID_NAME, text, sizeof text), 10);
    EXPECT_STREQ(text, "Population");
    EXPECT_EQ(KestroSendDlgItemMessage(dialog, ID_LIST, LB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(KestroIsDlgButtonChecked(dialog, ID_RADIO_A), 1);
    // Item id 0 stands for the dialog itself, so its title changes.
    vwx_set_dlg_item_text(dialog, 0, "Settings");
    EXPECT_EQ(static_cast<wxTopLevelWindow *>(wx_of(dialog))->GetTitle(), "Settings");
    // The last argument chooses signed or unsigned: the same 32 bits, all set, are written as -1
    // with 1 and as 4294967295 with 0.
    KestroSetDlgItemInt(dialog, ID_NAME, 4294967295u, 1);
    get_dlg_item_text(dialog, ID_NAME, text, sizeof text);
    EXPECT_STREQ(text, "-1");
    KestroSetDlgItemInt(dialog, ID_NAME, 4294967295u, 0);
    get_dlg_item_text(dialog, ID_NAME, text, sizeof text);
    EXPECT_STREQ(text, "4294967295");
}

// Called at idle, again and again, so Dialog_step remembers how far the run has come. Each branch
// advances it before acting, so an idle turn that came during the action would not repeat it.
void dialog_step() {
    HWND dialog = demo.dialog;
    if (!dialog || !wx_of(dialog) || !wx_of(dialog)->IsShown()) return;
    if (Dialog_step == 0) {
        Dialog_step = 1;
        Dialog_seen_at = wxGetLocalTimeMillis();
        Dialog_checked = dialog;
        check_dialog_contents(dialog);
    } else if (Dialog_step == 1 && wxGetLocalTimeMillis() - Dialog_seen_at > 300) {
        Dialog_step = 2;
        wxUIActionSimulator sim;
        sim.MouseMove(centre_of(wx_of(KestroGetDlgItem(dialog, IDOK))));
        sim.MouseClick();
    } else if (Dialog_step == 2 && wxGetLocalTimeMillis() - Dialog_seen_at > 8000) {
        KestroEndDialog(dialog, IDCANCEL);  // the click never arrived: end the run, the test fails
    }
}

TEST_F(Controls, TheModalDialogRunsWithItsControlsAndEndsWithTheButtonsResult) {
    Dialog_step = 0;
    demo.idle_step = dialog_step;
    // Posted, not sent, so that the modal run takes place inside the pumping below, with
    // dialog_step driving it; a sent message would not return until the dialog had ended.
    KestroPostMessage(demo.frame, WM_USER + 1, 0, 0);
    // Both conditions are needed, as demo.dialog is also null before the dialog opens. The 10 s
    // exceed the 8 s after which dialog_step gives up, so a lost click shows as a wrong result.
    ASSERT_TRUE(pump_until([] { return Dialog_step == 2 && demo.dialog == nullptr; }, 10000));
    demo.idle_step = nullptr;
    EXPECT_EQ(demo.dialog_result, IDOK);
    bool ok_seen = false;
    for (const Demo_message &m : demo_messages(Dialog_checked, WM_COMMAND)) ok_seen |= m.wparam == IDOK;
    EXPECT_TRUE(ok_seen);
    EXPECT_EQ(KestroIsWindow(Dialog_checked), 0);
}

// Ends the dialog from within its own modal run: the message posted at WM_INITDIALOG is handled
// once the loop is going. The value to end with comes from window word 4, which the test sets
// before starting the run.
LRESULT ending_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_INITDIALOG) KestroPostMessage(dialog, WM_USER + 2, wparam, 0);
    if (message == WM_USER + 2) KestroEndDialog(dialog, (int)KestroGetWindowLong(dialog, 4));
    return 0;
}

TEST_F(Controls, EndingADialogGivesItsValueOrTheMappedStandardResult) {
        // 5 is returned as it is, while 5100 and 5101 are turned into IDOK and IDCANCEL.
        const std::pair<int, int> cases[] = {{5, 5}, {5101, IDCANCEL}, {5100, IDOK}};
    for (auto [ended_with, expected] : cases) {
        HWND d = vwin_create_empty_dialog(-1, demo.frame, ending_proc, WS_CAPTION, "End", 50, 50, 100, 80, 2);
        ASSERT_NE(d, nullptr);
        KestroSetWindowLong(d, 4, ended_with);
        EXPECT_EQ(vwin_dialog_box(d), expected);
        KestroDestroyWindow(d);
    }
}

// Escape closes a dialog as its user means it: through Cancel; through OK
// only when OK is the one button shown (a box with one answer); else as
// the frame's close box, for OK among other buttons starts something.
constexpr int ESCAPE_AS_CLOSE_BOX = -1;
// What Escape led to: the id of the button pressed, ESCAPE_AS_CLOSE_BOX, or 0 while nothing has
// come.
int Escape_seen = 0;
bool Escape_pressed = false;
// When the dialog was first seen shown, and when activation was last asked for; 0 means not yet,
// so each case must reset both.
wxLongLong Escape_dialog_since, Escape_asked_at;

LRESULT escape_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    // The low four bits of a WM_SYSCOMMAND parameter belong to the system and are masked off
    // before comparing.
    const bool close_box = message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE;
    if (message == WM_COMMAND || close_box) {
        Escape_seen = close_box ? ESCAPE_AS_CLOSE_BOX : (int)(wparam & 0xFFFF);
        // Every answer to Escape ends the run with 100, so the test can tell it from the 0 of the
        // time limit.
        KestroEndDialog(dialog, 100);
    }
    return 0;
}

// Presses Escape once the dialog has the keyboard (asked for, as a click
// would, when it has not).
void press_escape_once_shown() {
    HWND dialog = KestroTopDialog;
    auto *top = dialog ? dynamic_cast<wxTopLevelWindow *>(wx_of(dialog)) : nullptr;
    if (!top || !top->IsShown() || Escape_pressed) return;
    const wxLongLong now = wxGetLocalTimeMillis();
    if (Escape_dialog_since == 0) Escape_dialog_since = now;
    // Without this limit the modal run would never return on a display where the dialog stays
    // inactive.
    if (now - Escape_dialog_since > 8000) KestroEndDialog(dialog, 0);  // never had the keyboard: the test fails
    if (now - Escape_dialog_since < 300) return;
    if (!top->IsActive()) {
        // Asked at most every 500 ms, to give the window manager time to answer; the first request
        // goes out at once, as the time starts at 0.
        if (now - Escape_asked_at > 500) {
            Escape_asked_at = now;
            KestroSetActiveWindow(dialog);
        }
        return;
    }
    Escape_pressed = true;
    wxUIActionSimulator().Char(WXK_ESCAPE);
}

TEST_F(Controls, EscapePressesCancelOrALoneOkElseClosesAsTheCloseBox) {
    struct Button {
        int id;
        bool shown;
    };
    // OK counts as the only answer just when no other button is shown. A lone button that is not
    // OK, such as 1035, is not pressed either: the dialog gets the close command.
    const struct {
        std::vector<Button> buttons;
        int expected;
    } cases[] = {
        {{{IDOK, true}, {IDCANCEL, true}}, IDCANCEL},
        {{{IDOK, true}}, IDOK},
        {{{IDOK, true}, {7, false}}, IDOK},  // a hidden button is none
        {{{5, true}, {IDOK, true}, {1035, true}}, ESCAPE_AS_CLOSE_BOX},
        {{{1035, true}}, ESCAPE_AS_CLOSE_BOX},
    };
    for (const auto &c : cases) {
        HWND d = vwin_create_empty_dialog(-1, demo.frame, escape_proc, WS_CAPTION | WS_SYSMENU, "Escape", 80, 80, 320,
                                          90, 2);
        ASSERT_NE(d, nullptr);
        int x = 10;
        for (const Button &b : c.buttons) {
            vwin_add_dialog_element(d, "Button", WS_CHILD | WS_TABSTOP | (b.shown ? WS_VISIBLE : 0) | BS_PUSHBUTTON,
                                    "Button", b.id, x, 40, 90, 28);
            // Buttons 90 wide at steps of 100 from 10 end at 300, so three fit the dialog's width
            // of 320 without overlapping.
            x += 100;
        }
        // These globals outlast a dialog: an Escape_pressed left from the case before would keep
        // the key from being sent at all.
        Escape_seen = 0;
        Escape_pressed = false;
        Escape_dialog_since = Escape_asked_at = 0;
        demo.idle_step = press_escape_once_shown;
        EXPECT_EQ(vwin_dialog_box(d), 100) << "buttons: " << c.buttons.size();
        demo.idle_step = nullptr;
        EXPECT_EQ(Escape_seen, c.expected) << "buttons: " << c.buttons.size();
        KestroDestroyWindow(d);
    }
}

// The focused window goes while a dialog is up: the dialog's end gives the
// focus back to none (it gave it to the freed window before).
HWND Focused_then_gone = nullptr;
// The edit control is destroyed while the modal run is on, after the dialog has opened and before
// it ends, which is the order the test is about.
LRESULT focus_closing_proc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) KestroPostMessage(dialog, WM_USER + 3, 0, 0);
    if (message == WM_USER + 3) {
        KestroDestroyWindow(Focused_then_gone);
        KestroEndDialog(dialog, 7);
    }
    return 0;
}

TEST_F(Controls, TheFocusedWindowMayGoWhileADialogIsUp) {
    // Not added to made, since the dialog's procedure destroys it.
    Focused_then_gone = KestroCreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 280, 150, 24,
                                             demo.frame, 910, nullptr, nullptr);
    KestroSetFocus(Focused_then_gone);
    // The edit must really hold the focus before the dialog opens, or the dialog would have some
    // other window to return it to.
    ASSERT_TRUE(pump_until([] { return KestroGetFocus() == Focused_then_gone; }));
    HWND d = vwin_create_empty_dialog(-1, demo.frame, focus_closing_proc, WS_CAPTION, "Gone", 50, 50, 100, 80, 2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(vwin_dialog_box(d), 7);
    KestroDestroyWindow(d);
    EXPECT_FALSE(KestroIsWindow(Focused_then_gone));
}

}  // namespace

namespace {

class Notebook_paging : public ::testing::Test {
protected:
    void SetUp() override { demo_ready(); }
};

// Reads the wx notebook's own pages, so the arrow pages "<" and ">" are in the list, which the tab
// messages do not count.
std::vector<std::string> tab_labels(wxNotebook *book) {
    std::vector<std::string> out;
    for (size_t i = 0; i < book->GetPageCount(); i++) out.push_back(std::string(book->GetPageText(i).utf8_str()));
    return out;
}

TEST_F(Notebook_paging, TabsThatDoNotFitArePagedWithArrows) {
    HWND tabs = KestroCreateWindowEx(0, "vtab_control", "", WS_CHILD | WS_VISIBLE, 10, 280, 220, 100, demo.frame, 907,
                                     nullptr, nullptr);
    for (int i = 0; i < 10; i++) {
        std::string label = "Page " + std::to_string(i);
        TCITEM item{};
        // Points into a string that lives for this turn of the loop only, which ends after the
        // message has been answered.
        item.pszText = label.c_str();
        KestroSendMessage(tabs, TCM_INSERTITEM, i, (LPARAM)&item);
    }
    KestroSendMessage(tabs, TCM_SETCURSEL, 0, 0);
    auto *book = dynamic_cast<KestroNotebookWindow *>(wx_of(tabs));
    ASSERT_NE(book, nullptr);
    std::vector<std::string> shown = tab_labels(book);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_NE(shown.front(), "<");  // selection 0: shrunk from the back
    EXPECT_EQ(shown.back(), ">");
    EXPECT_EQ(KestroSendMessage(tabs, TCM_GETCURSEL, 0, 0), 0);

    KestroSendMessage(tabs, TCM_SETCURSEL, 9, 0);
    shown = tab_labels(book);
    EXPECT_EQ(shown.front(), "<");  // the last page: shrunk from the front
    EXPECT_EQ(shown.back(), "Page 9");
    // The answer is the page's number among all ten, not its place among the pages now in the wx
    // notebook, which begin with an arrow.
    EXPECT_EQ(KestroSendMessage(tabs, TCM_GETCURSEL, 0, 0), 9);
    KestroDestroyWindow(tabs);
}

}  // namespace

namespace {

class Menu_holder : public ::testing::Test {
protected:
    void SetUp() override { demo_ready(); }
};

TEST_F(Menu_holder, TheMenuBarOutlivesAFrameThatHeldItAndReturnsToTheContainer) {
    HWND tool = KestroCreateWindowEx(0, "Kestro_demo_frame", "Holder", KS_TOP_FRAME | WS_CAPTION | WS_VISIBLE, 0, 0,
                                     200, 100, demo.main_frame, 0, nullptr, nullptr);
    vwx_set_menu_raw(tool);
    // The frame takes the bar once the toolkit has it on the screen, which
    // a new frame may not be yet.
    auto *holder = static_cast<wxFrame *>(wx_of(tool));
    ASSERT_TRUE(pump_until([&] { return holder->GetMenuBar() != nullptr; }));
    // Kept to show later that the very same bar object returns, not a new one built like it.
    wxMenuBar *bar = holder->GetMenuBar();
    EXPECT_EQ(static_cast<wxFrame *>(wx_of(demo.frame))->GetMenuBar(), nullptr);
    // Turns null when wx deletes the frame, which may be some time after KestroDestroyWindow has
    // returned.
    const wxWeakRef<wxFrame> held(holder);
    ASSERT_EQ(KestroDestroyWindow(tool), 1);
    // The wx frame is deleted; the bar must not go with it.
    ASSERT_TRUE(pump_until([&] { return !held; }));
    EXPECT_EQ(static_cast<wxFrame *>(wx_of(demo.frame))->GetMenuBar(), bar);
    // The bar's contents came through as well: its third menu is still there.
    EXPECT_EQ(bar->GetMenuLabelText(2), "Window");

    // The container itself goes while it holds the bar: the bar is taken off
    // first, so destroying the menu afterwards frees it once.
    ASSERT_EQ(KestroDestroyWindow(demo.main_frame), 1);
    EXPECT_EQ(KestroGetContainerWindow(), nullptr);
    kestro_app_pump(200);  // the toolkit's own clean-up of the container gets its turn before the menu goes
    EXPECT_EQ(KestroDestroyMenu(demo.menu_bar), 1);
    // The handle is dead now, and closed makes the next demo_ready build all the windows anew, so
    // tests after this one do not meet the destroyed ones.
    demo.menu_bar = nullptr;
    demo.closed = true;
}

}  // namespace

namespace {

class Window_order : public ::testing::Test {
protected:
    void SetUp() override { demo_ready(); }
};

// Being first among the frame's children and being the active window are separate: the plain child
// leads the order, yet a visible tool window is preferred. Only when it is gone does the order
// decide.
TEST_F(Window_order, AToolWindowIsTheActiveOneEvenBehindAPlainWindow) {
    HWND tool = KestroCreateWindowEx(0, "Kestro_demo_frame", "Tool", KS_TOOL_FRAME | WS_VISIBLE, 20, 20, 120, 80,
                                     demo.frame, 0, nullptr, nullptr);
    ASSERT_NE(tool, nullptr);
    KestroSetForegroundWindow(demo.child);  // a plain window in front of it
    EXPECT_EQ(KestroGetWindow(demo.frame, GW_CHILD), demo.child);
    EXPECT_EQ(KestroGetActiveWindow(), tool);
    KestroDestroyWindow(tool);
    EXPECT_EQ(KestroGetActiveWindow(), demo.child);  // now the first visible one
}

TEST_F(Window_order, ComboBoxesKeepTheirHeightUnlessSizedAndThenAre24High) {
    HWND combo = KestroCreateWindowEx(0, "Combobox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 10, 280, 120, 200,
                                      demo.frame, 908, nullptr, nullptr);
    // SWP_NOSIZE makes the two zeros meaningless, so only the position changes.
    ASSERT_EQ(KestroSetWindowPos(combo, nullptr, 20, 290, 0, 0, SWP_NOSIZE | SWP_NOZORDER), 1);
    EXPECT_EQ(KestroGetWindowLong(combo, GWL_ID), 908);
    RECT r;
    KestroGetWindowRect(combo, &r);
    EXPECT_EQ(r.right - r.left, 120);  // recorded width kept
    // The new width of 150 is taken; of the height of 300 only 24 remains.
    ASSERT_EQ(KestroSetWindowPos(combo, nullptr, 20, 290, 150, 300, SWP_NOZORDER), 1);
    EXPECT_EQ(wx_of(combo)->GetSize().GetWidth(), 150);
    KestroGetWindowRect(combo, &r);
    EXPECT_EQ(r.bottom - r.top, 24);
    // A null window is refused with 0.
    EXPECT_EQ(KestroSetWindowPos(nullptr, nullptr, 0, 0, 1, 1, 0), 0);
    KestroDestroyWindow(combo);
}

TEST_F(Window_order, ASizeBelowNothingIsNone) {
    // A layout working out a width from a panel not sized yet asks for less
    // than nothing; the toolkit refuses that with a warning on the terminal.
    HWND child = KestroCreateWindowEx(0, "Static", "", WS_CHILD | WS_VISIBLE, 10, 280, 120, 40, demo.frame, 909,
                                      nullptr, nullptr);
    // Both negative sizes are taken as 0, in the wx window and in the reported rectangle alike,
    // and the call still succeeds.
    ASSERT_EQ(KestroSetWindowPos(child, nullptr, 2, 2, -4, -7, SWP_NOZORDER), 1);
    EXPECT_EQ(wx_of(child)->GetSize(), wxSize(0, 0));
    RECT r;
    KestroGetWindowRect(child, &r);
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_EQ(r.bottom - r.top, 0);
    // A later proper size applies in full, so nothing of the negative one is remembered.
    ASSERT_EQ(KestroSetWindowPos(child, nullptr, 2, 2, 30, 20, SWP_NOZORDER), 1);
    EXPECT_EQ(wx_of(child)->GetSize(), wxSize(30, 20));
    KestroDestroyWindow(child);
}

}  // namespace
