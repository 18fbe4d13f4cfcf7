// The Windows menu lists every open diagram window: each entry carries the
// window's title and gives it the focus; closing a window renumbers the
// entries after it; the windows beyond ten and the output windows are
// chosen from lists.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "shell/main_window.h"
#include "shell/message_filter.h"
#include "shell/window_menu.h"
#include "sketch/sketch_window.h"
#include "tests/support/message_capture.h"
#include "tests/support/program_in_process.h"
#include "tests/support/screenshot.h"
#include "tools/graphic/custom_defs.h"
#include "winapi/menu_queries.h"
#include "winapi/winapi_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bundled_program_with_sketch("build-window-home"));

std::string title_of(HWND window) {
    char text[512] = "";
    get_window_text(window, text, sizeof text);
    return text;
}

// The Windows menu: the submenu of the main bar that holds the control panel (564).
HMENU windows_menu() {
    HMENU bar = KestroGetMenu(main_window());
    for (int p = 0; bar && p < KestroGetMenuItemCount(bar); p++) {
        HMENU sub = KestroGetSubMenu(bar, p);
        for (int i = 0; sub && i < KestroGetMenuItemCount(sub); i++)
            if (KestroGetMenuItemID(sub, i) == 564) return sub;
    }
    return nullptr;
}

// The commands of the menu's items from the first separator after 509 on.
std::vector<int> window_entries(HMENU menu) {
    std::vector<int> ids;
    for (int i = 0; i < KestroGetMenuItemCount(menu); i++) {
        int id = KestroGetMenuItemID(menu, i);
        if (id >= 552 && id <= 562) ids.push_back(id);
    }
    return ids;
}

std::string entry_text(int id) {
    for (const auto &[command, text] : program_build_windows()->menu.entries)
        if (command == id) return text;
    return "";
}

Block_slot plain_model(const char *name) {
    const char *plain = "{UTF-8}\na = 1\n\t~\t\n\t~\t\n\t|\n\n";
    Model_text_error error{};
    return read_model_text(plain, strlen(plain), name, &error);
}

int Pick = 0;
int pick(const char *, const char *const *, int count, int) { return Pick < count ? Pick : -1; }

// Each entry of the menu stands for a diagram window that exists, and each
// titled diagram window has its entry.
::testing::AssertionResult menu_lists_the_windows() {
    const Build_windows *list = program_build_windows();
    int titled = 0;
    for (int i = 0; i < sketch_frame_count(); i++)
        if (Sketch_frame *s = sketch_of(sketch_frame_at(i)); s && !s->hosted) titled++;
    if ((int)list->windows.size() != titled)
        return ::testing::AssertionFailure() << list->windows.size() << " entries for " << titled << " windows";
    for (void *w : list->windows)
        if (!KestroIsWindow((HWND)w) || !sketch_of((HWND)w))
            return ::testing::AssertionFailure() << "an entry for a window that is gone: " << entry_text(552);
    if (window_entries(windows_menu()).size() != std::min<size_t>(list->windows.size(), 11))
        return ::testing::AssertionFailure() << "the menu has " << window_entries(windows_menu()).size() << " entries";
    return ::testing::AssertionSuccess();
}

int cancel_box(const char *, const char *, unsigned) { return IDCANCEL; }

// The model opened again after its diagram was closed, as each test finds it.
bool opened_again(const std::string &path) {
    if (kestro_open_model_file(path.c_str()) != 1) return false;
    return pump_until([] { return sketch_frame_count() == 1 && wait_for_model_reads(0) && posted_message_count() == 0; },
                      10000);
}

// A diagram window that the close box's question keeps stays listed; one
// destroyed from outside goes, and its entry with it, whatever the answer.
TEST(Build_window_menu, ADiagramDestroyedFromOutsideLeavesNoEntry) {
    ASSERT_TRUE(pump_until([] { return sketch_frame_count() == 1; }, 10000));
    const std::string path = current_model_path();
    Sketch_frame *bundled = sketch_of(sketch_frame_at(0));
    ASSERT_NE(bundled, nullptr);
    ASSERT_TRUE(bundled->owns_model);
    EXPECT_TRUE(menu_lists_the_windows());

    // The model's graphs were put in a new order: closing asks whether the
    // order is written, and Cancel keeps the window.
    Block_slot model = bundled->w.model;
    int index = model_header(model)->tool_set_index;
    if (!index) index = model_header(model)->tool_set_index = _allocate_user_cntrl(0, "", model);
    Custom_set *set = custom_set(index);
    ASSERT_NE(set, nullptr);
    set->owner = model;
    set->changed = 1;
    set->model_file = path;
    st_extension(model)->unsaved = 1;
    Dialog_hooks saved = dialog_hooks(), hooks = saved;
    hooks.message_box = cancel_box;
    set_dialog_hooks(hooks);
    const HWND frame = bundled->frame;
    KestroSendMessage(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(holds_for([&] { return KestroIsWindow(frame) != 0; }, 300)) << "Cancel did not keep it";
    EXPECT_EQ(sketch_frame_count(), 1);
    EXPECT_TRUE(menu_lists_the_windows()) << "kept by Cancel";

    // Destroyed from outside, the window is gone whatever is answered.
    KestroDestroyWindow(frame);
    EXPECT_TRUE(pump_until([] { return sketch_frame_count() == 0 && posted_message_count() == 0; }));
    set_dialog_hooks(saved);
    EXPECT_FALSE(KestroIsWindow(frame));
    EXPECT_EQ(sketch_frame_count(), 0);
    EXPECT_TRUE(menu_lists_the_windows()) << "destroyed from outside";

    // The model opens again in a window of its own, listed once.
    ASSERT_TRUE(opened_again(path));
    EXPECT_TRUE(menu_lists_the_windows()) << "opened again";
}

TEST(Build_window_menu, EntriesFollowTheDiagramWindowsAndFocusThem) {
    ASSERT_TRUE(pump_until([] { return sketch_frame_count() == 1; }, 10000));
    const std::string path = current_model_path();
    HMENU menu = windows_menu();
    ASSERT_NE(menu, nullptr);
    HWND bundled = sketch_frame_at(0);
    const int base_items = KestroGetMenuItemCount(menu);
    EXPECT_EQ(window_entries(menu), (std::vector<int>{552}));
    EXPECT_EQ(entry_text(552), title_of(bundled));
    EXPECT_EQ(KestroGetMenuItemID(menu, base_items - 2), 0);  // the separator before the entries

    Block_slot a = plain_model("first.kmt"), b = plain_model("second.kmt");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    HWND first = _do_sketch(a, "/tmp/first.kmt", 20, 20, 300, 200);
    HWND second = _do_sketch(b, "/tmp/second.kmt", 60, 60, 300, 200);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(pump_until([&] { return window_entries(menu) == std::vector<int>{552, 553, 554}; }));
    EXPECT_EQ(entry_text(553), title_of(first));
    EXPECT_NE(entry_text(553).find("first"), std::string::npos) << entry_text(553);
    EXPECT_EQ(entry_text(554), title_of(second));
    screenshot("build-window-menu");

    // The menu's entry brings its window to the front with the focus.
    for (auto [command, window] : {std::pair<int, HWND>{553, first}, {552, bundled}, {554, second}}) {
        KestroSendMessage(main_window(), WM_COMMAND, (WPARAM)command, 0);
        EXPECT_TRUE(pump_until([&] { return focus_window() == window; })) << command;
    }

    // The windows beyond ten are chosen from a list; a cancelled list changes nothing.
    Dialog_hooks saved = dialog_hooks(), hooks = saved;
    hooks.choose_from_list = pick;
    set_dialog_hooks(hooks);
    Pick = 1;
    EXPECT_EQ(buildwin_from_menu(562), 1);
    EXPECT_EQ(focus_window(), first);
    Pick = 9;
    EXPECT_EQ(buildwin_from_menu(562), 0);
    EXPECT_EQ(focus_window(), first);

    // No output window is open: the output-window command says so and
    // the focus stays.
    {
        Message_capture cap;
        EXPECT_EQ(buildwin_from_menu(OUTPUT_WINDOWS_COMMAND), 0);
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 2301}}));
    }
    EXPECT_EQ(focus_window(), first);
    set_dialog_hooks(saved);

    // Closing the first window moves the second's entry up.
    KestroSendMessage(first, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(pump_until([&] { return window_entries(menu) == std::vector<int>{552, 553}; }));
    EXPECT_EQ(entry_text(553), title_of(second));
    KestroSendMessage(main_window(), WM_COMMAND, 553, 0);
    EXPECT_TRUE(pump_until([&] { return focus_window() == second; }));

    // With every window closed the entries and their separator are gone.
    KestroSendMessage(second, WM_SYSCOMMAND, SC_CLOSE, 0);
    KestroSendMessage(bundled, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(pump_until([] { return sketch_frame_count() == 0 && posted_message_count() == 0; }));
    EXPECT_TRUE(window_entries(menu).empty());
    EXPECT_EQ(KestroGetMenuItemCount(menu), base_items - 2);
    _free_st(a);
    _free_st(b);
    EXPECT_TRUE(opened_again(path));
}

}  // namespace
